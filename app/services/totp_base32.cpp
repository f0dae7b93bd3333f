// Base32 secrets (RFC 4648), as key URIs and authenticator apps write them.
#include <openssl/rand.h>

#include <stdexcept>

#include "services/totp_service.h"
#include "services/totp_text.h"

namespace app {

namespace {

constexpr char kBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

int Base32Value(char16_t c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= '2' && c <= '7') {
        return c - '2' + 26;
    }
    return -1;
}

}  // namespace

using totp_text::Trim;

QString TotpService::cleanBase32(const QString& text) {
    const QString trimmed = Trim(text);
    QString cleaned;
    cleaned.reserve(trimmed.size());
    for (QChar c : trimmed) {
        const char16_t u = c.unicode();
        if (u == ' ' || u == '-' || u == '=') {
            continue;
        }
        // Only ASCII letters change case: full Unicode upper-casing would turn "ß" into "SS"
        // or a dotless "ı" into "I" and accept a mistyped secret as a different one.
        cleaned.append(u >= 'a' && u <= 'z' ? QChar(u - 'a' + 'A') : c);
    }
    return cleaned;
}

bool TotpService::isValidBase32(const QString& text) {
    const QString cleaned = cleanBase32(text);
    if (cleaned.isEmpty()) {
        return false;
    }
    for (QChar c : cleaned) {
        if (Base32Value(c.unicode()) < 0) {
            return false;
        }
    }
    return true;
}

SecretBuffer TotpService::decodeBase32(const QString& text) {
    const QString cleaned = cleanBase32(text);
    if (cleaned.isEmpty()) {
        throw TotpFormatError("Empty Base32 secret");
    }
    // Sized exactly up front: a SecretBuffer never grows.
    SecretBuffer key(static_cast<size_t>(cleaned.size()) * 5 / 8);
    uint32_t buffer = 0;
    int pending = 0;
    size_t written = 0;
    for (QChar c : cleaned) {
        const int value = Base32Value(c.unicode());
        if (value < 0) {
            throw TotpFormatError("Invalid Base32 character");
        }
        buffer = (buffer << 5) | static_cast<uint32_t>(value);
        pending += 5;
        if (pending >= 8) {
            pending -= 8;
            key.data()[written++] = static_cast<uint8_t>(buffer >> pending);
        }
        buffer &= (1u << pending) - 1;
    }
    // Left-over bits (fewer than 8) are dropped whatever they are.
    return key;
}

QString TotpService::encodeBase32(const uint8_t* data, size_t size) {
    QString out;
    out.reserve(static_cast<qsizetype>((size * 8 + 4) / 5));
    uint32_t buffer = 0;
    int pending = 0;
    for (size_t i = 0; i < size; ++i) {
        buffer = (buffer << 8) | data[i];
        pending += 8;
        while (pending >= 5) {
            pending -= 5;
            out.append(QLatin1Char(kBase32Alphabet[(buffer >> pending) & 31]));
        }
        buffer &= (1u << pending) - 1;
    }
    if (pending > 0) {
        out.append(QLatin1Char(kBase32Alphabet[(buffer << (5 - pending)) & 31]));
    }
    return out;
}

QString TotpService::encodeBase32(const SecretBuffer& bytes) {
    return encodeBase32(bytes.data(), bytes.size());
}

QString TotpService::generateSecret() {
    SecretBuffer bytes(20);
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        // A secret from a failed source would be guessable; there is no fallback.
        throw std::runtime_error("Secure random source failed");
    }
    return encodeBase32(bytes);
}

}  // namespace app
