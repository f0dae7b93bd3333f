/*
 * Pins down the app lock: which texts become a PIN, when an unlock is due, and what each question
 * answers when a store fails. The service is called through static functions and its locked flag
 * outlives a test, so the fixture installs in-memory stores, a virtual clock and a fake system
 * dialog, and resets the flag and the stores afterwards. The PIN lives in the secret store, while
 * the set-up flag, the unlock time and the settings live in the preference store. Tests often
 * write to one store directly, to reach a state in which the two disagree. Asynchronous calls go
 * through runTask, so each test reads as a plain sequence of steps.
 */
#include "services/lock_service.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <chrono>
#include <limits>
#include <vector>

#include "support/app/fake_local_auth.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"
#include "support/app/virtual_time.h"
#include "utils/clock.h"

namespace {

using app::LockService;
using testsupport::runTask;
using namespace std::chrono_literals;

constexpr qint64 kMinute = 60'000;
// The service reads and writes these same keys, so a test can plant a value behind its back or
// check what it stored.
const QString kUnlockKey = QStringLiteral("app_last_unlock_time");
const QString kFlagKey = QStringLiteral("app_lock_setup_complete");
const QString kPinKey = QStringLiteral("app_lock_password");

// Works without the fixture, so it installs its own store and clock and has to take both away
// again at the end.
TEST(LockServiceTest, LockNowSetsTheFlagBackdatesTheUnlockAndTellsListenersLater) {
    testsupport::MemoryPreferenceStore prefs;
    app::PreferenceStore::setInstance(&prefs);
    app::Clock::setSource([] {
        return std::chrono::system_clock::time_point(std::chrono::milliseconds(1800000000123));
    });
    QObject context;
    std::vector<bool> events;
    app::LockService::onLockStateChanged(&context, [&](bool locked) { events.push_back(locked); });

    // An empty result means the unlock time was written; a failed write comes back as a text, as
    // the end of this test shows.
    EXPECT_EQ(app::LockService::lockApp(), std::nullopt);
    EXPECT_TRUE(app::LockService::appLocked());
    EXPECT_TRUE(events.empty()) << "delivered after lockApp has returned";
    // The unlock time is set ten minutes back, here to 1799999400123. That is more than the five
    // minutes an unlock lasts, so the time rule is due at once too.
    EXPECT_EQ(prefs.getInt("app_last_unlock_time"), 1800000000123 - 600000);
    QCoreApplication::processEvents();
    EXPECT_EQ(events, std::vector<bool>{true});

    // A listener that comes later hears only what is emitted after it came.
    std::vector<bool> late;
    QObject lateContext;
    app::LockService::onLockStateChanged(&lateContext,
                                         [&](bool locked) { late.push_back(locked); });
    // The first event was delivered before the late listener was registered, so the early one ends
    // with true and false and the late one with false alone.
    app::LockService::notifyUnlocked();
    EXPECT_FALSE(app::LockService::appLocked());
    QCoreApplication::processEvents();
    EXPECT_EQ(events, (std::vector<bool>{true, false}));
    EXPECT_EQ(late, std::vector<bool>{false});

    // A store that fails drops only the write, and says so.
    prefs.failWrites(true);
    // The flag is set and listeners are told even though the time cannot be stored, so a failing
    // store does not keep the app from locking.
    EXPECT_EQ(app::LockService::lockApp(),
              QStringLiteral("memory preference store: writes are set to fail"));
    EXPECT_TRUE(app::LockService::appLocked());
    QCoreApplication::processEvents();
    EXPECT_EQ(events.back(), true);
    // The locked flag is static and would otherwise reach the next test. The events are processed
    // while the vectors the listeners write to still exist.
    app::LockService::notifyUnlocked();
    QCoreApplication::processEvents();

    app::Clock::setSource({});
    // The service must not be left with a pointer to a store that is about to go out of scope.
    app::PreferenceStore::setInstance(nullptr);
}

// The two stores in memory, virtual time and the desktop's check, all installed.
class LockServiceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secrets);
    }
    void TearDown() override {
        // The order matters: the flag is dropped while the stores are still installed, then queued
        // notifications are delivered so that none reaches the next test, and only then are the
        // stores detached, before the members are destroyed.
        if (LockService::appLocked()) {
            LockService::notifyUnlocked();
        }
        QCoreApplication::processEvents();
        app::SecureStorage::setInstance(nullptr);
        app::PreferenceStore::setInstance(nullptr);
    }
    // Goes through the service, so it stores the PIN and the set-up flag and also sets the unlock
    // time to now: a test that calls it starts freshly unlocked.
    void storePin(const QString& pin = QStringLiteral("482916")) {
        ASSERT_TRUE(runTask(LockService::setLockPassword(pin)));
    }
    // Replaces the whole settings text with one that holds just this field.
    void setAutoLock(bool on) {
        prefs.setString(QStringLiteral("settings_vo_anonymous"),
                        QStringLiteral(R"({"security":{"autoLock":%1}})")
                            .arg(on ? QStringLiteral("true") : QStringLiteral("false")));
    }

    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secrets;
    testsupport::VirtualTime time;
    testsupport::FakeLocalAuth auth;
};

TEST_F(LockServiceFixture, OnlySixAsciiDigitsBecomeThePin) {
    // The foreign digits count as digits in Unicode, so a check of length and digit class alone
    // would accept them. The line break is listed because a dollar sign in a regular expression
    // also matches before a final one, and the sign because six characters with a sign still
    // convert to a number.
    const struct {
        const char* what;
        QString text;
    } refused[] = {
        {"five digits", QStringLiteral("12345")},
        {"seven digits", QStringLiteral("1234567")},
        {"a letter among six", QStringLiteral("12a456")},
        {"a space among six", QStringLiteral("12 456")},
        {"Arabic-Indic digits", QStringLiteral("\u0661\u0662\u0663\u0664\u0665\u0666")},
        {"Devanagari digits", QStringLiteral("\u0967\u0968\u0969\u096A\u096B\u096C")},
        {"full-width digits", QStringLiteral("\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16")},
        {"six digits and a line break", QStringLiteral("123456\n")},
        {"a sign in front", QStringLiteral("+12345")},
        {"nothing", QString()},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(LockService::isValidPin(c.text));
        EXPECT_FALSE(runTask(LockService::setLockPassword(c.text)));
    }
    // Counted over all the refused texts together, so a single write for one of them would show.
    EXPECT_EQ(secrets.writes, 0) << "nothing written for a refused text";
    EXPECT_EQ(prefs.writeCount(), 0);

    // Six zeros prove that the PIN is kept as text: taken as a number it would shrink to a single
    // 0.
    for (const QString& pin : {QStringLiteral("000000"), QStringLiteral("907153")}) {
        SCOPED_TRACE(pin.toStdString());
        EXPECT_TRUE(runTask(LockService::setLockPassword(pin)));
        EXPECT_EQ(secrets.values.value(kPinKey), pin) << "stored as its six-digit text";
    }
}

TEST_F(LockServiceFixture, AStoredPinIsKnownCheckedAndStartsTheFiveMinutes) {
    EXPECT_FALSE(runTask(LockService::hasPassword()));
    EXPECT_FALSE(runTask(LockService::isLockSetupComplete()));
    // The empty text is the important one: a missing PIN must not compare equal to an empty entry.
    for (const QString& text : {QString(), QStringLiteral("123456"), QStringLiteral("x")}) {
        EXPECT_FALSE(runTask(LockService::verifyPassword(text))) << "no PIN: nothing matches";
    }
    EXPECT_EQ(runTask(LockService::getStoredPasscode()), std::nullopt);

    storePin(QStringLiteral("482916"));
    EXPECT_TRUE(runTask(LockService::hasPassword()));
    EXPECT_TRUE(runTask(LockService::isLockSetupComplete()));
    EXPECT_EQ(prefs.getBool(kFlagKey), true);
    EXPECT_EQ(runTask(LockService::getStoredPasscode()), QStringLiteral("482916"));
    // Setting a PIN counts as an unlock, so the user is not locked out right after choosing it.
    EXPECT_EQ(prefs.getInt(kUnlockKey), time.wallMs());
    EXPECT_TRUE(runTask(LockService::verifyPassword(QStringLiteral("482916"))));
    // One digit off, one digit short, one digit too many and nothing at all: a comparison of a
    // prefix would let some of these through.
    for (const QString& wrong : {QStringLiteral("482917"), QStringLiteral("48291"),
                                 QStringLiteral("4829160"), QString()}) {
        EXPECT_FALSE(runTask(LockService::verifyPassword(wrong))) << wrong.toStdString();
    }

    time.advance(4min + 59s);
    EXPECT_FALSE(LockService::shouldShowLockScreen());
    // A successful check from any caller (a sync peer too) starts the five minutes again.
    EXPECT_TRUE(runTask(LockService::verifyPassword(QStringLiteral("482916"))));
    // By now 9:58 have passed since the PIN was stored but only 4:59 since the last good check, so
    // the lock is not due. One more second makes exactly 5:00, which is.
    time.advance(4min + 59s);
    EXPECT_FALSE(LockService::shouldShowLockScreen());
    time.advance(1s);
    EXPECT_TRUE(LockService::shouldShowLockScreen());
    // A wrong one does not.
    EXPECT_FALSE(runTask(LockService::verifyPassword(QStringLiteral("000000"))));
    EXPECT_TRUE(LockService::shouldShowLockScreen());

    // Cleared: no PIN, not set up; the unlock time stays.
    const auto unlock = prefs.getInt(kUnlockKey);
    EXPECT_TRUE(runTask(LockService::clearLockPassword()));
    EXPECT_FALSE(runTask(LockService::hasPassword()));
    EXPECT_FALSE(runTask(LockService::isLockSetupComplete()));
    EXPECT_EQ(prefs.getBool(kFlagKey), false);
    EXPECT_EQ(prefs.getInt(kUnlockKey), unlock);
}

TEST_F(LockServiceFixture, APinWithoutItsFlagCountsAsSetUpAndTheFlagIsRepaired) {
    // Planted directly in the secret store, so the flag that setLockPassword would have written is
    // missing. The question asked next also writes the flag.
    secrets.values.insert(kPinKey, QStringLiteral("135790"));
    EXPECT_TRUE(runTask(LockService::isLockSetupComplete()));
    EXPECT_EQ(prefs.getBool(kFlagKey), true);
    // An empty stored text is no PIN.
    secrets.values.insert(kPinKey, QString());
    // The first half has just repaired the flag, and the flag alone would be enough for a yes, so
    // it has to go before the empty PIN is tried.
    prefs.remove(kFlagKey);
    EXPECT_FALSE(runTask(LockService::hasPassword()));
    EXPECT_FALSE(runTask(LockService::isLockSetupComplete()));
    EXPECT_EQ(runTask(LockService::getStoredPasscode()), std::nullopt);
}

// The limits are not symmetric: 299999 ms ago is still unlocked and 300000 ms ago is due, while
// 300000 ms ahead is still unlocked and 300001 ms ahead is due. A small step back of the clock is
// thus forgiven, but a moment far in the future cannot keep the app open.
TEST_F(LockServiceFixture, FiveMinuteRuleOnTheWallClock) {
    // Stored moments written by another run (so measured on the wall clock), relative to now.
    const struct {
        const char* what;
        std::optional<qint64> storedOffsetMs;  // stored = now + offset; none: nothing stored
        bool due;
    } cases[] = {
        {"nothing stored", std::nullopt, true},
        {"just now", 0, false},
        {"4:59.999 ago", -(5 * kMinute - 1), false},
        {"exactly 5:00 ago", -5 * kMinute, true},
        {"5:00.001 ago", -(5 * kMinute + 1), true},
        {"a day ago", -24 * 60 * kMinute, true},
        {"one minute ahead (clock set back a little)", kMinute, false},
        {"exactly five minutes ahead", 5 * kMinute, false},
        {"more than five minutes ahead", 5 * kMinute + 1, true},
        {"a year ahead", 365LL * 24 * 60 * kMinute, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.storedOffsetMs) {
            prefs.setInt(kUnlockKey, time.wallMs() + *c.storedOffsetMs);
        } else {
            prefs.remove(kUnlockKey);
        }
        EXPECT_EQ(LockService::shouldShowLockScreen(), c.due);
    }

    // Values that are no moment.
    const struct {
        // Now minus the smallest integer does not fit into 64 bits, so such a value has to be
        // turned away before any subtraction. A text of digits is not converted either: a value of
        // another type counts as no unlock time.
        const char* what;
        std::function<void()> store;
    } unreadable[] = {
        {"the largest integer",
         [&] { prefs.setInt(kUnlockKey, std::numeric_limits<qint64>::max()); }},
        {"the smallest integer",
         [&] { prefs.setInt(kUnlockKey, std::numeric_limits<qint64>::min()); }},
        {"a text", [&] { prefs.setString(kUnlockKey, QStringLiteral("1800000000000")); }},
        {"a boolean", [&] { prefs.setBool(kUnlockKey, true); }},
    };
    for (const auto& c : unreadable) {
        SCOPED_TRACE(c.what);
        c.store();
        EXPECT_EQ(LockService::getLastUnlockTime(), std::nullopt);
        EXPECT_TRUE(LockService::shouldShowLockScreen());
    }
    // A fresh, valid time is stored first, so that the answer comes from the failing read and not
    // from the boolean left by the loop.
    prefs.setInt(kUnlockKey, time.wallMs());
    prefs.failReads(true);
    EXPECT_TRUE(LockService::shouldShowLockScreen()) << "a failing store: due";
    prefs.failReads(false);
}

TEST_F(LockServiceFixture, AnUnlockOfThisRunIsMeasuredOnTheMonotonicClock) {
    const struct {
        const char* what;
        qint64 wallJumpMs;
    } jumps[] = {
        {"wall clock set back an hour", -60 * kMinute},
        {"wall clock set forward an hour", 60 * kMinute},
        {"wall clock unchanged", 0},
    };
    for (const auto& c : jumps) {
        SCOPED_TRACE(c.what);
        LockService::resetUnlockTimer();
        // The wall clock jumps right after the unlock. Measured on it, an hour either way would
        // make the lock due at once; here it must stay open for 4:59 and close at 5:00 in all
        // three cases.
        time.setWallClock(time.wallMs() + c.wallJumpMs);
        time.advance(4min + 59s);
        EXPECT_FALSE(LockService::shouldShowLockScreen());
        time.advance(1s);
        EXPECT_TRUE(LockService::shouldShowLockScreen());
    }
    // lockApp's backdated moment is measured the same way: due at once, whatever the wall says.
    LockService::lockApp();
    time.setWallClock(time.wallMs() - 20 * kMinute);
    EXPECT_TRUE(LockService::shouldShowLockScreen());
}

// Without a PIN nothing is asked, whatever else is set. With one, lock now asks even if auto-lock
// is off, and auto-lock asks once five minutes have passed.
TEST_F(LockServiceFixture, UnlockRequiredForQuickSearch) {
    const struct {
        const char* what;
        bool pin;
        bool lockNow;
        std::optional<bool> autoLock;  // none: no settings stored (auto-lock on)
        std::chrono::milliseconds sinceUnlock;
        bool required;
    } cases[] = {
        {"no PIN", false, false, std::nullopt, 10min, false},
        {"no PIN, even after lock now", false, true, std::nullopt, 0ms, false},
        {"PIN, unlocked a minute ago", true, false, std::nullopt, 1min, false},
        {"PIN, unlocked five minutes ago", true, false, std::nullopt, 5min, true},
        {"PIN, auto-lock off, long ago", true, false, false, 60min, false},
        {"PIN, lock now, auto-lock off", true, true, false, 0ms, true},
        {"PIN, lock now, auto-lock on", true, true, true, 0ms, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptying both stores keeps the PIN, flag, unlock time and settings of one case out of
        // the next.
        secrets.values.clear();
        prefs.clear();
        if (c.pin) {
            storePin();
        }
        if (c.autoLock) {
            setAutoLock(*c.autoLock);
        }
        // Has to come after the PIN is stored, because storing it sets the unlock time to now and
        // would undo the backdating.
        if (c.lockNow) {
            LockService::lockApp();
        }
        time.advance(c.sinceUnlock);
        EXPECT_EQ(runTask(LockService::isUnlockRequired()), c.required);
        if (c.lockNow) {
            EXPECT_TRUE(LockService::shouldShowLockScreen()) << "lock now makes the rule due too";
            // The flag is held by the service and not in the stores, so clearing them would leave
            // the next case locked.
            LockService::notifyUnlocked();
        }
    }
}

TEST_F(LockServiceFixture, EveryOperationFallsBackWhenAStoreFails) {
    // Stored while both stores still work, so the failures below hit a lock that is fully set up.
    storePin(QStringLiteral("482916"));
    for (const char* code : {"unavailable", "store_failed"}) {
        SCOPED_TRACE(code);
        secrets.failWith = QString::fromLatin1(code);
        EXPECT_FALSE(runTask(LockService::hasPassword()));
        EXPECT_FALSE(runTask(LockService::verifyPassword(QStringLiteral("482916"))));
        EXPECT_EQ(runTask(LockService::checkPassword(QStringLiteral("482916"))),
                  LockService::PinCheck::Unreadable)
            << "the PIN screens can tell this from a wrong PIN";
        EXPECT_EQ(runTask(LockService::getStoredPasscode()), std::nullopt);
        EXPECT_FALSE(runTask(LockService::setLockPassword(QStringLiteral("111111"))));
        EXPECT_FALSE(runTask(LockService::clearLockPassword()));
        EXPECT_TRUE(runTask(LockService::isLockSetupComplete())) << "the flag alone says so";
        // The PIN was stored a moment ago and no time has passed, so the lock is not due yet. Once
        // it is due, the same failure does ask for an unlock, as the next test shows.
        EXPECT_FALSE(runTask(LockService::isUnlockRequired())) << "no readable PIN: no ask";
    }
    secrets.failWith.clear();
    EXPECT_EQ(secrets.values.value(kPinKey), QStringLiteral("482916")) << "nothing changed";

    // The preference store: reads fail.
    prefs.failReads(true);
    // The answer is no although the secret store could still deliver the PIN: a failing read of
    // the flag is not made up for by looking there.
    EXPECT_FALSE(runTask(LockService::isLockSetupComplete()));
    EXPECT_EQ(LockService::getLastUnlockTime(), std::nullopt);
    EXPECT_TRUE(LockService::shouldShowLockScreen());
    prefs.failReads(false);

    // Writes fail: the PIN goes in, the flag does not, and that is a failure; the steps done
    // stay done. Lock now keeps its flag; refreshing the time is dropped.
    prefs.failWrites(true);
    const auto unlock = prefs.getInt(kUnlockKey);
    EXPECT_FALSE(runTask(LockService::setLockPassword(QStringLiteral("222222"))));
    EXPECT_EQ(secrets.values.value(kPinKey), QStringLiteral("222222"));
    // The check passes even though the new unlock time cannot be written, so a broken preference
    // store does not shut out a user who knows the PIN.
    EXPECT_TRUE(runTask(LockService::verifyPassword(QStringLiteral("222222"))));
    LockService::resetUnlockTimer();
    LockService::lockApp();
    EXPECT_TRUE(LockService::appLocked());
    // The time read before is still there, which shows that neither the reset nor the backdating
    // got through.
    EXPECT_EQ(prefs.getInt(kUnlockKey), unlock);
    EXPECT_FALSE(runTask(LockService::clearLockPassword()));
    // The PIN is deleted before the flag is written, so a call that reports failure may still have
    // removed the PIN.
    EXPECT_FALSE(secrets.values.contains(kPinKey)) << "the delete went through before";
    prefs.failWrites(false);

    // Settings that cannot be read count as the defaults: auto-lock on.
    storePin();
    prefs.setString(QStringLiteral("settings_vo_anonymous"), QStringLiteral("{not json"));
    // Drops the flag that lockApp set above. Otherwise the unlock would be required because of
    // lock now, and the default of auto-lock would go untested.
    LockService::notifyUnlocked();
    time.advance(6min);
    EXPECT_TRUE(runTask(LockService::isUnlockRequired()));
    EXPECT_TRUE(runTask(LockService::isBiometricUnlockEnabled()));
    prefs.failReads(true);
    // Two failures with different answers: settings that are not valid JSON give the default,
    // which is on, while a store that cannot be read gives off.
    EXPECT_FALSE(runTask(LockService::isBiometricUnlockEnabled())) << "its own fallback";
    prefs.failReads(false);
}

// A keyring that is locked (its prompt dismissed) either fails or answers "nothing stored" for
// what it holds: neither may read as "no PIN", which would open the lock.
TEST_F(LockServiceFixture, TheLockFailsClosedWhenTheSecureStoreCannotAnswer) {
    using Requirement = LockService::UnlockRequirement;
    const struct {
        const char* behaviour;
        QString failWith;  // the store fails with this code
        bool pinAnswered;  // else the store says nothing is stored
    } stores[] = {
        {"no secret service", QStringLiteral("unavailable"), true},
        {"the store fails", QStringLiteral("store_failed"), true},
        {"a locked keyring answers that nothing is stored", QString(), false},
    };
    for (const auto& store : stores) {
        SCOPED_TRACE(store.behaviour);
        // The failure code of the previous case has to go first, or storing the PIN for this case
        // would fail as well.
        secrets.failWith.clear();
        secrets.values.clear();
        prefs.clear();
        storePin();
        if (!store.pinAnswered) {
            // Takes the PIN away but leaves the set-up flag. That flag is the evidence that a PIN
            // exists, so the answer that nothing is stored is reported as unreadable and not as no
            // PIN.
            secrets.values.remove(kPinKey);
        }
        secrets.failWith = store.failWith;
        EXPECT_EQ(runTask(LockService::pinState()), LockService::PinState::Unreadable);
        EXPECT_EQ(runTask(LockService::checkPassword(QStringLiteral("482916"))),
                  LockService::PinCheck::Unreadable)
            << "neither right nor wrong: no try counted";
        EXPECT_EQ(runTask(LockService::unlockRequirement()), Requirement::NotRequired)
            << "within the five minutes nothing is asked, and the store is not read";
        // The read counter is compared around a second call, so an unlock that is not due must be
        // settled without touching the secret store and without a keyring prompt.
        const int reads = secrets.reads;
        runTask(LockService::unlockRequirement());
        EXPECT_EQ(secrets.reads, reads);

        // Makes the unlock due, so the store is now consulted. Its failure is reported as a
        // requirement of its own, which isUnlockRequired counts as a yes.
        LockService::lockApp();
        EXPECT_EQ(runTask(LockService::unlockRequirement()), Requirement::StoreUnreadable);
        EXPECT_TRUE(runTask(LockService::isUnlockRequired())) << "lock now holds";
        // Takes the lock-now flag away, so that the six minutes that follow test the time rule by
        // itself.
        LockService::notifyUnlocked();
        time.advance(6min);
        EXPECT_TRUE(runTask(LockService::isUnlockRequired())) << "the five minutes hold";
        EXPECT_EQ(secrets.values.contains(kPinKey), store.pinAnswered) << "nothing written";
    }
    // No PIN and no set-up flag: nothing to ask, whatever is due.
    secrets.failWith.clear();
    secrets.values.clear();
    prefs.clear();
    // Locks on purpose: with an unlock due, the answer that none is required can only come from
    // the missing PIN and flag. For the same reason the check says wrong and not unreadable.
    LockService::lockApp();
    EXPECT_EQ(runTask(LockService::pinState()), LockService::PinState::NotSet);
    EXPECT_EQ(runTask(LockService::unlockRequirement()), Requirement::NotRequired);
    EXPECT_EQ(runTask(LockService::checkPassword(QStringLiteral("482916"))),
              LockService::PinCheck::Wrong);
}

TEST_F(LockServiceFixture, BiometricsNeedAReaderASupportedDeviceAndAnEnrolledKind) {
    // All conditions have to hold together: a reader, a device that can check its user, and an
    // enrolled fingerprint, face or strong biometric. Weak, iris and palm do not count, even all
    // three at once.
    const struct {
        const char* what;
        bool canCheck;
        bool supported;
        std::vector<std::string> kinds;
        std::optional<std::string> error;
        bool available;
    } cases[] = {
        {"nothing there", false, false, {}, std::nullopt, false},
        {"a reader, no check of the user", true, false, {"fingerprint"}, std::nullopt, false},
        {"a check of the user, no reader", false, true, {"fingerprint"}, std::nullopt, false},
        {"a reader, nothing enrolled", true, true, {}, std::nullopt, false},
        {"a fingerprint", true, true, {"fingerprint"}, std::nullopt, true},
        {"a strong biometric", true, true, {"strong"}, std::nullopt, true},
        {"a face", true, true, {"face"}, std::nullopt, true},
        {"only weak and iris", true, true, {"weak", "iris", "palm"}, std::nullopt, false},
        {"the platform fails", true, true, {"fingerprint"}, "not_available", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auth.canCheckBiometrics = c.canCheck;
        auth.deviceSupported = c.supported;
        auth.enrolled = c.kinds;
        // The failing row is otherwise the same as the fingerprint row that passes, so its no
        // comes from the platform error alone.
        auth.everythingFails = c.error;
        EXPECT_EQ(runTask(LockService::isBiometricAvailable()), c.available);
    }
    // With the error cleared, the settings left by the last case would make biometrics available,
    // so the no that follows is due to the missing messenger alone.
    auth.everythingFails.reset();
    app::AppBinding::setMessenger(nullptr);
    EXPECT_FALSE(runTask(LockService::isBiometricAvailable())) << "no engine, no plugin";
}

TEST_F(LockServiceFixture, TheSystemDialogAnswersOnlyWhenBiometricsAreThere) {
    const QString reason = QStringLiteral("Authenticate to access your vault");
    EXPECT_FALSE(runTask(LockService::authenticateWithBiometrics(reason)));
    EXPECT_EQ(auth.prompts, 0) << "nothing shown without biometrics";

    auth.enrollFingerprint();
    // With the key gone, a time found after the dialog can only have been written by the pass
    // itself. The same removal is repeated before the refusal, to show that it writes nothing.
    prefs.remove(kUnlockKey);
    EXPECT_TRUE(runTask(LockService::authenticateWithBiometrics(reason)));
    EXPECT_EQ(auth.reasons, std::vector<std::string>{reason.toStdString()});
    EXPECT_FALSE(auth.lastBiometricOnly) << "the device's other credentials count too";
    EXPECT_TRUE(auth.lastSticky);
    EXPECT_EQ(prefs.getInt(kUnlockKey), time.wallMs()) << "a pass is an unlock";

    prefs.remove(kUnlockKey);
    auth.passes = false;
    EXPECT_FALSE(runTask(LockService::authenticateWithBiometrics(reason)));
    EXPECT_EQ(prefs.getInt(kUnlockKey), std::nullopt) << "a refusal is not";
    // A platform error gives the same plain no as a refusal by the user, so callers have no
    // separate error to handle.
    for (const char* code : {"auth_failed", "timed_out", "not_available", "busy"}) {
        SCOPED_TRACE(code);
        auth.failWith = code;
        EXPECT_FALSE(runTask(LockService::authenticateWithBiometrics(reason)));
    }
}

}  // namespace
