/*
 * Qt Test cases that open a board highlight's popup and check its layout, settings, resizing and
 * placement on screen. Each test builds a fresh TMainFormFixture, waits for the highlights, and
 * simulates the pointer entering a highlight with PointerEnter(false). It then fetches the popup
 * by the highlight's name through the fixture's GroupPopup, or through the highlight's own
 * Popup(). The expected geometry is built from fixed pixel sizes: 58 by 25 buttons, 6-pixel
 * margins, a 58-high memo and a 19-high status bar, all stacked under any radio panel placed at
 * the popup's top left.
 */
#include "mainformfixture.h"

#include "radiopanel.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>

class TestPopupForm : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls initTestCase once, before the first test function of this class.
    void initTestCase() { QuietenPlatformWarnings(); }
    void layoutWithPanel_data();
    void layoutWithPanel();
    void settingsAtCreation();
    void layoutWithoutPanel();
    void partsShownWhole_data();
    void partsShownWhole();
    void resizeKeepsPartsInPlace();
    void keptOnScreen_data();
    void keptOnScreen();
    void opensWherePanelLay();
    void hiddenPopupShownAgainIsUnpinned();
};

void TestPopupForm::layoutWithPanel_data()
{
    QTest::addColumn<QString>("highlight");
    QTest::addColumn<QSize>("client");
    QTest::addColumn<int>("buttonsTop");
    QTest::addColumn<int>("memoTop");
    QTest::addColumn<int>("statusTop");
    // 296 x 113, memo 58: client 296 x (113 + 58 + 51).
    QTest::newRow("PowerPanel") << "PowerJumperHighlight" << QSize(296, 222) << 178 << 114 << 203;
    // 145 x 9: the outer width is raised to 194, and further to hold the
    // three 58-pixel buttons with the style's spacing (6 here) between them
    // and 6-pixel margins; the memo starts one row under the panel.
    QTest::newRow("LEDPanel") << "LedHighlight" << QSize(6 + 3 * 58 + 2 * 6 + 6, 9 + 58 + 51) << 74 << 10 << 99;
    // The 51 rows added under each panel are one row of gap, 6 above the buttons, the buttons' 25
    // and the status bar's 19. For the 92-high pull panel the memo starts at 93, the buttons at 93
    // + 58 + 6 = 157, and the status bar at 157 + 25 = 182.
    QTest::newRow("PullPanel") << "BoardHighlight3" << QSize(248, 92 + 58 + 51) << 157 << 93 << 182;
}

void TestPopupForm::layoutWithPanel()
{
    QFETCH(QString, highlight);
    QFETCH(QSize, client);
    QFETCH(int, buttonsTop);
    QFETCH(int, memoTop);
    QFETCH(int, statusTop);
    TMainFormFixture fixture;
    QVERIFY(fixture.WaitForHighlights());
    TBoardHighlight *owner = fixture.Highlight(qPrintable(highlight));
    owner->PointerEnter(false);
    TPopupForm *popup = fixture.GroupPopup(qPrintable(highlight));
    QVERIFY(popup);
    // size() is the client area; OuterSize() includes the window frame, so only the outer width is
    // held to the 194 floor.
    QCOMPARE(popup->size(), client);
    QVERIFY(popup->OuterSize().width() >= 194);
    // The minimum size equals the size the popup opened at, so the user can enlarge it but never
    // shrink it.
    QCOMPARE(popup->minimumSize(), client);
    const int cw = client.width();
    QCOMPARE(popup->PreviousButton()->geometry(), QRect(6, buttonsTop, 58, 25));
    // For the 296-wide power popup, Next sits at (296 - 58) / 2 = 119 and Done at 296 - 64 = 232,
    // which is 58 plus the 6-pixel right margin.
    QCOMPARE(popup->NextButton()->geometry(), QRect((cw - 58) / 2, buttonsTop, 58, 25));
    QCOMPARE(popup->DoneButton()->geometry(), QRect(cw - 64, buttonsTop, 58, 25));
    QCOMPARE(popup->StatusMemo()->geometry(), QRect(6, memoTop, cw - 12, 58));
    QCOMPARE(popup->PopupStatus()->geometry(), QRect(0, statusTop, cw, 19));
    // Opening the popup reparents the highlight's radio panel into it, at the origin and shown,
    // and copies the panel's lines into the read-only memo.
    TRadioPanel *panel = owner->RadioPanel();
    QCOMPARE(panel->parentWidget(), popup);
    QCOMPARE(panel->pos(), QPoint(0, 0));
    QVERIFY(panel->isVisible());
    QVERIFY(panel->Placed());
    QCOMPARE(popup->StatusMemo()->toPlainText(), panel->Lines().join('\n'));
    QVERIFY(popup->StatusMemo()->isReadOnly());
}

void TestPopupForm::settingsAtCreation()
{
    TMainFormFixture fixture;
    QVERIFY(fixture.WaitForHighlights());
    fixture.Highlight("BoardHighlight3")->PointerEnter(false);
    TPopupForm *popup = fixture.GroupPopup("BoardHighlight3");
    QCOMPARE(popup->windowTitle(), QString("Pull Up/Down"));
    // Tag is compared as an int, so the popup stores the highlight type's numeric value.
    QCOMPARE(popup->Tag(), int(THighlightType::htSettings));
    QVERIFY(popup->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(popup->windowType(), Qt::Tool);
    QCOMPARE(popup->PreviousButton()->text(), QString("Previous"));
    QCOMPARE(popup->NextButton()->text(), QString("Next"));
    QCOMPARE(popup->DoneButton()->text(), QString("Done"));
    QVERIFY(popup->PopupStatus()->currentMessage().isEmpty());
    // Closing hides it; it lives on for the next time.
    popup->close();
    QVERIFY(!popup->isVisible());
    // close() only hides the popup, so exactly one window with this title still exists afterwards.
    QCOMPARE(fixture.PopupsTitled("Pull Up/Down").size(), 1);
}

void TestPopupForm::layoutWithoutPanel()
{
    // This test uses no fixture: it builds a bare main window with one added highlight that has no
    // radio panel.
    QMainWindow window;
    // The program's font: in it the buttons fit the 194-pixel popup.
    QFont font;
    font.setFamilies({"MS Sans Serif", "DejaVu Sans Condensed"});
    font.setPixelSize(11);
    window.setFont(font);
    auto *image = new TBoardImage(&window);
    window.setCentralWidget(image);
    image->resize(200, 100);
    auto *bare = image->AddHighlight();
    bare->SetTitle("&Bare");
    window.show();
    // The highlight must finish initializing before PointerEnter can open its popup.
    QVERIFY(QTest::qWaitFor([&] { return bare->Initialized(); }));
    bare->PointerEnter(false);
    TPopupForm *popup = bare->Popup();
    QVERIFY(popup);
    // 194 x 141, widened (as the LED popup) for the buttons and their spacing.
    QCOMPARE(popup->OuterSize(), QSize(6 + 3 * 58 + 2 * 6 + 6 + TPopupForm::kNominalFrame.width(), 141));
    QCOMPARE(popup->StatusMemo()->height(), 58);
    QVERIFY(popup->StatusMemo()->toPlainText().isEmpty());
    // With no panel to take focus, the Done button receives it.
    QCOMPARE(popup->focusWidget(), popup->DoneButton());
}

void TestPopupForm::partsShownWhole_data()
{
    QTest::addColumn<QString>("highlight");  // empty: a popup without a panel
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("pixelHeight");    // of the main window's font
    QTest::addColumn<int>("partWidth");      // the outer width the window description gives
    // Rows with a panel pass 0 as partWidth, because the test computes their expected width from
    // the panel itself.
    for (const char *name : {"PowerJumperHighlight", "USBHighlight", "LedHighlight", "SubUSBHighlight",
                             "MainConnHighlight", "BoardHighlight1", "BoardHighlight3"})
        QTest::newRow(name) << name << "" << 11 << 0;
    QTest::newRow("larger font") << "LedHighlight" << "" << 16 << 0;
    QTest::newRow("no panel") << "" << "&Bare" << 11 << 194;
    QTest::newRow("long caption") << "" << "&A caption much too long for the narrowest popup" << 11 << 194;
}

// A narrow popup is widened to its content: its captions are not cut off and
// its buttons keep the style's spacing; it is never narrower than the
// window description makes it.
void TestPopupForm::partsShownWhole()
{
    QFETCH(QString, highlight);
    QFETCH(QString, title);
    QFETCH(int, pixelHeight);
    QFETCH(int, partWidth);
    TMainFormFixture fixture;
    QFont font = fixture.form->font();
    font.setPixelSize(pixelHeight);
    fixture.form->setFont(font);
    QVERIFY(fixture.WaitForHighlights());
    TBoardHighlight *owner = nullptr;
    if (highlight.isEmpty()) {
        owner = fixture.form->BoardImage1()->AddHighlight();
        owner->SetTitle(title);
        owner->show();
        QVERIFY(QTest::qWaitFor([&] { return owner->Initialized(); }));
    } else {
        owner = fixture.Highlight(qPrintable(highlight));
        // The expected width is the panel plus the nominal frame, but never under 194.
        partWidth = std::max(194, owner->RadioPanel()->width() + TPopupForm::kNominalFrame.width());
    }
    owner->PointerEnter(false);
    // GroupPopup finds popups of the fixture's own highlights. A highlight added at run time is
    // reached through its Popup() instead.
    TPopupForm *popup = fixture.GroupPopup(qPrintable(owner->objectName()));
    if (!popup)
        popup = owner->Popup();
    QVERIFY(popup && popup->isVisible());
    QVERIFY(popup->OuterSize().width() >= partWidth);
    QCOMPARE(popup->minimumSize(), popup->size());

    const int spacing = popup->ButtonSpacing();
    QVERIFY(spacing > 0);
    const QList<QPushButton *> buttons{popup->PreviousButton(), popup->NextButton(), popup->DoneButton()};
    QCOMPARE(buttons[0]->x(), 6);
    // QRect::right() is x + width - 1, so a right edge of width - 7 leaves the same 6-pixel margin
    // as on the left.
    QCOMPARE(buttons[2]->geometry().right(), popup->width() - 7);
    for (int i = 0; i < 3; ++i) {
        QPushButton *button = buttons[i];
        QVERIFY(button->width() >= 58);
        // All three buttons share the first button's width, so widening for one long caption
        // widens them all.
        QCOMPARE(button->width(), buttons[0]->width());
        // The caption fits between the frame and the style's margins.
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const int margins = 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
        QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) + margins <= contents.width(),
                 qPrintable(button->text()));
        if (i > 0)
            QVERIFY2(button->x() - buttons[i - 1]->geometry().right() - 1 >= spacing, qPrintable(button->text()));
    }
    // The caption's title bar estimate fits in the popup.
    const QFontMetrics titleFont(QApplication::font("QMdiSubWindowTitleBar"));
    QVERIFY(popup->width() >= titleFont.horizontalAdvance(popup->windowTitle()));
    QVERIFY(popup->width() >= popup->TitleWidth());
}

void TestPopupForm::resizeKeepsPartsInPlace()
{
    TMainFormFixture fixture;
    QVERIFY(fixture.WaitForHighlights());
    fixture.Highlight("PowerJumperHighlight")->PointerEnter(false);
    TPopupForm *popup = fixture.GroupPopup("PowerJumperHighlight");
    popup->resize(400, 300);  // 104 wider, 78 higher
    // Growing the popup by 78 rows moves the buttons down by the same 78, while Previous stays at
    // the left margin.
    QCOMPARE(popup->PreviousButton()->geometry(), QRect(6, 178 + 78, 58, 25));
    QCOMPARE(popup->DoneButton()->geometry(), QRect(400 - 64, 178 + 78, 58, 25));
    const int nextCentre = popup->NextButton()->geometry().center().x();
    // Next is recentred rather than moved. (400 - 58) / 2 = 171, and QRect's centre of 171..228 is
    // 199, so a one-pixel tolerance is allowed.
    QVERIFY(qAbs(nextCentre - 200) <= 1);
    // The memo takes all the extra height and width, while the panel above keeps its opening
    // geometry.
    QCOMPARE(popup->StatusMemo()->geometry(), QRect(6, 114, 400 - 12, 58 + 78));
    QCOMPARE(popup->PopupStatus()->geometry(), QRect(0, 300 - 19, 400, 19));
    QCOMPARE(popup->Panel()->geometry(), QRect(0, 0, 296, 113));
    // Never smaller than it opened.
    popup->resize(100, 100);
    QCOMPARE(popup->size(), QSize(296, 222));
}

void TestPopupForm::keptOnScreen_data()
{
    QTest::addColumn<QPoint>("requested");
    QTest::addColumn<QString>("edge");
    QTest::newRow("negative") << QPoint(-50, -70) << "topleft";
    QTest::newRow("past right and bottom") << QPoint(100000, 100000) << "bottomright";
    QTest::newRow("inside") << QPoint(10, 20) << "none";
}

void TestPopupForm::keptOnScreen()
{
    QFETCH(QPoint, requested);
    QFETCH(QString, edge);
    TMainFormFixture fixture;
    QVERIFY(fixture.WaitForHighlights());
    fixture.Highlight("LedHighlight")->PointerEnter(false);
    TPopupForm *popup = fixture.GroupPopup("LedHighlight");
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The requested point is relative to the primary screen's top left, so the rows hold on a
    // screen that does not start at the origin.
    popup->move(screen.topLeft() + requested);
    popup->KeepOnScreen();
    const QSize outer = popup->OuterSize();
    if (edge == "topleft")
        QCOMPARE(popup->pos(), screen.topLeft());
    else if (edge == "bottomright")
        QCOMPARE(popup->pos(), QPoint(screen.right() + 1 - outer.width(), screen.bottom() + 1 - outer.height()));
    else
        QCOMPARE(popup->pos(), screen.topLeft() + requested);
}

void TestPopupForm::opensWherePanelLay()
{
    TMainFormFixture fixture;
    fixture.form->move(0, 0);  // room on the small offscreen screen
    QVERIFY(fixture.WaitForHighlights());
    TBoardImage *image = fixture.form->BoardImage1();
    // Waits until the image has settled at its centred position, because the popup's place depends
    // on how far the image moved.
    QVERIFY(QTest::qWaitFor([&] { return image->pos() == image->CentredPosition(); }));
    QCOMPARE(QPoint(image->OriginalLeft(), image->OriginalTop()), QPoint(150, 98));
    fixture.Highlight("SubUSBHighlight")->PointerEnter(false);
    TPopupForm *popup = fixture.GroupPopup("SubUSBHighlight");
    // SubUSBPanel lay at (340, 280): the popup opens there, moved by as much
    // as the image has moved since its first drawing, on the screen.
    const QPoint moved = image->pos() - QPoint(150, 98);
    // The panel's client-area point, shifted by the image's movement, is mapped to global screen
    // coordinates, which is where the popup's position is measured.
    const QPoint expected = fixture.form->ClientArea()->mapToGlobal(QPoint(340, 280) + moved);
    QCOMPARE(popup->pos(), expected);
    // The whole outer rectangle, frame included, must lie on the primary screen.
    QVERIFY(QGuiApplication::primaryScreen()->geometry().contains(QRect(popup->pos(), popup->OuterSize())));
}

void TestPopupForm::hiddenPopupShownAgainIsUnpinned()
{
    TMainFormFixture fixture;
    QVERIFY(fixture.WaitForHighlights());
    TBoardHighlight *usb = fixture.Highlight("USBHighlight");
    usb->PointerEnter(false);
    // Clicking the highlight pins its popup.
    usb->Click();
    QVERIFY(usb->Pinned());
    TPopupForm *popup = usb->Popup();
    popup->resize(popup->width() + 30, popup->height());
    const QSize grown = popup->size();
    popup->close();
    // Entering again after close() reshows the same popup object, clears the pin, and keeps the
    // user's enlarged size instead of laying it out afresh.
    usb->PointerEnter(false);
    QVERIFY(popup->isVisible());
    QVERIFY(!usb->Pinned());
    QCOMPARE(popup->size(), grown);  // not laid out again
    QCOMPARE(usb->Popup(), popup);
}

QTEST_MAIN(TestPopupForm)
#include "tst_popupform.moc"
