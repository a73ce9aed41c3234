#include "windowplacement.h"

#include "toolwindow.h"

#include <QMainWindow>
#include <QWindow>

#include <algorithm>
#include <array>

namespace {

// Moves the point so that a window of the given size lies inside the area as
// far as it can (the top left corner wins for a window larger than the area).
QPoint Inside(QPoint place, QSize outer, const QRect &area)
{
    const int x = std::max(area.left(), std::min(place.x(), area.right() + 1 - outer.width()));
    const int y = std::max(area.top(), std::min(place.y(), area.bottom() + 1 - outer.height()));
    return QPoint(x, y);
}

} // namespace

QPoint PlaceBesideOwner(const QRect &owner, const QRect &keepClear, QSize outer, const QRect &screen)
{
    const std::array<QPoint, 3> besides = {
        QPoint(owner.right() + 1, owner.top()),          // right
        QPoint(owner.left(), owner.bottom() + 1),        // below
        QPoint(owner.left() - outer.width(), owner.top()),  // left
    };
    for (const QPoint &beside : besides) {
        const QRect place(Inside(beside, outer, screen), outer);
        if (!place.intersects(owner) && !place.intersects(keepClear))
            return place.topLeft();
    }
    // Over the owner: its lower right corner as far as the screen shows it,
    // never higher than the bottom of the menu bar.
    const QRect visible = owner.intersected(screen);
    QPoint corner(visible.right() + 1 - outer.width(), visible.bottom() + 1 - outer.height());
    corner.setY(std::max(corner.y(), keepClear.bottom() + 1));
    return Inside(corner, outer, screen);
}

QSize ExpectedOuterSize(const QWidget *window)
{
    const QWindow *handle = window->windowHandle();
    if (handle && !handle->frameMargins().isNull())
        return window->frameGeometry().size();
    return window->size() + kNominalToolFrame;
}

QRect CaptionAndMenuArea(const QWidget *owner)
{
    const QRect frame = owner->frameGeometry();
    int bottom = owner->geometry().top() - 1;  // the caption ends where the inside begins
    if (auto *mainWindow = qobject_cast<const QMainWindow *>(owner))
        if (const QWidget *menu = mainWindow->menuWidget(); menu && menu->isVisible())
            bottom = menu->mapToGlobal(QPoint(0, menu->height() - 1)).y();
    return QRect(frame.topLeft(), QPoint(frame.right(), bottom));
}
