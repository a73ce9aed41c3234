/*
 * Holds the board and maker identity and builds the texts from it: the header line, the help text
 * and the support text. BuildSupportWindows must run once the main window and client area exist.
 * It creates the header label, the help form and the support form, applies the stored contrast and
 * screen size, then marks the help as pending. The timer then fires TimerTick, which shows the
 * help form once and clears the pending flag, and UpdateTimer then leaves the timer stopped.
 */
#include "setupsupporter.h"

#include "anchors.h"
#include "errorreport.h"
#include "helpform.h"
#include "helptext.h"
#include "techform.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include <stdexcept>

TSetupSupporter::TSetupSupporter(QWidget *mainWindow, QWidget *clientArea)
    : QObject(mainWindow), mainWindow_(mainWindow), clientArea_(clientArea)
{
    setObjectName(QStringLiteral("SetSup"));
    helpTimer_.setObjectName(QStringLiteral("HelpTimer"));
    connect(&helpTimer_, &QTimer::timeout, this, Guarded([this] { TimerTick(); }));
}

TSetupSupporter::~TSetupSupporter()
{
    helpTimer_.stop();
}

QString TSetupSupporter::HeaderText() const
{
    return CardName() + SeriesSuffix() + QStringLiteral(" Settings Program");
}

QString TSetupSupporter::HelpText() const
{
    return BuildHelpText({CompanyName, CardName(), SeriesSuffix(), MultiPort});
}

QString TSetupSupporter::SupportText() const
{
    return TTechForm::SupportText(CompanyName, CallHow);
}

QSize TSetupSupporter::ScreenSize() const
{
    // A size given through SetScreenSize takes precedence over the real screen.
    if (screenSize_.isValid())
        return screenSize_;
    // Falls back to the primary screen, and to 800x600 when no screen is known at all.
    const QScreen *screen = mainWindow_->screen() ? mainWindow_->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->size() : QSize(800, 600);
}

void TSetupSupporter::BuildHeaderLabel()
{
    headerLabel_ = new QLabel(clientArea_);
    headerLabel_->setObjectName(QStringLiteral("HeaderLabel"));
    headerLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    headerLabel_->setFont(QFont(QStringLiteral("Tahoma"), 18, QFont::Bold));
    QPalette black = headerLabel_->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    headerLabel_->setPalette(black);
    headerLabel_->setText(HeaderText());
    // Across the top edge, full width.
    headerLabel_->setGeometry(0, 0, clientArea_->width(), headerLabel_->sizeHint().height());
    SetAnchors(headerLabel_, TAnchors(TAnchor::Left) | TAnchor::Top | TAnchor::Right);
    headerLabel_->show();
}

void TSetupSupporter::SetContrast(TContrast contrast)
{
    contrast_ = contrast;
    // helpForm_ is null before BuildSupportWindows; the stored contrast is applied when the form
    // is built.
    if (helpForm_)
        helpForm_->SetContrast(contrast);
}

void TSetupSupporter::BuildSupportWindows()
{
    BuildHeaderLabel();
    helpForm_ = new THelpForm(mainWindow_, clientArea_, HelpText());
    helpForm_->SetContrast(contrast_);
    helpForm_->ScaleToScreen(ScreenSize());
    techForm_ = new TTechForm(mainWindow_, SupportText());
    // The help form is not shown here; it opens on the first timer tick, kHelpDelayMs later.
    helpPending_ = true;
    UpdateTimer();
}

void TSetupSupporter::UpdateTimer()
{
    // Stopping first means the timer runs only while help is pending, so a call after the tick
    // leaves it stopped.
    helpTimer_.stop();
    if (!helpPending_)
        return;
    helpTimer_.start(kHelpDelayMs);
    // A timer that failed to start is reported as an exception rather than leaving the help
    // unshown without notice.
    if (!helpTimer_.isActive())
        throw std::runtime_error("Not enough timers available");
}

void TSetupSupporter::TimerTick()
{
    // Ticks after the help has opened do nothing, so the form is shown only once.
    if (!helpPending_)
        return;
    if (helpForm_)
        helpForm_->show();
    helpPending_ = false;
    UpdateTimer();
}
