// The title bar follows the desktop's colour scheme.
#pragma once

#include <cstdint>
#include <optional>

namespace runner {

enum class TitleBarVariant { kLight, kDark };

// `colorScheme` is the desktop's appearance preference (1 prefers dark, 2 prefers light, 0 has
// no preference), or nothing when it could not be read. Nothing read: leave the title bar as
// the desktop draws it by default.
std::optional<TitleBarVariant> TitleBarVariantFor(std::optional<uint32_t> colorScheme);

}  // namespace runner
