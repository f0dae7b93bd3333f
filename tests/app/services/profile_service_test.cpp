/*
 * Checks the usage figures computed from the stored vault text and the caches of user info and
 * page view kept for each account. Both work on an in-memory preference store that the fixture
 * installs for the length of a test. The figures are worked out from raw vault text, including
 * damaged text, while the caches are written, written again, read back and then broken by hand.
 */
#include <gtest/gtest.h>

#include "services/preference_store.h"
#include "services/profile_service.h"
#include "support/app/log_capture.h"
#include "support/app/memory_preference_store.h"
#include "support/app/run_task.h"

using app::Account;
using app::PageViewVO;
using app::ProfileService;
using app::UsageCardVO;
using app::UserInfoPO;
using testsupport::runTask;

namespace {

class ProfileServiceTest : public ::testing::Test {
protected:
    void SetUp() override { app::PreferenceStore::setInstance(&prefs); }
    void TearDown() override { app::PreferenceStore::setInstance(nullptr); }

    // Clears the store first, so a vault from an earlier case cannot leak into this one; without a
    // value the vault is absent, not empty.
    UsageCardVO usageOf(const std::optional<QString>& vault) {
        prefs.clear();
        if (vault) {
            prefs.setString("vault_categories", *vault);
        }
        return runTask(ProfileService::loadUsageFromPrefs());
    }

    testsupport::MemoryPreferenceStore prefs;
    // The id "u7" ends the names of this account's cache entries, such as user-info-u7.
    const Account account{"u7", "ada@example.com", std::nullopt, "sk", 1};
};

TEST_F(ProfileServiceTest, UsageFiguresFromTheVaultText) {
    struct Case {
        const char* what;
        std::optional<QString> vault;
        qint64 passwords;
        qint64 categories;
        std::optional<QString> lastActivity;
        double storage;  // negative: the text's own UTF-8 size
    };
    // A, B and C make 3 categories, although B is null, and x, y, z and w make 4 passwords. Of the
    // two readable times February is the later, so w's time is the last activity.
    const QString latest =
        QStringLiteral(R"({"A":[{"title":"x","updatedTime":"2024-01-01T10:00:00Z"},{"title":"y"}],)"
                       R"("B":null,"C":[{"title":"z","updatedTime":"not a date"},)"
                       R"({"title":"w","updatedTime":"2024-02-01T09:00:00.000"}]})");
    // One malformed part sets all figures to zero, the storage included: {"A":[],"B":{}} gives 0
    // categories although A is sound. The accented case is 8 characters but 9 bytes, hence 9.0 /
    // 1024.
    const Case cases[] = {
        {"no vault value", std::nullopt, 0, 0, std::nullopt, 0},
        {"the empty object, two bytes", QStringLiteral("{}"), 0, 0, std::nullopt, 2.0 / 1024},
        {"null categories count, entries without a time count, a bad time is skipped", latest, 4, 3,
         QStringLiteral("2024-02-01T09:00:00.000"), -1},
        {"a category that is an object", QStringLiteral(R"({"A":[],"B":{}})"), 0, 0, std::nullopt,
         0},
        {"an entry that is a text", QStringLiteral(R"({"A":["x"]})"), 0, 0, std::nullopt, 0},
        {"an updatedTime that is a number", QStringLiteral(R"({"A":[{"updatedTime":5}]})"), 0, 0,
         std::nullopt, 0},
        {"not JSON", QStringLiteral("{"), 0, 0, std::nullopt, 0},
        {"an accented title counts two bytes", QStringLiteral(R"({"é":[]})"), 0, 1, std::nullopt,
         9.0 / 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const UsageCardVO usage = usageOf(c.vault);
        EXPECT_EQ(usage.totalPasswords, c.passwords);
        EXPECT_EQ(usage.totalCategories, c.categories);
        EXPECT_EQ(usage.lastActivityDate, c.lastActivity);
        const double storage = c.storage < 0 ? c.vault->toUtf8().size() / 1024.0 : c.storage;
        EXPECT_DOUBLE_EQ(usage.storageUsed, storage);
    }
}

TEST_F(ProfileServiceTest, TheFirstOfEqualInstantsDecidesWhetherTheLatestIsWrittenInUtc) {
    // A time without a zone is read as local time. With the zone set to UTC, both texts name the
    // same instant and differ only in the trailing Z.
    qputenv("TZ", "UTC");
    // Makes the C library take up the changed variable.
    tzset();
    // The first entry has no Z, so the result has none; below, the order is swapped and the Z
    // appears.
    EXPECT_EQ(usageOf(QStringLiteral(R"({"A":[{"updatedTime":"2024-05-01T08:00:00"},)"
                                     R"({"updatedTime":"2024-05-01T08:00:00Z"}]})"))
                  .lastActivityDate,
              "2024-05-01T08:00:00.000");
    EXPECT_EQ(usageOf(QStringLiteral(R"({"A":[{"updatedTime":"2024-05-01T08:00:00Z"},)"
                                     R"({"updatedTime":"2024-05-01T08:00:00"}]})"))
                  .lastActivityDate,
              "2024-05-01T08:00:00.000Z");
    qunsetenv("TZ");
    tzset();
}

TEST_F(ProfileServiceTest, CachesAreWrittenOnlyWhenTheirTextChangesAndBadTextStays) {
    UserInfoPO user;
    user.userId = "u7";
    user.name = "Ada";
    user.motherLang = 1;
    EXPECT_TRUE(ProfileService::writeUserInfo(account, user));
    // The counter starts over here, so the 0 below speaks for the repeated write alone.
    prefs.resetWriteCount();
    EXPECT_FALSE(ProfileService::writeUserInfo(account, user)) << "the same record again";
    EXPECT_EQ(prefs.writeCount(), 0);
    // Pins the stored text itself: compact, in this order, with just the three fields set above.
    EXPECT_EQ(prefs.getString("user-info-u7"), R"({"userId":"u7","name":"Ada","motherLang":1})");
    EXPECT_EQ(ProfileService::readUserInfo(account), user);

    PageViewVO view;
    // 0.1 has no exact binary form, so the repeated write and the read back show that the number
    // survives its trip through text.
    view.usage.storageUsed = 0.1;
    EXPECT_TRUE(ProfileService::writePageView(account, view));
    EXPECT_FALSE(ProfileService::writePageView(account, view));
    EXPECT_EQ(ProfileService::readPageView(account), view);

    testsupport::LogCapture log;
    // Valid JSON of the wrong shape here and broken JSON below: both must read as no cache and
    // leave a log line.
    prefs.setString("page-view-u7", R"({"account":[]})");
    prefs.setString("user-info-u7", "{oops");
    EXPECT_FALSE(ProfileService::readPageView(account));
    EXPECT_FALSE(ProfileService::readUserInfo(account));
    EXPECT_TRUE(log.contains("Failed to decode page view cache: "));
    EXPECT_TRUE(log.contains("Failed to decode cached userInfo: "));
    EXPECT_EQ(prefs.getString("user-info-u7"), "{oops") << "the stored text stays";
}

}  // namespace
