// The few X11 requests the program makes itself: stacking, activation and the title bar
// variant, through the connection the toolkit already holds.
#pragma once

#include <QString>
#include <chrono>

#include "runner/core/placement.h"

class QWidget;

namespace runner::x11 {

bool Available();
// _NET_WM_STATE_ABOVE through the window manager (the window must be mapped).
void RequestAbove(QWidget* window, bool above);
// _NET_ACTIVE_WINDOW as a pager would ask, so that the window manager honours it.
void RequestActivation(QWidget* window);
// _GTK_THEME_VARIANT, which window managers use to draw a dark or light frame.
void SetThemeVariant(QWidget* window, const QString& variant);
// Overwrites the X client library's buffer of requests not yet sent, which keeps the bytes of the
// last ones after they went out, with zeros: called after a copied secret was taken off the
// clipboard, the last request that carried it (a property handed to another program) would
// otherwise stay readable in this process. The zeros travel as a property of `window` (the
// screen's root window without one) that is deleted again.
void OverwriteSentRequests(QWidget* window);

// How long a window manager may take to say how large its frame is.
inline constexpr std::chrono::milliseconds kFrameAnswerWait{250};

// The frame the window manager draws around the window (_NET_FRAME_EXTENTS). A window that is
// not on the screen (not yet shown, or hidden) asks for it with _NET_REQUEST_FRAME_EXTENTS and
// waits up to `wait` for the answer; a window manager that does not offer the request or does
// not answer in time counts as drawing no frame.
FrameExtents FrameExtentsOf(QWidget* window, std::chrono::milliseconds wait);

}  // namespace runner::x11
