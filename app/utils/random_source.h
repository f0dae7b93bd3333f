// Uniform random numbers for generated secrets. By default the bytes come from OpenSSL's
// RAND_bytes; tests hand in a source of their own so results can be checked exactly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace app {

// Not for sharing between threads: one source per user of it.
class RandomSource {
public:
    // Fills `size` bytes at `out`; throws when it cannot.
    using Fill = std::function<void(uint8_t* out, size_t size)>;

    // Cryptographically secure (RAND_bytes).
    RandomSource();
    explicit RandomSource(Fill fill);
    ~RandomSource();
    RandomSource(const RandomSource&) = delete;
    RandomSource& operator=(const RandomSource&) = delete;

    // Uniform over 0 .. bound - 1, for a bound of 1 to 256 (else std::invalid_argument): one
    // byte per draw. Bytes that fall into the incomplete last multiple of `bound` are thrown
    // away and drawn again, since taking them modulo `bound` would favour the low values.
    uint32_t nextBelow(uint32_t bound);

private:
    static constexpr size_t kBlockSize = 256;

    uint8_t nextByte();

    Fill fill_;
    // Bytes are fetched a block at a time (one call instead of one per character) and each is
    // zeroed once used, so the buffer never tells what was already drawn from it.
    std::array<uint8_t, kBlockSize> block_{};
    size_t pos_ = kBlockSize;
};

}  // namespace app
