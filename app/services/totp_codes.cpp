// Codes: HOTP (RFC 4226) over OpenSSL's HMAC, and TOTP (RFC 6238) on top.
#include "services/totp_service.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>
#include <stdexcept>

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

// One keyed HMAC per account: the key is set once, and every code runs on a copy of the keyed
// context, so the key schedule is not redone per code.
struct HotpGenerator::State {
    EVP_MAC_CTX* keyed = nullptr;
    size_t macLength = 0;

    ~State() {
        EVP_MAC_CTX_free(keyed);  // wipes the key schedule it holds
    }
};

namespace {

[[noreturn]] void MacFailed() {
    throw std::runtime_error("HMAC computation failed");
}

// Fetched once for the program: a fetch looks the algorithm up in the provider tables.
EVP_MAC* Hmac() {
    static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    return mac;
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
    std::unique_ptr<State> state(state_);
    if (key.size() > static_cast<size_t>(INT_MAX)) {
        throw TotpFormatError("Secret too long");
    }
    const QString name = TotpService::normalizeAlgoParam(algorithm);
    const char* digest = name == QLatin1String("SHA256")   ? "SHA256"
                         : name == QLatin1String("SHA512") ? "SHA512"
                                                           : "SHA1";
    state->keyed = Hmac() ? EVP_MAC_CTX_new(Hmac()) : nullptr;
    if (!state->keyed) {
        MacFailed();
    }
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digest), 0),
        OSSL_PARAM_construct_end()};
    // An empty key is a key of its own (zero bytes); the library wants a non-null pointer.
    static const unsigned char kEmpty = 0;
    if (EVP_MAC_init(state->keyed, key.empty() ? &kEmpty : key.data(), key.size(), params) != 1) {
        MacFailed();
    }
    state->macLength = EVP_MAC_CTX_get_mac_size(state->keyed);
    if (state->macLength < 20 || state->macLength > EVP_MAX_MD_SIZE) {
        MacFailed();
    }
    state.release();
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
    std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx(EVP_MAC_CTX_dup(state_->keyed),
                                                                  &EVP_MAC_CTX_free);
    uint8_t mac[EVP_MAX_MD_SIZE];
    size_t macLength = 0;
    if (!ctx || EVP_MAC_update(ctx.get(), message, sizeof(message)) != 1 ||
        EVP_MAC_final(ctx.get(), mac, &macLength, sizeof(mac)) != 1 ||
        macLength != state_->macLength) {
        MacFailed();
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
