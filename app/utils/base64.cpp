/*
 * Converts bytes to Base64 text and back, four characters for every three bytes. Both kinds of
 * input text go through one decoding template, which writes into a buffer its caller has sized
 * with MaxDecodedSize and returns the length really used. Callers then cut the result to that
 * length, and secrets are decoded into SecretBuffer from the start.
 */
#include "utils/base64.h"

#include <openssl/crypto.h>

#include <array>

#include "utils/secure_bytes.h"

namespace app::base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two overloads let DecodeInto read UTF-16 and byte text alike.
char16_t Unit(QChar c) {
    return c.unicode();
}
// A byte beyond ASCII stays outside the alphabet.
char16_t Unit(char c) {
    return static_cast<unsigned char>(c);
}

// The value of each ASCII character in the alphabet, -1 for the others.
constexpr std::array<int8_t, 128> kValues = [] {
    std::array<int8_t, 128> values{};
    values.fill(-1);
    // Stops at 64 to leave out the literal's closing NUL. Deriving the table from kAlphabet keeps
    // encoding and decoding in step.
    for (int i = 0; i < 64; ++i) {
        values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    }
    return values;
}();

int Value(char16_t c) {
    // The bound comes first because a UTF-16 unit can be far beyond the table's 128 entries.
    return c < kValues.size() ? kValues[c] : -1;
}

// Decodes into `out`, which must have room for the decoded length; returns that length.
// `Text` is a QStringView or a std::string_view.
template <typename Text>
size_t DecodeInto(Text text, uint8_t* out) {
    const auto n = static_cast<qsizetype>(text.size());
    // This also keeps text[i + k] in range below. Empty text passes and decodes to zero bytes.
    if (n % 4 != 0) {
        throw Base64Error("Invalid Base64: length is not a multiple of 4");
    }
    size_t written = 0;
    for (qsizetype i = 0; i < n; i += 4) {
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char16_t c = Unit(text[static_cast<decltype(text.size())>(i + k)]);
            if (c == '=') {
                // Padding only in the last group, only at its end, at most two.
                if (i + 4 != n || k < 2) {
                    throw Base64Error("Invalid Base64: misplaced padding");
                }
                ++padding;
                // Padding adds zero bits, so the group still fills 24 bits.
                v[k] = 0;
                continue;
            }
            if (padding > 0) {
                throw Base64Error("Invalid Base64: data after padding");
            }
            v[k] = Value(c);
            // Must come before the shifts, where -1 would turn into set bits.
            if (v[k] < 0) {
                throw Base64Error("Invalid Base64: character outside the alphabet");
            }
        }
        const uint32_t triple = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) |
                                (uint32_t(v[2]) << 6) | uint32_t(v[3]);
        // Bits that no output byte carries must be zero, so each byte sequence has just one
        // accepted text. "QQ==" gives 0x410000 and decodes to 0x41; "QR==" gives 0x411000 and is
        // refused.
        if ((padding == 1 && (triple & 0xFF)) || (padding == 2 && (triple & 0xFFFF))) {
            throw Base64Error("Invalid Base64: non-zero padding bits");
        }
        out[written++] = static_cast<uint8_t>(triple >> 16);
        if (padding < 2)
            out[written++] = static_cast<uint8_t>(triple >> 8);
        if (padding < 1)
            out[written++] = static_cast<uint8_t>(triple);
    }
    return written;
}

// An upper bound that ignores padding: "QQ==" reserves 3 bytes and uses 1. An odd length rounds
// down, but DecodeInto throws before writing.
template <typename Text>
size_t MaxDecodedSize(Text text) {
    return static_cast<size_t>(text.size()) / 4 * 3;
}

}  // namespace

QString encode(const uint8_t* data, size_t size) {
    QString out;
    out.reserve(static_cast<qsizetype>((size + 2) / 3 * 4));
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for sizes 0 and 1.
    for (; i + 2 < size; i += 3) {
        const uint32_t t = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        out.append(QChar(kAlphabet[(t >> 18) & 63]));
        out.append(QChar(kAlphabet[(t >> 12) & 63]));
        out.append(QChar(kAlphabet[(t >> 6) & 63]));
        out.append(QChar(kAlphabet[t & 63]));
    }
    // One or two bytes are left over: 0x41 alone becomes "QQ==", while two bytes give three
    // characters and one "=".
    if (i < size) {
        uint32_t t = uint32_t(data[i]) << 16;
        if (i + 1 < size)
            t |= uint32_t(data[i + 1]) << 8;
        out.append(QChar(kAlphabet[(t >> 18) & 63]));
        out.append(QChar(kAlphabet[(t >> 12) & 63]));
        out.append(i + 1 < size ? QChar(kAlphabet[(t >> 6) & 63]) : QChar('='));
        out.append(QChar('='));
    }
    return out;
}

QString encode(const SecretBuffer& bytes) {
    return encode(bytes.data(), bytes.size());
}

std::vector<uint8_t> decode(const QString& text) {
    std::vector<uint8_t> out(MaxDecodedSize(QStringView(text)));
    // Only ever shrinks the vector; if decoding throws, the partial output goes with it.
    out.resize(DecodeInto(QStringView(text), out.data()));
    return out;
}

std::vector<uint8_t> decode(std::string_view text) {
    std::vector<uint8_t> out(MaxDecodedSize(text));
    out.resize(DecodeInto(text, out.data()));
    return out;
}

SecretBuffer decodeSecret(const QString& text) {
    // The scratch space is a SecretBuffer as well, so the decoded secret never sits in an ordinary
    // vector.
    SecretBuffer scratch(MaxDecodedSize(QStringView(text)));
    const size_t length = DecodeInto(QStringView(text), scratch.data());
    // Exactly sized, so the buffer never has to grow or shrink.
    return SecretBuffer(scratch.data(), length);
}

}  // namespace app::base64
