/*
 * Qt Test cases for the setup support pieces. They cover the header and help text built from the
 * company and card names, how that help text renders and is coloured, and the sizing and placement
 * of the help and technical support windows. They also cover the timer that opens the help once,
 * contrast ratios and the choice of high contrast, and decoding of the bundled board photograph.
 * Most tests either set fields on a TSetupSupporter owned by a plain QWidget, or call free
 * functions such as BuildHelpText with RenderRichText, PlaceBesideOwner, ChooseContrast or
 * DecodeJpeg, and compare the result with fixed expected values.
 */
#include "contrast.h"
#include "formsizing.h"
#include "helpform.h"
#include "helptext.h"
#include "jpegpicture.h"
#include "richtext.h"
#include "setupsupporter.h"
#include "techform.h"
#include "windowplacement.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>

class TestSetupSupporter : public QObject {
    Q_OBJECT
private slots:
    void texts_data();
    void texts();
    void richTextLooks_data();
    void richTextLooks();
    void noteParagraphPlace();
    void helpWindowSizing_data();
    void helpWindowSizing();
    void supportWindow();
    void supportWindowPlace_data();
    void supportWindowPlace();
    void timerOpensHelpOnce();
    void contrastRatio_data();
    void contrastRatio();
    void contrastChoice_data();
    void contrastChoice();
    void helpTextContrast_data();
    void helpTextContrast();
    void highContrastPalette();
    void photograph();
    void badPictureData_data();
    void badPictureData();
};

// The text of the rendered document with paragraphs joined by "|".
static QString Paragraphs(const QTextDocument &document)
{
    // Each QTextBlock is one rendered paragraph, so the joined string shows both the paragraph
    // text and where the breaks fall.
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        lines.append(block.text());
    return lines.join('|');
}

void TestSetupSupporter::texts_data()
{
    QTest::addColumn<bool>("series");
    QTest::addColumn<bool>("useB");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("heading");
    QTest::newRow("this program") << false << false << "TRV-4410 Settings Program"
                                  << "ORBEL TRV-4410 Settings Program";
    QTest::newRow("series") << true << false << "TRV-4410 Series Settings Program"
                            << "ORBEL TRV-4410 Series Settings Program";
    QTest::newRow("card name B") << false << true << "TRV-9999 Settings Program"
                                 << "ORBEL TRV-9999 Settings Program";
}

void TestSetupSupporter::texts()
{
    QFETCH(bool, series);
    QFETCH(bool, useB);
    QFETCH(QString, header);
    QFETCH(QString, heading);
    QWidget window;
    TSetupSupporter supporter(&window, &window);
    // bSeries starts out true, so the "this program" row depends on the test clearing it.
    QVERIFY(supporter.bSeries);  // the default
    supporter.CompanyName = "ORBEL";
    supporter.CardNameA = "TRV-4410";
    // When B is not used it equals A, so a wrong pick between the two names could not show there.
    // Only the "card name B" row, with two different names, tells them apart.
    supporter.CardNameB = useB ? "TRV-9999" : "TRV-4410";
    supporter.UseCardNameB = useB;
    supporter.bSeries = series;
    QCOMPARE(supporter.HeaderText(), header);
    QTextDocument document;
    RenderRichText(supporter.HelpText(), &document);
    // The first rendered paragraph is the heading, which prefixes the header text with the company
    // name.
    QCOMPARE(document.begin().text(), heading);
}

void TestSetupSupporter::richTextLooks_data()
{
    QTest::addColumn<QString>("words");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<double>("points");
    const QColor grey(64, 64, 64), yellow(255, 255, 64), blue(64, 64, 255), red(255, 64, 64);
    QTest::newRow("heading") << "ORBEL TRV-4410 Settings Program" << grey << true << 16.0;
    QTest::newRow("body") << "This program will help you" << grey << false << 12.0;
    QTest::newRow("yellow circles") << "Yellow circles" << yellow << true << 12.0;
    QTest::newRow("blue circles") << "Blue circles" << blue << true << 12.0;
    QTest::newRow("red circles") << "Red circles" << red << true << 12.0;
    QTest::newRow("setup circles") << "setup circles" << yellow << false << 12.0;
    QTest::newRow("calibration circles") << "calibration circles" << red << false << 12.0;
    QTest::newRow("features") << "features" << blue << false << 12.0;
    QTest::newRow("after a group") << " provide information on configuring" << grey << false << 12.0;
}

void TestSetupSupporter::richTextLooks()
{
    QFETCH(QString, words);
    QFETCH(QColor, colour);
    QFETCH(bool, bold);
    QFETCH(double, points);
    QTextDocument document;
    // Rendering goes from BuildHelpText's source text through RenderRichText into a QTextDocument,
    // the same path the help window uses.
    RenderRichText(BuildHelpText({"ORBEL", "TRV-4410", "", false}), &document);
    // The colour words stand in the popups paragraph; "features" also
    // occurs earlier in plain text.
    const int from = words == "features" ? document.find("popups for").selectionEnd() : 0;
    // The search is case sensitive, so "Yellow circles" in the legend and "setup circles" in the
    // sentence are found separately.
    const QTextCursor found = document.find(words, from, QTextDocument::FindCaseSensitively);
    QVERIFY2(!found.isNull(), qPrintable(words));
    // The format of the first and of the last character of the words.
    for (const int offset : {1, int(words.size())}) {
        QTextCursor at(&document);
        at.setPosition(found.selectionStart() + offset);
        const QTextCharFormat format = at.charFormat();
        QCOMPARE(format.foreground().color(), colour);
        // Any weight from Bold upwards counts as bold, so a heavier weight from the renderer still
        // passes.
        QCOMPARE(format.fontWeight() >= QFont::Bold, bold);
        QCOMPARE(format.fontPointSize(), points);
        QCOMPARE(format.fontFamilies().toStringList().value(0), QString("Verdana"));
    }
}

void TestSetupSupporter::noteParagraphPlace()
{
    QTextDocument plain, multi;
    RenderRichText(BuildHelpText({"ORBEL", "TRV-4410", "", false}), &plain);
    // The two documents differ only in the last field of the argument, and only the second should
    // gain the note paragraph.
    RenderRichText(BuildHelpText({"ORBEL", "TRV-4410", "", true}), &multi);
    QVERIFY(!Paragraphs(plain).contains("Note:"));
    const QString text = Paragraphs(multi);
    const qsizetype popups = text.indexOf("You can have all or as many of these popups");
    const qsizetype note = text.indexOf(QString("Note: Make sure to set the jumpers for each option group ") +
                                        QChar(0x2014) + " the configuration options");
    // The note must exist and must come after the paragraph about the popups.
    QVERIFY(popups >= 0 && note > popups);
    QVERIFY(text.mid(note).contains("for each group of options on your device."));
    // This checks the source text itself, before rendering: it must end with two paragraph marks,
    // CR LF and the closing brace.
    QVERIFY(BuildHelpText({"A", "B", "", true}).endsWith("\\par\\par\r\n}"));
}

void TestSetupSupporter::helpWindowSizing_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<bool>("whole");  // the whole text fits
    QTest::newRow("1600x900") << QSize(1600, 900) << true;
    QTest::newRow("1024x768") << QSize(1024, 768) << true;
    QTest::newRow("800x600") << QSize(800, 600) << true;
    QTest::newRow("640x480") << QSize(640, 480) << false;
    QTest::newRow("1000x1000") << QSize(1000, 1000) << true;
}

// The window is as large as the scaled layout at least, wide enough for
// readable lines, and as tall as its text, within the screen: the text
// scrolls only on a screen too small for it.
void TestSetupSupporter::helpWindowSizing()
{
    QFETCH(QSize, screen);
    QFETCH(bool, whole);
    QWidget window;
    THelpForm help(&window, &window, BuildHelpText({"ORBEL", "TRV-4410", "", false}));
    // The layout before scaling: 305 wide, the parts end at 130, plus 8.
    QCOMPARE(help.size(), QSize(305, 138));
    // Before scaling, Start is centred at x = (305 - 173) / 2 = 66.
    QCOMPARE(help.StartButton()->geometry(), QRect((305 - 173) / 2, 105, 173, 25));
    // The expected minimum size is computed with the same Scaled and ScreenScale functions that
    // ScaleToScreen uses.
    const QSize scaled = Scaled(help.size(), ScreenScale(screen));
    help.ScaleToScreen(screen);
    help.show();
    QVERIFY(QTest::qWaitForWindowExposed(&help));
    // The window may be narrower than the scaled layout only when the screen, less 40 pixels,
    // cannot hold it.
    QVERIFY(help.width() >= std::min(scaled.width(), screen.width() - 40));
    QVERIFY(help.height() >= scaled.height());
    QVERIFY(help.width() <= screen.width() - 40);
    // Height is capped at 85 percent of the screen, for example 408 rows on a 640 x 480 screen,
    // which is why only that row has to scroll.
    QVERIFY(help.height() <= int(screen.height() * 0.85));
    const QScrollBar *bar = help.HelpRich()->verticalScrollBar();
    // A scroll bar maximum of 0 means the whole text is visible without scrolling.
    QCOMPARE(bar->maximum() == 0, whole);
    // Five lines or more show on every screen.
    QVERIFY(help.HelpRich()->viewport()->height() >= 5 * help.HelpRich()->fontMetrics().lineSpacing());
    // The text box fills the width under the label; Start stays centred at the bottom.
    QCOMPARE(help.HelpRich()->geometry(), QRect(0, 24, help.width(), help.height() - 138 + 73));
    // Start keeps its distance from the bottom: 138 - 105 = 33 rows at the original size, whatever
    // height the window grew to.
    QCOMPARE(help.StartButton()->y(), help.height() - 138 + 105);
    QVERIFY(qAbs(help.StartButton()->geometry().center().x() - help.width() / 2) <= 1);
    QCOMPARE(help.windowTitle(), QString("Instructions for Settings utility"));
    QVERIFY(help.windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(help.HelpRich()->palette().color(QPalette::Base), QColor(221, 221, 221));
}

void TestSetupSupporter::supportWindow()
{
    QWidget window;
    TSetupSupporter supporter(&window, &window);
    supporter.CompanyName = "ORBEL";
    supporter.CallHow = "weekdays at (858) 555-0144";
    // The support text is built with CallHow inserted in its first paragraph, and the technical
    // support window shows it in a plain-text memo.
    TTechForm tech(&window, supporter.SupportText());
    const QString text = tech.TechMemo()->toPlainText();
    QVERIFY(text.contains("and ORBEL stands ready to provide that help. You can call us weekdays at (858) "
                          "555-0144 for any of your product questions.\n\nIn order to provide"));
    QVERIFY(text.endsWith("have the ORBEL product manual and Software Master CD at hand."));
    QCOMPARE(tech.windowTitle(), QString("Technical Support"));
    QCOMPARE(tech.CloseButton()->text(), QString("Close"));
    // The 73-wide Close button is centred horizontally.
    QCOMPARE(tech.CloseButton()->x(), (tech.width() - 73) / 2);
    tech.show();
    // Escape closes the window, so it is no longer visible.
    QTest::keyClick(&tech, Qt::Key_Escape);
    QVERIFY(!tech.isVisible());
}

void TestSetupSupporter::supportWindowPlace_data()
{
    QTest::addColumn<QRect>("owner");
    QTest::addColumn<QPoint>("expected");
    // A 1280 x 960 screen, a 329 x 164 window; the owner's caption and menu
    // bar are its top 40 rows.
    QTest::newRow("right of the owner") << QRect(100, 100, 600, 400) << QPoint(700, 100);
    // Worked rows: to the right, x = 100 + 600 = 700. An owner at y 850 would push the window past
    // 960, so y is lifted to 960 - 164 = 796. If no 329 columns remain to the right, the window
    // goes below at y = 100 + 400 = 500. If below is also full, it goes left at 400 - 329 = 71.
    QTest::newRow("right, lifted onto the screen") << QRect(100, 850, 600, 400) << QPoint(700, 960 - 164);
    QTest::newRow("below when the right is full") << QRect(700, 100, 580, 400) << QPoint(700, 500);
    QTest::newRow("left when right and below are full") << QRect(400, 100, 880, 860) << QPoint(71, 100);
    QTest::newRow("maximized: lower right corner") << QRect(0, 0, 1280, 960) << QPoint(1280 - 329, 960 - 164);
    QTest::newRow("larger than the screen: its visible corner")
        << QRect(-50, -20, 1400, 1100) << QPoint(1280 - 329, 960 - 164);
    // Too low for the corner: just under the menu bar.
    QTest::newRow("low full-width owner") << QRect(0, 700, 1280, 180) << QPoint(1280 - 329, 740);
}

void TestSetupSupporter::supportWindowPlace()
{
    QFETCH(QRect, owner);
    QFETCH(QPoint, expected);
    const QRect screen(0, 0, 1280, 960);
    // The menu rectangle is the owner's top 40 rows. The placed window must never cover it, even
    // when it overlaps the rest of the owner.
    const QRect menu(owner.topLeft(), QSize(owner.width(), 40));
    const QSize outer(329, 164);
    const QPoint place = PlaceBesideOwner(owner, menu, outer, screen);
    QCOMPARE(place, expected);
    // The window's whole outer rectangle stays on the screen in every row.
    QVERIFY(screen.contains(QRect(place, outer)));
    QVERIFY(!QRect(place, outer).intersects(menu));
}

void TestSetupSupporter::timerOpensHelpOnce()
{
    QWidget window;
    window.resize(400, 300);
    TSetupSupporter supporter(&window, &window);
    // The screen size is set before the windows are built, because the help window is sized from
    // it.
    supporter.SetScreenSize(QSize(800, 600));
    // Building the windows arms the help timer but leaves the help window hidden until the timer
    // ticks.
    supporter.BuildSupportWindows();
    QVERIFY(supporter.HelpPending());
    QVERIFY(supporter.HelpTimer()->isActive());
    QCOMPARE(supporter.HelpTimer()->interval(), TSetupSupporter::kHelpDelayMs);
    QVERIFY(!supporter.HelpForm()->isVisible());
    QCOMPARE(supporter.HeaderLabel()->objectName(), QString("HeaderLabel"));
    // The header label spans the owner's full 400-pixel width.
    QCOMPARE(supporter.HeaderLabel()->width(), 400);
    // Drive the tick directly instead of waiting for it.
    supporter.TimerTick();
    QVERIFY(supporter.HelpForm()->isVisible());
    QVERIFY(!supporter.HelpPending());
    QVERIFY(!supporter.HelpTimer()->isActive());
    supporter.HelpForm()->hide();
    supporter.TimerTick();  // a late tick opens nothing
    QVERIFY(!supporter.HelpForm()->isVisible());
}

void TestSetupSupporter::photograph()
{
    QFile file(":/setup/board.jpg");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    QVERIFY(data.contains("\xff\xc2"));  // progressive frame marker
    QString error;
    const QImage picture = DecodeJpeg(data, &error);
    QVERIFY2(!picture.isNull(), qPrintable(error));
    // The decoded photograph keeps its full size and comes back as 32-bit RGB.
    QCOMPARE(picture.size(), QSize(600, 443));
    QCOMPARE(picture.format(), QImage::Format_RGB32);
    const QImage polarity(":/setup/polarity.bmp");
    QCOMPARE(polarity.size(), QSize(112, 48));
    // The polarity bitmap is palette based, with at most 256 entries.
    QVERIFY(polarity.colorCount() > 0 && polarity.colorCount() <= 256);
}

void TestSetupSupporter::badPictureData_data()
{
    QTest::addColumn<QByteArray>("data");
    QFile file(":/setup/board.jpg");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not a jpeg") << QByteArray("GIF89a and then some");
    // Keeps only the first 200 bytes, so decoding runs out of data early.
    QTest::newRow("header only") << good.left(200);
    QByteArray broken = good;
    // Overwrites bytes 600 to 899 with 0xFF, a long run that breaks the data after the header.
    for (qsizetype i = 600; i < 900; ++i)
        broken[i] = char(0xFF);
    QTest::newRow("marker storm") << broken;
}

void TestSetupSupporter::badPictureData()
{
    QFETCH(QByteArray, data);
    QString error;
    const QImage picture = DecodeJpeg(data, &error);
    // Either refused with a reason or decoded to the full size; never a crash.
    if (picture.isNull())
        QVERIFY(!error.isEmpty());
    else
        QCOMPARE(picture.size(), QSize(600, 443));
}

void TestSetupSupporter::contrastRatio_data()
{
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<double>("ratio");
    // 21 is the largest possible ratio and 1 the smallest. The expected values are rounded, which
    // is why the test allows a 0.01 difference.
    QTest::newRow("black on white") << QColor(0, 0, 0) << QColor(255, 255, 255) << 21.0;
    QTest::newRow("same colour") << QColor(64, 64, 255) << QColor(64, 64, 255) << 1.0;
    // The help text's yellow on its grey: hard to read.
    QTest::newRow("yellow on grey") << QColor(255, 255, 64) << QColor(221, 221, 221) << 1.27;
    QTest::newRow("mid grey on white") << QColor(118, 118, 118) << QColor(255, 255, 255) << 4.54;
}

void TestSetupSupporter::contrastRatio()
{
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(double, ratio);
    QVERIFY2(qAbs(ContrastRatio(a, b) - ratio) < 0.01, qPrintable(QString::number(ContrastRatio(a, b))));
    // The ratio must not depend on which colour comes first.
    QCOMPARE(ContrastRatio(a, b), ContrastRatio(b, a));
}

void TestSetupSupporter::contrastChoice_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("gtkTheme");
    // Across the rows, a "high" or "normal" option decides alone. Otherwise the desktop switch or
    // a GTK theme name beginning with HighContrast can ask for high contrast.
    QTest::addColumn<int>("desktop");  // -1: no such setting, 0 off, 1 on
    QTest::addColumn<bool>("high");
    QTest::newRow("nothing asks") << "" << "" << -1 << false;
    QTest::newRow("desktop switch off") << "auto" << "Adwaita" << 0 << false;
    QTest::newRow("desktop switch on") << "auto" << "" << 1 << true;
    QTest::newRow("high-contrast GTK theme") << "" << "HighContrast" << -1 << true;
    QTest::newRow("inverse GTK theme") << "" << "HighContrastInverse" << 0 << true;
    QTest::newRow("command line high") << "high" << "" << 0 << true;
    QTest::newRow("command line normal wins") << "normal" << "HighContrast" << 1 << false;
}

void TestSetupSupporter::contrastChoice()
{
    QFETCH(QString, option);
    QFETCH(QString, gtkTheme);
    QFETCH(int, desktop);
    QFETCH(bool, high);
    // Every row's option, including an empty one and "auto", is accepted, while "bright" further
    // down is not.
    QVERIFY(IsContrastOption(option));
    bool asked = false;
    // The desktop setting is passed as a callback, so the test can record whether ChooseContrast
    // consulted it.
    const TContrastSources sources{option, gtkTheme, [&]() -> std::optional<bool> {
                                       asked = true;
                                       // A desktop value of -1 becomes nullopt, meaning the
                                       // setting does not exist.
                                       return desktop < 0 ? std::nullopt : std::optional<bool>(desktop == 1);
                                   }};
    QCOMPARE(ChooseContrast(sources) == TContrast::High, high);
    // The command line decides alone: the desktop is not asked then.
    if (option == "high" || option == "normal")
        QVERIFY(!asked);
    QVERIFY(!IsContrastOption("bright"));
}

void TestSetupSupporter::helpTextContrast_data()
{
    QTest::addColumn<bool>("high");
    QTest::newRow("default colours") << false;
    QTest::newRow("high contrast") << true;
}

// With high contrast every run of the help text reads at 7:1 or better
// against its box, and the circle names keep their colour's hue; by default
// the box keeps the window description's colours.
void TestSetupSupporter::helpTextContrast()
{
    QFETCH(bool, high);
    QWidget window;
    TSetupSupporter supporter(&window, &window);
    supporter.CompanyName = "ORBEL";
    supporter.CardNameA = "TRV-4410";
    supporter.SetScreenSize(QSize(800, 600));
    supporter.SetContrast(high ? TContrast::High : TContrast::Normal);
    supporter.BuildSupportWindows();
    const QTextEdit *rich = supporter.HelpForm()->HelpRich();
    const QColor background = rich->palette().color(QPalette::Base);
    // The box turns black with high contrast and otherwise keeps its grey.
    QCOMPARE(background, high ? QColor(0, 0, 0) : QColor(221, 221, 221));
    QTextDocument *document = rich->document();
    QMap<QString, QColor> named;
    // The search starts at 21, the highest possible ratio, so it only ever falls to the weakest
    // run found.
    double weakest = 21;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment part = it.fragment();
            const QColor colour = part.charFormat().foreground().color();
            weakest = std::min(weakest, ContrastRatio(colour, background));
            for (const char *name : {"Yellow circles", "Blue circles", "Red circles"})
                if (part.text().startsWith(name))
                    named[name] = colour;
        }
    QCOMPARE(named.size(), 3);
    // Every colour reads at 4.5:1 or better on the grey box, 7:1 with high contrast.
    QVERIFY2(weakest >= (high ? 7.0 : 4.5), qPrintable(QString::number(weakest)));
    const QColor yellow = named["Yellow circles"], blue = named["Blue circles"], red = named["Red circles"];
    // Each hue check only compares channels: yellow has the least blue, blue has the most blue,
    // and red has the most red. A colour darkened for contrast therefore still passes.
    QVERIFY(yellow.blue() < yellow.red() && yellow.blue() < yellow.green());
    QVERIFY(blue.blue() > blue.red() && blue.blue() > blue.green());
    QVERIFY(red.red() > red.green() && red.red() > red.blue());
    if (!high)
        return;
    // Set back to the default, the text shows the default colours again.
    supporter.SetContrast(TContrast::Normal);
    QCOMPARE(rich->palette().color(QPalette::Base), QColor(221, 221, 221));
    QCOMPARE(document->find("Yellow circles").charFormat().foreground().color(), QColor(115, 85, 0));
}

void TestSetupSupporter::highContrastPalette()
{
    const QPalette palette = HighContrastPalette();
    // Each pair is a foreground role followed by the background role it is drawn on.
    const QList<std::pair<QPalette::ColorRole, QPalette::ColorRole>> pairs = {
        {QPalette::WindowText, QPalette::Window}, {QPalette::Text, QPalette::Base},
        {QPalette::ButtonText, QPalette::Button}, {QPalette::HighlightedText, QPalette::Highlight},
        {QPalette::ToolTipText, QPalette::ToolTipBase}, {QPalette::PlaceholderText, QPalette::Base},
        {QPalette::Shadow, QPalette::Button}};
    // All three colour groups are checked, so disabled and inactive widgets must also reach 7:1.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (const auto &[front, back] : pairs)
            QVERIFY2(ContrastRatio(palette.color(group, front), palette.color(group, back)) >= 7.0,
                     qPrintable(QString("group %1 role %2").arg(group).arg(front)));
}

// Creates the application and runs each private slot. The .moc include is required by the Q_OBJECT
// class declared in this file.
QTEST_MAIN(TestSetupSupporter)
#include "tst_setupsupporter.moc"
