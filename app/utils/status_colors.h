// The named colours of status displays (score, strength, findings) as 0xAARRGGBB values, so
// code without the GUI library can choose them and the screens turn them into colours.
#pragma once

#include <cstdint>

namespace app::status_colors {

inline constexpr uint32_t kGreen = 0xFF4CAF50;
inline constexpr uint32_t kOrange = 0xFFFF9800;
inline constexpr uint32_t kRed = 0xFFF44336;

}  // namespace app::status_colors
