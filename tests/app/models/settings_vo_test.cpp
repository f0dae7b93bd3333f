/*
 * Checks the settings record's stored text: its defaults, how partial or damaged text is read, how
 * changed copies are made and how the store loads the current user's record. Missing or null parts
 * read as their defaults, but a single value of the wrong type sends the whole record back to the
 * defaults. Bad text is absorbed in this way, while an error of the preference store itself is
 * passed on. The last test puts in-memory stores behind the global instances and has to detach
 * them again.
 */
#include <gtest/gtest.h>

#include "models/vo/settings/settings_vo.h"
#include "services/settings_store.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"

using app::SettingsVO;

namespace {

TEST(SettingsVOTest, DefaultsAndFullStoredForm) {
    // Compares the entire text, so a renamed key, a moved group or a changed default shows up
    // here. The default lastSyncDate is a fixed date rather than the time of the call, so the text
    // is the same on each run.
    EXPECT_EQ(
        SettingsVO::defaults().toStoredText(),
        R"({"security":{"twoFA":false,"biometricUnlock":true,"autoLock":true},)"
        R"("syncAndBackup":{"autoSync":true,"wifiOnly":true,"lastSyncDate":"2025-11-11T00:00:00Z"},)"
        R"("notifications":{"securityAlert":true,"passwordExpiryReminder":true,"loginNotification":false},)"
        R"("privacy":{"hidePasswordByDefault":true,"autoClearClipboard":true,"analyticsEnabled":true}})");
}

TEST(SettingsVOTest, ToleratesMissingPartsButNotWrongTypes) {
    // Each expected record is the defaults with one field changed, so equality also proves that no
    // other field moved.
    SettingsVO clipboardOff = SettingsVO::defaults();
    clipboardOff.privacy.autoClearClipboard = false;
    SettingsVO biometricOff = SettingsVO::defaults();
    biometricOff.security.biometricUnlock = false;
    // In the third row the null autoLock and the null privacy group take their defaults, and only
    // biometricUnlock changes. In the fourth row autoLock is the text "false", a wrong type, so
    // even the valid autoClearClipboard beside it is dropped.
    struct Case {
        std::optional<QString> stored;
        SettingsVO expected;
    } cases[] = {
        {std::nullopt, SettingsVO::defaults()},
        {R"({"privacy":{"autoClearClipboard":false}})", clipboardOff},
        {R"({"security":{"biometricUnlock":false,"autoLock":null},"privacy":null})", biometricOff},
        {R"({"security":{"autoLock":"false"},"privacy":{"autoClearClipboard":false}})",
         SettingsVO::defaults()},
        {R"({"security":5})", SettingsVO::defaults()},
        {R"({"syncAndBackup":{"lastSyncDate":7}})", SettingsVO::defaults()},
        {"null", SettingsVO::defaults()},
        {"[]", SettingsVO::defaults()},
        {"not json", SettingsVO::defaults()},
        {"", SettingsVO::defaults()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SettingsVO::fromStoredText(c.stored), c.expected)
            << c.stored.value_or("<none>").toStdString();
    }
    // Written back, a partial record holds all four groups and all twelve fields.
    const QString rewritten =
        SettingsVO::fromStoredText(QString(R"({"privacy":{"autoClearClipboard":false}})"))
            .toStoredText();
    EXPECT_EQ(SettingsVO::fromStoredText(rewritten), clipboardOff);
    // Counts keys in the plain JSON instead of going through SettingsVO, whose reader would fill a
    // missing key with its default and hide the gap.
    const auto json = nlohmann::ordered_json::parse(rewritten.toStdString());
    ASSERT_EQ(json.size(), 4u);
    for (const auto& [group, fields] : json.items()) {
        EXPECT_EQ(fields.size(), 3u) << group;
    }
}

TEST(SettingsVOTest, CopyWithChangesOnlyWhatIsGiven) {
    const SettingsVO base = SettingsVO::defaults();
    // A nullopt keeps the group or field in that position. The inner call changes only the second
    // privacy field, autoClearClipboard, and the outer call takes the result as its fourth group.
    const SettingsVO changed =
        base.copyWith(std::nullopt, std::nullopt, std::nullopt,
                      base.privacy.copyWith(std::nullopt, false, std::nullopt));
    EXPECT_FALSE(changed.privacy.autoClearClipboard);
    EXPECT_TRUE(changed.privacy.hidePasswordByDefault);
    EXPECT_EQ(changed.security, base.security);
    EXPECT_TRUE(base.privacy.autoClearClipboard) << "records are values";
}

TEST(SettingsVOTest, LoadCurrentReadsTheCurrentUsersKey) {
    testsupport::MemorySecureStorage secure;
    testsupport::MemoryPreferenceStore prefs;
    app::SecureStorage::setInstance(&secure);
    app::PreferenceStore::setInstance(&prefs);
    // Nothing was put into the secure storage, so the settings are looked up under the anonymous
    // key.
    prefs.setString("settings_vo_anonymous", R"({"security":{"autoLock":false}})");
    EXPECT_FALSE(testsupport::runTask(app::SettingsStore::loadCurrent()).security.autoLock);
    // An int under the same key makes the store's read fail before there is any text to parse, so
    // the fallback to the defaults does not apply.
    prefs.setInt("settings_vo_anonymous", 3);
    EXPECT_THROW(testsupport::runTask(app::SettingsStore::loadCurrent()), app::PreferenceStoreError)
        << "a failure of the store itself reaches the caller";
    // The instances point at locals of this test, so they are detached before those locals are
    // destroyed.
    app::SecureStorage::setInstance(nullptr);
    app::PreferenceStore::setInstance(nullptr);
}

}  // namespace
