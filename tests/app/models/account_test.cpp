/*
 * Checks how an account record is saved, loaded and cleared, when it counts as signed in, and
 * which settings key follows from it. AccountStore and SettingsStore work through process-wide
 * store and clock instances, so the fixture swaps in memory-backed stores and a clock the tests
 * can move. Operations return tasks, which runTask runs to their result. Tests plant or inspect
 * raw text in the stores directly where the stored form itself matters.
 */
#include <gtest/gtest.h>

#include "models/account.h"
#include "models/vo/settings/settings_storage.h"
#include "services/account_store.h"
#include "services/settings_store.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"
#include "utils/clock.h"

using app::Account;
using app::AccountStore;
using app::SettingsStorage;
using testsupport::runTask;

namespace {

// Kept outside the fixture because Qt's message handler is a plain function pointer without access
// to an object.
QStringList g_log;
void CaptureLog(QtMsgType, const QMessageLogContext&, const QString& message) {
    g_log.append(message);
}

class AccountTest : public ::testing::Test {
protected:
    // The installed instances are members of this fixture. The clock reads nowMs through this on
    // each call, so a test moves time simply by changing the field.
    void SetUp() override {
        app::SecureStorage::setInstance(&secure);
        app::PreferenceStore::setInstance(&prefs);
        app::Clock::setSource([this] {
            return std::chrono::system_clock::time_point(std::chrono::milliseconds(nowMs));
        });
        g_log.clear();
        previous = qInstallMessageHandler(CaptureLog);
    }
    // The stores and the clock source point into this object and must be taken out before it is
    // destroyed, or later users would follow dangling pointers.
    void TearDown() override {
        qInstallMessageHandler(previous);
        app::Clock::setSource(nullptr);
        app::SecureStorage::setInstance(nullptr);
        app::PreferenceStore::setInstance(nullptr);
    }
    // Writes raw text past AccountStore, which lets a test plant records that save would not
    // produce.
    void store(const QString& json) { secure.values.insert("account", json); }

    testsupport::MemorySecureStorage secure;
    testsupport::MemoryPreferenceStore prefs;
    qint64 nowMs = 1'800'000'000'000;
    QtMessageHandler previous = nullptr;
};

// The exact text matters, not just the values: the key order is fixed, and a missing freshToken is
// written as null rather than left out.
TEST_F(AccountTest, StoredFormKeepsItsKeyOrder) {
    Account account("u1", "a@b.example", std::nullopt, "token", 1'800'000'000'123);
    runTask(AccountStore::save(account));
    EXPECT_EQ(
        secure.values.value("account"),
        R"({"userId":"u1","email":"a@b.example","freshToken":null,"accessToken":"token","expiredAt":1800000000123})");
    EXPECT_EQ(runTask(AccountStore::load()), account);
    EXPECT_FALSE(prefs.getString("account")) << "the bearer token stays out of the plain store";
    runTask(AccountStore::clear());
    EXPECT_FALSE(runTask(AccountStore::load()));
}

// Signed in means a non-empty token and a current time strictly before the expiry. The clock
// stands at 1'800'000'000'000, so an expiry one millisecond later passes and an equal one fails.
// The last case expires far in the future and fails only for its empty token.
TEST_F(AccountTest, SignedInUntilTheExpiryMillisecond) {
    struct Case {
        QString accessToken;
        qint64 expiredAt;
        bool signedIn;
    } cases[] = {
        {"t", 1'800'000'000'001, true},
        {"t", 1'800'000'000'000, false},
        {"t", 1'799'999'999'999, false},
        {"", 1'900'000'000'000, false},
    };
    for (const auto& c : cases) {
        runTask(AccountStore::save(Account("u", "e", QString("r"), c.accessToken, c.expiredAt)));
        EXPECT_EQ(runTask(AccountStore::isLoggedIn()), c.signedIn) << c.expiredAt;
    }
    runTask(AccountStore::clear());
    EXPECT_FALSE(runTask(AccountStore::isLoggedIn()));
}

// Nearly every text breaks one rule: expiredAt as text, as a fraction or too large, userId of the
// wrong type or missing, a numeric freshToken, an array, broken syntax. Each contains the token,
// so the log check below has something to catch.
TEST_F(AccountTest, BadRecordsReadAsNoneWithoutLeakingTheToken) {
    const char* bad[] = {
        R"({"userId":"u","email":"e","accessToken":"SECRET-TOKEN","expiredAt":"1800000000001"})",
        R"({"userId":"u","email":"e","accessToken":"SECRET-TOKEN","expiredAt":1.5})",
        R"({"userId":7,"email":"e","accessToken":"SECRET-TOKEN","expiredAt":1})",
        R"({"email":"e","accessToken":"SECRET-TOKEN","expiredAt":1})",
        R"({"userId":"u","email":"e","freshToken":5,"accessToken":"SECRET-TOKEN","expiredAt":1})",
        R"({"userId":"u","email":"e","accessToken":"SECRET-TOKEN","expiredAt":99999999999999999999})",
        R"(["SECRET-TOKEN"])",
        R"({"userId":"u","accessToken":"SECRET-TOKEN" broken)",
    };
    for (const char* text : bad) {
        g_log.clear();
        store(text);
        EXPECT_FALSE(runTask(AccountStore::load())) << text;
        // An assertion that ends the test, because g_log[0] on an empty list would be out of
        // range.
        ASSERT_EQ(g_log.size(), 1) << text;
        EXPECT_TRUE(g_log[0].startsWith("Error loading account: ")) << g_log[0].toStdString();
        EXPECT_FALSE(g_log[0].contains("SECRET-TOKEN")) << g_log[0].toStdString();
        EXPECT_EQ(secure.values.value("account"), text) << "the stored text is left in place";
    }
    store(R"({"userId":"u","email":"e","accessToken":"t","expiredAt":1900000000000})");
    EXPECT_TRUE(runTask(AccountStore::load())) << "freshToken may be absent";
}

TEST_F(AccountTest, ARecordInThePreferenceStoreMovesToTheSecureStore) {
    const QString text =
        R"({"userId":"u9","email":"e","freshToken":"r","accessToken":"t","expiredAt":1900000000000})";
    prefs.setString("account", text);
    const auto account = runTask(AccountStore::load());
    ASSERT_TRUE(account);
    EXPECT_EQ(account->userId(), "u9");
    EXPECT_EQ(secure.values.value("account"), text);
    EXPECT_FALSE(prefs.getString("account"));

    // A failing secure store keeps the old copy where it was, and reading still works.
    secure.values.clear();
    prefs.setString("account", text);
    secure.failWith = "unavailable";
    EXPECT_EQ(runTask(AccountStore::load()), account);
    EXPECT_EQ(prefs.getString("account"), text);
    // The secure store is still failing and now the plain copy is gone too, so load has no source
    // left and must return none instead of throwing.
    prefs.remove("account");
    EXPECT_EQ(runTask(AccountStore::load()), std::nullopt) << "never fails";
}

TEST_F(AccountTest, SettingsKeys) {
    EXPECT_EQ(runTask(app::SettingsStore::currentKey()), "settings_vo_anonymous");
    runTask(AccountStore::save(Account("user-42", "e", std::nullopt, "t", nowMs + 1000)));
    EXPECT_EQ(runTask(app::SettingsStore::currentKey()), "settings_vo_user-42");
    // The account expires at the old nowMs + 1000, so this step lands exactly on the expiry, which
    // already counts as expired.
    nowMs += 1000;
    EXPECT_EQ(runTask(app::SettingsStore::currentKey()), "settings_vo_anonymous") << "expired";

    // With an empty id the flag decides: true gives the bare prefix, false the anonymous key.
    // userKey gives nothing for the same account.
    const Account noId("", "e", std::nullopt, "t", nowMs + 1000);
    EXPECT_EQ(SettingsStorage::keyForAccount(noId, true), "settings_vo_");
    EXPECT_EQ(SettingsStorage::keyForAccount(noId, false), "settings_vo_anonymous");
    EXPECT_EQ(SettingsStorage::keyForAccount(std::nullopt, true), "settings_vo_anonymous");
    EXPECT_EQ(SettingsStorage::userKey(noId), std::nullopt);
    // The id goes into the key untrimmed, blanks included. The empty token and zero expiry show
    // that userKey does not ask whether the account is signed in.
    EXPECT_EQ(SettingsStorage::userKey(Account(" u ", "e", std::nullopt, "", 0)),
              "settings_vo_ u ");
}

}  // namespace
