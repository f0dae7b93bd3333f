/*
 * Serves random bytes from a prefetched block and turns them into evenly spread small numbers.
 * nextBelow draws through nextByte, which calls the fill function only when the block is used up.
 */
#include "utils/random_source.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace app {

RandomSource::RandomSource()
    : RandomSource([](uint8_t* out, size_t size) {
          if (RAND_bytes(out, static_cast<int>(size)) != 1) {
              throw std::runtime_error("the secure random source failed");
          }
      }) {}

RandomSource::RandomSource(Fill fill) : fill_(std::move(fill)) {}

RandomSource::~RandomSource() {
    OPENSSL_cleanse(block_.data(), block_.size());
}

uint8_t RandomSource::nextByte() {
    if (pos_ == block_.size()) {
        // pos_ goes back to 0 only after the fill returned, so a fill that throws leaves the block
        // marked as used up.
        fill_(block_.data(), block_.size());
        pos_ = 0;
    }
    const uint8_t byte = block_[pos_];
    block_[pos_++] = 0;
    return byte;
}

uint32_t RandomSource::nextBelow(uint32_t bound) {
    if (bound == 0 || bound > 256) {
        throw std::invalid_argument("a random draw needs a bound of 1 to 256");
    }
    // The largest multiple of bound among a byte's 256 values.
    const uint32_t limit = 256 - 256 % bound;
    for (;;) {
        const uint32_t value = nextByte();
        // For bound 10 the limit is 250: bytes 250 to 255 are redrawn, and each digit comes from
        // 25 bytes.
        if (value < limit) {
            return value % bound;
        }
    }
}

}  // namespace app
