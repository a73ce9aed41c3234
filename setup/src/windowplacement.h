// Where a tool window opens next to the main window.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// The outer position for a window of the given outer size: beside the
// owner's outer frame on the right, else below it, else on the left, each
// only where the whole window fits on the screen; when none fits (a
// maximized owner), in the owner's lower right corner. The window never
// covers keepClear (the owner's caption and menu bar) and stays inside the
// screen's available area.
QPoint PlaceBesideOwner(const QRect &owner, const QRect &keepClear, QSize outer, const QRect &screen);

// The window's outer size: its frame once the window system has told it,
// else its size with a tool window's frame at 96 dpi.
QSize ExpectedOuterSize(const QWidget *window);

// The owner window's caption and menu bar on the screen.
QRect CaptionAndMenuArea(const QWidget *owner);
