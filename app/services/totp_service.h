// One-time codes (TOTP over HOTP, SHA-1/256/512) and the readers of everything an authenticator
// account can be imported from: key URIs, bare secrets, pasted or file text, and migration
// links with their protocol-buffer payload. Every code the program shows is computed here from
// the plain Base32 secret, on demand.
//
// One interface, one source per concern: totp_base32.cpp, totp_codes.cpp, totp_key_uri.cpp,
// totp_migration.cpp and totp_import_text.cpp (with the shared text steps of totp_text.h).
#pragma once

#include <openssl/types.h>

#include <QList>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>

#include "models/totp_account_draft.h"
#include "utils/secure_bytes.h"

namespace app {

// A secret, a key URI or an import payload that cannot be read. The texts are English and no
// screen shows them: each screen maps the failure to its own message.
class TotpFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A strict reader of the protocol-buffer wire format over a borrowed buffer. It never reads
// past the end: every failure is a TotpFormatError, and every call that succeeds moves forward.
class ProtoReader {
public:
    explicit ProtoReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    bool atEnd() const { return position_ >= bytes_.size(); }
    size_t position() const { return position_; }

    // At most ten bytes; a value that does not fit in 64 bits is refused, not wrapped.
    int64_t readVarint();
    // A view into the buffer, valid as long as the buffer is.
    std::span<const uint8_t> readBytes();
    void skip(int64_t wireType);

private:
    size_t lengthDelimited();

    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
};

// Codes of one key: the HMAC is keyed once, and each code runs on a copy of the keyed context.
class HotpGenerator {
public:
    HotpGenerator(const SecretBuffer& key, const QString& algorithm);
    ~HotpGenerator();
    HotpGenerator(const HotpGenerator&) = delete;
    HotpGenerator& operator=(const HotpGenerator&) = delete;

    // Digits that are not positive are 6; more than 18 is a TotpFormatError.
    QString code(int64_t counter, int64_t digits);

private:
    // The 31-bit number a code is the last digits of.
    uint32_t truncated(uint64_t counter);

    struct State;
    State* state_;
};

class TotpService {
public:
    TotpService() = delete;

    // Ten to the 18th is the largest power of ten a signed 64-bit integer holds.
    static constexpr int64_t kMaxDigits = 18;

    // Import bounds. Real key URIs are a few hundred characters and an export of many accounts
    // stays well below a megabyte; anything larger is refused before any work is done.
    static constexpr qsizetype kMaxImportTextLength = 1024 * 1024;
    static constexpr qsizetype kMaxKeyUriLength = 16 * 1024;
    static constexpr size_t kMaxMigrationPayloadSize = 1024 * 1024;
    static constexpr int kMaxImportAccounts = 1000;

    // --- Codes ---

    // The code for the clock's current time. A null or unknown algorithm is SHA-1, digits that
    // are not positive are 6, a period that is not positive is 30; more than kMaxDigits digits
    // is a TotpFormatError.
    static QString generateCode(const QString& secret, const QString& algorithm, int64_t digits,
                                int64_t period);
    // 1 to period: the full period in the first second of a period, never 0.
    static int64_t remainingSeconds(int64_t period);

    static SecretBuffer decodeBase32(const QString& text);
    static bool isValidBase32(const QString& text);
    static QString encodeBase32(const uint8_t* data, size_t size);
    static QString encodeBase32(const SecretBuffer& bytes);
    // 20 random bytes from the secure source: 32 Base32 characters.
    static QString generateSecret();

    // The steps the operations above are made of.
    static QString cleanBase32(const QString& text);
    static QString normalizeAlgoParam(const QString& algorithm);
    static const EVP_MD* digestFor(const QString& algorithm);
    static int blockLengthFor(const QString& algorithm);
    static QString hotp(const SecretBuffer& key, int64_t counter, const QString& algorithm,
                        int64_t digits);
    static int64_t pow10(int64_t digits);

    // --- Imports ---

    // A key URI (otpauth://totp/..., otpauth://hotp/..., flagged) or a bare Base32 secret.
    static TotpAccountDraft parseOtpAuthUri(const QString& text);
    // Pasted or file text: its first migration link, else every key URI in it, else the whole
    // text as one key URI or secret. Counter-based accounts are counted, not returned.
    static TotpImportResult parseImportText(const QString& text);
    // Every account of the link, counter-based ones included and flagged.
    static QList<TotpAccountDraft> parseGoogleMigrationUri(const QString& text);
    static QList<TotpAccountDraft> parseMigrationPayload(std::span<const uint8_t> bytes);
    // None when the account carries no secret.
    static std::optional<TotpAccountDraft> parseOtpParameters(std::span<const uint8_t> bytes);

    static bool isImportImageFileName(const QString& fileName);
    static QString fileExtension(const QString& fileName);
};

}  // namespace app
