/*
 * Moves secrets between text and zeroed buffers, and compares, hashes and rates them. Text is
 * encoded to UTF-8 on the way in and validated on the way out. The rating works on the raw bytes,
 * so it needs no further copy of the secret as a string.
 */
#include "utils/secure_bytes.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <QByteArray>

#include "engine/utf8.h"
#include "utils/base64.h"

namespace app {

void SecretBuffer::wipe() {
    // An empty vector may have no storage to point at.
    if (!bytes_.empty()) {
        OPENSSL_cleanse(bytes_.data(), bytes_.size());
    }
}

SecretBuffer SecureBytes::fromUtf8(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    SecretBuffer buffer(reinterpret_cast<const uint8_t*>(utf8.constData()),
                        static_cast<size_t>(utf8.size()));
    // The conversion's own copy goes too.
    OPENSSL_cleanse(utf8.data(), static_cast<size_t>(utf8.size()));
    return buffer;
}

QString SecureBytes::toUtf8(const SecretBuffer& buffer) {
    // Checked first because QString::fromUtf8 reports no error: it would put replacement
    // characters in place of malformed bytes and return a changed secret.
    if (!engine::IsValidUtf8(buffer.data(), buffer.size())) {
        throw Utf8Error("Invalid UTF-8 in secret");
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(buffer.data()),
                             static_cast<qsizetype>(buffer.size()));
}

void SecureBytes::clear(SecretBuffer& buffer) {
    if (!buffer.empty()) {
        OPENSSL_cleanse(buffer.data(), buffer.size());
    }
}

bool SecureBytes::equals(const SecretBuffer& a, const SecretBuffer& b) {
    if (a.size() != b.size()) {
        return false;
    }
    uint8_t difference = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // Differing bits pile up in one value, so the loop runs over the whole length wherever the
        // first difference lies.
        difference |= static_cast<uint8_t>(a[i] ^ b[i]);
    }
    return difference == 0;
}

bool SecureBytes::equalsUtf8(const SecretBuffer& buffer, const QString& text) {
    SecretBuffer other = fromUtf8(text);  // zeroed when it goes, whatever happens
    return equals(buffer, other);
}

std::array<uint8_t, 32> SecureBytes::sha256(const SecretBuffer& buffer) {
    static_assert(SHA256_DIGEST_LENGTH == 32);
    std::array<uint8_t, 32> digest{};
    SHA256(buffer.data(), buffer.size(), digest.data());
    return digest;
}

QString SecureBytes::hashBase64(const SecretBuffer& buffer) {
    const std::array<uint8_t, 32> digest = sha256(buffer);
    return base64::encode(digest.data(), digest.size());
}

// Steps from lead byte to lead byte. For C3 A9 the first byte matches the two-byte pattern, so p
// moves by 2 and count by 1. A sequence cut off at the end still counts as one, since p just
// passes the size.
int SecureBytes::utf8CharacterCount(const SecretBuffer& buffer) {
    size_t p = 0;
    int count = 0;
    while (p < buffer.size()) {
        const uint8_t b = buffer[p];
        if (b < 0x80) {
            p += 1;
        } else if ((b & 0xE0) == 0xC0) {
            p += 2;
        } else if ((b & 0xF0) == 0xE0) {
            p += 3;
        } else if ((b & 0xF8) == 0xF0) {
            p += 4;
        } else {
            // A stray continuation byte or an invalid lead counts as one character, and the step
            // of 1 keeps the loop moving.
            p += 1;
        }
        ++count;
    }
    return count;
}

QString SecureBytes::passwordStrengthLabel(const SecretBuffer& buffer) {
    if (buffer.empty()) {
        return QStringLiteral("weak");
    }
    const int n = utf8CharacterCount(buffer);
    // Fewer than six characters is weak whatever kinds they mix.
    if (n < 6) {
        return QStringLiteral("weak");
    }
    bool upper = false, lower = false, digit = false, other = false;
    for (size_t i = 0; i < buffer.size(); ++i) {
        const uint8_t b = buffer[i];
        if (b >= 0x41 && b <= 0x5A) {
            upper = true;
        } else if (b >= 0x61 && b <= 0x7A) {
            lower = true;
        } else if (b >= 0x30 && b <= 0x39) {
            digit = true;
        } else {
            // Takes in punctuation, blanks and every byte of a non-ASCII character, so an accented
            // letter counts here and not as upper or lower.
            other = true;
        }
    }
    // One point for each length reached and each kind present, 7 at most. "abcdef12" gets 1 for
    // length plus lower and digit: 3, medium. Sixteen lower-case letters get 3 + 1 = 4, still
    // medium; twelve characters with upper, lower and digit get 5, strong.
    const int score = (n >= 8) + (n >= 12) + (n >= 16) + upper + lower + digit + other;
    if (score <= 2) {
        return QStringLiteral("weak");
    }
    return score <= 4 ? QStringLiteral("medium") : QStringLiteral("strong");
}

}  // namespace app
