// Plaintext secrets in memory: a buffer that is zeroed when it goes, and the operations on it.
#pragma once

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace app {

// A mutable byte buffer holding a secret (UTF-8 text, a key). It never grows after it is made,
// so its bytes are never left behind in freed memory by a reallocation; moving it hands the
// bytes over, and copying is explicit. Whatever it holds is zeroed when it is destroyed.
class SecretBuffer {
public:
    SecretBuffer() = default;
    explicit SecretBuffer(size_t size) : bytes_(size, 0) {}
    SecretBuffer(const uint8_t* data, size_t size) : bytes_(data, data + size) {}
    ~SecretBuffer() { wipe(); }

    SecretBuffer(SecretBuffer&& other) noexcept : bytes_(std::move(other.bytes_)) {
        other.bytes_.clear();
    }
    SecretBuffer& operator=(SecretBuffer&& other) noexcept {
        if (this != &other) {
            wipe();
            bytes_ = std::move(other.bytes_);
            other.bytes_.clear();
        }
        return *this;
    }
    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;

    SecretBuffer clone() const { return SecretBuffer(bytes_.data(), bytes_.size()); }

    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    uint8_t operator[](size_t i) const { return bytes_[i]; }

private:
    void wipe();
    std::vector<uint8_t> bytes_;
};

// Malformed UTF-8 where text was expected.
class Utf8Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SecureBytes {
public:
    SecureBytes() = delete;

    static SecretBuffer fromUtf8(const QString& text);
    // Strict: malformed UTF-8 throws Utf8Error. The buffer is not changed.
    static QString toUtf8(const SecretBuffer& buffer);
    // Every byte set to 0 in place; the length stays.
    static void clear(SecretBuffer& buffer);
    // Constant time for a given length: never stops at the first difference.
    static bool equals(const SecretBuffer& a, const SecretBuffer& b);
    static bool equalsUtf8(const SecretBuffer& buffer, const QString& text);
    // The SHA-256 of the bytes.
    static std::array<uint8_t, 32> sha256(const SecretBuffer& buffer);
    // Standard Base64 of the SHA-256 of the bytes: 44 characters.
    static QString hashBase64(const SecretBuffer& buffer);
    // Characters counted from UTF-8 lead bytes, without validation.
    static int utf8CharacterCount(const SecretBuffer& buffer);
    // "weak", "medium" or "strong".
    static QString passwordStrengthLabel(const SecretBuffer& buffer);
};

}  // namespace app
