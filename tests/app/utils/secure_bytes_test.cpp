/*
 * Checks the helpers for secret byte buffers (comparison, strict UTF-8 conversion, clearing,
 * moving, hashing, strength labels) and the strict Base64 codec. The tests share no state; each
 * builds its buffers from literal bytes or from text. Malformed input matters most here:
 * conversion and decoding must throw, while counting characters must still give a number.
 */
#include <gtest/gtest.h>

#include "utils/base64.h"
#include "utils/secure_bytes.h"

using app::SecretBuffer;
using app::SecureBytes;

namespace {

SecretBuffer Bytes(std::initializer_list<uint8_t> bytes) {
    return SecretBuffer(std::data(bytes), bytes.size());
}

TEST(SecureBytesTest, ComparesWholeBuffers) {
    EXPECT_TRUE(SecureBytes::equals(SecretBuffer(), SecretBuffer()));
    EXPECT_FALSE(SecureBytes::equals(Bytes({1, 2}), Bytes({1, 2, 3}))) << "a prefix is not equal";
    EXPECT_FALSE(SecureBytes::equals(Bytes({1, 2, 3}), Bytes({1, 2, 4})));
    EXPECT_TRUE(SecureBytes::equals(Bytes({9, 8, 7}), Bytes({9, 8, 7})));

    // U+00E9 is the two bytes C3 A9 in UTF-8, so the text is compared in its encoded form, and the
    // plain letter without the accent differs.
    EXPECT_TRUE(SecureBytes::equalsUtf8(Bytes({0xC3, 0xA9}), QString::fromUtf8("é")));
    EXPECT_FALSE(SecureBytes::equalsUtf8(Bytes({0xC3, 0xA9}), QStringLiteral("e")));
}

TEST(SecureBytesTest, Utf8InAndOutIsStrict) {
    const QString text = QString::fromUtf8("pässwörd 🔑");
    SecretBuffer buffer = SecureBytes::fromUtf8(text);
    EXPECT_EQ(SecureBytes::toUtf8(buffer), text);
    // In order: a continuation byte with no lead, a lead byte with its continuation missing, an
    // encoded surrogate (U+D800), and an overlong form of '/'.
    const std::vector<std::vector<uint8_t>> malformed = {
        {0x80}, {0xC3}, {0xED, 0xA0, 0x80}, {0xC0, 0xAF}};
    for (const auto& bytes : malformed) {
        EXPECT_THROW(SecureBytes::toUtf8(SecretBuffer(bytes.data(), bytes.size())), app::Utf8Error);
    }
    SecureBytes::clear(buffer);
    // Eight letters, two of them taking two bytes, make 10; the space adds 1 and the key emoji 4.
    EXPECT_EQ(buffer.size(), 15u) << "clearing keeps the length";
    for (size_t i = 0; i < buffer.size(); ++i) {
        EXPECT_EQ(buffer[i], 0);
    }
    SecretBuffer empty;
    SecureBytes::clear(empty);  // harmless
}

TEST(SecureBytesTest, MovingHandsTheBytesOver) {
    SecretBuffer a = SecureBytes::fromUtf8("secret");
    SecretBuffer b = std::move(a);
    // Looking at the moved-from buffer is intended: it must be left empty, so that the secret has
    // one holder. A second holder takes an explicit clone.
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(SecureBytes::toUtf8(b), "secret");
    SecretBuffer c = b.clone();
    EXPECT_TRUE(SecureBytes::equals(b, c));
}

TEST(SecureBytesTest, HashBase64) {
    // Empty input is hashed like any other and does not give an empty text. Both results have 44
    // characters, the Base64 length of a 32-byte digest.
    EXPECT_EQ(SecureBytes::hashBase64(SecretBuffer()),
              "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
    EXPECT_EQ(SecureBytes::hashBase64(SecureBytes::fromUtf8("abc")),
              "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

TEST(SecureBytesTest, CharacterCountFromLeadBytes) {
    // Characters of one, two, three and four bytes: 10 bytes, but a count of 4. A stray
    // continuation byte or a cut-off sequence counts as one instead of throwing.
    EXPECT_EQ(SecureBytes::utf8CharacterCount(SecureBytes::fromUtf8("aé€🔑")), 4);
    EXPECT_EQ(SecureBytes::utf8CharacterCount(Bytes({0x80})), 1);
    EXPECT_EQ(SecureBytes::utf8CharacterCount(Bytes({0xE2, 0x82})), 1);
    EXPECT_EQ(SecureBytes::utf8CharacterCount(SecretBuffer()), 0);
}

TEST(SecureBytesTest, StrengthLabels) {
    struct Case {
        const char* password;
        const char* label;
    } cases[] = {
        {"", "weak"},
        {"aA1!x", "weak"},               // five characters
        {"abcdef", "weak"},              // score 1
        {"abcdefgh", "weak"},            // score 2
        {"Aabcdef1", "medium"},          // score 4
        {"Aabcde1!", "strong"},          // score 5
        {"abcdefghijklmnop", "medium"},  // score 4
        {"Ábcdefgh", "medium"},          // other + lower + length 8
        {"Abcdefghijkl1!xyzw", "strong"},
    };
    // Five characters stay weak even with four kinds among them, so length can decide alone. At
    // eight characters, swapping a letter for a symbol lifts the score from 4 to 5 and the label
    // from medium to strong.
    for (const auto& c : cases) {
        EXPECT_EQ(SecureBytes::passwordStrengthLabel(
                      SecureBytes::fromUtf8(QString::fromUtf8(c.password))),
                  c.label)
            << c.password;
    }
}

TEST(Base64Test, RoundTripsAndRefusesWhatEncodingWouldNotWrite) {
    // Lengths 0 to 6 cover each remainder modulo 3 twice or more, and so every amount of padding.
    for (const char* text : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(text);
        const QString encoded = app::base64::encode(bytes, strlen(text));
        EXPECT_EQ(app::base64::decode(encoded), std::vector<uint8_t>(bytes, bytes + strlen(text)));
        // Text held as UTF-8 bytes decodes the same.
        EXPECT_EQ(app::base64::decode(std::string_view(encoded.toStdString())),
                  std::vector<uint8_t>(bytes, bytes + strlen(text)));
    }
    EXPECT_EQ(app::base64::encode(reinterpret_cast<const uint8_t*>("foobar"), 6), "Zm9vYmFy");
    EXPECT_EQ(app::base64::encode(reinterpret_cast<const uint8_t*>("fo"), 2), "Zm8=");
    // Besides missing, surplus or misplaced padding, this refuses white space, the URL-safe
    // alphabet and "Zm9=", whose last letter sets spare bits that encoding leaves zero: '9' is 61
    // (111101), where '8' is 60 (111100).
    for (const char* bad : {"Zm8", "Zm8==", "Z===", "Zm=8", "Zm9v YmFy", "Zm9v\nYmFy",
                            "Zm9=", "Zm8=Zm8=", "Zm-_", "Zm9vYmFy="}) {
        EXPECT_THROW(app::base64::decode(QString::fromLatin1(bad)), app::Base64Error) << bad;
        EXPECT_THROW(app::base64::decode(std::string_view(bad)), app::Base64Error) << bad;
    }
    // A byte beyond ASCII, also one whose low bits would name a letter of the alphabet.
    for (const char* bad : {"Zm9\xc1", "\xe1m9v", "Zm9v\xc3\xa9==", "Zm\x80="}) {
        EXPECT_THROW(app::base64::decode(std::string_view(bad)), app::Base64Error) << bad;
    }
}

}  // namespace
