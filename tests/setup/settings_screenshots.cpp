// Takes the screenshots of the Settings program kept under docs/screenshots:
//   QT_QPA_PLATFORM=offscreen settings_screenshots <output directory>
// (or under xvfb-run). The offscreen platform draws no window frames: the
// screen pictures show the windows' insides at their places.
#include "boardhighlight.h"
#include "boardimage.h"
#include "contrast.h"
#include "helpform.h"
#include "mainform.h"
#include "popupform.h"
#include "setupsupporter.h"
#include "techform.h"

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <cstdio>

namespace {

class TShooter {
public:
    explicit TShooter(QString directory) : directory_(std::move(directory)) {}

    // The whole screen: every shown window drawn at its place, the main
    // window first. (The offscreen platform's own screen grab also shows
    // stale pictures of hidden windows.)
    void Screen(QWidget *mainWindow, const QString &name)
    {
        QTest::qWait(300);  // let the window system draw what was just shown
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QPixmap shot(screen.size());
        shot.fill(QColor(48, 48, 48));
        QPainter painter(&shot);
        QList<QWidget *> windows{mainWindow};
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window != mainWindow && window->isVisible())
                windows.append(window);
        for (QWidget *window : windows)
            painter.drawPixmap(window->geometry().topLeft() - screen.topLeft(), window->grab());
        painter.end();
        Save(shot, name);
    }
    void Window(QWidget *window, const QString &name)
    {
        QTest::qWait(100);
        Save(window->grab(), name);
    }
    bool Ok() const { return ok_; }

private:
    void Save(const QPixmap &shot, const QString &name)
    {
        const bool saved = shot.save(directory_ + "/" + name, "PNG");
        if (!saved)
            std::fprintf(stderr, "could not save %s\n", qPrintable(name));
        ok_ = ok_ && saved;
    }

    QString directory_;
    bool ok_ = true;
};

TPopupForm *GroupPopup(TMainForm &form, const char *highlight)
{
    for (TPopupForm *popup : form.findChildren<TPopupForm *>())
        if (popup->windowTitle() == form.Component<TBoardHighlight>(highlight)->PopupCaption())
            return popup;
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: settings_screenshots <output directory>\n");
        return 2;
    }
    TShooter shoot(QString::fromLocal8Bit(argv[1]));
    TMainForm form;
    form.showMaximized();
    if (!QTest::qWaitFor([&] { return form.SetSup()->HelpForm() && form.SetSup()->HelpForm()->isVisible(); }, 5000))
        return 1;
    shoot.Screen(&form, "settings-help.png");
    shoot.Window(form.SetSup()->HelpForm(), "settings-help-window.png");

    // Start: the help window goes and the External Power popup opens pinned.
    form.SetSup()->HelpForm()->StartButtonClick();
    // The Options group of the two BNC connectors is lit by pointing at it.
    form.Component<TBoardHighlight>("BoardHighlight1")->PointerEnter(false);
    shoot.Screen(&form, "settings-main-popups.png");

    // A narrow popup and the one with the radio group, on their own.
    form.Component<TBoardHighlight>("LedHighlight")->MenuEntryClick(nullptr);
    form.Component<TBoardHighlight>("BoardHighlight3")->MenuEntryClick(nullptr);
    shoot.Window(GroupPopup(form, "LedHighlight"), "settings-popup-narrow.png");
    shoot.Window(GroupPopup(form, "BoardHighlight3"), "settings-popup-pull.png");
    for (TPopupForm *popup : form.findChildren<TPopupForm *>())
        popup->close();

    // The support window beside the main window's menu bar.
    form.TechnicalSupport1Click();
    shoot.Screen(&form, "settings-support.png");
    form.SetSup()->TechForm()->close();

    // A small main window: the board keeps its place under the header.
    form.showNormal();
    form.resize(560, 380);
    shoot.Window(&form, "settings-small-window.png");

    // High contrast: the palette and the help text's colours.
    QApplication::setPalette(HighContrastPalette());
    form.SetSup()->SetContrast(TContrast::High);
    form.showMaximized();
    form.SetSup()->HelpForm()->show();
    form.Component<TBoardHighlight>("BoardHighlight3")->MenuEntryClick(nullptr);
    shoot.Screen(&form, "settings-high-contrast.png");
    // Scrolled to the paragraphs about the coloured circles.
    QTextEdit *rich = form.SetSup()->HelpForm()->HelpRich();
    QTextCursor at = rich->document()->find("Blue circles");
    at.clearSelection();
    rich->setTextCursor(at);
    rich->ensureCursorVisible();
    shoot.Window(form.SetSup()->HelpForm(), "settings-help-window-high-contrast.png");
    return shoot.Ok() ? 0 : 1;
}
