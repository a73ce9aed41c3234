// The main window's geometry: the saved restored bounds and the board's
// place in the client area.
#include "mainform.h"

#include "boardimage.h"
#include "setupsupporter.h"

#include <QLabel>
#include <QScrollArea>
#include <QWindow>

#include <algorithm>

QMargins TMainForm::FrameMargins() const
{
    const QWindow *handle = windowHandle();
    return handle && handle->handle() ? handle->frameMargins() : QMargins();
}

void TMainForm::SetRestoredBounds(const QRect &outer)
{
    restoredBounds_ = outer;
    fittedFrame_ = FrameMargins();
    setGeometry(outer.marginsRemoved(fittedFrame_));
}

// Qt's geometry is the inside of the window; the saved bounds are the outer
// frame. The frame is known only once the window exists on the screen (with
// some window systems only once it is mapped), so the bounds are fitted
// again when the frame first turns out to be other than assumed; a window
// that is maximized then gets them when it is restored.
void TMainForm::FitRestoredBounds()
{
    const QMargins frame = FrameMargins();
    if (frame == fittedFrame_ || !restoredBounds_.isValid())
        return;
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    fittedFrame_ = frame;
    setGeometry(restoredBounds_.marginsRemoved(frame));
}

void TMainForm::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        FitRestoredBounds();
}

void TMainForm::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    PlaceBoard();
}

void TMainForm::PlaceBoard()
{
    if (!boardImage1_ || !clientScroller_)
        return;  // still being built
    const QLabel *header = setSup_ ? setSup_->HeaderLabel() : nullptr;
    const int top = header ? header->geometry().bottom() + 1 : 0;
    // The whole inside, as if no scroll bar were shown: the place must not
    // depend on the scroll bars it causes.
    const QSize visible = clientScroller_->maximumViewportSize();
    boardImage1_->SetPlaceArea(QRect(0, top, visible.width(), std::max(0, visible.height() - top)));
    const QRect board = boardImage1_->geometry();
    clientArea_->setMinimumSize(board.right() + 1, board.bottom() + 1);
}
