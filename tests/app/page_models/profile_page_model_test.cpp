/*
 * Drives ProfilePageModel through loading, refreshing and applying a cached view, with a scripted
 * HTTP server, replaceable stores and a clock the tests advance by hand. A test stores an account,
 * sets the server's reply, runs the model's coroutine to its end and then reads the model's
 * getters, the preferences and the request list. The replies are for the user-info path, and
 * counting requests to it shows whether a refresh really went out.
 */
#include <gtest/gtest.h>

#include "page_models/profile_page_model.h"
#include "services/device_info_service.h"
#include "services/mobile_uuid_service.h"
#include "services/profile_service.h"
#include "support/app/account_fixture.h"
#include "support/app/log_capture.h"
#include "utils/date_time_text.h"

using app::ProfilePageModel;
using namespace std::chrono_literals;

namespace {

class ProfileModelTest : public testsupport::AccountFixture {
protected:
    // The base fixture is set up first, then the machine's facts are fixed, so the device row
    // reads "box (Debian 12)" wherever the test runs.
    void SetUp() override {
        AccountFixture::SetUp();
        app::DeviceFacts::setCurrent(app::DeviceFacts{[] { return QStringLiteral("box"); },
                                                      [] { return QStringLiteral("Debian 12"); },
                                                      [] { return QStringLiteral("machine-1"); }});
    }
    // Undoes SetUp in reverse, so the fixed facts do not reach tests of other fixtures.
    void TearDown() override {
        app::DeviceFacts::setCurrent(std::nullopt);
        AccountFixture::TearDown();
    }

    // loadUserData gives back no value, so the wrapping coroutine returns true to have a result
    // that await can wait for.
    void load() {
        await(start<bool>([this]() -> QCoro::Task<bool> {
            co_await model.loadUserData();
            co_return true;
        }));
    }
    void refresh() {
        await(start<bool>([this]() -> QCoro::Task<bool> {
            co_await model.refreshUserDataFromServer();
            co_return true;
        }));
    }
    // Replaces the reply for later requests; a test calls it again to change the server's mind
    // between a load and a refresh.
    void answerUserInfo(const QByteArray& json) {
        server.http().setResponse("/user/v1/node/get-user-info",
                                  {200, json, {{"Content-Type", "application/json"}}});
    }
    // Each comparison adds 0 or 1, so requests to other paths do not disturb the count.
    int userInfoRequests() {
        int n = 0;
        for (const auto& r : server.http().requests()) {
            n += r.path == "/user/v1/node/get-user-info";
        }
        return n;
    }

    ProfilePageModel model;
};

const QByteArray kAda =
    R"({"status":200,"data":{"userId":"u1","name":"Ada Lovelace","motherLang":1}})";

TEST_F(ProfileModelTest, NotSignedInShowsTheGuestCardAndAsksNothing) {
    // An expiry equal to kNowMs is already over, while kNowMs + 1000 in the next test still counts
    // as signed in.
    storeAccount(app::Account("u1", "ada@example.com", std::nullopt, "s", kNowMs));  // expired
    load();
    refresh();
    EXPECT_FALSE(model.signedIn());
    EXPECT_TRUE(server.http().requests().isEmpty());
    EXPECT_TRUE(secure.values.contains("account")) << "an expired record is not removed here";
}

TEST_F(ProfileModelTest, ASuccessfulLoadShowsTheRecordTheVaultAndThisMachine) {
    storeAccount(app::Account("u1", "ada@example.com", std::nullopt, "s", kNowMs + 1000));
    answerUserInfo(kAda);
    // Entry "b" has no time: it counts towards the 2 passwords, but the last activity has to come
    // from "a".
    prefs.setString(
        "vault_categories",
        R"({"Mail":[{"title":"a","updatedTime":"2023-11-14T22:00:00.000"},{"title":"b"}]})");
    load();
    EXPECT_TRUE(model.signedIn());
    EXPECT_EQ(model.displayName(), "Ada Lovelace");
    EXPECT_EQ(model.email(), "ada@example.com");
    EXPECT_EQ(model.totalPasswords(), 2);
    EXPECT_EQ(model.totalCategories(), 1);
    EXPECT_EQ(app::DateTimeText::local(model.lastActivity()).toText(), "2023-11-14T22:00:00.000");
    ASSERT_EQ(model.devices().size(), 1u);
    EXPECT_EQ(model.devices()[0].name, "box (Debian 12)");
    EXPECT_TRUE(model.devices()[0].isCurrent);
    EXPECT_EQ(model.devices()[0].lastActive->toMSecsSinceEpoch(), time.wallMs());
    // One load writes two caches under the user's id: the server's record here and the whole page
    // view read back below.
    EXPECT_TRUE(prefs.getString("user-info-u1"));
    const auto cached = app::ProfileService::readPageView(*storedAccount());
    ASSERT_TRUE(cached);
    // The reply in kAda carries no creation date, so the cached view gets its date from the app's
    // side.
    EXPECT_EQ(cached->account.createDate, "2025-10-31T00:00:00.000");
    EXPECT_EQ(cached->connectedDevices.size(), 1u);
}

// The clock is moved to both sides of the limit: 1999 ms after the first refresh another is
// dropped, and at 2000 ms it goes out. The dropped call must not restart the wait, or the last
// refresh would be refused too.
TEST_F(ProfileModelTest, TabSelectionsFetchAtMostOnceInTwoSeconds) {
    // The expiry lies 24 hours ahead, so advancing the clock cannot end the session in the middle
    // of the test.
    storeAccount(app::Account("u1", "ada@example.com", std::nullopt, "s", kNowMs + 86'400'000));
    answerUserInfo(kAda);
    load();
    EXPECT_EQ(userInfoRequests(), 1) << "the first load's fetch";
    refresh();
    EXPECT_EQ(userInfoRequests(), 2) << "the first load does not start the two seconds";
    time.advance(1999ms);
    refresh();
    EXPECT_EQ(userInfoRequests(), 2);
    time.advance(1ms);
    refresh();
    EXPECT_EQ(userInfoRequests(), 3);
}

TEST_F(ProfileModelTest, NotSignedInAtTheServerShowsTheGuestCardAndKeepsTheCaches) {
    storeAccount(app::Account("u1", "ada@example.com", std::nullopt, "s", kNowMs + 86'400'000));
    answerUserInfo(kAda);
    load();
    // The refusal is in the body's status field; the HTTP status is still 200.
    answerUserInfo(R"({"status":20000,"message":"not signed in"})");
    time.advance(2s);
    refresh();
    EXPECT_FALSE(model.signedIn());
    // Unlike an expired record, which stays in place, a refusal by the server removes the stored
    // account. The caches belong to the user id and remain for the next sign-in.
    EXPECT_FALSE(storedAccount());
    EXPECT_TRUE(prefs.getString("user-info-u1"));
    EXPECT_TRUE(prefs.getString("page-view-u1"));

    // Signing in again as the same user shows the cached cards before any answer.
    storeAccount(app::Account("u1", "ada@example.com", std::nullopt, "s2", kNowMs + 86'400'000));
    testsupport::FakeHttpServer::Response silent;
    // With no answer coming, the name can come from nowhere but the cache.
    silent.silent = true;
    server.http().setResponse("/user/v1/node/get-user-info", silent);
    // A new model holds nothing in memory from the first sign-in.
    ProfilePageModel again;
    auto done = start<bool>([&again]() -> QCoro::Task<bool> {
        co_await again.loadUserData();
        co_return true;
    });
    ASSERT_TRUE(testsupport::waitFor([&] { return again.displayName() == "Ada Lovelace"; }));
    EXPECT_TRUE(again.signedIn());
    // Moves the clock on so the load stuck on the silent request can end. It has to be awaited
    // before the test returns, because the coroutine works on the local model.
    time.advance(30s);
    await(done);
}

TEST_F(ProfileModelTest, NamesFallBackToTheAddressAndFailuresKeepTheCards) {
    struct Case {
        const char* what;
        QString email;
        QByteArray reply;
        QString name;
        QString log;
    };
    // "grace.hopper" is split at the dot and capitalised to "Grace Hopper"; with no address at all
    // the name is "User". For status 500 the log shows the app's own table text instead of the
    // server's "boom", while the unknown status 777 has no such text and logs "boom".
    const Case cases[] = {
        {"an empty name comes from the address", "grace.hopper@example.com",
         R"({"status":200,"data":{"userId":"u1","name":"","motherLang":1}})", "Grace Hopper", ""},
        {"an empty address", "",
         R"({"status":200,"data":{"userId":"u1","name":"","motherLang":1}})", "User", ""},
        {"status 500 logs its table entry", "ada@example.com", R"({"status":500,"message":"boom"})",
         "Ada",
         "_fetchUserInfoFromServer error fetching user info: ErrorEnum(status: 500, msg: "
         "系统错误)"},
        {"an unknown status logs the message", "ada@example.com",
         R"({"status":777,"message":"boom"})", "Ada",
         "_fetchUserInfoFromServer unknown error: boom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All the cases use the id "u1", so a view cached by an earlier case would otherwise be
        // shown in the next.
        prefs.clear();
        storeAccount(app::Account("u1", c.email, std::nullopt, "s", time.wallMs() + 86'400'000));
        answerUserInfo(c.reply);
        // A new capture for each case keeps an earlier case's message from satisfying this one.
        testsupport::LogCapture log;
        ProfilePageModel page;
        await(start<bool>([&page]() -> QCoro::Task<bool> {
            co_await page.loadUserData();
            co_return true;
        }));
        if (!c.log.isEmpty()) {
            EXPECT_TRUE(log.contains(c.log));
            EXPECT_EQ(page.totalPasswords(), 0);
        } else {
            EXPECT_EQ(page.displayName(), c.name);
        }
        EXPECT_EQ(page.email(), c.email);
    }
}

TEST_F(ProfileModelTest, ACachedViewIsAppliedWithItsUnreadableDatesLeftOut) {
    app::PageViewVO view;
    view.account.createDate = "not a date";
    view.usage.totalPasswords = 7;
    view.usage.storageUsed = 3.5;
    view.usage.lastActivityDate = "2024-01-02T03:04:05.000Z";
    // The two devices differ in how the date is absent: "bad" is present but cannot be read and
    // gives no time, while the unset one is taken as active now.
    view.connectedDevices.push_back({"laptop", "bad", false, std::nullopt});
    view.connectedDevices.push_back({"phone", std::nullopt, false, "id-2"});
    model.applyPageViewVO(view, "");
    // The unreadable creation date is skipped without stopping the rest of the view from being
    // applied.
    EXPECT_EQ(model.memberSince(), ProfilePageModel::initialMemberSince());
    EXPECT_EQ(model.totalPasswords(), 7);
    EXPECT_DOUBLE_EQ(model.storageUsed(), 3.5);
    // The trailing Z makes the text UTC, so the expected milliseconds hold in any time zone.
    EXPECT_EQ(model.lastActivity().toMSecsSinceEpoch(), 1704164645000);
    ASSERT_EQ(model.devices().size(), 2u);
    EXPECT_FALSE(model.devices()[0].lastActive) << "set but unreadable: unknown, not now";
    EXPECT_EQ(model.devices()[1].lastActive->toMSecsSinceEpoch(), time.wallMs());

    // A view built without a vault keeps the storage the page shows.
    const app::PageViewVO built = await(start<app::PageViewVO>([this] {
        // The empty second argument stands for no vault: the password count falls to 0 instead of
        // keeping the 7 shown, while storage and last activity are carried over from the model.
        return model.buildPageViewVO(app::Account("u1", "a@b", std::nullopt, "s", 1), {});
    }));
    EXPECT_EQ(built.usage.totalPasswords, 0);
    EXPECT_DOUBLE_EQ(built.usage.storageUsed, 3.5);
    EXPECT_EQ(built.usage.lastActivityDate,
              app::DateTimeText::local(model.lastActivity()).toText());
}

}  // namespace
