#include "engine/utf8.h"

#include <cstdint>
#include <cstring>

namespace engine {

bool IsValidUtf8(const uint8_t* s, size_t n) {
    size_t i = 0;
    while (i < n) {
        // Eight bytes of ASCII at a time: most of what passes here.
        uint64_t word;
        while (n - i >= sizeof word &&
               (std::memcpy(&word, s + i, sizeof word), (word & 0x8080808080808080ull) == 0)) {
            i += sizeof word;
        }
        if (i == n) {
            break;
        }
        const uint8_t b = s[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint8_t lo = 0x80;  // allowed range of the second byte
        uint8_t hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            if (b == 0xE0) {
                lo = 0xA0;  // overlong below U+0800
            } else if (b == 0xED) {
                hi = 0x9F;  // surrogates U+D800..U+DFFF
            }
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            if (b == 0xF0) {
                lo = 0x90;  // overlong below U+10000
            } else if (b == 0xF4) {
                hi = 0x8F;  // above U+10FFFF
            }
        } else {
            return false;  // continuation byte, C0/C1 overlong lead, or F5..FF
        }
        if (n - i < len) {
            return false;
        }
        if (s[i + 1] < lo || s[i + 1] > hi) {
            return false;
        }
        for (size_t k = 2; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) {
                return false;
            }
        }
        i += len;
    }
    return true;
}

}  // namespace engine
