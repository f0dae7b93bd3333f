/*
 * Checks that the bulk call codes() gives the same one-time codes as code() called counter by
 * counter, on the scalar and on the eight-lane SHA-1 path. The boolean test parameter picks the
 * path in SetUp through a process-wide switch, which TearDown puts back. The tests read bulk
 * output through bulk(), which also watches for writes past the last code. Known RFC 4226 values
 * anchor the results, since comparing the two calls alone would miss an error they share.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/sha1_lanes.h"
#include "services/totp_service.h"

using app::HotpGenerator;
using app::SecretBuffer;
using app::TotpService;

namespace {

SecretBuffer Bytes(const std::string& text) {
    return SecretBuffer(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Runs each case once on the scalar path and once on the eight-lane path; the lane run is
// skipped where the processor has no AVX2.
class HotpBulkCodesTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        const bool lanes = GetParam();
        // The switch must be off before asking, or sha1LanesUsable() would report the switch and
        // not the processor.
        app::setSha1LanesDisabled(false);
        if (lanes && !app::sha1LanesUsable()) {
            GTEST_SKIP() << "no AVX2 on this processor";
        }
        app::setSha1LanesDisabled(!lanes);
        // Confirms that the switch took effect; otherwise both runs could take one path and still
        // pass.
        ASSERT_EQ(app::sha1LanesUsable(), lanes);
    }
    void TearDown() override { app::setSha1LanesDisabled(false); }

    // The bulk codes as one string per code; the characters after the last code must stay.
    static std::vector<std::string> bulk(HotpGenerator& generator, int64_t first, size_t count,
                                         int64_t digits) {
        // Mirrors the generator's default: zero or negative digits mean six.
        const size_t width = digits <= 0 ? 6 : static_cast<size_t>(digits);
        // Three extra characters follow the codes. A code holds digits only, so a changed '#'
        // reveals a write past the end.
        std::string buffer(count * width + 3, '#');
        generator.codes(first, count, digits, std::span<char>(buffer.data(), buffer.size()));
        EXPECT_EQ(buffer.substr(count * width), "###");
        std::vector<std::string> codes;
        for (size_t i = 0; i < count; ++i) {
            codes.push_back(buffer.substr(i * width, width));
        }
        return codes;
    }
};

TEST_P(HotpBulkCodesTest, Rfc4226Codes) {
    HotpGenerator generator(Bytes("12345678901234567890"), QStringLiteral("SHA1"));
    const std::vector<std::string> expected = {"755224", "287082", "359152", "969429", "338314",
                                               "254676", "287922", "162583", "399871", "520489"};
    EXPECT_EQ(bulk(generator, 0, 10, 6), expected);
    // A batch that starts mid-way and ends in a part-filled group of eight.
    EXPECT_EQ(bulk(generator, 3, 4, 0),
              std::vector<std::string>(expected.begin() + 3, expected.begin() + 7));
}

TEST_P(HotpBulkCodesTest, SameCodesAsOneAtATime) {
    // The cases aim at group edges and counter carries. From 0xFFFFFFFC the fifth counter is
    // 0x100000000, inside the first group of eight; from -5 the sixth is 0; and 203 codes make 25
    // full groups and 3 over.
    struct Case {
        const char* name;
        std::string key;
        const char* algorithm;
        int64_t first;
        size_t count;
        int64_t digits;
    };
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    const std::string longKey(100, 'k');  // longer than a block: hashed first
    const Case cases[] = {
        {"one", "12345678901234567890", "SHA1", 1000, 1, 6},
        {"seven", "12345678901234567890", "SHA1", 0, 7, 8},
        {"seventeen, low word carries", "12345678901234567890", "SHA1", 0xFFFFFFFCLL, 17, 6},
        {"wraps at 2^64", "secret", "SHA1", -5, 11, 6},
        {"past the signed maximum", "secret", "SHA1", kMax - 3, 9, 7},
        {"ten digits, empty key", "", "SHA1", 59, 13, 10},
        {"eighteen digits", longKey, "SHA1", 1, 9, 18},
        {"many groups", longKey, "SHA1", 123456789, 203, 6},
        {"SHA-256", "12345678901234567890123456789012", "SHA256", 0, 9, 8},
        {"SHA-512", longKey, "SHA512", -2, 5, 6},
    };
    for (const Case& c : cases) {
        HotpGenerator generator(Bytes(c.key), QString::fromLatin1(c.algorithm));
        std::vector<std::string> single;
        for (size_t i = 0; i < c.count; ++i) {
            // Adding as unsigned lets the counter wrap, where signed addition past kMax would be
            // undefined. From kMax - 3, the fifth counter is 2^63 and is passed on as a negative
            // number.
            const uint64_t counter = static_cast<uint64_t>(c.first) + i;
            single.push_back(generator.code(static_cast<int64_t>(counter), c.digits).toStdString());
        }
        EXPECT_EQ(bulk(generator, c.first, c.count, c.digits), single) << c.name;
    }
}

TEST_P(HotpBulkCodesTest, RefusesShortBufferAndBadDigits) {
    HotpGenerator generator(Bytes("12345678901234567890"), QStringLiteral("SHA1"));
    // Room for exactly eight six-digit codes: nine need 54 characters and are refused, while eight
    // fill all 48. A count of zero accepts even an empty span.
    char buffer[6 * 8];
    EXPECT_THROW(generator.codes(0, 9, 6, buffer), std::invalid_argument);
    EXPECT_THROW(generator.codes(0, 1, TotpService::kMaxDigits + 1, buffer), app::TotpFormatError);
    EXPECT_NO_THROW(generator.codes(0, 0, 6, std::span<char>()));
    EXPECT_NO_THROW(generator.codes(0, 8, 6, buffer));
}

INSTANTIATE_TEST_SUITE_P(Paths, HotpBulkCodesTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Names the runs in the test report, so a failure shows its path at
                             // once.
                             return info.param ? std::string("Lanes") : std::string("Scalar");
                         });

}  // namespace
