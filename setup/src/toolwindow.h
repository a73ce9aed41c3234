// The window kind of the popups, the help and the support window: tool
// windows that belong to the main window (the window system keeps them with
// it, above it, out of the task bar) with a title bar and a close box only,
// so that none of them can be minimized or maximized on its own.
#pragma once

#include <QSize>
#include <Qt>

inline constexpr Qt::WindowFlags kToolWindowFlags = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                    Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint;

// The frame of a sizable tool window at 96 dpi (borders and small caption):
// the outer size is the inside plus this, until the window system tells the
// real frame, which it does only once the window is shown.
inline constexpr QSize kNominalToolFrame{8, 26};
