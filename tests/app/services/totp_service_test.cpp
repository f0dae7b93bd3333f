/*
 * Checks the codes that TotpService computes against published HOTP and TOTP values, along with
 * Base32 handling, secret generation, fallbacks for odd parameters and the countdown. Time is the
 * shared state: the fixture puts a fixed source into app::Clock, which generateCode and
 * remainingSeconds depend on, and clears it after each test. A test that compares codes or
 * countdowns must therefore set the time first, while hotp takes its counter directly and needs no
 * clock.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "services/totp_service.h"
#include "utils/clock.h"

// Static, so this file's copy cannot clash at link time with another test file that defines the
// same function.
static void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

using app::SecretBuffer;
using app::TotpFormatError;
using app::TotpService;

namespace {

// RFC 6238 appendix B seeds: the ASCII digits "1234567890" repeated to 20, 32 and 64 bytes.
const QString kSeedSha1 = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
// 32 bytes are 256 bits, which need 52 characters of 5 bits; the last one carries a single data
// bit and four zeros.
const QString kSeedSha256 = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA");
// 64 bytes are 512 bits, hence 103 characters with three filler bits at the end.
const QString kSeedSha512 = QStringLiteral(
    "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY"
    "3TQOJQGEZDGNA");

class TotpServiceTest : public ::testing::Test {
protected:
    // GoogleTest runs this even after a failed ASSERT, so a fixed time cannot leak into the next
    // test of the process.
    void TearDown() override { app::Clock::setSource({}); }

    // The lambda outlives this call, so it must capture the duration by value. Time then stands
    // still until the next call.
    static void setTime(std::chrono::system_clock::duration sinceEpoch) {
        app::Clock::setSource(
            [sinceEpoch] { return std::chrono::system_clock::time_point(sinceEpoch); });
    }
    static void setSeconds(int64_t seconds) { setTime(std::chrono::seconds(seconds)); }

    // Catches only TotpFormatError: a bad secret or digit count that raised another type would
    // escape and fail the test.
    static std::string codeError(const QString& secret, int64_t digits) {
        try {
            TotpService::generateCode(secret, {}, digits, 30);
        } catch (const TotpFormatError& e) {
            return e.what();
        }
        return "<no error>";
    }
};

TEST_F(TotpServiceTest, Rfc6238VectorsForAllThreeHashes) {
    struct Case {
        int64_t seconds;
        const char* sha1;
        const char* sha256;
        const char* sha512;
    };
    const Case cases[] = {
        {59, "94287082", "46119246", "90693936"},
        {1111111109, "07081804", "68084774", "25091201"},
        {1111111111, "14050471", "67062674", "99943326"},
        {1234567890, "89005924", "91819424", "93441116"},
        {2000000000, "69279037", "90698825", "38618901"},
        {20000000000, "65353130", "77737706", "47863826"},
    };
    const SecretBuffer key1 = TotpService::decodeBase32(kSeedSha1);
    const SecretBuffer key256 = TotpService::decodeBase32(kSeedSha256);
    const SecretBuffer key512 = TotpService::decodeBase32(kSeedSha512);
    ASSERT_EQ(key1.size(), 20u);
    ASSERT_EQ(key256.size(), 32u);
    ASSERT_EQ(key512.size(), 64u);
    // The clock's nanoseconds end in 2262, so the year-2603 row is checked by its counter only.
    const int64_t clockLimit =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::duration::max())
            .count();
    for (const Case& c : cases) {
        // The counter is the number of whole periods: second 59 gives 59 / 30 = 1. Calling hotp
        // directly separates a wrong hash from a wrong clock reading.
        EXPECT_EQ(TotpService::hotp(key1, c.seconds / 30, "SHA1", 8), c.sha1) << c.seconds;
        EXPECT_EQ(TotpService::hotp(key256, c.seconds / 30, "SHA256", 8), c.sha256) << c.seconds;
        EXPECT_EQ(TotpService::hotp(key512, c.seconds / 30, "SHA512", 8), c.sha512) << c.seconds;
        // Converting such a time to the clock's own unit would overflow. Where the clock ticks
        // more coarsely the limit is higher and the row runs in full.
        if (c.seconds >= clockLimit) {
            continue;
        }
        setSeconds(c.seconds);
        EXPECT_EQ(TotpService::generateCode(kSeedSha1, "SHA1", 8, 30), c.sha1) << c.seconds;
        EXPECT_EQ(TotpService::generateCode(kSeedSha256, "SHA256", 8, 30), c.sha256) << c.seconds;
        EXPECT_EQ(TotpService::generateCode(kSeedSha512, "SHA512", 8, 30), c.sha512) << c.seconds;
    }
    // The last microsecond of a period still belongs to it.
    setTime(std::chrono::seconds(1111111110) - std::chrono::microseconds(1));
    // 1111111110 is 30 * 37037037, the start of a period; just before it the counter is still
    // 37037036, as at second 1111111109.
    EXPECT_EQ(TotpService::generateCode(kSeedSha1, "SHA1", 8, 30), "07081804");
}

TEST_F(TotpServiceTest, Rfc4226HotpValues) {
    const SecretBuffer key = TotpService::decodeBase32(kSeedSha1);
    ASSERT_EQ(key.size(), 20u);
    // Checks the key itself first, so that a decoding fault is not mistaken for a wrong code.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(key.data()), key.size()),
              "12345678901234567890");
    const char* expected[] = {"755224", "287082", "359152", "969429", "338314",
                              "254676", "287922", "162583", "399871", "520489"};
    for (int counter = 0; counter < 10; ++counter) {
        EXPECT_EQ(TotpService::hotp(key, counter, "SHA1", 6), expected[counter]) << counter;
    }
}

TEST_F(TotpServiceTest, SecretsAreCleanedBeforeUse) {
    setSeconds(59);
    // The clean spelling sets the expected code; the others must reach the same key.
    const QString reference = TotpService::generateCode("JBFHX9CSUMMI2IFV", {}, 6, 30);
    for (const char* written : {"jbswy3dpehpk3pxp", "JBSW Y3DP EHPK 3PXP", "jbsw-y3dp-ehpk-3pxp",
                                "JBFHX9CSUMMI2IFV====", "\t JBFHX9CSUMMI2IFV \n"}) {
        EXPECT_EQ(TotpService::cleanBase32(written), "JBFHX9CSUMMI2IFV") << written;
        EXPECT_TRUE(TotpService::isValidBase32(written)) << written;
        EXPECT_EQ(TotpService::generateCode(written, {}, 6, 30), reference) << written;
    }
    // Byte order marks are removed like blanks, at both ends.
    EXPECT_EQ(TotpService::cleanBase32(QString::fromUtf16(u"\uFEFFab\uFEFF")), "AB");
}

TEST_F(TotpServiceTest, BadSecretsFailWithTheirFormatError) {
    struct Case {
        QString secret;
        const char* error;
    };
    // Input that cleaning reduces to nothing is reported as empty, not as a bad character. "-" is
    // a separator but "_" is not. In the last two rows ß would become "SS" and the dotless ı would
    // become "I" in upper case, so the alphabet check must not rely on upper-casing alone.
    const Case cases[] = {
        {"", "Empty Base32 secret"},
        {"====", "Empty Base32 secret"},
        {"  - \t", "Empty Base32 secret"},
        {"JBSWY3DP1", "Invalid Base32 character"},
        {"0ABC", "Invalid Base32 character"},
        {"AB8", "Invalid Base32 character"},
        {"9", "Invalid Base32 character"},
        {"JBSW_Y3DP", "Invalid Base32 character"},
        // Non-ASCII letters whose upper case is an ASCII letter are still not Base32.
        {QString::fromUtf8("stra\xC3\x9F"
                           "e"),
         "Invalid Base32 character"},
        {QString::fromUtf8("\xC4\xB1JBS"), "Invalid Base32 character"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(codeError(c.secret, 6), c.error) << c.secret.toStdString();
        EXPECT_FALSE(TotpService::isValidBase32(c.secret)) << c.secret.toStdString();
    }
    // Twelve characters are 60 bits, seven bytes and four bits over: a length that is not a
    // multiple of eight is accepted.
    EXPECT_TRUE(TotpService::isValidBase32("jbsw y3dp ehpk"));
}

TEST_F(TotpServiceTest, ShortSecretsUseTheKeyTheyDecodeTo) {
    // One character is 5 bits, no whole byte: HMAC under the empty key.
    EXPECT_EQ(TotpService::decodeBase32("A").size(), 0u);
    setSeconds(59);
    EXPECT_EQ(TotpService::generateCode("A", {}, 6, 30), "812658");
    // "Q" is also below one byte, so the key is empty again and the last six of the ten digits are
    // the code above.
    EXPECT_EQ(TotpService::generateCode("Q", {}, 10, 30), "1230812658");
    // Pending bits need not be zero: "MZ" and "MY" both hold 0x66 in their first byte.
    for (const char* text : {"MY", "MZ"}) {
        // M is 01100, Y is 11000 and Z is 11001: the first eight bits are 01100110 both times, and
        // only the dropped two bits differ.
        const SecretBuffer key = TotpService::decodeBase32(text);
        ASSERT_EQ(key.size(), 1u);
        EXPECT_EQ(key[0], 0x66);
    }
}

TEST_F(TotpServiceTest, Base32EncodingMatchesRfc4648AndRoundTrips) {
    struct Case {
        const char* bytes;
        const char* text;
    };
    const Case cases[] = {{"", ""},
                          {"f", "MY"},
                          {"fo", "MZXQ"},
                          {"foo", "MZXW6"},
                          {"foob", "MZXW6YQ"},
                          {"fooba", "MZXW6YTB"},
                          {"foobar", "MZXW6YTBOI"}};
    for (const Case& c : cases) {
        const auto* data = reinterpret_cast<const uint8_t*>(c.bytes);
        EXPECT_EQ(TotpService::encodeBase32(data, strlen(c.bytes)), c.text) << c.bytes;
    }
    std::vector<uint8_t> bytes;
    // At the top of the loop bytes holds exactly n values. Going up to 41 passes through all five
    // remainders of n by 5, hence all sizes of the last group.
    for (size_t n = 0; n <= 41; ++n) {
        const QString text = TotpService::encodeBase32(bytes.data(), bytes.size());
        // 8n / 5 rounded up: one byte takes 2 characters, five bytes take 8.
        EXPECT_EQ(static_cast<size_t>(text.size()), (8 * n + 4) / 5) << n;
        EXPECT_FALSE(text.contains('='));
        // No bytes give empty text, which is not a valid secret and so has no way back.
        if (n > 0) {
            const SecretBuffer back = TotpService::decodeBase32(text);
            ASSERT_EQ(back.size(), n);
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), back.data())) << n;
        }
        bytes.push_back(static_cast<uint8_t>(n * 37 + 251));
    }
}

TEST_F(TotpServiceTest, GeneratedSecretsAreTwentyRandomBytes) {
    const QString a = TotpService::generateSecret();
    const QString b = TotpService::generateSecret();
    for (const QString& secret : {a, b}) {
        // 20 bytes are 160 bits, exactly 32 characters.
        EXPECT_EQ(secret.size(), 32);
        EXPECT_TRUE(TotpService::isValidBase32(secret));
        EXPECT_EQ(TotpService::cleanBase32(secret), secret);
        EXPECT_EQ(TotpService::decodeBase32(secret).size(), 20u);
    }
    EXPECT_NE(a, b);
}

TEST_F(TotpServiceTest, DigitsAndPeriodFallBackOrAreRefused) {
    setSeconds(59);
    const QString secret = "JBFHX9CSUMMI2IFV";
    const QString six = TotpService::generateCode(secret, {}, 6, 30);
    // Zero or negative digits fall back to 6, and a zero or negative period to 30.
    EXPECT_EQ(TotpService::generateCode(secret, {}, 0, 30), six);
    EXPECT_EQ(TotpService::generateCode(secret, {}, -4, 0), six);
    EXPECT_EQ(TotpService::generateCode(secret, {}, 6, -30), six);
    // Period 60 at second 59 is counter 0; period 30 is counter 1.
    EXPECT_NE(TotpService::generateCode(secret, {}, 6, 60), six);
    // Above 10 digits only zeros are added in front of the 31-bit value.
    EXPECT_EQ(TotpService::generateCode(secret, {}, 10, 30), "2041996554");
    EXPECT_EQ(TotpService::generateCode(secret, {}, 18, 30), "000000002041996554");
    // Ten to the 19th does not fit in 64 bits; refused at once, however large the count.
    for (int64_t digits : {int64_t{19}, int64_t{1000000}, INT64_MAX}) {
        EXPECT_EQ(codeError(secret, digits), "Unsupported digit count") << digits;
    }
    // Secret errors come first.
    EXPECT_EQ(codeError("1", 19), "Invalid Base32 character");
}

TEST_F(TotpServiceTest, RemainingSecondsRunFromPeriodDownToOne) {
    struct Case {
        std::chrono::system_clock::duration time;
        int64_t period;
        int64_t remaining;
    };
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    // The result is the period minus the seconds already used, so it never reaches 0: 1111111110
    // is a multiple of 30 and gives 30, one second later gives 29. Fractions are dropped, hence 1
    // at 999 ms. For -1 the C++ remainder would be -1; it has to become 29, which leaves 1.
    const Case cases[] = {
        {seconds(1111111110), 30, 30},
        {seconds(1111111109), 30, 1},
        {seconds(1111111109) + milliseconds(999), 30, 1},
        {seconds(1111111111), 30, 29},
        {seconds(1111111111), 0, 29},
        {seconds(1111111111), -7, 29},
        {seconds(120), 60, 60},
        {seconds(-1), 30, 1},  // before 1970 the remainder is still taken as non-negative
    };
    for (const Case& c : cases) {
        setTime(c.time);
        EXPECT_EQ(TotpService::remainingSeconds(c.period), c.remaining)
            << c.time.count() << " / " << c.period;
    }
}

TEST_F(TotpServiceTest, AlgorithmNamesAndTheirDigests) {
    struct Case {
        QString name;
        const char* normal;
    };
    // "256" decides before "512", so "SHA512/256" counts as SHA256. A name with neither is SHA1.
    const Case cases[] = {
        {QString(), "SHA1"},      {"", "SHA1"},          {"sha1", "SHA1"},
        {"MD5", "SHA1"},          {"SHA-256", "SHA256"}, {"sha_256", "SHA256"},
        {"HmacSHA256", "SHA256"}, {"SHA512", "SHA512"},  {"sha-512", "SHA512"},
        {"SHA512/256", "SHA256"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TotpService::normalizeAlgoParam(c.name), c.normal) << c.name.toStdString();
    }
    struct Digest {
        const char* name;
        int size;
        int block;
    };
    for (const Digest& d :
         {Digest{"sha1", 20, 64}, Digest{"sha-256", 32, 64}, Digest{"SHA_512", 64, 128}}) {
        EXPECT_EQ(EVP_MD_get_size(TotpService::digestFor(d.name)), d.size) << d.name;
        // Must agree with OpenSSL's block size, checked next, because HMAC pads or hashes its key
        // to that length.
        EXPECT_EQ(TotpService::blockLengthFor(d.name), d.block) << d.name;
        EXPECT_EQ(EVP_MD_get_block_size(TotpService::digestFor(d.name)), d.block) << d.name;
    }
    // An unknown name computes SHA-1 codes.
    setSeconds(59);
    EXPECT_EQ(TotpService::generateCode(kSeedSha1, "MD5", 8, 30), "94287082");
}

}  // namespace
