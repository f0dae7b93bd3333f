// The digests' block functions are what a fast keyed hash is built on; OpenSSL 3 keeps them
// but marks them deprecated.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "services/totp_service.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "services/sha1_lanes.h"
#include "utils/clock.h"

namespace app {

namespace {

int64_t UnixSeconds() {
    return std::chrono::floor<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
}

// Rounds towards minus infinity, so that the counter and the seconds left agree also for a clock
// set before 1970.
int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

}  // namespace

QString TotpService::normalizeAlgoParam(const QString& algorithm) {
    if (algorithm.isEmpty()) {
        return QStringLiteral("SHA1");
    }
    QString name = algorithm.toUpper();
    name.remove(QLatin1Char('-'));
    name.remove(QLatin1Char('_'));
    if (name.contains(QLatin1String("256"))) {
        return QStringLiteral("SHA256");
    }
    if (name.contains(QLatin1String("512"))) {
        return QStringLiteral("SHA512");
    }
    return QStringLiteral("SHA1");
}

const EVP_MD* TotpService::digestFor(const QString& algorithm) {
    const QString name = normalizeAlgoParam(algorithm);
    if (name == QLatin1String("SHA256")) {
        return EVP_sha256();
    }
    if (name == QLatin1String("SHA512")) {
        return EVP_sha512();
    }
    return EVP_sha1();
}

int TotpService::blockLengthFor(const QString& algorithm) {
    return normalizeAlgoParam(algorithm) == QLatin1String("SHA512") ? 128 : 64;
}

int64_t TotpService::pow10(int64_t digits) {
    // Refused rather than capped: a code silently shorter than the account asks for would
    // never match the server's.
    if (digits < 0 || digits > kMaxDigits) {
        throw TotpFormatError("Unsupported digit count");
    }
    int64_t power = 1;
    for (int64_t i = 0; i < digits; ++i) {
        power *= 10;
    }
    return power;
}

// The keyed hash is HMAC built on the digests' own block functions, with the inner and outer
// pads hashed once per key: a code then costs two short digest runs and no library dispatch,
// which is what makes a large batch of codes cheap.
struct HotpGenerator::State {
    enum class Kind { kSha1, kSha256, kSha512 } kind = Kind::kSha1;
    SHA_CTX inner1{}, outer1{};
    SHA256_CTX inner256{}, outer256{};
    SHA512_CTX inner512{}, outer512{};
    // The SHA-1 chaining words after the pads, for the eight-lane path.
    uint32_t innerWords[5]{}, outerWords[5]{};

    ~State() {
        OPENSSL_cleanse(&inner1, sizeof(inner1));
        OPENSSL_cleanse(&outer1, sizeof(outer1));
        OPENSSL_cleanse(&inner256, sizeof(inner256));
        OPENSSL_cleanse(&outer256, sizeof(outer256));
        OPENSSL_cleanse(&inner512, sizeof(inner512));
        OPENSSL_cleanse(&outer512, sizeof(outer512));
        OPENSSL_cleanse(innerWords, sizeof(innerWords));
        OPENSSL_cleanse(outerWords, sizeof(outerWords));
    }
};

namespace {

// Pads the key to one block (hashing it first when it is longer), then hashes the inner and
// outer pads once.
template <size_t kBlock, typename Ctx, typename Init, typename Update, typename Final>
void KeyedPads(const SecretBuffer& key, Ctx& inner, Ctx& outer, Init init, Update update,
               Final final) {
    uint8_t block[kBlock] = {};
    if (key.size() > kBlock) {
        Ctx ctx;
        init(&ctx);
        update(&ctx, key.data(), key.size());
        final(block, &ctx);
        OPENSSL_cleanse(&ctx, sizeof(ctx));
    } else if (!key.empty()) {
        std::memcpy(block, key.data(), key.size());
    }
    uint8_t pad[kBlock];
    for (size_t i = 0; i < kBlock; ++i) {
        pad[i] = block[i] ^ 0x36;
    }
    init(&inner);
    update(&inner, pad, kBlock);
    for (size_t i = 0; i < kBlock; ++i) {
        pad[i] = block[i] ^ 0x5c;
    }
    init(&outer);
    update(&outer, pad, kBlock);
    OPENSSL_cleanse(block, sizeof(block));
    OPENSSL_cleanse(pad, sizeof(pad));
}

template <size_t kDigest, typename Ctx, typename Update, typename Final>
void Mac(const Ctx& innerPad, const Ctx& outerPad, const uint8_t* message, size_t size,
         uint8_t* out, Update update, Final final) {
    Ctx inner = innerPad;
    update(&inner, message, size);
    uint8_t innerDigest[kDigest];
    final(innerDigest, &inner);
    Ctx outer = outerPad;
    update(&outer, innerDigest, kDigest);
    final(out, &outer);
    // The final step wipes the data block; what stays in a context is its digest, no key
    // material. The inner digest is ours to wipe.
    OPENSSL_cleanse(innerDigest, sizeof(innerDigest));
}

// SHA-1 of the pad state followed by one short message, finished by hand: the message and its
// padding fit one block, so one block step does the work of an update and a final.
void Sha1OneBlock(const SHA_CTX& padState, const uint8_t* message, size_t size, uint8_t* out) {
    // The pad state has hashed exactly one 64-byte block.
    uint8_t block[SHA_CBLOCK] = {};
    std::memcpy(block, message, size);
    block[size] = 0x80;
    const uint64_t bits = (SHA_CBLOCK + size) * 8;
    for (int i = 0; i < 8; ++i) {
        block[SHA_CBLOCK - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    }
    SHA_CTX ctx = padState;
    SHA1_Transform(&ctx, block);
    const SHA_LONG h[5] = {ctx.h0, ctx.h1, ctx.h2, ctx.h3, ctx.h4};
    for (int i = 0; i < 5; ++i) {
        out[4 * i] = static_cast<uint8_t>(h[i] >> 24);
        out[4 * i + 1] = static_cast<uint8_t>(h[i] >> 16);
        out[4 * i + 2] = static_cast<uint8_t>(h[i] >> 8);
        out[4 * i + 3] = static_cast<uint8_t>(h[i]);
    }
    // Only the chaining words and the block carry anything derived from the key.
    OPENSSL_cleanse(&ctx, offsetof(SHA_CTX, Nl));
    OPENSSL_cleanse(block, size + 1);
}

// The dynamic truncation of a SHA-1 digest given as its five big-endian words: the four bytes
// at the offset the last byte's low half names, without the top bit.
uint32_t TruncatedWords(const uint32_t words[5]) {
    const unsigned offset = words[4] & 0x0F;
    const unsigned shift = 8 * (offset & 3);
    const uint64_t pair =
        (static_cast<uint64_t>(words[offset >> 2]) << 32) | words[(offset >> 2) + 1];
    return static_cast<uint32_t>(pair >> (32 - shift)) & 0x7FFFFFFFu;
}

// The last `digits` decimal digits of a code, zero-padded, into exactly `digits` characters.
void WriteDigits(uint32_t truncated, int64_t modulus, int64_t digits, char* out) {
    // The 31-bit number has at most ten digits; any beyond are leading zeros.
    uint32_t rest = modulus > INT32_MAX ? truncated : truncated % static_cast<uint32_t>(modulus);
    for (int64_t i = digits - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
}

}  // namespace

HotpGenerator::HotpGenerator(const SecretBuffer& key, const QString& algorithm)
    : state_(new State) {
    if (key.size() > static_cast<size_t>(INT_MAX)) {
        delete state_;
        throw TotpFormatError("Secret too long");
    }
    const QString name = TotpService::normalizeAlgoParam(algorithm);
    if (name == QLatin1String("SHA256")) {
        state_->kind = State::Kind::kSha256;
        KeyedPads<SHA256_CBLOCK>(key, state_->inner256, state_->outer256, SHA256_Init,
                                 SHA256_Update, SHA256_Final);
    } else if (name == QLatin1String("SHA512")) {
        state_->kind = State::Kind::kSha512;
        KeyedPads<SHA512_CBLOCK>(key, state_->inner512, state_->outer512, SHA512_Init,
                                 SHA512_Update, SHA512_Final);
    } else {
        KeyedPads<SHA_CBLOCK>(key, state_->inner1, state_->outer1, SHA1_Init, SHA1_Update,
                              SHA1_Final);
        const SHA_CTX& inner = state_->inner1;
        const SHA_CTX& outer = state_->outer1;
        const SHA_LONG innerWords[5] = {inner.h0, inner.h1, inner.h2, inner.h3, inner.h4};
        const SHA_LONG outerWords[5] = {outer.h0, outer.h1, outer.h2, outer.h3, outer.h4};
        for (int i = 0; i < 5; ++i) {
            state_->innerWords[i] = innerWords[i];
            state_->outerWords[i] = outerWords[i];
        }
    }
}

HotpGenerator::~HotpGenerator() {
    delete state_;
}

uint32_t HotpGenerator::truncated(uint64_t counter) {
    uint8_t message[8];
    for (int i = 7; i >= 0; --i) {
        message[i] = static_cast<uint8_t>(counter & 0xFF);
        counter >>= 8;
    }
    uint8_t mac[SHA512_DIGEST_LENGTH];
    size_t macLength = SHA_DIGEST_LENGTH;
    switch (state_->kind) {
        case State::Kind::kSha1: {
            uint8_t inner[SHA_DIGEST_LENGTH];
            Sha1OneBlock(state_->inner1, message, sizeof(message), inner);
            Sha1OneBlock(state_->outer1, inner, sizeof(inner), mac);
            OPENSSL_cleanse(inner, sizeof(inner));
            break;
        }
        case State::Kind::kSha256:
            Mac<SHA256_DIGEST_LENGTH>(state_->inner256, state_->outer256, message, sizeof(message),
                                      mac, SHA256_Update, SHA256_Final);
            macLength = SHA256_DIGEST_LENGTH;
            break;
        case State::Kind::kSha512:
            Mac<SHA512_DIGEST_LENGTH>(state_->inner512, state_->outer512, message, sizeof(message),
                                      mac, SHA512_Update, SHA512_Final);
            macLength = SHA512_DIGEST_LENGTH;
            break;
    }
    const unsigned offset = mac[macLength - 1] & 0x0F;
    const uint32_t value = (static_cast<uint32_t>(mac[offset] & 0x7F) << 24) |
                           (static_cast<uint32_t>(mac[offset + 1]) << 16) |
                           (static_cast<uint32_t>(mac[offset + 2]) << 8) |
                           static_cast<uint32_t>(mac[offset + 3]);
    OPENSSL_cleanse(mac, sizeof(mac));
    return value;
}

QString HotpGenerator::code(int64_t counter, int64_t digits) {
    if (digits <= 0) {
        digits = 6;
    }
    const int64_t modulus = TotpService::pow10(digits);
    char text[TotpService::kMaxDigits];
    WriteDigits(truncated(static_cast<uint64_t>(counter)), modulus, digits, text);
    return QString::fromLatin1(text, static_cast<qsizetype>(digits));
}

void HotpGenerator::codes(int64_t firstCounter, size_t count, int64_t digits, std::span<char> out) {
    if (digits <= 0) {
        digits = 6;
    }
    const int64_t modulus = TotpService::pow10(digits);
    const size_t width = static_cast<size_t>(digits);
    if (count > out.size() / width) {
        throw std::invalid_argument("Code buffer too small");
    }
    const uint64_t first = static_cast<uint64_t>(firstCounter);
    char* cursor = out.data();
    size_t done = 0;
    if (state_->kind == State::Kind::kSha1 && sha1LanesUsable()) {
        uint32_t digests[5][kSha1Lanes];
        while (done < count) {
            hmacSha1Counters8(state_->innerWords, state_->outerWords, first + done, digests);
            const size_t lanes = std::min(kSha1Lanes, count - done);
            for (size_t lane = 0; lane < lanes; ++lane) {
                const uint32_t words[5] = {digests[0][lane], digests[1][lane], digests[2][lane],
                                           digests[3][lane], digests[4][lane]};
                WriteDigits(TruncatedWords(words), modulus, digits, cursor);
                cursor += width;
            }
            done += lanes;
        }
        OPENSSL_cleanse(digests, sizeof(digests));
    }
    for (; done < count; ++done) {
        WriteDigits(truncated(first + done), modulus, digits, cursor);
        cursor += width;
    }
}

QString TotpService::hotp(const SecretBuffer& key, int64_t counter, const QString& algorithm,
                          int64_t digits) {
    if (digits <= 0) {
        digits = 6;
    }
    pow10(digits);  // refuses a digit count the arithmetic cannot hold before any work
    return HotpGenerator(key, algorithm).code(counter, digits);
}

QString TotpService::generateCode(const QString& secret, const QString& algorithm, int64_t digits,
                                  int64_t period) {
    const SecretBuffer key = decodeBase32(secret);
    if (period <= 0) {
        period = 30;
    }
    if (digits <= 0) {
        digits = 6;
    }
    return hotp(key, FloorDiv(UnixSeconds(), period), algorithm, digits);
}

int64_t TotpService::remainingSeconds(int64_t period) {
    if (period <= 0) {
        period = 30;
    }
    int64_t remainder = UnixSeconds() % period;
    if (remainder < 0) {
        remainder += period;
    }
    return period - remainder;
}

}  // namespace app
