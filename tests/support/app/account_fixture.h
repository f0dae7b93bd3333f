// A fixture for the account screens: the preference and secure stores in memory, virtual time,
// and a fake account server that AppConfig points at.
#pragma once

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <functional>
#include <optional>

#include "config/app_config.h"
#include "models/account.h"
#include "services/account_store.h"
#include "services/preference_store.h"
#include "services/secure_storage.h"
#include "support/app/fake_account_server.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"
#include "support/app/virtual_time.h"
#include "support/wait.h"

namespace testsupport {

// The stores are installed as process-wide instances that point at this fixture's members, so a
// test that overrides SetUp or TearDown must still call these.
class AccountFixture : public ::testing::Test {
protected:
    static constexpr qint64 kNowMs = 1'700'000'000'000;

    void SetUp() override {
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secure);
        pointAt(server.url().toString());
        // The password has spaces at both ends and inside, so a client that trims it sends a
        // different one.
        server.addUser({QStringLiteral("u1"), QStringLiteral("ada@example.com"),
                        QStringLiteral(" pass word "), QStringLiteral("Ada Lovelace"), false});
        server.addUser({QStringLiteral("u2"), QStringLiteral("bob@example.com"),
                        QStringLiteral("pw"), QString(), true});
    }
    void TearDown() override {
        // Drained first, while the stores and the configuration are still in place for whatever
        // work is left.
        VirtualTime::drain();
        app::AppConfig::resetForTesting();
        app::SecureStorage::setInstance(nullptr);
        app::PreferenceStore::setInstance(nullptr);
    }

    static void pointAt(const QString& base) {
        // Reset first so that a test can call this again in mid-run to switch to another address.
        app::AppConfig::resetForTesting();
        app::AppConfig::initialize(QStringList{QStringLiteral("--server-url=") + base});
    }

    std::optional<app::Account> storedAccount() {
        return testsupport::runTask(app::AccountStore::load());
    }
    void storeAccount(const app::Account& account) {
        // Writes the JSON straight into the map, without going through AccountStore, whose load()
        // is what storedAccount uses.
        secure.values.insert(QStringLiteral("account"),
                             QString::fromStdString(account.toJson().dump()));
    }

    // Starts `task` and hands back where its result will be; the caller waits on it.
    template <typename T>
    std::shared_ptr<std::optional<T>> start(std::function<QCoro::Task<T>()> make) {
        auto result = std::make_shared<std::optional<T>>();
        auto body = [make, result]() -> QCoro::Task<> { *result = co_await make(); };
        // A coroutine lambda's captures live in the closure, not in the coroutine's frame, so the
        // closure must outlive the run. Holding it by shared_ptr keeps its address fixed when the
        // vector grows.
        running_.push_back(std::make_shared<std::function<QCoro::Task<>()>>(body));
        // Calls the stored copy, since `body` is gone once start returns.
        tasks_.push_back(std::make_shared<QCoro::Task<>>((*running_.back())()));
        return result;
    }
    template <typename T>
    T await(const std::shared_ptr<std::optional<T>>& result) {
        // A timeout is recorded but does not stop the test; the caller then gets a default T.
        EXPECT_TRUE(waitFor([&] { return result->has_value(); })) << "the step never ended";
        return result->value_or(T{});
    }

    MemoryPreferenceStore prefs;
    MemorySecureStorage secure;
    VirtualTime time{kNowMs};
    FakeAccountServer server;

private:
    // Declared before tasks_, so the closures are destroyed after the tasks that use them.
    std::vector<std::shared_ptr<std::function<QCoro::Task<>()>>> running_;
    std::vector<std::shared_ptr<QCoro::Task<>>> tasks_;
};

}  // namespace testsupport
