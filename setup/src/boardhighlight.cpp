/*
 * Draws one of three prepared ring pictures over the widget and turns pointer and mouse events
 * into lighting, popup and pinning steps. The pictures are rendered once, by Initialize: from the
 * owner's background when it answers firstDrawing, or else from a plain window-coloured one. lit_
 * and active_ choose the picture. Pointer entry lights the highlight and may open the popup; a
 * click, or a move into the popup, pins it; PopupClosed darkens it again. PointerEnter and
 * PointerLeave called with propagated set emit nothing, so a step passed on is not echoed back.
 */
#include "boardhighlight.h"

#include "drawring.h"
#include "errorreport.h"
#include "popupform.h"
#include "radiopanel.h"

#include <QCursor>
#include <algorithm>
#include <QMouseEvent>
#include <QPainter>

TBoardHighlight::TBoardHighlight(QWidget *parent) : QWidget(parent)
{
    resize(65, 65);
    // The chosen picture covers the whole area: nothing beneath need be drawn.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Set to another kind first, because SetHighlightType returns early when the kind is
    // unchanged. This forces it to load the settings kind's colour and alphas.
    highlightType_ = THighlightType::htOptions;
    SetHighlightType(THighlightType::htSettings);
}

void TBoardHighlight::SetHighlightType(THighlightType type)
{
    if (type == highlightType_)
        return;
    highlightType_ = type;
    const THighlightKind &kind = KindOf(type);
    ringColor_ = kind.ringColor;
    dimAlpha_ = kind.dimAlpha;
    glowAlpha_ = kind.glowAlpha;
    mediumAlpha_ = kind.mediumAlpha;
    update();
}

void TBoardHighlight::SetTitle(const QString &title)
{
    if (title == title_)
        return;
    title_ = title;
    // Every '&' is dropped for the popup caption: "&Power" gives "Power".
    popupCaption_ = QString(title).remove(QLatin1Char('&'));
    menuBaseName_ = MenuBaseNameOf(title);
}

QString TBoardHighlight::MenuBaseNameOf(const QString &title)
{
    // Only ASCII letters and '_' may start the name; ASCII digits may also follow.
    auto isStart = [](QChar c) { return (c.isLetter() && c.unicode() < 128) || c == QLatin1Char('_'); };
    auto isPart = [&](QChar c) { return isStart(c) || (c.isDigit() && c.unicode() < 128); };
    // A title that is already such a name, or an empty one, is returned unchanged.
    if (title.isEmpty() || (isStart(title[0]) && std::all_of(title.begin(), title.end(), isPart)))
        return title;
    QString name;
    bool started = false;
    // Otherwise everything before the first start character is dropped, and any later character
    // that cannot be part of the name is skipped: "3.3 V Rail" gives "VRail".
    for (const QChar c : title) {
        started = started || isStart(c);
        if (started && isPart(c))
            name.append(c);
    }
    return name;
}

bool TBoardHighlight::SetRadioPanel(TRadioPanel *panel)
{
    if (panel == radioPanel_)
        return true;
    // A null panel always unlinks. A non-null one is compared against every sibling highlight
    // under the same parent; without a parent, no check is made.
    if (panel && parentWidget()) {
        for (QObject *child : parentWidget()->children()) {
            auto *other = qobject_cast<TBoardHighlight *>(child);
            if (other && other != this && other->radioPanel_ == panel &&
                (other->title_ != title_ || other->highlightType_ != highlightType_))
                return false;
        }
    }
    radioPanel_ = panel;
    return true;
}

const QImage &TBoardHighlight::CurrentBitmap() const
{
    // Active and lit gives the glow picture, either one alone gives the medium one, and neither
    // gives the dim one.
    if (active_ && lit_)
        return glowBitmap_;
    if (active_ || lit_)
        return mediumBitmap_;
    return dimBitmap_;
}

QImage TBoardHighlight::PlainBackground() const
{
    QImage plain(size(), QImage::Format_RGB32);
    plain.fill(parentWidget() ? parentWidget()->palette().color(QPalette::Window) : QColor(Qt::white));
    return plain;
}

void TBoardHighlight::RenderRings(const QImage &background)
{
    // All three start as the same RGB32 background; only the glow ring is drawn with DrawRing's
    // flag set.
    dimBitmap_ = glowBitmap_ = mediumBitmap_ = background.convertToFormat(QImage::Format_RGB32);
    DrawRing(dimBitmap_, width(), height(), false, ringColor_, dimAlpha_);
    DrawRing(glowBitmap_, width(), height(), true, ringColor_, glowAlpha_);
    DrawRing(mediumBitmap_, width(), height(), false, ringColor_, mediumAlpha_);
}

void TBoardHighlight::Initialize(const QImage &background, QMenuBar *menu, std::optional<QPoint> hostOrigin)
{
    // Runs once: any later call, including paintEvent's fallback after the owner has initialized,
    // is ignored.
    if (initialized_)
        return;
    RenderRings(background);
    ownerMenu_ = menu;
    hostOrigin_ = hostOrigin;
    if (ownerMenu_)
        AddMenuEntry();
    initialized_ = true;
}

void TBoardHighlight::paintEvent(QPaintEvent *)
{
    if (!initialized_) {
        // Emitted before the fallback, so an owner that calls Initialize in response makes the
        // next line do nothing.
        emit firstDrawing();
        Initialize(PlainBackground(), nullptr, std::nullopt);  // nobody took it in hand
    }
    QPainter p(this);
    // Only the widget-sized top-left part of the picture is drawn.
    p.drawImage(QPoint(0, 0), CurrentBitmap(), QRect(0, 0, width(), height()));
}

// A popup that closes over its own highlight uncovers the pointer there: the
// window system reports that as the pointer entering, which must not open
// the popup the user has just closed.
void TBoardHighlight::enterEvent(QEnterEvent *)
{
    if (held_)
        return;
    RunGuarded([this] { PointerEnter(false); });
}

void TBoardHighlight::leaveEvent(QEvent *)
{
    // Leaving clears the hold, so the next entry lights the highlight again.
    held_ = false;
    RunGuarded([this] { PointerLeave(false); });
}

void TBoardHighlight::HoldWhilePointerInside()
{
    held_ = isVisible() && rect().contains(mapFromGlobal(QCursor::pos()));
}

void TBoardHighlight::mousePressEvent(QMouseEvent *event)
{
    pressed_ = event->button() == Qt::LeftButton;
}

void TBoardHighlight::mouseReleaseEvent(QMouseEvent *event)
{
    // A click needs a left press and a left release inside the widget; a release outside cancels
    // it.
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click)
        RunGuarded([this] { Click(); });
}

void TBoardHighlight::PointerEnter(bool propagated)
{
    // Already lit: repeated entries from the group do nothing.
    if (lit_)
        return;
    lit_ = true;
    update();
    if (createPopup_)
        ShowPopup();
    if (!propagated)
        emit pointerEntered();
}

void TBoardHighlight::PointerLeave(bool propagated)
{
    // Leaving never clears lit_; only Unlight does.
    if (!lit_)
        return;
    // A pinned popup stays open when the pointer leaves.
    if (popup_ && !pinned_) {
        if (popup_->frameGeometry().contains(QCursor::pos())) {
            // The pointer went straight into the popup: it stays until the
            // pointer leaves it.
            popup_->SetCloseOnLeave(true);
            PinGroup();
        } else {
            popup_->close();
        }
    }
    if (!propagated)
        emit pointerLeft();
}

void TBoardHighlight::Click()
{
    emit clicked();
    PinGroup();
}

void TBoardHighlight::PinGroup()
{
    // pinned is emitted even without a popup, so the members that do have one still pin and focus
    // it.
    if (popup_) {
        pinned_ = true;
        CheckMenuEntry(true);
    }
    PinAndFocus();
    emit pinned();
}

void TBoardHighlight::PinAndFocus()
{
    if (!popup_)
        return;
    pinned_ = true;
    CheckMenuEntry(true);
    popup_->TakeFocus();
}

void TBoardHighlight::SetActive(bool active, bool propagate)
{
    active_ = active;
    // Raised above its siblings so that its ring is drawn on top where highlights overlap.
    raise();
    update();
    if (propagate)
        emit activeChanged(active);
}

void TBoardHighlight::PopupClosed()
{
    CheckMenuEntry(false);
    if (popup_)
        popup_->SetCloseOnLeave(false);
    Unlight();
    // Taken after Unlight, so an enter event reported as the popup vanishes finds the highlight
    // dark and held.
    HoldWhilePointerInside();
    emit popupClosed();
}

void TBoardHighlight::Unlight()
{
    lit_ = false;
    update();
}

void TBoardHighlight::ClosePopup()
{
    if (popup_)
        popup_->close();
}

void TBoardHighlight::DoneClick()
{
    // Closing the popup is all a done click does here; without a popup it does nothing.
    ClosePopup();
}
