// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding, no line breaks), decoded
// strictly: a text that is not exactly what encoding would have produced is refused.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace app {

class SecretBuffer;

class Base64Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace base64 {

QString encode(const uint8_t* data, size_t size);
QString encode(const SecretBuffer& bytes);
// Throws Base64Error: wrong length, a character outside the alphabet, misplaced padding, or
// padding bits that are not zero.
std::vector<uint8_t> decode(const QString& text);
// The same rules for text held as bytes (UTF-8, such as a stored vault's token).
std::vector<uint8_t> decode(std::string_view text);
SecretBuffer decodeSecret(const QString& text);

}  // namespace base64
}  // namespace app
