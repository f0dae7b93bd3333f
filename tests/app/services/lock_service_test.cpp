#include "services/lock_service.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <chrono>
#include <vector>

#include "support/app/memory_preference_store.h"
#include "utils/clock.h"

namespace {

TEST(LockServiceTest, LockNowSetsTheFlagBackdatesTheUnlockAndTellsListenersLater) {
    testsupport::MemoryPreferenceStore prefs;
    app::PreferenceStore::setInstance(&prefs);
    app::Clock::setSource([] {
        return std::chrono::system_clock::time_point(std::chrono::milliseconds(1800000000123));
    });
    QObject context;
    std::vector<bool> events;
    app::LockService::onLockStateChanged(&context, [&](bool locked) { events.push_back(locked); });

    app::LockService::lockApp();
    EXPECT_TRUE(app::LockService::appLocked());
    EXPECT_TRUE(events.empty()) << "delivered after lockApp has returned";
    EXPECT_EQ(prefs.getInt("app_last_unlock_time"), 1800000000123 - 600000);
    QCoreApplication::processEvents();
    EXPECT_EQ(events, std::vector<bool>{true});

    // A listener that comes later hears only what is emitted after it came.
    std::vector<bool> late;
    QObject lateContext;
    app::LockService::onLockStateChanged(&lateContext,
                                         [&](bool locked) { late.push_back(locked); });
    app::LockService::notifyUnlocked();
    EXPECT_FALSE(app::LockService::appLocked());
    QCoreApplication::processEvents();
    EXPECT_EQ(events, (std::vector<bool>{true, false}));
    EXPECT_EQ(late, std::vector<bool>{false});

    // A store that fails drops only the write.
    prefs.failWrites(true);
    app::LockService::lockApp();
    EXPECT_TRUE(app::LockService::appLocked());
    QCoreApplication::processEvents();
    EXPECT_EQ(events.back(), true);
    app::LockService::notifyUnlocked();
    QCoreApplication::processEvents();

    app::Clock::setSource({});
    app::PreferenceStore::setInstance(nullptr);
}

}  // namespace
