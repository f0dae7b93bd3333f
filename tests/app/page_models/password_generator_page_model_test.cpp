/*
 * Drives the password generator's page model without a screen: how strength is rated and shown,
 * when a password is drawn and what copying reports. Strength is worked out from the settings and
 * from whether a password exists, so it follows a setting at once, while the password itself waits
 * for generatePassword. A counting source in place of random bytes makes the passwords
 * predictable. The copy test puts fakes behind the global services and changes their state between
 * calls to reach the different outcomes.
 */
#include "page_models/password_generator_page_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "l10n/l10n.h"
#include "services/app_binding.h"
#include "support/app/fake_clipboard.h"
#include "support/app/memory_preference_store.h"
#include "support/app/run_task.h"
#include "utils/status_colors.h"

using app::GeneratorOutcome;
using app::PasswordGeneratorOptions;
using app::PasswordGeneratorPageModel;
using app::PasswordStrength;
using testsupport::runTask;
using Kind = app::GeneratorOutcome::Kind;

namespace {

// Lists the switches in the order options() passes them on, so a row's braces read as upper,
// lower, numbers, symbols. Keeping them as plain members also lets a failing case print them.
struct Sets {
    bool upper, lower, numbers, symbols;
    PasswordGeneratorOptions options() const { return {upper, lower, numbers, symbols}; }
};

TEST(PasswordGeneratorPageModelTest, StrengthComesFromTheSettings) {
    // The sums beside the rows are points. Length gives 2 from 12 up, 1 from 8 up and 0 below;
    // upper and lower case together give 1, and numbers and symbols 1 each. Five points are
    // strong, three or four medium and two weak. Without a password the result is weak whatever
    // the settings, as the row with length 32 shows.
    const struct {
        int length;
        Sets sets;
        bool hasPassword;
        PasswordStrength strength;
    } cases[] = {
        {16, {true, true, true, true}, true, PasswordStrength::kStrong},  // 2 + 1 + 1 + 1
        {12, {true, true, true, true}, true, PasswordStrength::kStrong},
        {11, {true, true, true, true}, true, PasswordStrength::kMedium},  // 1 + 1 + 1 + 1
        {8, {true, true, true, false}, true, PasswordStrength::kMedium},  // 1 + 1 + 1
        {7, {true, true, true, true}, true, PasswordStrength::kMedium},   // 0 + 1 + 1 + 1
        {4, {true, true, true, true}, true, PasswordStrength::kMedium},
        {7, {true, true, true, false}, true, PasswordStrength::kWeak},     // 0 + 1 + 1
        {16, {false, true, false, false}, true, PasswordStrength::kWeak},  // 2
        {16, {true, false, true, true}, true, PasswordStrength::kMedium},  // 2 + 0 + 1 + 1
        {16, {true, false, false, false}, true, PasswordStrength::kWeak},  // one case alone: 2
        {32, {true, true, true, true}, false, PasswordStrength::kWeak},    // nothing generated
        {16, {false, false, false, false}, false, PasswordStrength::kWeak},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << " sets " << c.sets.upper
                                        << c.sets.lower << c.sets.numbers << c.sets.symbols);
        EXPECT_EQ(
            PasswordGeneratorPageModel::strengthFor(c.length, c.sets.options(), c.hasPassword),
            c.strength);
    }
}

TEST(PasswordGeneratorPageModelTest, EachStrengthHasItsLabelColourAndSegments) {
    // A fixed language, so the labels can be compared as literal text.
    const auto english = app::lookupAppLocalizations(app::AppLocale{"en", "", ""});
    const struct {
        PasswordStrength strength;
        const char* label;
        uint32_t color;
        int segments;
    } cases[] = {
        {PasswordStrength::kWeak, "Weak", app::status_colors::kRed, 2},
        {PasswordStrength::kMedium, "Medium", app::status_colors::kOrange, 3},
        {PasswordStrength::kStrong, "Strong", app::status_colors::kGreen, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const app::PasswordStrengthLook look = PasswordGeneratorPageModel::look(c.strength);
        // The look holds a pointer to a member function of the localizations instead of a text, so
        // the language is chosen by the object it is called on.
        EXPECT_EQ(((*english).*look.label)(), QString::fromLatin1(c.label));
        EXPECT_EQ(look.color, c.color);
        EXPECT_EQ(look.segments, c.segments);
    }
}

// Counting bytes 0, 1, 2, ...: each draws the pool's next character.
app::RandomSource::Fill Counting() {
    // Held by a shared_ptr, so copies of the lambda advance one counter instead of each starting
    // again at 0. After 255 the counter wraps to 0.
    auto next = std::make_shared<uint8_t>(0);
    return [next](uint8_t* out, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            out[i] = (*next)++;
        }
    };
}

TEST(PasswordGeneratorPageModelTest, OnlyTheGenerateButtonMakesAPassword) {
    PasswordGeneratorPageModel model(Counting());
    // The first password comes with the model: 16 characters from the 88 of every set.
    EXPECT_EQ(model.password(), QStringLiteral("ABCDEFGHIJKLMNOP"));
    EXPECT_EQ(model.strength(), PasswordStrength::kStrong);

    QSignalSpy changed(&model, &PasswordGeneratorPageModel::changed);
    model.setLength(7);
    model.setUppercase(false);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(model.password().size(), 16) << "a setting alone makes no password";
    // Length 7 gives 0 points, lower case alone 0, numbers and symbols 1 each. That makes 2, which
    // is weak, although the password still held is the 16-character one.
    EXPECT_EQ(model.strength(), PasswordStrength::kWeak) << "but the strength follows at once";

    // The first password used up bytes 0 to 15, so this draw gets 16 to 22. With upper case off
    // the pool begins at a, where index 16 is q, which gives the seven letters q to w.
    EXPECT_EQ(model.generatePassword().kind, Kind::kDone);
    // The same source goes on: lower-case letters first now, from where it stopped.
    EXPECT_EQ(model.password(), QStringLiteral("qrstuvw"));

    // Lengths stay within the slider's range.
    model.setLength(2);
    // A length outside the range is moved to the nearest limit, not ignored: 2 becomes 4, and 99
    // becomes 32.
    EXPECT_EQ(model.length(), 4);
    model.setLength(99);
    EXPECT_EQ(model.length(), 32);
    model.generatePassword();
    EXPECT_EQ(model.password().size(), 32);
}

TEST(PasswordGeneratorPageModelTest, WithEverySetOffThereIsNoPasswordAndAMessage) {
    PasswordGeneratorPageModel model(Counting());
    model.setUppercase(false);
    model.setLowercase(false);
    model.setNumbers(false);
    model.setSymbols(false);
    EXPECT_TRUE(model.hasPassword()) << "switching off keeps the last password";
    // With no character set there is nothing to draw from. The call then asks for a character type
    // and also discards the old password, which merely switching the sets off did not do.
    EXPECT_EQ(model.generatePassword().kind, Kind::kSelectCharacterType);
    EXPECT_FALSE(model.hasPassword());
    EXPECT_EQ(model.strength(), PasswordStrength::kWeak);
    // Nothing to copy: nothing happens.
    EXPECT_EQ(runTask(model.copyPassword()).kind, Kind::kDone);
}

// Puts fakes behind the services that copying uses. The fakes are members, which outlive TearDown,
// so the global pointers are cleared while their targets still exist.
class GeneratorCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::PreferenceStore::setInstance(&prefs);
        app::AppBinding::setMessenger(nullptr);  // no secure channel: the plain clipboard
        app::ClipboardService::setPlainClipboard(&clipboard);
        app::ClipboardService::setScheduler(&scheduler);
    }
    void TearDown() override {
        app::ClipboardService::setPlainClipboard(nullptr);
        app::ClipboardService::setScheduler(nullptr);
        app::PreferenceStore::setInstance(nullptr);
    }
    // Empty at the start, as each test gets a new fixture, so auto-clear begins at its default of
    // on.
    testsupport::MemoryPreferenceStore prefs;
    testsupport::FakePlainClipboard clipboard;
    testsupport::FakeClearScheduler scheduler;
};

TEST_F(GeneratorCopyTest, CopiesThroughTheClipboardServiceAndSaysWhetherItClears) {
    // No source is passed in, so the password is not known beforehand and the clipboard is
    // compared with the model's own value.
    PasswordGeneratorPageModel model;
    const GeneratorOutcome copied = runTask(model.copyPassword());
    EXPECT_EQ(copied.kind, Kind::kCopiedAutoClear) << "auto-clear is on by default";
    EXPECT_EQ(clipboard.current, model.password());
    // One recorded delay shows that a clear was really scheduled and not just announced in the
    // outcome.
    EXPECT_EQ(scheduler.delays.size(), 1u);

    // The same model is used after this change, so the outcome kCopied shows that the setting is
    // read anew for each copy and not kept from the first.
    prefs.setString("settings_vo_anonymous", R"({"privacy":{"autoClearClipboard":false}})");
    EXPECT_EQ(runTask(model.copyText(QStringLiteral("part"))).kind, Kind::kCopied);
    EXPECT_EQ(clipboard.current, QStringLiteral("part"));

    // A failing clipboard comes back as an outcome with a text to show, not as an exception, so
    // runTask returns normally.
    clipboard.fail = true;
    const GeneratorOutcome failed = runTask(model.copyPassword());
    EXPECT_EQ(failed.kind, Kind::kCopyFailed);
    EXPECT_FALSE(failed.text.isEmpty());
}

}  // namespace
