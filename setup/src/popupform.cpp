#include "popupform.h"

#include "anchors.h"
#include "errorreport.h"
#include "radiopanel.h"
#include "toolwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QCursor>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStatusBar>

#include <algorithm>

namespace {

constexpr int kStatusHeight = 19;
constexpr int kButtonWidth = 58;  // at least
constexpr int kButtonHeight = 25;
// From the client bottom to the buttons' top: the status bar and a gap.
constexpr int kButtonsFromBottom = 44;
constexpr int kGap = 6;
// Below the panel: one free row, the text box, the gap, the buttons and the status bar.
constexpr int kBelowPanelBesidesMemo = 1 + kGap + kButtonHeight + kStatusHeight;

} // namespace

TPopupForm::TPopupForm(QWidget *owner, const QString &caption, int tag)
    : QWidget(owner, kToolWindowFlags), tag_(tag)
{
    setObjectName(QStringLiteral("PopupForm"));
    setWindowTitle(caption);
    setAttribute(Qt::WA_DeleteOnClose, false);
    // A top-level window does not inherit its owner's font; the panel's
    // captions are sized for the main window's.
    if (owner)
        setFont(owner->window()->font());
}

TRadioPanel *TPopupForm::Panel() const
{
    return panel_;
}

// The sizing rules count a frame of fixed design metrics: the real frame is
// known only once the window is shown, and differs between window systems.
QSize TPopupForm::FrameExtent() const
{
    return kNominalFrame;
}

QPoint TPopupForm::TakePanel(TRadioPanel *panel)
{
    panel_ = panel;
    memoHeight_ = panel->MemoHeight();
    const QPoint designPos = panel->pos();
    panel->move(0, 0);
    resize(panel->width(), panel->height() + kBelowPanelBesidesMemo + memoHeight_);
    panel->setParent(this);
    panel->show();
    panel->MarkPlaced();
    return designPos;
}

void TPopupForm::SizeWithoutPanel()
{
    memoHeight_ = kDefaultMemoHeight;
    SetOuterSize(QSize(194, memoHeight_ + 64 + kStatusHeight));
}

QStringList TPopupForm::ButtonCaptions()
{
    return {tr("Previous"), tr("Next"), tr("Done")};
}

int TPopupForm::ButtonWidth() const
{
    // A button shows its caption between its frame and the style's margins.
    const int padding = 2 * (style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, this) +
                             style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this));
    int width = kButtonWidth;
    for (const QString &caption : ButtonCaptions())
        width = std::max(width, fontMetrics().size(Qt::TextShowMnemonic, caption).width() + padding);
    return width;
}

int TPopupForm::ButtonSpacing() const
{
    const int spacing = style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Horizontal,
                                               nullptr, this);
    if (spacing >= 0)
        return spacing;
    return std::max(0, style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, this));
}

int TPopupForm::TitleWidth() const
{
    // The window system draws the title bar; its font and buttons are known
    // only to it. The desktop's title bar font (the application font where
    // the desktop names none) and room for a close box and the margins on
    // both sides, each a title bar high, are a close estimate.
    const QFontMetrics title(QApplication::font("QMdiSubWindowTitleBar"));
    return title.horizontalAdvance(windowTitle()) + 2 * style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
}

int TPopupForm::ContentWidth() const
{
    const int buttons = 2 * kGap + 3 * ButtonWidth() + 2 * ButtonSpacing();
    return std::max(buttons, TitleWidth());
}

void TPopupForm::WidenToContent()
{
    resize(std::max(width(), ContentWidth()), height());
}

void TPopupForm::FixMinimumSize()
{
    const QSize outer = OuterSize();
    SetOuterSize(QSize(std::max(kMinimumOuterSize.width(), outer.width()),
                       std::max(kMinimumOuterSize.height(), outer.height())));
    setMinimumSize(size());
}

QPushButton *TPopupForm::AddButton(const QString &caption, int left, void (TPopupForm::*clicked)())
{
    auto *button = new QPushButton(caption, this);
    button->setAutoDefault(false);
    button->setGeometry(left, height() - kButtonsFromBottom, ButtonWidth(), kButtonHeight);
    connect(button, &QPushButton::clicked, this, clicked);
    return button;
}

void TPopupForm::AddParts()
{
    popupStatus_ = new QStatusBar(this);
    popupStatus_->setObjectName(QStringLiteral("PopupStatus"));
    popupStatus_->setSizeGripEnabled(false);
    popupStatus_->setGeometry(0, height() - kStatusHeight, width(), kStatusHeight);
    SetAnchors(popupStatus_, TAnchors(TAnchor::Left) | TAnchor::Right | TAnchor::Bottom);

    const QStringList captions = ButtonCaptions();
    const int buttonWidth = ButtonWidth();
    previousButton_ = AddButton(captions[0], kGap, &TPopupForm::previousClicked);
    previousButton_->setObjectName(QStringLiteral("PreviousButton"));
    SetAnchors(previousButton_, TAnchors(TAnchor::Left) | TAnchor::Bottom);
    nextButton_ = AddButton(captions[1], (width() - buttonWidth) / 2, &TPopupForm::nextClicked);
    nextButton_->setObjectName(QStringLiteral("NextButton"));
    SetAnchors(nextButton_, TAnchors(TAnchor::Bottom));
    doneButton_ = AddButton(captions[2], width() - kGap - buttonWidth, &TPopupForm::doneClicked);
    doneButton_->setObjectName(QStringLiteral("DoneButton"));
    SetAnchors(doneButton_, TAnchors(TAnchor::Right) | TAnchor::Bottom);

    statusMemo_ = new QPlainTextEdit(this);
    statusMemo_->setObjectName(QStringLiteral("StatusMemo"));
    statusMemo_->setReadOnly(true);
    statusMemo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    statusMemo_->setGeometry(6, doneButton_->y() - kGap - memoHeight_, width() - 12, memoHeight_);
    statusMemo_->setPlainText(panel_ ? panel_->Lines().join(QLatin1Char('\n')) : QString());
    SetAnchors(statusMemo_, kAnchorsAll);
}

void TPopupForm::KeepOnScreen()
{
    const QScreen *screen = QGuiApplication::screenAt(pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QSize outer = OuterSize();
    QPoint place = pos();
    if (place.x() < area.left())
        place.setX(area.left());
    else if (place.x() + outer.width() > area.right() + 1)
        place.setX(area.right() + 1 - outer.width());
    if (place.y() < area.top())
        place.setY(area.top());
    else if (place.y() + outer.height() > area.bottom() + 1)
        place.setY(area.bottom() + 1 - outer.height());
    move(place);
}

void TPopupForm::TakeFocus()
{
    raise();
    activateWindow();
    // The panel takes the focus through its first control that accepts it;
    // a panel of text only has none, and the focus goes to "Done".
    QWidget *target = doneButton_;
    if (panel_)
        for (QWidget *child : panel_->findChildren<QWidget *>())
            if (child->focusPolicy() & Qt::TabFocus && child->isEnabled()) {
                target = child;
                break;
            }
    if (target)
        target->setFocus();
}

void TPopupForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    const bool active = isActiveWindow();
    emit activeChanged(active);
    RunGuarded([this, active] {
        if (panel_) {
            const TNotifyEvent &handler = active ? panel_->OnActivate : panel_->OnDeactivate;
            if (handler)
                handler(this);
        }
    });
}

void TPopupForm::PointerLeft(QPoint screenPos)
{
    const QPoint relative = screenPos - pos();
    if (!closeOnLeave_ || QRect(QPoint(0, 0), OuterSize()).contains(relative))
        return;
    close();
}

void TPopupForm::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    RunGuarded([this] { PointerLeft(QCursor::pos()); });
}

void TPopupForm::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    emit closed();
}
