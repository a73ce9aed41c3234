/*
 * Tests the board highlights in two layers: pure rules (menu base names, kind settings, which
 * highlights may share a radio panel) on bare objects, then behaviour on a main window built by
 * the fixture or on a small hand-built window. Fixture tests first wait for the highlights to be
 * initialized, so the menu bar entries and the ring bitmaps exist before they are read. Pointing,
 * clicking, menu entries and the popup's Done, Next and Previous buttons all drive one shared
 * state per group: the members' lit bitmaps, one popup, its pinned flag and the check mark of the
 * group's menu entry. Before a PointerLeave call the cursor is placed with QCursor::setPos,
 * because where the pointer went decides whether the popup closes or gets pinned.
 */
#include "mainformfixture.h"

#include "drawring.h"
#include "radiopanel.h"

#include <QCursor>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>

class TestBoardHighlight : public QObject {
    Q_OBJECT
private slots:
    // Each *_data slot fills a table, and QTest runs the slot of the same name once per row,
    // fetching the columns with QFETCH.
    void menuBaseName_data();
    void menuBaseName();
    void kindSettings_data();
    void kindSettings();
    void panelLinkRule();
    void menuBarAfterFirstDrawing();
    void ringsRenderedFromPhotograph();
    void groupLightsTogetherWithOnePopup();
    void leavingUnpinnedClosesAndDims();
    void leavingIntoPopupPins();
    void closedPopupStaysClosedUnderPointer_data();
    void closedPopupStaysClosedUnderPointer();
    void clickPins();
    void menuEntryTogglesPopup();
    void navigation_data();
    void navigation();
    void singleEntryReopens();
    void emptyTitleHasNoEntry();
    void noBoardImageMeansNoMenu();
    void derivedImageHostsNoGroup();
    void startTourOpensFirstGroupPinned();
    void activationGlowsGroup();
};

// The rows show the naming rule: '&', spaces, slashes and other non-identifier characters go,
// leading digits go, and a leading underscore stays. For example, "12 Volts" loses "12" and the
// space and gives "Volts", while "&& 1/2" leaves nothing at all.
void TestBoardHighlight::menuBaseName_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ampersand and space") << "&External Power" << "ExternalPower";
    QTest::newRow("slash") << "&Pull Up/Down" << "PullUpDown";
    QTest::newRow("identifier kept") << "Board_1" << "Board_1";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("leading digits dropped") << "12 Volts" << "Volts";
    QTest::newRow("underscore may lead") << "&_x y" << "_xy";
    QTest::newRow("nothing usable") << "&& 1/2" << "";
}

void TestBoardHighlight::menuBaseName()
{
    QFETCH(QString, title);
    QFETCH(QString, expected);
    // The static form and the member form on a titled highlight must agree. The caption is the
    // title with every '&' removed, so "&Pull Up/Down" becomes "Pull Up/Down".
    QCOMPARE(TBoardHighlight::MenuBaseNameOf(title), expected);
    TBoardHighlight highlight;
    highlight.SetTitle(title);
    QCOMPARE(highlight.MenuBaseName(), expected);
    QCOMPARE(highlight.PopupCaption(), QString(title).remove('&'));
}

void TestBoardHighlight::kindSettings_data()
{
    // The type column is an int cast to THighlightType: 0 options (blue ring), 1 settings
    // (yellow), 2 calibration (red). Only options has a lower dim alpha (0.25) and medium alpha
    // (0.5). Glow is 1.0 for every kind.
    QTest::addColumn<int>("type");
    QTest::addColumn<QColor>("ring");
    QTest::addColumn<float>("dim");
    QTest::addColumn<float>("glow");
    QTest::addColumn<float>("medium");
    QTest::newRow("options") << 0 << QColor(0, 0, 255) << 0.25f << 1.0f << 0.5f;
    QTest::newRow("settings") << 1 << QColor(255, 255, 0) << 0.5f << 1.0f << 0.75f;
    QTest::newRow("calibration") << 2 << QColor(255, 0, 0) << 0.5f << 1.0f << 0.75f;
}

void TestBoardHighlight::kindSettings()
{
    QFETCH(int, type);
    QFETCH(QColor, ring);
    QFETCH(float, dim);
    QFETCH(float, glow);
    QFETCH(float, medium);
    TBoardHighlight highlight;
    // These are the defaults before any kind is set: the settings kind and a 65 x 65 size.
    QCOMPARE(highlight.HighlightType(), THighlightType::htSettings);
    QCOMPARE(highlight.size(), QSize(65, 65));
    highlight.SetHighlightType(THighlightType(type));
    QCOMPARE(highlight.RingColor(), ring);
    QCOMPARE(highlight.DimAlpha(), dim);
    QCOMPARE(highlight.GlowAlpha(), glow);
    QCOMPARE(highlight.MediumAlpha(), medium);
}

// Highlights on one board image may share a radio panel only when they have the same title and the
// same kind. A refused link leaves the previous one in place, and unlinking with nullptr is always
// accepted.
void TestBoardHighlight::panelLinkRule()
{
    TBoardImage image;
    TRadioPanel panel, other;
    auto *a = new TBoardHighlight(&image);
    auto *b = new TBoardHighlight(&image);
    auto *c = new TBoardHighlight(&image);
    a->SetTitle("&One");
    b->SetTitle("&One");
    c->SetTitle("&Two");
    QVERIFY(a->SetRadioPanel(&panel));
    QVERIFY(b->SetRadioPanel(&panel));    // same group
    QVERIFY(c->SetRadioPanel(&other));
    QVERIFY(!c->SetRadioPanel(&panel));   // another title already uses it
    QCOMPARE(c->RadioPanel(), &other);    // the old link stays
    b->SetHighlightType(THighlightType::htOptions);
    QVERIFY(b->SetRadioPanel(nullptr));   // none always succeeds
    // b now has the options kind while a, still linked to the panel, keeps settings. The matching
    // title no longer suffices.
    QVERIFY(!b->SetRadioPanel(&panel));   // a differs in kind now
}

void TestBoardHighlight::menuBarAfterFirstDrawing()
{
    TMainFormFixture fixture;
    QVERIFY(fixture.WaitForHighlights());
    // The kinds appear as top-level menus between the fixed File and Help menus.
    QCOMPARE(fixture.TopLevelCaptions(), (QStringList{"&File", "&Settings", "&Options", "&Help"}));
    QStringList settings, options;
    for (QAction *entry : fixture.TopLevelMenu("&Settings")->actions())
        settings.append(entry->text());
    for (QAction *entry : fixture.TopLevelMenu("&Options")->actions())
        options.append(entry->text());
    QCOMPARE(settings, (QStringList{"&External Power", "&Pull Up/Down"}));
    QCOMPARE(options, (QStringList{"&USB Connector", "&LED Light", "&Sub USB Connector", "&Digital Connector",
                                   "&Analog Connectors"}));
    // Internal names: base name and the smallest free number.
    QCOMPARE(fixture.TopLevelMenu("&Settings")->objectName(), QString("Settings1"));
    // An entry's object name is its title's base name plus the smallest number not yet used:
    // "&External Power" gives "ExternalPower1".
    QCOMPARE(fixture.Entry("&Settings", "&External Power")->objectName(), QString("ExternalPower1"));
    QCOMPARE(fixture.Entry("&Settings", "&Pull Up/Down")->objectName(), QString("PullUpDown1"));
    QVERIFY(fixture.errors.isEmpty());
}

void TestBoardHighlight::ringsRenderedFromPhotograph()
{
    TMainFormFixture fixture;
    QVERIFY(fixture.WaitForHighlights());
    TBoardHighlight *jumper = fixture.Highlight("PowerJumperHighlight");  // 55 x 33
    QImage expected = fixture.form->BoardImage1()->RenderedArea(jumper->geometry());
    // The expected picture is the photograph under the jumper's rectangle with a ring drawn at the
    // jumper's size, in the settings kind's yellow at its dim alpha 0.5, the same values the
    // kindSettings row for settings lists.
    DrawRing(expected, 55, 33, false, QColor(255, 255, 0), 0.5f);
    QCOMPARE(jumper->DimBitmap().size(), QSize(55, 33));
    QCOMPARE(jumper->DimBitmap().pixel(27, 16), expected.pixel(27, 16));
    QCOMPARE(jumper->DimBitmap(), expected);
    // The comparison is by address: CurrentBitmap returns a reference to one of the stored
    // bitmaps, and an idle highlight shows its dim one.
    QCOMPARE(&jumper->CurrentBitmap(), &jumper->DimBitmap());
}

void TestBoardHighlight::groupLightsTogetherWithOnePopup()
{
    TMainFormFixture fixture;
    QVERIFY(fixture.WaitForHighlights());
    TBoardHighlight *jack = fixture.Highlight("PowerJackHighlight");
    TBoardHighlight *jumper = fixture.Highlight("PowerJumperHighlight");
    // Entering one member lights every highlight of its group but no other, and the group has
    // exactly one popup, found through any member.
    jack->PointerEnter(false);
    QVERIFY(jack->Lit());
    QVERIFY(jumper->Lit());
    QVERIFY(!fixture.Highlight("BoardHighlight3")->Lit());
    QCOMPARE(fixture.PopupsTitled("External Power").size(), 1);
    QVERIFY(fixture.GroupPopup("PowerJumperHighlight")->isVisible());

    // Entering the other member shows the same popup again, no second one.
    jack->PointerLeave(false);
    jumper->PointerEnter(false);
    QCOMPARE(fixture.PopupsTitled("External Power").size(), 1);
    QVERIFY(fixture.GroupPopup("PowerJumperHighlight")->isVisible());
}

void TestBoardHighlight::leavingUnpinnedClosesAndDims()
{
    TMainFormFixture fixture;
    QVERIFY(fixture.WaitForHighlights());
    TBoardHighlight *jumper = fixture.Highlight("PowerJumperHighlight");
    jumper->PointerEnter(false);
    TPopupForm *popup = fixture.GroupPopup("PowerJumperHighlight");
    QVERIFY(popup && popup->isVisible());
    // Places the pointer 40 pixels beyond the popup's lower right frame corner, inside neither the
    // popup nor the highlight. Leaving then closes the popup instead of pinning it.
    QCursor::setPos(popup->frameGeometry().bottomRight() + QPoint(40, 40));
    jumper->PointerLeave(false);
    QVERIFY(!popup->isVisible());
    for (TBoardHighlight *member : fixture.form->BoardImage1()->GroupOf(jumper)) {
        QVERIFY(!member->Lit());
        QCOMPARE(&member->CurrentBitmap(), &member->DimBitmap());
    }
    // The group's menu entry loses its check mark together with the popup.
    QVERIFY(!fixture.Entry("&Settings", "&External Power")->isChecked());
}

void TestBoardHighlight::leavingIntoPopupPins()
{
    TMainFormFixture fixture;
    QVERIFY(fixture.WaitForHighlights());
    TBoardHighlight *led = fixture.Highlight("LedHighlight");
    led->PointerEnter(false);
    TPopupForm *popup = led->Popup();
    QVERIFY(popup);
    // The pointer leaves the highlight into the popup. That pins the popup and sets CloseOnLeave,
    // so the popup itself now watches where the pointer goes.
    QCursor::setPos(popup->frameGeometry().center());
    led->PointerLeave(false);
    QVERIFY(popup->isVisible());
    QVERIFY(led->Pinned());
    QVERIFY(popup->CloseOnLeave());
    QVERIFY(fixture.Entry("&Options", "&LED Light")->isChecked());

    // Onto its own text box: still inside, the popup stays.
    popup->PointerLeft(popup->StatusMemo()->mapToGlobal(QPoint(5, 5)));
    QVERIFY(popup->isVisible());
    // Out of its rectangle: it closes and the light goes off.
    popup->PointerLeft(popup->pos() + QPoint(popup->OuterSize().width() + 5, 0));
    QVERIFY(!popup->isVisible());
    QVERIFY(!led->Lit());
    QVERIFY(!popup->CloseOnLeave());
    QVERIFY(!fixture.Entry("&Options", "&LED Light")->isChecked());
}

// What the window system reports to a highlight as the pointer crosses it.
static void SendEnter(TBoardHighlight *highlight)
{
    const QPointF local = highlight->mapFromGlobal(QCursor::pos());
    // Local and scene position are both the highlight-local point and the global one is the
    // cursor's. sendEvent delivers at once, so the checks right after it see the reaction.
    QEnterEvent enter(local, local, QCursor::pos());
    QApplication::sendEvent(highlight, &enter);
}

static void SendLeave(TBoardHighlight *highlight)
{
    // A bare Leave event carries no position.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(highlight, &leave);
}

void TestBoardHighlight::closedPopupStaysClosedUnderPointer_data()
{
    // The rows close the popup by Done, close box or menu entry. Held is expected true whenever
    // the pointer then rests on any member of the group, and false when it rests on none.
    QTest::addColumn<QString>("close");      // how the user closes the popup
    QTest::addColumn<QString>("pointerOn");  // the highlight under the pointer then
    QTest::addColumn<bool>("held");
    QTest::newRow("Done over the highlight") << "done" << "PowerJumperHighlight" << true;
    QTest::newRow("close box over the highlight") << "closebox" << "PowerJumperHighlight" << true;
    QTest::newRow("menu entry over the highlight") << "menu" << "PowerJumperHighlight" << true;
    QTest::newRow("close box over the other member") << "closebox" << "PowerJackHighlight" << true;
    QTest::newRow("close box with the pointer elsewhere") << "closebox" << "" << false;
}

// Closing a popup that lies over its own highlight uncovers the pointer
// there; the popup stays closed until the pointer leaves and comes back.
void TestBoardHighlight::closedPopupStaysClosedUnderPointer()
{
    QFETCH(QString, close);
    QFETCH(QString, pointerOn);
    QFETCH(bool, held);
    TMainFormFixture fixture;
    fixture.form->move(0, 0);  // the highlights on the small offscreen screen
    QVERIFY(fixture.WaitForHighlights());
    TBoardHighlight *jumper = fixture.Highlight("PowerJumperHighlight");
    jumper->PointerEnter(false);
    jumper->Click();
    TPopupForm *popup = jumper->Popup();
    QVERIFY(popup && popup->isVisible());
    // With no pointerOn, the jumper is the highlight checked and the pointer goes to 790, 790,
    // where Held is expected false.
    TBoardHighlight *under = pointerOn.isEmpty() ? jumper : fixture.Highlight(qPrintable(pointerOn));
    const QPoint place = pointerOn.isEmpty() ? QPoint(790, 790) : under->mapToGlobal(under->rect().center());
    QCursor::setPos(place);
    if (close == "done")
        popup->DoneButton()->click();
    else if (close == "menu")
        fixture.Entry("&Settings", "&External Power")->trigger();
    else
        popup->close();
    QVERIFY(!popup->isVisible());
    QCOMPARE(under->Held(), held);

    // A held highlight ignores the pointer uncovered by the closing popup: the popup stays closed
    // and the light stays off. When not held, the same enter reopens and lights.
    SendEnter(under);  // the uncovered pointer
    QCOMPARE(popup->isVisible(), !held);
    QCOMPARE(under->Lit(), !held);
    if (!held)
        return;
    // Leaving clears Held, so the next enter opens the group's popup again and lights both
    // members.
    SendLeave(under);
    QVERIFY(!under->Held());
    QVERIFY(!popup->isVisible());
    SendEnter(under);  // back again: it opens
    QVERIFY(popup->isVisible());
    QVERIFY(jumper->Lit() && fixture.Highlight("PowerJackHighlight")->Lit());
}

void TestBoardHighlight::clickPins()
{
    TMainFormFixture fixture;
    QVERIFY(fixture.WaitForHighlights());
    TBoardHighlight *pull = fixture.Highlight("BoardHighlight3");
    pull->PointerEnter(false);
    // A click pins the popup: leaving outward then keeps it open and lit, shows a non-dim bitmap
    // and keeps the entry checked until DoneClick ends all three.
    pull->Click();
    QVERIFY(pull->Pinned());
    QCursor::setPos(pull->Popup()->frameGeometry().bottomRight() + QPoint(40, 40));
    pull->PointerLeave(false);
    QVERIFY(pull->Popup()->isVisible());
    QVERIFY(pull->Lit());
    QVERIFY(&pull->CurrentBitmap() != &pull->DimBitmap());
    QVERIFY(fixture.Entry("&Settings", "&Pull Up/Down")->isChecked());
    pull->DoneClick();
    QVERIFY(!pull->Popup()->isVisible());
    QVERIFY(!pull->Lit());
    QVERIFY(!fixture.Entry("&Settings", "&Pull Up/Down")->isChecked());
}

void TestBoardHighlight::menuEntryTogglesPopup()
{
    TMainFormFixture fixture;
    QVERIFY(fixture.WaitForHighlights());
    QAction *entry = fixture.Entry("&Options", "&Analog Connectors");
    // The first trigger opens the Analog Connectors popup pinned and lights both members. A
    // trigger while checked closes it. A third trigger reopens the same popup, never a second one.
    entry->trigger();
    TPopupForm *popup = fixture.GroupPopup("BoardHighlight1");
    QVERIFY(popup && popup->isVisible());
    QVERIFY(entry->isChecked());
    QVERIFY(fixture.Highlight("BoardHighlight1")->Lit());
    QVERIFY(fixture.Highlight("BoardHighlight2")->Lit());
    QVERIFY(fixture.Highlight("BoardHighlight1")->Pinned());

    entry->trigger();  // with its check mark: closes
    QVERIFY(!popup->isVisible());
    QVERIFY(!entry->isChecked());
    QVERIFY(!fixture.Highlight("BoardHighlight2")->Lit());

    entry->trigger();  // again: reopens pinned
    QVERIFY(popup->isVisible());
    QVERIFY(entry->isChecked());
    QVERIFY(fixture.Highlight("BoardHighlight1")->Pinned());
    QCOMPARE(fixture.PopupsTitled("Analog Connectors").size(), 1);
}

// Next and Previous move through the entries of the same top-level menu and wrap at both ends.
// From BoardHighlight2, the last Options entry, next gives the first, USB Connector. Settings has
// two entries, so from either one both directions reach the other.
void TestBoardHighlight::navigation_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("next");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("opened");
    QTest::newRow("next wraps to first") << "BoardHighlight2" << true << "&Options" << "&USB Connector";
    QTest::newRow("previous wraps to last") << "USBHighlight" << false << "&Options" << "&Analog Connectors";
    QTest::newRow("next in the middle") << "LedHighlight" << true << "&Options" << "&Sub USB Connector";
    QTest::newRow("settings next") << "PowerJackHighlight" << true << "&Settings" << "&Pull Up/Down";
    QTest::newRow("settings previous wraps") << "PowerJumperHighlight" << false << "&Settings" << "&Pull Up/Down";
}

void TestBoardHighlight::navigation()
{
    QFETCH(QString, from);
    QFETCH(bool, next);
    QFETCH(QString, menu);
    QFETCH(QString, opened);
    TMainFormFixture fixture;
    QVERIFY(fixture.WaitForHighlights());
    TBoardHighlight *start = fixture.Highlight(qPrintable(from));
    // The highlight passes itself as sender. Any group member opens the group's one popup.
    start->MenuEntryClick(start);  // opens its group's popup, pinned
    TPopupForm *popup = fixture.GroupPopup(qPrintable(from));
    QVERIFY(popup && popup->isVisible());
    QPushButton *button = next ? popup->NextButton() : popup->PreviousButton();
    button->click();
    // The old popup closes and its entry is unchecked. Exactly one popup carries the new title; it
    // is visible, and its parent widget is a pinned highlight.
    QVERIFY(!popup->isVisible());
    QVERIFY(!fixture.Entry(menu, start->Title())->isChecked());
    QVERIFY(fixture.Entry(menu, opened)->isChecked());
    const QList<TPopupForm *> openedPopups = fixture.PopupsTitled(QString(opened).remove('&'));
    QCOMPARE(openedPopups.size(), 1);
    QVERIFY(openedPopups[0]->isVisible());
    QVERIFY(qobject_cast<TBoardHighlight *>(openedPopups[0]->parentWidget())->Pinned());
}

void TestBoardHighlight::singleEntryReopens()
{
    QMainWindow window;
    auto *image = new TBoardImage(&window);
    // The board image gets the menu bar before showing, so the kind's menu is built in when the
    // highlight initializes.
    image->SetMenu(window.menuBar());
    window.menuBar()->addMenu("&Help");
    window.setCentralWidget(image);
    auto *only = image->AddHighlight();
    only->SetTitle("&Only");
    window.show();
    QVERIFY(QTest::qWaitFor([&] { return only->Initialized(); }));
    only->MenuEntryClick(only);
    QVERIFY(only->Popup()->isVisible());
    // With one entry only, Next leads back to the same group, so its popup stays open and pinned.
    only->Popup()->NextButton()->click();
    QVERIFY(only->Popup()->isVisible());
    QVERIFY(only->Pinned());
    // The Settings menu is placed before the Help item added earlier, so it comes first.
    QCOMPARE(window.menuBar()->actions().first()->text(), QString("&Settings"));
}

void TestBoardHighlight::emptyTitleHasNoEntry()
{
    QMainWindow window;
    auto *image = new TBoardImage(&window);
    image->SetMenu(window.menuBar());
    window.setCentralWidget(image);
    auto *untitled = image->AddHighlight();
    untitled->SetHighlightType(THighlightType::htCalibration);
    window.show();
    QVERIFY(QTest::qWaitFor([&] { return untitled->Initialized(); }));
    // An untitled highlight still adds its kind's top-level item, but with no entries under it.
    // Next and Previous then find nothing and leave the popup as it is.
    QCOMPARE(window.menuBar()->actions().size(), 1);  // the kind's item, empty
    QCOMPARE(window.menuBar()->actions().first()->text(), QString("&Calibration"));
    QVERIFY(window.menuBar()->actions().first()->menu()->actions().isEmpty());
    untitled->PointerEnter(false);
    TPopupForm *popup = untitled->Popup();
    QVERIFY(popup && popup->isVisible());
    popup->NextButton()->click();
    popup->PreviousButton()->click();
    QVERIFY(popup->isVisible());  // nothing to navigate to
}

void TestBoardHighlight::noBoardImageMeansNoMenu()
{
    QMainWindow window;
    auto *holder = new QWidget(&window);
    window.setCentralWidget(holder);
    // This highlight's parent is a plain widget, not a board image. It gets no owner menu and adds
    // nothing to the menu bar, yet pointing at it still lights it and gives it a popup.
    auto *loose = new TBoardHighlight(holder);
    loose->SetTitle("&Loose");
    window.show();
    QVERIFY(QTest::qWaitFor([&] { return loose->Initialized(); }));
    QVERIFY(!loose->OwnerMenu());
    QVERIFY(window.menuBar()->actions().isEmpty());
    loose->PointerEnter(false);
    QVERIFY(loose->Lit());
    QVERIFY(loose->Popup());
}

// Groups and menu entries belong to the board image itself: an image
// derived from it hosts highlights that act alone.
class TDerivedImage : public TBoardImage {
    Q_OBJECT
public:
    using TBoardImage::TBoardImage;
};

void TestBoardHighlight::derivedImageHostsNoGroup()
{
    QMainWindow window;
    auto *image = new TDerivedImage(&window);
    image->SetMenu(window.menuBar());
    window.setCentralWidget(image);
    TBoardHighlight *one = image->AddHighlight();
    TBoardHighlight *two = image->AddHighlight();
    one->SetTitle("&Same");
    two->SetTitle("&Same");
    // The second highlight is moved 100 pixels right, away from the first's place at the origin.
    two->move(100, 0);
    window.show();
    QVERIFY(QTest::qWaitFor([&] { return one->Initialized() && two->Initialized(); }));
    QVERIFY(!one->OwnerMenu());
    QVERIFY(window.menuBar()->actions().isEmpty());
    // Even with equal titles, GroupOf on the derived image gives only the highlight itself, so
    // lighting one leaves the other dark.
    QCOMPARE(image->GroupOf(one), QList<TBoardHighlight *>{one});
    one->PointerEnter(false);
    QVERIFY(one->Lit());
    QVERIFY(!two->Lit());
}

void TestBoardHighlight::startTourOpensFirstGroupPinned()
{
    TMainFormFixture fixture;
    QVERIFY(fixture.WaitForHighlights());
    // The tour opens the group of the image's First highlight, PowerJumperHighlight by the
    // description, pinned and checked, lighting both External Power members.
    fixture.form->BoardImage1()->StartTour();
    TPopupForm *popup = fixture.GroupPopup("PowerJumperHighlight");
    QVERIFY(popup && popup->isVisible());
    QVERIFY(fixture.Highlight("PowerJumperHighlight")->Lit());
    QVERIFY(fixture.Highlight("PowerJackHighlight")->Lit());
    QVERIFY(fixture.Highlight("PowerJumperHighlight")->Pinned());
    QVERIFY(fixture.Entry("&Settings", "&External Power")->isChecked());
}

void TestBoardHighlight::activationGlowsGroup()
{
    TMainFormFixture fixture;
    QVERIFY(fixture.WaitForHighlights());
    TBoardHighlight *first = fixture.Highlight("BoardHighlight1");
    TBoardHighlight *second = fixture.Highlight("BoardHighlight2");
    first->PointerEnter(false);
    // Activating one member makes every member of the group active, and each then shows its glow
    // bitmap.
    first->SetActive(true, true);
    QVERIFY(first->Active() && second->Active());
    QCOMPARE(&first->CurrentBitmap(), &first->GlowBitmap());
    QCOMPARE(&second->CurrentBitmap(), &second->GlowBitmap());
    // Both members came to the front, each once.
    const QObjectList children = fixture.form->BoardImage1()->children();
    const qsizetype last = children.size() - 1;
    // Both indexes lie within the last two places of the board image's child list, so both members
    // were raised above every other child.
    QVERIFY(children.indexOf(first) >= last - 1 && children.indexOf(second) >= last - 1);
    first->SetActive(false, true);
    // After deactivation the group stays lit, so the other member shows its medium bitmap, not the
    // dim one.
    QCOMPARE(&second->CurrentBitmap(), &second->MediumBitmap());  // lit, not active
}

// QTEST_MAIN supplies main, creating the application and running every private slot. The moc
// include is needed because Q_OBJECT classes are declared in this .cpp file.
QTEST_MAIN(TestBoardHighlight)
#include "tst_boardhighlight.moc"
