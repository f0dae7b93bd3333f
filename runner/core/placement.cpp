/*
 * Turns a wanted window size into screen rectangles with plain arithmetic, keeping no state and
 * calling no window system. PlaceInWorkArea goes through FitAndCenterWithFrame, which clamps and
 * centres the outer rectangle first and only then takes the frame off to get the client. An
 * unusable size or work area travels up as false, then as nullopt, and PlaceInWorkArea turns it
 * into the rectangle it was given.
 */
#include "runner/core/placement.h"

#include <algorithm>

namespace runner {

bool FitAndCenterInWorkArea(const std::optional<Rect>& workArea, int32_t* width, int32_t* height,
                            int32_t* x, int32_t* y) {
    if (!width || !height || !x || !y || *width <= 0 || *height <= 0 || !workArea) {
        return false;
    }
    // With a work area from (0, 40) to (1280, 1000), a 1400 by 875 window becomes 1280 by 875 at x
    // 0, y 40 + 85 / 2 = 82.
    const int32_t areaWidth = workArea->width();
    const int32_t areaHeight = workArea->height();
    if (areaWidth <= 0 || areaHeight <= 0) {
        return false;
    }
    *width = std::min(*width, areaWidth);
    *height = std::min(*height, areaHeight);
    *x = workArea->left + (areaWidth - *width) / 2;
    *y = workArea->top + (areaHeight - *height) / 2;
    return true;
}

Rect ClientInside(const Rect& outer, const FrameExtents& frame) {
    const int32_t left = outer.left + frame.left;
    const int32_t top = outer.top + frame.top;
    const int32_t width = std::max(1, outer.width() - frame.left - frame.right);
    const int32_t height = std::max(1, outer.height() - frame.top - frame.bottom);
    return Rect{left, top, left + width, top + height};
}

// Undoes ClientInside, unless its one-pixel minimum took effect.
Rect OuterAround(const Rect& client, const FrameExtents& frame) {
    return Rect{client.left - frame.left, client.top - frame.top, client.right + frame.right,
                client.bottom + frame.bottom};
}

std::optional<WindowPlacement> FitAndCenterWithFrame(Size outer,
                                                     const std::optional<Rect>& workArea,
                                                     const FrameExtents& frame) {
    int32_t width = outer.width;
    int32_t height = outer.height;
    int32_t x = 0;
    int32_t y = 0;
    if (!FitAndCenterInWorkArea(workArea, &width, &height, &x, &y)) {
        return std::nullopt;
    }
    const Rect placed{x, y, x + width, y + height};
    return WindowPlacement{placed, ClientInside(placed, frame)};
}

Rect ScaledWindowRect(Point origin, Size size, double scale) {
    // Origin and size are truncated separately, so the size doesn't depend on the position: at
    // scale 1.25, 1400 by 875 gives 1750 by 1093.
    const auto scaled = [scale](int32_t v) { return static_cast<int32_t>(v * scale); };
    const int32_t x = scaled(origin.x);
    const int32_t y = scaled(origin.y);
    return Rect{x, y, x + scaled(size.width), y + scaled(size.height)};
}

WindowPlacement PlaceInWorkArea(const Rect& created, const std::optional<Rect>& workArea,
                                const FrameExtents& frame) {
    if (auto placed =
            FitAndCenterWithFrame(Size{created.width(), created.height()}, workArea, frame)) {
        return *placed;
    }
    return WindowPlacement{created, ClientInside(created, frame)};
}

}  // namespace runner
