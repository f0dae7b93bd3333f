// The few X11 requests the program makes itself: stacking, activation and the title bar
// variant, through the connection the toolkit already holds.
#pragma once

#include <QString>

class QWidget;

namespace runner::x11 {

bool Available();
// _NET_WM_STATE_ABOVE through the window manager (the window must be mapped).
void RequestAbove(QWidget* window, bool above);
// _NET_ACTIVE_WINDOW as a pager would ask, so that the window manager honours it.
void RequestActivation(QWidget* window);
// _GTK_THEME_VARIANT, which window managers use to draw a dark or light frame.
void SetThemeVariant(QWidget* window, const QString& variant);

}  // namespace runner::x11
