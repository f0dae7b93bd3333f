/*
 * Checks password generation by replacing its randomness with known bytes, so that the exact
 * output can be predicted from the character pool and the rule for skipping bytes. Scripted and
 * counting fills plug into a random source, which the generator draws from; a seeded engine then
 * checks the spread statistically. Only the test of the secure source uses real randomness, so it
 * checks just length, alphabet and difference between calls.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "utils/password_generator.h"

using app::PasswordGenerator;
using app::PasswordGeneratorOptions;
using app::RandomSource;

namespace {

std::string Text(const app::SecretBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size());
}

// Hands out the given bytes in order, then zeros; counts the bytes asked for.
struct ScriptedBytes {
    std::vector<uint8_t> bytes;
    size_t next = 0;
    size_t requested = 0;

    // The returned function keeps a pointer to this object, so the script must outlive the source
    // made from it and must not be moved meanwhile.
    RandomSource::Fill fill() {
        return [this](uint8_t* out, size_t size) {
            requested += size;
            for (size_t i = 0; i < size; ++i) {
                out[i] = next < bytes.size() ? bytes[next++] : 0;
            }
        };
    }
};

// 0, 1, 2, ... wrapping at 256.
RandomSource::Fill Counting() {
    // The counter lives in the closure and survives from one fill to the next, so a source
    // continues where its last bytes ended however many it asks for at a time.
    return [n = 0u](uint8_t* out, size_t size) mutable {
        for (size_t i = 0; i < size; ++i) {
            out[i] = static_cast<uint8_t>(n++);
        }
    };
}

TEST(PasswordGeneratorTest, PoolJoinsTheEnabledSetsInTheirFixedOrder) {
    const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const std::string lower = "abcdefghijklmnopqrstuvwxyz";
    const std::string digits = "0123456789";
    const std::string symbols = "!@#$%^&*()_+-=[]{}|;:,.<>?";
    const struct {
        PasswordGeneratorOptions options;
        std::string pool;
    } cases[] = {
        {{}, upper + lower + digits + symbols},
        {{.includeUppercase = false}, lower + digits + symbols},
        {{.includeLowercase = false, .includeNumbers = false}, upper + symbols},
        {{.includeUppercase = false, .includeLowercase = false, .includeSymbols = false}, digits},
        {{.includeUppercase = false, .includeNumbers = false, .includeSymbols = false}, lower},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PasswordGenerator::characterPool(c.options), c.pool);
        // Drawing 0, 1, 2, ... spells the pool: index i stands for the pool's i-th character.
        RandomSource counting(Counting());
        // No byte is skipped here: the largest pool has 88 characters, so the bytes run from 0 to
        // 87 at most and each is its own index.
        EXPECT_EQ(Text(PasswordGenerator::generate(static_cast<int>(c.pool.size()), c.options,
                                                   &counting)),
                  c.pool);
    }
    // 26 upper-case letters, 26 lower-case, 10 digits and 26 symbols. The skipping limits worked
    // out in the tests below rest on this total.
    EXPECT_EQ(PasswordGenerator::characterPool({}).size(), 88u);
}

TEST(PasswordGeneratorTest, NothingToDrawFromGivesTheEmptyPasswordWithoutDrawing) {
    const PasswordGeneratorOptions none{false, false, false, false};
    const struct {
        int length;
        PasswordGeneratorOptions options;
    } cases[] = {{16, none}, {0, none}, {0, {}}, {-3, {}}};
    // An empty pool and a length of zero or less are both answered with an empty password, not an
    // exception. The count of requested bytes proves that the source was not even asked to fill a
    // buffer.
    for (const auto& c : cases) {
        ScriptedBytes script;
        RandomSource source(script.fill());
        EXPECT_TRUE(PasswordGenerator::generate(c.length, c.options, &source).empty());
        EXPECT_TRUE(PasswordGenerator::generate(c.length, c.options).empty());
        EXPECT_EQ(script.requested, 0u) << c.length;
    }
}

TEST(PasswordGeneratorTest, DrawsOutsideTheLastWholeMultipleAreDrawnAgain) {
    // 88 characters: bytes 176..255 would favour the first 80 characters, so they are skipped.
    ScriptedBytes script{{176, 87, 255, 0, 175, 88}};
    RandomSource source(script.fill());
    // 176 is skipped, 87 gives the last character '?', 255 is skipped, 0 gives 'A', 175 - 88 = 87
    // gives '?' again, and 88 - 88 = 0 gives 'A'.
    EXPECT_EQ(Text(PasswordGenerator::generate(4, {}, &source)), "?A?A");

    // Ten digits: 250..255 are skipped.
    ScriptedBytes digits{{250, 255, 249, 10}};
    // 249 is the last byte kept and gives 249 % 10 = 9; 10 then gives 0.
    RandomSource digitSource(digits.fill());
    EXPECT_EQ(
        Text(PasswordGenerator::generate(
            2, {.includeUppercase = false, .includeLowercase = false, .includeSymbols = false},
            &digitSource)),
        "90");

    // A bound of zero leaves no value to return, and a single byte has only 256 values, so 257
    // could not be covered.
    EXPECT_THROW(source.nextBelow(0), std::invalid_argument);
    EXPECT_THROW(source.nextBelow(257), std::invalid_argument);
}

TEST(PasswordGeneratorTest, OneSourceContinuesItsSequenceAcrossCalls) {
    const PasswordGeneratorOptions numbers{
        .includeUppercase = false, .includeLowercase = false, .includeSymbols = false};
    RandomSource source(Counting());
    EXPECT_EQ(Text(PasswordGenerator::generate(6, numbers, &source)), "012345");
    // The second call goes on with the values 6 to 11, which modulo 10 read 6, 7, 8, 9, 0, 1.
    // Bytes thrown away between the calls would show as a gap.
    EXPECT_EQ(Text(PasswordGenerator::generate(6, numbers, &source)), "678901");
}

TEST(PasswordGeneratorTest, SecureSourceDrawsFromThePoolOnly) {
    const std::string pool = PasswordGenerator::characterPool({});
    const std::string first = Text(PasswordGenerator::generate(16));
    const std::string second = Text(PasswordGenerator::generate(16));
    ASSERT_EQ(first.size(), 16u);
    EXPECT_EQ(first.find_first_not_of(pool), std::string::npos) << first;
    EXPECT_NE(first, second) << "calls without a source are independent";

    RandomSource shared;
    const std::string digits = Text(PasswordGenerator::generate(
        6, {.includeUppercase = false, .includeLowercase = false, .includeSymbols = false},
        &shared));
    ASSERT_EQ(digits.size(), 6u);
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
    EXPECT_EQ(Text(PasswordGenerator::generate(32, {}, &shared)).size(), 32u);
}

TEST(PasswordGeneratorTest, EveryCharacterOfThePoolIsEquallyLikely) {
    // A fixed-seed source and a chi-square test over the 88 characters: 87 degrees of freedom,
    // 140 is beyond the 0.01% tail. Plain modulo of a byte would score in the hundreds.
    std::mt19937 engine(20240601);
    // The seed is fixed, so a run repeats the same draws and the test does not fail by chance now
    // and then.
    RandomSource source([&engine](uint8_t* out, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            out[i] = static_cast<uint8_t>(engine() >> 24);
        }
    });
    const std::string pool = PasswordGenerator::characterPool({});
    constexpr int kDraws = 88'000;
    std::vector<int> seen(256, 0);
    // 5500 passwords of 16 characters make exactly 88,000 draws, so 1000 are expected for each
    // character. With plain modulo the first 80 characters would get about 1031 and the last 8
    // about 688.
    for (int i = 0; i < kDraws / 16; ++i) {
        for (const char c : Text(PasswordGenerator::generate(16, {}, &source))) {
            ++seen[static_cast<uint8_t>(c)];
        }
    }
    const double expected = static_cast<double>(kDraws) / pool.size();
    double chiSquare = 0;
    for (const char c : pool) {
        const double d = seen[static_cast<uint8_t>(c)] - expected;
        chiSquare += d * d / expected;
    }
    EXPECT_LT(chiSquare, 140.0);
}

}  // namespace
