/*
 * Maps 1 to dark, any other value to light and a missing one to nullopt.
 */
#include "runner/core/title_bar_theme.h"

namespace runner {

std::optional<TitleBarVariant> TitleBarVariantFor(std::optional<uint32_t> colorScheme) {
    if (!colorScheme) {
        return std::nullopt;
    }
    return *colorScheme == 1 ? TitleBarVariant::kDark : TitleBarVariant::kLight;
}

}  // namespace runner
