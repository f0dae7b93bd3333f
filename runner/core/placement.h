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

// What the window manager draws around the window (title bar, borders), physical pixels. All
// zero where there is no frame or the window manager does not say.
struct FrameExtents {
    int32_t left = 0;
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0;
    bool operator==(const FrameExtents&) const = default;
};

// A window's outer rectangle (frame included) and its own rectangle inside the frame.
struct WindowPlacement {
    Rect outer;
    Rect client;
    bool operator==(const WindowPlacement&) const = default;
};

// Clamps width and height to the work area and centres them in it; halves are truncated
// toward zero. False (and nothing written) when a size is not positive or the work area is
// missing or empty.
bool FitAndCenterInWorkArea(const std::optional<Rect>& workArea, int32_t* width, int32_t* height,
                            int32_t* x, int32_t* y);

// The window's own rectangle inside an outer one: what the frame leaves, never less than one
// pixel each way.
Rect ClientInside(const Rect& outer, const FrameExtents& frame);

// The outer rectangle of a window whose own rectangle is `client`.
Rect OuterAround(const Rect& client, const FrameExtents& frame);

// An outer size (frame included) clamped to and centred in the work area, and the client that
// the frame leaves inside it; nothing when the size or the work area is unusable.
std::optional<WindowPlacement> FitAndCenterWithFrame(Size outer,
                                                     const std::optional<Rect>& workArea,
                                                     const FrameExtents& frame);

// The outer rectangle the main window is created with: logical origin and size times the
// monitor's scale, truncated toward zero.
Rect ScaledWindowRect(Point origin, Size size, double scale);

// Where the freshly created window goes: its outer rectangle clamped to and centred in the work
// area of its monitor, or left as created when its size or the work area is unusable; the
// client is what the frame leaves inside, so the title bar is always on the screen.
WindowPlacement PlaceInWorkArea(const Rect& created, const std::optional<Rect>& workArea,
                                const FrameExtents& frame);

// The initial main window: 1400 by 875 logical pixels at the origin.
inline constexpr Point kMainWindowOrigin{0, 0};
inline constexpr Size kMainWindowSize{1400, 875};
// Below this (logical pixels) the narrow layout's controls would overlap; the window manager is
// told so, and the user cannot make the window smaller.
inline constexpr Size kMainWindowMinimumSize{360, 480};
inline constexpr const char* kMainWindowTitle = "Murelin Local";

}  // namespace runner
