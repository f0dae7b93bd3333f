#include <gtest/gtest.h>

#include "engine/utf8.h"
#include "runner/core/arguments.h"

namespace {

TEST(ArgumentsTest, EverythingAfterTheProgramNameUnparsed) {
    const char* none[] = {"Brantholm"};
    EXPECT_TRUE(runner::CommandLineArgumentsUtf8(1, none).empty());
    EXPECT_TRUE(runner::CommandLineArgumentsUtf8(0, nullptr).empty());

    const char* typed[] = {"Brantholm", "--server-url=x", "a quoted arg", "", "–dash", "日本"};
    EXPECT_EQ(runner::CommandLineArgumentsUtf8(6, typed),
              (std::vector<std::string>{"--server-url=x", "a quoted arg", "", "–dash", "日本"}));
}

TEST(ArgumentsTest, InvalidUtf8BecomesEmptyInItsPlace) {
    const char* args[] = {"Brantholm", "ok",       "bad\xff",          "\xed\xa0\x80",
                          "\xc0\xaf",  "\xe2\x82", "\xf4\x90\x80\x80", "last"};
    EXPECT_EQ(runner::CommandLineArgumentsUtf8(8, args),
              (std::vector<std::string>{"ok", "", "", "", "", "", "last"}));
}

TEST(ArgumentsTest, Utf8Validation) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"\xc3\xa9", true},          // é
        {"\xf0\x9f\x94\x91", true},  // a key emoji
        {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF
        {"\x80", false},             // lone continuation
        {"\xc3", false},             // truncated
        {"\xe0\x80\xaf", false},     // overlong
        {"\xed\xbf\xbf", false},     // surrogate
        {"\xf8\x88\x80\x80\x80", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine::IsValidUtf8(c.text), c.valid) << c.text;
    }
    // Runs of ASCII are checked eight bytes at a time: a fault or a character beyond ASCII at
    // any place within, at the edges of or after such a run is seen.
    for (size_t at = 0; at < 20; ++at) {
        SCOPED_TRACE(at);
        const std::string ascii(at, 'a');
        EXPECT_FALSE(engine::IsValidUtf8(ascii + "\xff" + "tail of the text"));
        EXPECT_FALSE(engine::IsValidUtf8(ascii + "\xc3"));
        EXPECT_TRUE(engine::IsValidUtf8(ascii + "\xc3\xa9" + "tail of the text"));
        EXPECT_TRUE(engine::IsValidUtf8(ascii));
    }
}

}  // namespace
