/*
 * Tests the main form built from its description: its created state and sizes, the fixed menus,
 * and the chains that keep the power and pull jumpers and radio buttons in step. It also covers
 * the help and support windows shown after start, exit from the running event loop, handler errors
 * routed by Guarded into the fixture's report, the tool-window flags and the support window's
 * place. The last tests cover the board's place under the header line at many sizes and the saved
 * bounds of the outer frame. Several steps wait with qWaitFor, because the help window and the
 * header appear only after the event loop has run.
 */
#include "mainformfixture.h"

#include "helpform.h"
#include "radiogroup.h"
#include "setupsupporter.h"
#include "techform.h"
#include "threejumper.h"
#include "windowplacement.h"

#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>

#include <stdexcept>

using enum TJumperState;
// This lets TJumperState serve as a QTest data column. The using enum above lets rows write
// jsLeft, jsRight and jsOpen bare.
Q_DECLARE_METATYPE(TJumperState)

class TestMainForm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QuietenPlatformWarnings(); }
    void createdState();
    void windowFromDescription();
    void fixedMenuEntries();
    void powerChain_data();
    void powerChain();
    void pullChain_data();
    void pullChain();
    void helpOpensOnceAfterStart();
    void startOpensExternalPowerPinned();
    void menuShowsWindowsAgain();
    void exitEndsWithWindowsOpen();
    void handlerErrorsGoToTheReport();
    void toolWindows_data();
    void toolWindows();
    void supportWindowBesideMainWindow_data();
    void supportWindowBesideMainWindow();
    void boardBelowHeaderAtAnySize_data();
    void boardBelowHeaderAtAnySize();
    void restoredBoundsAreTheOuterFrame_data();
    void restoredBoundsAreTheOuterFrame();
};

void TestMainForm::createdState()
{
    TMainFormFixture fixture;
    TMainForm &form = *fixture.form;
    // Fresh form: bus power is selected with its jumper at the right. Both pull jumpers are at the
    // left, the In jumper may never be open, and the pull radios show item 0, "All Up".
    QCOMPARE(form.BusPowerJumper()->JumperState(), jsRight);
    QVERIFY(form.BusPowerRadio()->isChecked());
    QVERIFY(!form.ExtPowerRadio()->isChecked());
    QCOMPARE(form.InPullJumper()->JumperState(), jsLeft);
    QCOMPARE(form.OutPullJumper()->JumperState(), jsLeft);
    QVERIFY(!form.InPullJumper()->AllowOpen());
    QCOMPARE(form.PullRadios()->ItemIndex(), 0);
    QCOMPARE(form.PullRadios()->Items(),
             (QStringList{"All Up", "Out Up, In Down", "In Up, Out Down", "All Down"}));
    // Every radio panel starts hidden. The panel's object name goes into the failure text.
    for (TRadioPanel *panel : form.findChildren<TRadioPanel *>())
        QVERIFY2(!panel->isVisible(), qPrintable(panel->objectName()));
}

void TestMainForm::windowFromDescription()
{
    TMainFormFixture fixture;
    TMainForm &form = *fixture.form;
    QCOMPARE(form.windowTitle(), QString("Setup"));
    TBoardImage *image = form.BoardImage1();
    // The board keeps the photograph's own 600 x 443 size, stretched rather than auto-sized.
    QCOMPARE(image->size(), QSize(600, 443));
    QCOMPARE(image->Picture().size(), QSize(600, 443));
    QVERIFY(image->Stretch());
    QVERIFY(!image->AutoSize());
    QCOMPARE(image->First(), fixture.Highlight("PowerJumperHighlight"));
    QCOMPARE(fixture.Highlight("BoardHighlight2")->geometry(), QRect(407, 310, 193, 94));
    QCOMPARE(fixture.Highlight("BoardHighlight2")->HighlightType(), THighlightType::htOptions);
    QCOMPARE(fixture.Highlight("PowerJackHighlight")->RadioPanel(), form.Component<TRadioPanel>("PowerPanel"));
    QCOMPARE(form.Component<TRadioPanel>("USBPanel")->geometry(), QRect(-144, 304, 242, 9));
    QCOMPARE(form.BusPowerJumper()->geometry(), QRect(48, 32, 43, 16));
    QCOMPARE(form.Component<QLabel>("Label4")->text(), QString("PULL\nDOWN"));
    QCOMPARE(form.Component<QLabel>("Image1")->pixmap().size(), QSize(112, 48));
    TSetupSupporter *supporter = form.SetSup();
    QCOMPARE(supporter->CompanyName, QString("ORBEL"));
    QCOMPARE(supporter->CardName(), QString("TRV-4410"));
    QCOMPARE(int(supporter->Channels), 4);
    QVERIFY(!supporter->bSeries);
}

void TestMainForm::fixedMenuEntries()
{
    TMainFormFixture fixture;
    const QMenu *file = fixture.TopLevelMenu("&File");
    const QMenu *help = fixture.TopLevelMenu("&Help");
    QVERIFY(file && help);
    // File holds only Exit, and Help holds the help and support entries in that order.
    QCOMPARE(file->actions().size(), 1);
    QCOMPARE(file->actions()[0]->text(), QString("&Exit"));
    QCOMPARE(help->actions().size(), 2);
    QCOMPARE(help->actions()[0]->text(), QString("H&ow to use this program"));
    QCOMPARE(help->actions()[1]->text(), QString("&Technical Support"));
}

void TestMainForm::powerChain_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("times");
    QTest::addColumn<TJumperState>("jumper");
    QTest::addColumn<bool>("busPowered");
    // jsRight -> jsOpen -> "External Powered" -> jsLeft: open never stays.
    QTest::newRow("click jumper once") << "jumper" << 1 << jsLeft << false;
    QTest::newRow("click jumper twice") << "jumper" << 2 << jsRight << true;
    QTest::newRow("click jumper three times") << "jumper" << 3 << jsLeft << false;
    QTest::newRow("select external") << "external" << 1 << jsLeft << false;
    // One iteration runs both steps in order: external first, then bus, which sets the jumper back
    // to the right.
    QTest::newRow("select external then bus") << "external,bus" << 1 << jsRight << true;
}

void TestMainForm::powerChain()
{
    QFETCH(QString, action);
    QFETCH(int, times);
    QFETCH(TJumperState, jumper);
    QFETCH(bool, busPowered);
    TMainFormFixture fixture;
    TMainForm &form = *fixture.form;
    QList<TJumperState> seen;
    connect(form.BusPowerJumper(), &TThreeJumper::clicked, this,
            [&] { seen.append(form.BusPowerJumper()->JumperState()); });
    for (int i = 0; i < times; ++i)
        for (const QString &step : action.split(',')) {
            if (step == "jumper")
                form.BusPowerJumper()->Click();
            else if (step == "external")
                form.ExtPowerRadio()->click();
            else
                form.BusPowerRadio()->click();
        }
    QCOMPARE(form.BusPowerJumper()->JumperState(), jumper);
    QCOMPARE(form.BusPowerRadio()->isChecked(), busPowered);
    QCOMPARE(form.ExtPowerRadio()->isChecked(), !busPowered);
    // Whatever the sequence, the jumper never rests in the open state, since the chain passes
    // through it.
    QVERIFY(form.BusPowerJumper()->JumperState() != jsOpen);
    QVERIFY(fixture.errors.isEmpty());
}

void TestMainForm::pullChain_data()
{
    // Read from the rows, jsLeft is up and jsRight is down. Clicking a jumper flips it and the
    // radio index follows. From the start (0, both left), clicking In gives In right, so index 1,
    // "Out Up, In Down"; clicking Out as well gives index 3, "All Down".
    QTest::addColumn<int>("selectFirst");          // item chosen first, -1 for none
    QTest::addColumn<QStringList>("clicks");        // jumpers clicked afterwards
    QTest::addColumn<int>("index");
    QTest::addColumn<TJumperState>("in");
    QTest::addColumn<TJumperState>("out");
    QTest::newRow("all down") << 3 << QStringList{} << 3 << jsRight << jsRight;
    QTest::newRow("out up in down") << 1 << QStringList{} << 1 << jsRight << jsLeft;
    QTest::newRow("in up out down") << 2 << QStringList{} << 2 << jsLeft << jsRight;
    QTest::newRow("all down then in") << 3 << QStringList{"in"} << 2 << jsLeft << jsRight;
    QTest::newRow("in from start") << -1 << QStringList{"in"} << 1 << jsRight << jsLeft;
    QTest::newRow("out from start") << -1 << QStringList{"out"} << 2 << jsLeft << jsRight;
    QTest::newRow("in twice") << -1 << QStringList{"in", "in"} << 0 << jsLeft << jsLeft;
    QTest::newRow("in and out") << -1 << QStringList{"in", "out"} << 3 << jsRight << jsRight;
    QTest::newRow("all up again") << 3 << QStringList{"in", "out"} << 0 << jsLeft << jsLeft;
}

void TestMainForm::pullChain()
{
    QFETCH(int, selectFirst);
    QFETCH(QStringList, clicks);
    QFETCH(int, index);
    QFETCH(TJumperState, in);
    QFETCH(TJumperState, out);
    TMainFormFixture fixture;
    TMainForm &form = *fixture.form;
    if (selectFirst >= 0)
        form.PullRadios()->Button(selectFirst)->click();  // as the user does
    for (const QString &jumper : clicks)
        (jumper == "in" ? form.InPullJumper() : form.OutPullJumper())->Click();
    QCOMPARE(form.PullRadios()->ItemIndex(), index);
    QCOMPARE(form.InPullJumper()->JumperState(), in);
    QCOMPARE(form.OutPullJumper()->JumperState(), out);
}

void TestMainForm::helpOpensOnceAfterStart()
{
    TMainFormFixture fixture;
    TSetupSupporter *supporter = fixture.form->SetSup();
    // The help form does not exist until the first idle moment has passed.
    QVERIFY(!supporter->HelpForm());  // nothing before the first idle moment
    QVERIFY(QTest::qWaitFor([&] { return supporter->HelpForm() && supporter->HelpForm()->isVisible(); }));
    QVERIFY(fixture.form->FirstIdleDone());
    QVERIFY(supporter->HeaderLabel()->isVisible());
    QCOMPARE(supporter->HeaderLabel()->text(), QString("TRV-4410 Settings Program"));
    QVERIFY(!supporter->HelpPending());
    // Once the help window has shown, the help timer stays stopped, and closing the window does
    // not start it again or bring up the support window.
    QVERIFY(!supporter->HelpTimer()->isActive());  // stopped for good
    supporter->HelpForm()->close();
    QCoreApplication::processEvents();
    QVERIFY(!supporter->HelpForm()->isVisible());
    QVERIFY(!supporter->HelpTimer()->isActive());
    QVERIFY(!supporter->TechForm()->isVisible());
}

void TestMainForm::startOpensExternalPowerPinned()
{
    TMainFormFixture fixture;
    QVERIFY(fixture.WaitForHighlights());
    TSetupSupporter *supporter = fixture.form->SetSup();
    QVERIFY(QTest::qWaitFor([&] { return supporter->HelpForm() && supporter->HelpForm()->isVisible(); }));
    // Start hides the help window and opens the External Power popup pinned, with both members lit
    // and its entry checked.
    supporter->HelpForm()->StartButton()->click();
    QVERIFY(!supporter->HelpForm()->isVisible());
    TPopupForm *popup = fixture.GroupPopup("PowerJumperHighlight");
    QVERIFY(popup && popup->isVisible());
    QCOMPARE(popup->windowTitle(), QString("External Power"));
    QVERIFY(fixture.Highlight("PowerJumperHighlight")->Lit());
    QVERIFY(fixture.Highlight("PowerJackHighlight")->Lit());
    QVERIFY(fixture.Entry("&Settings", "&External Power")->isChecked());
}

void TestMainForm::menuShowsWindowsAgain()
{
    TMainFormFixture fixture;
    TSetupSupporter *supporter = fixture.form->SetSup();
    QVERIFY(QTest::qWaitFor([&] { return supporter->HelpForm() && supporter->HelpForm()->isVisible(); }));
    supporter->HelpForm()->close();
    // The Help menu's entries, found by object name, show the closed help window and the support
    // window again. The support window's Close button hides it.
    fixture.form->findChild<QAction *>("Howtousethisprogram1")->trigger();
    QVERIFY(supporter->HelpForm()->isVisible());
    fixture.form->findChild<QAction *>("TechnicalSupport1")->trigger();
    QVERIFY(supporter->TechForm()->isVisible());
    supporter->TechForm()->CloseButton()->click();
    QVERIFY(!supporter->TechForm()->isVisible());
}

void TestMainForm::exitEndsWithWindowsOpen()
{
    TMainFormFixture fixture;
    QVERIFY(fixture.WaitForHighlights());
    TSetupSupporter *supporter = fixture.form->SetSup();
    QVERIFY(QTest::qWaitFor([&] { return supporter->HelpForm() && supporter->HelpForm()->isVisible(); }));
    fixture.form->findChild<QAction *>("TechnicalSupport1")->trigger();
    fixture.Highlight("LedHighlight")->MenuEntryClick(nullptr);
    // "&Exit" from inside the running event loop: the loop must end by
    // itself (the fallback only keeps a broken build from hanging).
    QTimer::singleShot(0, this, [&] { fixture.form->findChild<QAction *>("Exit2")->trigger(); });
    QTimer fallback;
    fallback.setSingleShot(true);
    connect(&fallback, &QTimer::timeout, this, [] { QCoreApplication::exit(1); });
    fallback.start(20000);
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!fixture.form->isVisible());
    // After exit no top-level window is still visible, including the support window and the popup
    // opened above.
    for (QWidget *window : QApplication::topLevelWidgets())
        QVERIFY2(!window->isVisible(), qPrintable(window->objectName()));
}

void TestMainForm::handlerErrorsGoToTheReport()
{
    TMainFormFixture fixture;
    QVERIFY(fixture.WaitForHighlights());
    // A failing handler attached to a control: the report gets it and the
    // chains keep working afterwards.
    connect(fixture.form->BusPowerJumper(), &TThreeJumper::clicked, this,
            Guarded([] { throw std::runtime_error("jumper handler failed"); }));
    fixture.form->BusPowerJumper()->Click();
    QCOMPARE(fixture.errors, QStringList{"jumper handler failed"});
    QCOMPARE(fixture.form->BusPowerJumper()->JumperState(), jsLeft);
    QVERIFY(fixture.form->ExtPowerRadio()->isChecked());
}

void TestMainForm::toolWindows_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("popup") << "popup";
    QTest::newRow("help") << "help";
    QTest::newRow("support") << "support";
}

// Popups, the help and the support window are tool windows of the main
// window with a close box only: none can be minimized or maximized, and the
// window system keeps each with the main window.
void TestMainForm::toolWindows()
{
    QFETCH(QString, window);
    TMainFormFixture fixture;
    QVERIFY(fixture.WaitForHighlights());
    TSetupSupporter *supporter = fixture.form->SetSup();
    QVERIFY(QTest::qWaitFor([&] { return supporter->HelpForm() && supporter->HelpForm()->isVisible(); }));
    // The help window is the default. The other rows replace it with the LED popup or the support
    // window.
    QWidget *tool = supporter->HelpForm();
    if (window == "popup") {
        fixture.Highlight("LedHighlight")->MenuEntryClick(nullptr);
        tool = fixture.GroupPopup("LedHighlight");
    } else if (window == "support") {
        fixture.form->TechnicalSupport1Click();
        tool = supporter->TechForm();
    }
    QVERIFY(tool && tool->isVisible());
    const Qt::WindowFlags flags = tool->windowFlags();
    QCOMPARE(tool->windowType(), Qt::Tool);
    QVERIFY(flags & Qt::CustomizeWindowHint);  // only the buttons asked for
    QVERIFY(flags & Qt::WindowTitleHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowStaysOnTopHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(flags & Qt::WindowContextHelpButtonHint));
    // The window system's transient parent of each tool window is the main window's handle.
    QCOMPARE(tool->windowHandle()->transientParent(), fixture.form->windowHandle());
    // The main window itself keeps its buttons.
    QCOMPARE(fixture.form->windowType(), Qt::Window);
    QVERIFY(!(fixture.form->windowFlags() & Qt::CustomizeWindowHint));
}

void TestMainForm::supportWindowBesideMainWindow_data()
{
    QTest::addColumn<bool>("maximized");
    QTest::newRow("beside a small main window") << false;
    QTest::newRow("over a maximized main window") << true;
}

void TestMainForm::supportWindowBesideMainWindow()
{
    QFETCH(bool, maximized);
    TMainFormFixture fixture;
    TMainForm &form = *fixture.form;
    if (maximized) {
        form.showMaximized();
    } else {
        form.move(0, 0);
        form.resize(300, 400);
    }
    // The support form must exist before TechnicalSupport1Click, and processEvents lets the new
    // size or maximized state take effect first.
    QVERIFY(QTest::qWaitFor([&] { return form.SetSup()->TechForm(); }));
    QCoreApplication::processEvents();
    form.TechnicalSupport1Click();
    TTechForm *support = form.SetSup()->TechForm();
    QVERIFY(support->isVisible());
    const QRect place = support->frameGeometry();
    // The menu bar's rectangle is taken in global coordinates, like the support window's frame
    // geometry.
    const QRect menuBar(form.MainMenu1()->mapToGlobal(QPoint(0, 0)), form.MainMenu1()->size());
    QVERIFY(!place.intersects(menuBar));
    QVERIFY(!place.intersects(CaptionAndMenuArea(&form)));
    QVERIFY(form.screen()->availableGeometry().contains(place));
    if (!maximized)
        QVERIFY(!place.intersects(form.frameGeometry()));
    // Shown again it stays where it was (or where the user put it).
    support->close();
    // The support window is moved 5 pixels while closed, and showing it again keeps that position
    // instead of placing it anew.
    support->move(place.topLeft() + QPoint(5, 5));
    const QPoint moved = support->pos();
    form.TechnicalSupport1Click();
    QCOMPARE(support->pos(), moved);
}

void TestMainForm::boardBelowHeaderAtAnySize_data()
{
    QTest::addColumn<QSize>("size");      // height 0: just the header line and the board
    QTest::addColumn<QString>("expect");  // centred, under the header, scrolled
    QTest::newRow("as the description gives it") << QSize(924, 814) << "centred";
    QTest::newRow("room for header and board only") << QSize(700, 0) << "under the header";
    QTest::newRow("too small for the board") << QSize(560, 380) << "scrolled";
    QTest::newRow("narrow and tall") << QSize(400, 790) << "scrolled";
    QTest::newRow("tiny") << QSize(200, 120) << "scrolled";
}

// At any window size the header line stays above the board: the board keeps
// its centred place where the window has room, moves under the header line
// where the centred place would reach into it, and scrolls when the window
// is smaller than header and board.
void TestMainForm::boardBelowHeaderAtAnySize()
{
    QFETCH(QSize, size);
    QFETCH(QString, expect);
    TMainFormFixture fixture;
    TMainForm &form = *fixture.form;
    form.move(0, 0);
    QVERIFY(QTest::qWaitFor([&] { return form.SetSup()->HeaderLabel() != nullptr; }));
    QScrollArea *scroller = form.ClientScroller();
    const QRect header = form.SetSup()->HeaderLabel()->geometry();
    QVERIFY(header.height() > 0);
    if (size.height() == 0)
        size.setHeight(form.height() - scroller->maximumViewportSize().height() + header.bottom() + 1 + 443);
    form.resize(size);
    QCoreApplication::processEvents();
    const QRect board = form.BoardImage1()->geometry();
    QVERIFY2(!header.intersects(board), "the header is drawn over the board");
    QVERIFY(form.ClientArea()->rect().contains(board));
    const QRect visible(QPoint(0, 0), scroller->viewport()->size());
    // The form counts as scrolling when either scroll bar has any range.
    const bool scrolls = scroller->horizontalScrollBar()->maximum() > 0 || scroller->verticalScrollBar()->maximum() > 0;
    if (expect == "centred") {
        QCOMPARE(board.topLeft(), form.BoardImage1()->CentredPosition());
        QVERIFY(visible.contains(board));
        QVERIFY(!scrolls);
    } else if (expect == "under the header") {
        QVERIFY(form.BoardImage1()->CentredPosition().y() <= header.bottom());
        // Where the centred place would reach into the header, the board starts on the first row
        // below it.
        QCOMPARE(board.top(), header.bottom() + 1);
        QVERIFY(visible.contains(board));
        QVERIFY(!scrolls);
    } else {
        QVERIFY(scrolls);
        QVERIFY(board.top() > header.bottom());
        // Scrolled to the end, the board's lower right corner shows.
        scroller->horizontalScrollBar()->setValue(scroller->horizontalScrollBar()->maximum());
        scroller->verticalScrollBar()->setValue(scroller->verticalScrollBar()->maximum());
        // 599, 442 is the last pixel of the 600 x 443 board. Once both bars are at their maximum,
        // it must lie inside the viewport.
        const QPoint corner = form.BoardImage1()->mapTo(scroller->viewport(), QPoint(599, 442));
        QVERIFY(scroller->viewport()->rect().contains(corner));
    }
}

void TestMainForm::restoredBoundsAreTheOuterFrame_data()
{
    QTest::addColumn<bool>("maximizedFirst");
    QTest::newRow("shown restored") << false;
    QTest::newRow("maximized, then restored") << true;
}

// The saved bounds 306, 79, 928 x 818 are the window's outer frame: the
// restored window covers exactly that, its inside is smaller by the frame.
void TestMainForm::restoredBoundsAreTheOuterFrame()
{
    QFETCH(bool, maximizedFirst);
    const QRect saved(306, 79, 928, 818);
    TMainForm form;
    // RestoredBounds already holds the saved frame before the form is ever shown.
    QCOMPARE(form.RestoredBounds(), saved);
    if (maximizedFirst) {
        form.showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(form.isMaximized());
        form.showNormal();
    } else {
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
    }
    const QMargins frame = form.windowHandle()->frameMargins();
    QVERIFY(!frame.isNull());  // the offscreen platform draws a frame
    // QTRY_COMPARE retries while the window system places the frame. The inner geometry is then
    // the saved rectangle minus the frame margins.
    QTRY_COMPARE(form.frameGeometry(), saved);
    QCOMPARE(form.geometry(), saved.marginsRemoved(frame));
}

QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
