#include "runner/core/placement.h"

#include <algorithm>

namespace runner {

bool FitAndCenterInWorkArea(const std::optional<Rect>& workArea, int32_t* width, int32_t* height,
                            int32_t* x, int32_t* y) {
    if (!width || !height || !x || !y || *width <= 0 || *height <= 0 || !workArea) {
        return false;
    }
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

Rect ScaledWindowRect(Point origin, Size size, double scale) {
    const auto scaled = [scale](int32_t v) { return static_cast<int32_t>(v * scale); };
    const int32_t x = scaled(origin.x);
    const int32_t y = scaled(origin.y);
    return Rect{x, y, x + scaled(size.width), y + scaled(size.height)};
}

Rect PlaceInWorkArea(const Rect& created, const std::optional<Rect>& workArea) {
    int32_t width = created.width();
    int32_t height = created.height();
    int32_t x = 0;
    int32_t y = 0;
    if (!FitAndCenterInWorkArea(workArea, &width, &height, &x, &y)) {
        return created;
    }
    return Rect{x, y, x + width, y + height};
}

}  // namespace runner
