/*
 * Sends clipboard calls through a real pair of method channels to the handler, with a clipboard
 * kept in memory, so argument reading, dispatch and the answer are covered without a desktop. Call
 * sets up the channels, runs the queued messages and returns the answer, which the tests compare
 * along with what the fake clipboard then holds. The digest and argument helpers are also tested
 * directly, since the clearing tests build their arguments with the digest function. No clipboard
 * is shared between tests or between table rows.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "engine/binary_messenger.h"
#include "runner/core/clipboard_secure_channel.h"
#include "support/manual_poster.h"

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodResponse;

namespace {

// An unset content means no text on the clipboard, an empty string means empty text was copied;
// the clearing tests depend on that difference.
class FakeClipboard : public runner::ClipboardAccess {
public:
    bool CopyText(const std::string& text) override {
        if (failCopy)
            return false;
        content = text;
        return true;
    }
    std::optional<std::string> ReadText() override { return content; }
    void Clear(const std::string& overwrite) override {
        // The overwriting text is recorded, not stored as content, so the size of the list tells
        // how often Clear ran.
        overwrites.push_back(overwrite);
        content.reset();
    }
    std::optional<std::string> content;
    std::vector<std::string> overwrites;
    bool failCopy = false;
};

MethodResponse Call(FakeClipboard& clipboard, const std::string& method,
                    const EncodableValue& args) {
    // Declared before the hub that posts into it, so it is destroyed after the hub.
    testsupport::ManualPoster queue;
    engine::MessageHub hub(queue.poster());
    engine::MethodChannel runnerSide(&hub.platform(), runner::kClipboardSecureChannelName);
    runnerSide.SetMethodCallHandler(
        [&](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
            runner::HandleClipboardSecureCall(call, std::move(result), clipboard);
        });
    // The name is spelled out here, while the runner's side uses the constant: changing the
    // constant's value would make the calls miss the handler.
    engine::MethodChannel moduleSide(&hub.module(), "clipboard_secure");
    std::optional<MethodResponse> response;
    moduleSide.InvokeMethod(method, args, [&](const MethodResponse& r) { response = r; });
    queue.runAll();
    // An ASSERT cannot be used in a function that returns a value, so a missing answer is reported
    // here and then becomes an error that equals none of the expected answers.
    EXPECT_TRUE(response) << method;
    return response.value_or(MethodResponse::Error("no answer"));
}

EncodableValue Map(const std::string& key, EncodableValue value) {
    return EncodableValue(EncodableMap{{EncodableValue(key), std::move(value)}});
}

TEST(ClipboardSecureChannelTest, DigestIsPaddedBase64OfSha256) {
    // SHA-256 test vectors (FIPS 180-2), in Base64.
    EXPECT_EQ(runner::Sha256Base64(""), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
    EXPECT_EQ(runner::Sha256Base64("abc"), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
    const std::string digest = runner::Sha256Base64("pässwörd");
    // 32 bytes make ten groups of three (40 characters) and two bytes left over (three characters
    // and one '='), 44 in all.
    EXPECT_EQ(digest.size(), 44u);
    EXPECT_EQ(digest.back(), '=');
}

TEST(ClipboardSecureChannelTest, StringArgumentsAreReadStrictly) {
    struct Case {
        const char* name;
        // Unset stands for a call without arguments and is passed as a null pointer, unlike the
        // null value in the second row.
        std::optional<EncodableValue> args;
        std::string expected;
    } cases[] = {
        {"no arguments", std::nullopt, ""},
        {"null", EncodableValue(), ""},
        {"not a map", EncodableValue("text"), ""},
        {"key absent", Map("other", EncodableValue("x")), ""},
        {"number value", Map("text", EncodableValue(int32_t{7})), ""},
        {"key of another kind",
         EncodableValue(EncodableMap{{EncodableValue(int32_t{1}), EncodableValue("x")}}), ""},
        {"string value", Map("text", EncodableValue("pässwörd")), "pässwörd"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runner::ReadStringArgument(c.args ? &*c.args : nullptr, "text"), c.expected)
            << c.name;
    }
}

TEST(ClipboardSecureChannelTest, CopySecretAnswersCopyFailedOnlyWhenTheClipboardRefuses) {
    FakeClipboard clipboard;
    EXPECT_EQ(Call(clipboard, "copySecret", Map("text", EncodableValue("s3cret"))),
              MethodResponse::Success());
    EXPECT_EQ(clipboard.content, "s3cret");

    // Without a usable "text" the empty text is copied.
    for (const EncodableValue& args : {EncodableValue(), Map("text", EncodableValue(int32_t{5}))}) {
        // Put back before each call, so that finding empty text afterwards proves a copy took
        // place.
        clipboard.content = "before";
        EXPECT_EQ(Call(clipboard, "copySecret", args), MethodResponse::Success());
        EXPECT_EQ(clipboard.content, "");
    }

    clipboard.failCopy = true;
    EXPECT_EQ(Call(clipboard, "copySecret", Map("text", EncodableValue("x"))),
              MethodResponse::Error("copy_failed", std::string("Unable to write clipboard")));
}

TEST(ClipboardSecureChannelTest, ClearIfUnchangedClearsOnlyTheSameText) {
    struct Case {
        const char* name;
        std::optional<std::string> content;
        EncodableValue args;
        bool cleared;
    } cases[] = {
        {"same text", "s3cret", Map("digest", EncodableValue(runner::Sha256Base64("s3cret"))),
         true},
        {"other text", "other", Map("digest", EncodableValue(runner::Sha256Base64("s3cret"))),
         false},
        {"empty digest", "", Map("digest", EncodableValue("")), false},
        {"no digest key", "s3cret", EncodableValue(), false},
        {"digest not a string", "s3cret", Map("digest", EncodableValue(int32_t{1})), false},
        {"digest cut short", "s3cret",
         Map("digest", EncodableValue(runner::Sha256Base64("s3cret").substr(0, 43))), false},
        {"no text on the clipboard", std::nullopt,
         Map("digest", EncodableValue(runner::Sha256Base64(""))), false},
        {"empty text copied", "", Map("digest", EncodableValue(runner::Sha256Base64(""))), true},
    };
    // The answer is success whether or not anything was cleared, so only the recorded overwrites
    // and the content tell the rows apart. An empty digest does not match empty text, but the
    // digest of empty text does; with no text at all even that digest clears nothing. 43
    // characters drop just the final '=', which shows that the comparison is of the whole digest.
    for (const auto& c : cases) {
        FakeClipboard clipboard;
        clipboard.content = c.content;
        EXPECT_EQ(Call(clipboard, "clearIfUnchanged", c.args), MethodResponse::Success()) << c.name;
        EXPECT_EQ(clipboard.overwrites.size(), c.cleared ? 1u : 0u) << c.name;
        EXPECT_EQ(clipboard.content, c.cleared ? std::nullopt : c.content) << c.name;
    }
}

TEST(ClipboardSecureChannelTest, ClearNowOverwritesWithRandomHexWhateverTheClipboardHeld) {
    FakeClipboard clipboard;
    clipboard.content = "anything";
    EXPECT_EQ(Call(clipboard, "clearNow", EncodableValue("ignored")), MethodResponse::Success());
    EXPECT_EQ(Call(clipboard, "clearNow", EncodableValue()), MethodResponse::Success());
    EXPECT_FALSE(clipboard.content);
    // Has to stop the test on failure, because the elements are indexed below.
    ASSERT_EQ(clipboard.overwrites.size(), 2u);
    for (const auto& overwrite : clipboard.overwrites) {
        EXPECT_EQ(overwrite.size(), 32u);
        EXPECT_EQ(overwrite.find_first_not_of("0123456789abcdef"), std::string::npos) << overwrite;
    }
    // A constant overwrite would pass the checks of length and alphabet; only two calls side by
    // side show that it changes.
    EXPECT_NE(clipboard.overwrites[0], clipboard.overwrites[1]);
}

TEST(ClipboardSecureChannelTest, MethodNamesAreExact) {
    for (const char* method : {"CopySecret", "copysecret", "clearnow", "clearIfUnchanged ", ""}) {
        FakeClipboard clipboard;
        clipboard.content = "kept";
        // The answer matters as much as the content: without a digest, a loosely matched
        // "clearIfUnchanged " would leave "kept" in place too, but answer success.
        EXPECT_EQ(Call(clipboard, method, Map("text", EncodableValue("x"))),
                  MethodResponse::NotImplemented())
            << method;
        EXPECT_EQ(clipboard.content, "kept") << method;
    }
}

}  // namespace
