/*
 * Checks how settings travel between the settings page model, the preference store and the texts
 * on the page. Stored JSON is read by loadSettings into settings(). A test changes a copy and
 * hands it to apply, which shows it at once and saves it in the background, and the result is read
 * back from the store itself. Whether an account is signed in decides which record a save goes to.
 * The stores, configuration, clock and crash reporting are process-wide, so the fixture installs
 * or resets them around each test.
 */
#include "page_models/settings_page_model.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <nlohmann/json.hpp>

#include "config/app_config.h"
#include "l10n/l10n.h"
#include "models/account.h"
#include "services/account_store.h"
#include "services/crash_report_service.h"
#include "services/preference_store.h"
#include "services/secure_storage.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"
#include "support/wait.h"
#include "utils/clock.h"
#include "utils/date_time_text.h"

using app::SettingsPageModel;
using app::SettingsVO;
using testsupport::runTask;

namespace {

// Key of the record used while nobody is signed in. With account u1 signed in the record is
// settings_vo_u1 instead.
const QString kAnonymous = QStringLiteral("settings_vo_anonymous");

class SettingsPageModelTest : public ::testing::Test {
protected:
    // The stores have to be in place before a test builds a model, because the model receives no
    // store of its own and reaches them through these global instances.
    void SetUp() override {
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secure);
        app::CrashReportService::resetForTesting();
    }
    // The global pointers refer to members of this fixture, which die right after this call, so
    // they are cleared here. Configuration and clock are put back as well, since some tests
    // replace them and the next test would inherit that.
    void TearDown() override {
        app::CrashReportService::resetForTesting();
        app::PreferenceStore::setInstance(nullptr);
        app::SecureStorage::setInstance(nullptr);
        app::AppConfig::resetForTesting();
        app::Clock::setSource({});
    }
    // Decodes the text in the store and not the model's copy, so an expectation on it proves that
    // a write arrived and under which key.
    SettingsVO stored(const QString& key = kAnonymous) {
        return SettingsVO::fromStoredText(prefs.getString(key));
    }
    // Lets every save started so far reach the store.
    void settle(SettingsPageModel& model) { runTask(model.saveSettings()); }

    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
    // The expected texts below are English, so the language is fixed here and does not follow the
    // machine.
    std::unique_ptr<app::AppLocalizations> en = app::lookupAppLocalizations({"en", "", ""});
};

TEST_F(SettingsPageModelTest, RelativeTimeTable) {
    // Neither this moment nor the rows below name a zone, so the expected texts rest on the
    // distance between them and not on where the test runs.
    const qint64 now =
        app::DateTimeText::parse(QStringLiteral("2026-03-10T12:00:00.000"))->epochMicros;
    // Units are cut off, not rounded. 11:59:00.001 is 59.999 seconds before noon and still "Just
    // now", while 11:59:00 is a full 60 seconds and gives one minute. 12:01 on the day before is
    // 23 hours 59 minutes away and stays at 23 hours. A date without a time counts from midnight,
    // hence 12 hours. Empty or unreadable text gives "Never".
    const struct {
        const char* date;
        const char* text;
    } cases[] = {
        {"", "Never"},
        {"yesterday", "Never"},
        {"2026-03-10T12:30:00.000", "Just now"},  // ahead of the clock
        {"2026-03-10T11:59:00.001", "Just now"},
        {"2026-03-10T11:59:00", "1 minute ago"},
        {"2026-03-10T11:58:00", "2 minutes ago"},
        {"2026-03-10T11:00:00", "1 hour ago"},
        {"2026-03-09T12:01:00", "23 hours ago"},
        {"2026-03-09T12:00:00", "1 day ago"},
        {"2026-03-08T12:00:00", "2 days ago"},
        {"2026-03-10", "12 hours ago"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        EXPECT_EQ(SettingsPageModel::lastSyncedText(QString::fromLatin1(c.date), now, *en),
                  QString::fromLatin1(c.text));
    }
    // The default date counts whole days since then, zone included.
    const qint64 utcNow =
        QDateTime(QDate(2025, 11, 21), QTime(0, 0, 30), Qt::UTC).toMSecsSinceEpoch() * 1000;
    // From midnight UTC on the 11th to 00:00:30 UTC on the 21st is ten days and 30 seconds. If the
    // Z were ignored, a machine west of UTC would place the start later and get only nine days.
    EXPECT_EQ(
        SettingsPageModel::lastSyncedText(QStringLiteral("2025-11-11T00:00:00Z"), utcNow, *en),
        QStringLiteral("10 days ago"));
    // A device without an activity date gets no text at all, unlike the sync line, which says
    // "Never". With a date 90 seconds back the minutes are cut off to one.
    app::DeviceCardVO card{QStringLiteral("pc"), std::nullopt, true, std::nullopt};
    EXPECT_FALSE(SettingsPageModel::deviceLastActiveText(card, now, *en));
    card.lastActivityDate = QStringLiteral("2026-03-10T11:58:30");
    EXPECT_EQ(SettingsPageModel::deviceLastActiveText(card, now, *en),
              QStringLiteral("Last active: 1 minute ago"));
}

TEST_F(SettingsPageModelTest, StoredSettingsAndTheirTolerance) {
    // A missing or null group only loses its own fields, but one value of the wrong type discards
    // the whole record. That is why autoLock is true again in the third row although false was
    // stored.
    const struct {
        const char* behaviour;
        std::optional<QString> stored;
        bool autoLock;
        bool clipboard;
    } cases[] = {
        {"nothing stored: the defaults", std::nullopt, true, true},
        {"some fields: the others take their defaults",
         QStringLiteral("{\"security\":{\"autoLock\":false},\"privacy\":null}"), false, true},
        {"one field of the wrong type: all defaults",
         QStringLiteral("{\"security\":{\"autoLock\":false},\"privacy\":{\"autoClearClipboard\":"
                        "\"no\"}}"),
         true, true},
        {"not JSON: all defaults", QStringLiteral("{"), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // The previous row ended with a save, and the first row's case needs a store without any
        // record.
        prefs.clear();
        if (c.stored) {
            prefs.setString(kAnonymous, *c.stored);
        }
        SettingsPageModel model;
        runTask(model.loadSettings());
        EXPECT_EQ(model.settings().security.autoLock, c.autoLock);
        EXPECT_EQ(model.settings().privacy.autoClearClipboard, c.clipboard);
        // The first change writes the whole record, hidden fields too.
        model.apply(model.settings().copyWith(model.settings().security.copyWith({}, false)));
        settle(model);
        const auto json = nlohmann::ordered_json::parse(prefs.getString(kAnonymous)->toStdString());
        // Adds up the fields of all groups. The second row starts with a single stored field, so a
        // total of 12 shows that the defaults were written out too.
        int fields = 0;
        for (const auto& [group, values] : json.items()) {
            fields += int(values.size());
        }
        EXPECT_EQ(fields, 12);
        EXPECT_FALSE(stored().security.biometricUnlock);
        // The value loaded from the row must survive a change to a different field of the same
        // group.
        EXPECT_EQ(stored().security.autoLock, c.autoLock);
    }
}

// Three quick changes end in false. A save that overtook another could leave true in the store,
// and one that chose its key before the account was read would write the anonymous record.
TEST_F(SettingsPageModelTest, SavesReachTheStoreInOrderUnderTheKeyOfTheMoment) {
    // The secure store answers later, so every save waits for its key while others start.
    runTask(app::AccountStore::save(app::Account(QStringLiteral("u1"), QStringLiteral("e"),
                                                 std::nullopt, QStringLiteral("t"),
                                                 app::Clock::nowMs() + 60000)));
    SettingsPageModel model;
    runTask(model.loadSettings());
    // The account saved above expires a minute from now, so it still counts as a sign-in.
    ASSERT_TRUE(model.signedIn());
    // Each flip starts from what the model shows at that moment and returns without waiting for
    // the save. The empty arguments keep the other groups as they are.
    const auto flip = [&model](bool alerts) {
        const SettingsVO& now = model.settings();
        model.apply(now.copyWith({}, {}, now.notifications.copyWith(alerts)));
    };
    flip(false);
    flip(true);
    flip(false);
    settle(model);
    EXPECT_FALSE(stored(QStringLiteral("settings_vo_u1")).notifications.securityAlert);
    EXPECT_FALSE(prefs.getString(kAnonymous));

    // The sign-in expires while the page is open: the next save goes to the anonymous record.
    runTask(app::AccountStore::clear());
    flip(true);
    settle(model);
    EXPECT_TRUE(stored().notifications.securityAlert);
    // Polled, because signedIn may follow the save a little later.
    EXPECT_TRUE(testsupport::waitFor([&] { return !model.signedIn(); }))
        << "the sections that need a sign-in follow the record";
}

// A failed save has two visible effects, the old values come back and the reason is signalled. The
// second half shows which old values those are.
TEST_F(SettingsPageModelTest, AFailedSaveShowsTheStoredRecordAgainAndSaysWhy) {
    SettingsPageModel model;
    runTask(model.loadSettings());
    QStringList failures;
    int changes = 0;
    QObject::connect(&model, &SettingsPageModel::saveFailed,
                     [&](const QString& error) { failures << error; });
    QObject::connect(&model, &SettingsPageModel::changed, [&] { ++changes; });
    // Only the third security field changes here; empty arguments leave the first two alone.
    const auto autoLock = [&model](bool on) {
        const SettingsVO& now = model.settings();
        model.apply(now.copyWith(now.security.copyWith({}, {}, on)));
    };

    prefs.failWrites(true);
    autoLock(false);
    EXPECT_FALSE(model.settings().security.autoLock) << "shown at once";
    ASSERT_TRUE(testsupport::waitFor([&] { return !failures.isEmpty(); }));
    EXPECT_TRUE(model.settings().security.autoLock) << "put back: the store holds it on";
    EXPECT_EQ(failures, QStringList({"memory preference store: writes are set to fail"}));
    // One change for showing the new value at once, and one for putting the old one back.
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(prefs.getString(kAnonymous));

    prefs.failWrites(false);
    autoLock(false);
    settle(model);
    EXPECT_FALSE(stored().security.autoLock);
    EXPECT_FALSE(model.settings().security.autoLock);
    // Then a failure puts back the record last written, not the one first loaded.
    prefs.failWrites(true);
    const SettingsVO& now = model.settings();
    model.apply(now.copyWith({}, {}, now.notifications.copyWith(false)));
    ASSERT_TRUE(testsupport::waitFor([&] { return failures.size() == 2; }));
    // autoLock was saved as false before the failure, so false is what comes back. Returning to
    // the record first loaded would show true. Only the alert, whose write failed, goes back to
    // true.
    EXPECT_FALSE(model.settings().security.autoLock);
    EXPECT_TRUE(model.settings().notifications.securityAlert);
    EXPECT_EQ(failures.size(), 2);
}

// Turning the switch off must leave the sync date alone, and turning it on stamps it with the
// current time.
TEST_F(SettingsPageModelTest, AutoSyncRecordsTheTimeOnlyWhenTurnedOn) {
    // The fixed moment is eight o'clock local time, because the stored text is local time without
    // a zone. The expected string is then the same on every machine.
    app::Clock::setSource([]() {
        return std::chrono::system_clock::time_point(std::chrono::milliseconds(
            QDateTime(QDate(2026, 5, 1), QTime(8, 0), Qt::LocalTime).toMSecsSinceEpoch()));
    });
    SettingsPageModel model;
    runTask(model.loadSettings());
    model.setAutoSync(false);
    settle(model);
    EXPECT_EQ(stored().syncAndBackup.lastSyncDate, QStringLiteral("2025-11-11T00:00:00Z"));
    model.setAutoSync(true);
    settle(model);
    EXPECT_TRUE(stored().syncAndBackup.autoSync);
    EXPECT_EQ(stored().syncAndBackup.lastSyncDate, QStringLiteral("2026-05-01T08:00:00.000"));
    // nowMicros reads the same fixed clock, so the distance to the stamp is zero.
    EXPECT_EQ(SettingsPageModel::lastSyncedText(model.settings().syncAndBackup.lastSyncDate,
                                                SettingsPageModel::nowMicros(), *en),
              QStringLiteral("Just now"));
}

TEST_F(SettingsPageModelTest, CrashReportSwitchSavesFirst) {
    SCOPED_TRACE("no destination configured: true is stored, reporting stays off");
    // Answers nothing for every name, so a variable set on the machine running the test cannot
    // supply a destination.
    app::AppConfig::setEnvironmentReader(
        [](const char*) -> std::optional<QString> { return std::nullopt; });
    app::AppConfig::setSentryDsn(QString());
    SettingsPageModel model;
    runTask(model.loadSettings());
    runTask(model.setAnalyticsEnabled(false));
    EXPECT_FALSE(stored().privacy.analyticsEnabled);
    runTask(model.setAnalyticsEnabled(true));
    EXPECT_TRUE(stored().privacy.analyticsEnabled);
    EXPECT_FALSE(app::CrashReportService::instance().enabled());

    SCOPED_TRACE("a failed save leaves the service alone");
    // With a destination configured, only the failed save can be what keeps the service from
    // starting. The same call after writes work again does start it.
    app::AppConfig::setSentryDsn(QStringLiteral("http://k@127.0.0.1:9/1"));
    prefs.failWrites(true);
    runTask(model.setAnalyticsEnabled(true));
    EXPECT_FALSE(app::CrashReportService::instance().initialized());
    EXPECT_TRUE(model.settings().privacy.analyticsEnabled) << "the page shows the new value";
    prefs.failWrites(false);
    runTask(model.setAnalyticsEnabled(true));
    EXPECT_TRUE(app::CrashReportService::instance().enabled());
}

}  // namespace
