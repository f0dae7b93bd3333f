// UTF-8 well-formedness, shared by the codec, the program's arguments and the module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace engine {

// Accepts exactly the well-formed UTF-8 sequences: no overlong forms, no surrogates, nothing
// above U+10FFFF.
bool IsValidUtf8(const uint8_t* s, size_t n);

inline bool IsValidUtf8(std::string_view text) {
    return IsValidUtf8(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace engine
