// Window size and placement arithmetic, in physical pixels. Free of any window system so that
// every backend of the program shares it.
#pragma once

#include <cstdint>
#include <optional>

namespace runner {

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

struct Point {
    int32_t x = 0;
    int32_t y = 0;
};

struct Size {
    int32_t width = 0;
    int32_t height = 0;
};

// Clamps width and height to the work area and centres them in it; halves are truncated
// toward zero. False (and nothing written) when a size is not positive or the work area is
// missing or empty.
bool FitAndCenterInWorkArea(const std::optional<Rect>& workArea, int32_t* width, int32_t* height,
                            int32_t* x, int32_t* y);

// The rectangle the main window is created with: logical origin and size times the monitor's
// scale, truncated toward zero.
Rect ScaledWindowRect(Point origin, Size size, double scale);

// Where the freshly created window goes: clamped to and centred in the work area of its
// monitor, or left as created when its size or the work area is unusable.
Rect PlaceInWorkArea(const Rect& created, const std::optional<Rect>& workArea);

// The initial main window: 1400 by 875 logical pixels at the origin.
inline constexpr Point kMainWindowOrigin{0, 0};
inline constexpr Size kMainWindowSize{1400, 875};
inline constexpr const char* kMainWindowTitle = "Murelin Local";

}  // namespace runner
