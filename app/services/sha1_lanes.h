// HMAC-SHA-1 of counters, eight at a time: one SHA-1 per 32-bit lane of AVX2 registers, so eight
// codes cost about what one costs on the scalar path. Processors without AVX2 take the scalar
// path instead; callers ask `sha1LanesUsable()` before each batch.
#pragma once

#include <cstddef>
#include <cstdint>

namespace app {

inline constexpr size_t kSha1Lanes = 8;

// True when this processor runs the lane code and tests have not switched it off.
bool sha1LanesUsable();

// Tests switch the lanes off to run the scalar path on any machine; off stays off until
// switched on again. Not meant for use while another thread computes codes.
void setSha1LanesDisabled(bool disabled);

// The HMAC-SHA-1 digests of the 8-byte big-endian counters firstCounter .. firstCounter + 7
// (wrapping at 2^64). innerState and outerState are the chaining words after hashing the key's
// inner and outer pads (one block each). digests[word][lane] is word `word` (0..4) of the
// digest of counter firstCounter + lane. Only when sha1LanesUsable().
void hmacSha1Counters8(const uint32_t innerState[5], const uint32_t outerState[5],
                       uint64_t firstCounter, uint32_t digests[5][kSha1Lanes]);

}  // namespace app
