/*
 * Draws the board picture, keeps the image placed on its window and relays each highlight's
 * signals to the rest of its group. SetPicture and the display setters all go through
 * PictureChanged, which updates the ratio, resizes under auto-size, decides whether the widget
 * paints opaquely and asks for a repaint. Placement records the first position once, then
 * re-centres on show and on every resize or move of the top-level window, clamped into the place
 * area. Highlights must come from AddHighlight so that Adopt connects their signals.
 */
#include "boardimage.h"

#include "boardhighlight.h"
#include "errorreport.h"

#include <QEvent>
#include <QMenuBar>
#include <QPainter>

#include <algorithm>

namespace {

// Restores a flag on leaving the scope, also when drawing throws.
class TFlagSetter {
public:
    // The old value is kept before it is overwritten, so the destructor restores whatever the flag
    // held, even under nested setters.
    TFlagSetter(bool &flag, bool value) : flag_(flag), previous_(flag) { flag_ = value; }
    ~TFlagSetter() { flag_ = previous_; }
    TFlagSetter(const TFlagSetter &) = delete;
    TFlagSetter &operator=(const TFlagSetter &) = delete;

private:
    bool &flag_;
    bool previous_;
};

} // namespace

// The widget starts at 105 by 105; a picture set later resizes it while auto-size is on, which is
// the default.
TBoardImage::TBoardImage(QWidget *parent) : QWidget(parent)
{
    resize(105, 105);
}

TBoardHighlight *TBoardImage::First() const
{
    return first_;
}

void TBoardImage::SetFirst(TBoardHighlight *first)
{
    first_ = first;
}

void TBoardImage::SetPicture(const QImage &picture)
{
    // Converting once keeps a single pixel format for painting and for RenderedArea, whose copy is
    // RGB32 as well.
    picture_ = picture.convertToFormat(QImage::Format_RGB32);
    PictureChanged();
}

void TBoardImage::SetStretch(bool on)
{
    // Setters return early on an unchanged value, so PictureChanged and its repaint run only on a
    // real change.
    if (on == stretch_)
        return;
    stretch_ = on;
    PictureChanged();
}

void TBoardImage::SetCenter(bool on)
{
    if (on == center_)
        return;
    center_ = on;
    PictureChanged();
}

void TBoardImage::SetTransparent(bool on)
{
    if (on == transparent_)
        return;
    transparent_ = on;
    PictureChanged();
}

void TBoardImage::SetAutoSize(bool on)
{
    if (on == autoSize_)
        return;
    autoSize_ = on;
    PictureChanged();
}

void TBoardImage::PictureChanged()
{
    // The check guards the division below: a null or zero-width picture leaves ratio_ at its
    // previous value. Example: 400 wide and 300 tall gives 0.75.
    const bool hasPicture = !picture_.isNull() && picture_.width() > 0 && picture_.height() > 0;
    if (hasPicture) {
        ratio_ = double(picture_.height()) / double(picture_.width());
        if (autoSize_)
            resize(picture_.size());
    }
    // The parent need not be drawn behind an opaque image.
    const bool smallerThanImage = picture_.width() < width() || picture_.height() < height();
    // Opaque only when the picture covers the whole widget. A 100x100 unstretched picture in a
    // 105x105 widget leaves a strip, so the parent must still be drawn behind it.
    const bool opaque = hasPicture && !transparent_ && (stretch_ || !smallerThanImage);
    setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    // While a paint is in progress the repaint request is skipped.
    if (!drawing_)
        update();
}

QRect TBoardImage::PictureTarget() const
{
    // Stretch wins over centring. Centring uses integer division: a 100-wide picture in a 105-wide
    // widget starts at x 2, and a picture larger than the widget gets a negative offset.
    if (stretch_)
        return rect();
    if (center_)
        return QRect(QPoint((width() - picture_.width()) / 2, (height() - picture_.height()) / 2), picture_.size());
    return QRect(QPoint(0, 0), picture_.size());
}

QPoint TBoardImage::CentredPosition() const
{
    // Centred on the window's outer size (frame, caption and menu bar
    // included), not on its client area, as the window has always shown it.
    const QSize outer = window()->frameGeometry().size();
    return QPoint((outer.width() - width()) / 2, (outer.height() - height()) / 2);
}

QImage TBoardImage::RenderedArea(const QRect &area) const
{
    QImage copy(area.size(), QImage::Format_RGB32);
    copy.fill(palette().color(QPalette::Window));
    if (!picture_.isNull()) {
        QPainter p(&copy);
        // The shift makes widget coordinates land in the copy: for an area at (10,20), widget
        // point (10,20) is drawn at (0,0).
        p.translate(-area.topLeft());
        p.drawImage(PictureTarget(), picture_);
    }
    return copy;
}

void TBoardImage::SavePosition()
{
    // Only the first call records, so later moves by CentreOnForm never change the original left
    // and top handed to highlights.
    if (positionSaved_)
        return;
    originalLeft_ = x();
    originalTop_ = y();
    positionSaved_ = true;
}

void TBoardImage::SetPlaceArea(const QRect &area)
{
    placeArea_ = area;
    CentreOnForm();
}

QPoint TBoardImage::PlacedPosition() const
{
    QPoint place = CentredPosition();
    if (!placeArea_.isValid())
        return place;
    // right()+1 is the area's exclusive edge. Example: area 0 to 799, image 105 wide, centred x
    // 750 gives min(750, 695) = 695. The max comes last, so an image wider than the area keeps its
    // left edge on the area's left.
    place.setX(std::max(placeArea_.left(), std::min(place.x(), placeArea_.right() + 1 - width())));
    place.setY(std::max(placeArea_.top(), std::min(place.y(), placeArea_.bottom() + 1 - height())));
    return place;
}

// The image follows the window's size. Moving it from inside its own paint
// would leave the window's backing store drawn at the old place, so the
// centring runs when the image is shown and whenever the window resizes.
void TBoardImage::CentreOnForm()
{
    SavePosition();
    if (centerOnForm_ && parentWidget() && pos() != PlacedPosition())
        move(PlacedPosition());
}

void TBoardImage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The filter is installed once, and not when the image is its own top-level window.
    if (!watchingWindow_ && window() != this) {
        window()->installEventFilter(this);
        watchingWindow_ = true;
    }
    CentreOnForm();
}

bool TBoardImage::eventFilter(QObject *watched, QEvent *event)
{
    // Moves count as well as resizes because CentredPosition reads the frame geometry. The event
    // is still passed to the base class.
    if (watched == window() && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        CentreOnForm();
    return QWidget::eventFilter(watched, event);
}

void TBoardImage::paintEvent(QPaintEvent *)
{
    // Recording here too means the first position is taken no later than the first paint.
    SavePosition();
    TFlagSetter drawing(drawing_, true);
    if (picture_.isNull())
        return;
    QPainter p(this);
    p.drawImage(PictureTarget(), picture_);
}

// Groups and menu entries belong to the board image itself, not to images
// derived from it.
bool TBoardImage::HostsGroups() const
{
    // A class derived from TBoardImage has its own meta-object, so this exact comparison is false
    // for it.
    return metaObject() == &TBoardImage::staticMetaObject;
}

TBoardHighlight *TBoardImage::AddHighlight()
{
    auto *highlight = new TBoardHighlight(this);
    Adopt(highlight);
    return highlight;
}

QList<TBoardHighlight *> TBoardImage::GroupOf(const TBoardHighlight *highlight) const
{
    const auto isPlain = [](const TBoardHighlight *h) { return h->metaObject() == &TBoardHighlight::staticMetaObject; };
    // A derived image, a highlight with another parent or a derived highlight each yield a group
    // of just that highlight.
    if (!HostsGroups() || highlight->parentWidget() != this || !isPlain(highlight))
        return {const_cast<TBoardHighlight *>(highlight)};
    // Members match on title and highlight type; the highlight matches itself, so it appears in
    // the result.
    const auto sameGroup = [&](const TBoardHighlight *other) {
        return isPlain(other) && other->Title() == highlight->Title() &&
               other->HighlightType() == highlight->HighlightType();
    };
    QList<TBoardHighlight *> members;
    for (QObject *child : children())
        if (auto *other = qobject_cast<TBoardHighlight *>(child); other && sameGroup(other))
            members.append(other);
    return members;
}

void TBoardImage::ForOtherMembers(TBoardHighlight *highlight, const std::function<void(TBoardHighlight *)> &step)
{
    // A step may reorder the children (raising): walk a copy taken beforehand.
    const QList<TBoardHighlight *> members = GroupOf(highlight);
    for (TBoardHighlight *member : members)
        if (member != highlight)
            RunGuarded([&] { step(member); });
}

void TBoardImage::InitializeHighlight(TBoardHighlight *highlight)
{
    // Saving first makes the original position valid for the highlight even before the image's
    // first paint; derived images hand over no menu bar.
    SavePosition();
    highlight->Initialize(RenderedArea(highlight->geometry()), HostsGroups() ? menu_.data() : nullptr,
                          QPoint(originalLeft_, originalTop_));
}

void TBoardImage::Adopt(TBoardHighlight *highlight)
{
    connect(highlight, &TBoardHighlight::firstDrawing, this, [this, highlight] { InitializeHighlight(highlight); });
    connect(highlight, &TBoardHighlight::pointerEntered, this,
            [this, highlight] { ForOtherMembers(highlight, [](TBoardHighlight *m) { m->PointerEnter(true); }); });
    connect(highlight, &TBoardHighlight::pointerLeft, this,
            [this, highlight] { ForOtherMembers(highlight, [](TBoardHighlight *m) { m->PointerLeave(true); }); });
    connect(highlight, &TBoardHighlight::pinned, this,
            [this, highlight] { ForOtherMembers(highlight, [](TBoardHighlight *m) { m->PinAndFocus(); }); });
    connect(highlight, &TBoardHighlight::activeChanged, this, [this, highlight](bool active) {
        // Members receive false as the second argument, while the popup's own activeChanged
        // handler passes true.
        ForOtherMembers(highlight, [active](TBoardHighlight *m) { m->SetActive(active, false); });
    });
    connect(highlight, &TBoardHighlight::popupClosed, this, [this, highlight] {
        ForOtherMembers(highlight, [](TBoardHighlight *m) {
            m->Unlight();
            m->HoldWhilePointerInside();
        });
    });
    connect(highlight, &TBoardHighlight::closeRequested, this, [this, highlight] {
        ForOtherMembers(highlight, [](TBoardHighlight *m) { m->ClosePopup(); });
    });
}

void TBoardImage::StartTour()
{
    // first_ is a QPointer, so a deleted first highlight also reads as null here.
    if (!first_)
        return;
    // Enter, click, leave: the same bracket MenuEntryClick puts around PinGroup.
    first_->PointerEnter(false);
    first_->Click();
    first_->PointerLeave(false);
}
