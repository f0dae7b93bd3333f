// SHA-1 as FIPS 180-4 section 6.1.2 defines it, run in eight 32-bit lanes of AVX2 registers.
// The block step is written once and fully unrolled, so the constant words of the two padded
// blocks a counter's keyed hash needs fold away at compile time.
#include "services/sha1_lanes.h"

#include <atomic>
#include <stdexcept>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define BRANTHOLM_SHA1_LANES 1
#endif

namespace app {

namespace {

std::atomic<bool> g_lanesDisabled{false};

#ifdef BRANTHOLM_SHA1_LANES

bool ProcessorHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}

#define LANE_FN static inline __attribute__((always_inline, target("avx2")))

LANE_FN __m256i Splat(uint32_t value) {
    return _mm256_set1_epi32(static_cast<int>(value));
}

template <int kBits>
LANE_FN __m256i Rotl(__m256i x) {
    return _mm256_or_si256(_mm256_slli_epi32(x, kBits), _mm256_srli_epi32(x, 32 - kBits));
}

LANE_FN __m256i Add(__m256i x, __m256i y) {
    return _mm256_add_epi32(x, y);
}

LANE_FN __m256i Xor(__m256i x, __m256i y) {
    return _mm256_xor_si256(x, y);
}

// Ch(x, y, z) = (x AND y) XOR (NOT x AND z), written with one operation fewer.
LANE_FN __m256i Choose(__m256i x, __m256i y, __m256i z) {
    return Xor(z, _mm256_and_si256(x, Xor(y, z)));
}

LANE_FN __m256i Parity(__m256i x, __m256i y, __m256i z) {
    return Xor(Xor(x, y), z);
}

// Maj(x, y, z) = (x AND y) XOR (x AND z) XOR (y AND z) = (x AND y) OR (z AND (x OR y)).
LANE_FN __m256i Majority(__m256i x, __m256i y, __m256i z) {
    return _mm256_or_si256(_mm256_and_si256(x, y), _mm256_and_si256(z, _mm256_or_si256(x, y)));
}

// One block step in every lane: h is the chaining value, updated in place; w holds the block's
// sixteen message words and is overwritten by the message schedule.
LANE_FN void Compress(__m256i h[5], __m256i w[16]) {
    __m256i a = h[0];
    __m256i b = h[1];
    __m256i c = h[2];
    __m256i d = h[3];
    __m256i e = h[4];
#pragma GCC unroll 80
    for (int t = 0; t < 80; ++t) {
        __m256i word;
        if (t < 16) {
            word = w[t];
        } else {
            word = Rotl<1>(
                Xor(Xor(w[(t - 3) & 15], w[(t - 8) & 15]), Xor(w[(t - 14) & 15], w[t & 15])));
            w[t & 15] = word;
        }
        __m256i f;
        uint32_t k;
        if (t < 20) {
            f = Choose(b, c, d);
            k = 0x5a827999u;
        } else if (t < 40) {
            f = Parity(b, c, d);
            k = 0x6ed9eba1u;
        } else if (t < 60) {
            f = Majority(b, c, d);
            k = 0x8f1bbcdcu;
        } else {
            f = Parity(b, c, d);
            k = 0xca62c1d6u;
        }
        const __m256i temp = Add(Add(Rotl<5>(a), f), Add(Add(e, Splat(k)), word));
        e = d;
        d = c;
        c = Rotl<30>(b);
        b = a;
        a = temp;
    }
    h[0] = Add(h[0], a);
    h[1] = Add(h[1], b);
    h[2] = Add(h[2], c);
    h[3] = Add(h[3], d);
    h[4] = Add(h[4], e);
}

__attribute__((target("avx2"))) void HmacCounters8Avx2(const uint32_t innerState[5],
                                                       const uint32_t outerState[5],
                                                       uint64_t firstCounter,
                                                       uint32_t digests[5][kSha1Lanes]) {
    alignas(32) uint32_t high[kSha1Lanes];
    alignas(32) uint32_t low[kSha1Lanes];
    for (size_t lane = 0; lane < kSha1Lanes; ++lane) {
        const uint64_t counter = firstCounter + lane;
        high[lane] = static_cast<uint32_t>(counter >> 32);
        low[lane] = static_cast<uint32_t>(counter);
    }
    // The inner block: the 8-byte counter, the 0x80 marker, zeros, and the bit length of the
    // pad block and the counter.
    __m256i w[16];
    w[0] = _mm256_load_si256(reinterpret_cast<const __m256i*>(high));
    w[1] = _mm256_load_si256(reinterpret_cast<const __m256i*>(low));
    w[2] = Splat(0x80000000u);
    for (int i = 3; i < 15; ++i) {
        w[i] = _mm256_setzero_si256();
    }
    w[15] = Splat((64 + 8) * 8);
    __m256i inner[5];
    for (int i = 0; i < 5; ++i) {
        inner[i] = Splat(innerState[i]);
    }
    Compress(inner, w);

    // The outer block: the 20-byte inner digest, then the same padding for 84 bytes in all.
    for (int i = 0; i < 5; ++i) {
        w[i] = inner[i];
    }
    w[5] = Splat(0x80000000u);
    for (int i = 6; i < 15; ++i) {
        w[i] = _mm256_setzero_si256();
    }
    w[15] = Splat((64 + 20) * 8);
    __m256i outer[5];
    for (int i = 0; i < 5; ++i) {
        outer[i] = Splat(outerState[i]);
    }
    Compress(outer, w);
    for (int i = 0; i < 5; ++i) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(digests[i]), outer[i]);
    }
}

#undef LANE_FN

#endif  // BRANTHOLM_SHA1_LANES

}  // namespace

bool sha1LanesUsable() {
#ifdef BRANTHOLM_SHA1_LANES
    return ProcessorHasAvx2() && !g_lanesDisabled.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

void setSha1LanesDisabled(bool disabled) {
    g_lanesDisabled.store(disabled, std::memory_order_relaxed);
}

void hmacSha1Counters8(const uint32_t innerState[5], const uint32_t outerState[5],
                       uint64_t firstCounter, uint32_t digests[5][kSha1Lanes]) {
#ifdef BRANTHOLM_SHA1_LANES
    HmacCounters8Avx2(innerState, outerState, firstCounter, digests);
#else
    (void)innerState;
    (void)outerState;
    (void)firstCounter;
    (void)digests;
    throw std::logic_error("SHA-1 lanes are not built for this processor");
#endif
}

}  // namespace app
