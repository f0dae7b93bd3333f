#include <gtest/gtest.h>

#include "services/account_session.h"
#include "support/app/account_fixture.h"
#include "support/app/log_capture.h"

using app::AccountSession;
using app::SignOutResult;

namespace {

class SignOutTest : public testsupport::AccountFixture {
protected:
    void SetUp() override {
        AccountFixture::SetUp();
        storeAccount(
            app::Account("u1", "ada@example.com", std::nullopt, "session-9", kNowMs + 1000));
        secure.values.insert("vault_aes_key", "key");
        secure.values.insert("app_lock_password", "123456");
        for (const char* key :
             {"user_email", "user_name", "auth_provider", "user_id", "session_key", "user_sex",
              "vault_categories", "settings_vo_u1", "user-info-u1", "page-view-u1", "app_locale"}) {
            prefs.setString(key, "x");
        }
    }
    SignOutResult signOut() {
        return await(start<SignOutResult>([] { return AccountSession::signOut(); }));
    }
    void expectOnlyTheSignInDataGone() {
        EXPECT_FALSE(secure.values.contains("account"));
        EXPECT_EQ(secure.values.keys(), (QStringList{"app_lock_password", "vault_aes_key"}));
        EXPECT_EQ(prefs.keys(), (QStringList{"app_locale", "page-view-u1", "settings_vo_u1",
                                             "user-info-u1", "vault_categories"}));
    }
};

TEST_F(SignOutTest, RemovesExactlyTheSignInDataAndThenTellsTheServer) {
    testsupport::LogCapture log;
    std::optional<bool> recordThere;
    server.http().setObserver([&](const testsupport::FakeHttpServer::Request&) {
        recordThere = secure.values.contains("account");
    });
    const SignOutResult result = signOut();
    EXPECT_TRUE(result.clean);
    expectOnlyTheSignInDataGone();
    ASSERT_TRUE(testsupport::waitFor([&] { return log.contains("Logout successful"); }));
    ASSERT_EQ(server.http().requests().size(), 1);
    EXPECT_EQ(server.http().requests().front().path, "/user/v1/node/logout");
    EXPECT_TRUE(server.http().requests().front().body.isEmpty()) << "no session key is sent";
    EXPECT_EQ(recordThere, false) << "the server is told after the record is gone";
}

TEST_F(SignOutTest, AnUnreachableServerStillSignsOutLocally) {
    pointAt(QStringLiteral("http://127.0.0.1:1"));
    testsupport::LogCapture log;
    EXPECT_TRUE(signOut().clean);
    expectOnlyTheSignInDataGone();
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return log.contains("Logout API returned error: Error during logout: "); }));
}

// A server that takes the connection and never answers: the sign-out is over before its call
// is, and the call's time-out only ends in the log.
TEST_F(SignOutTest, ASilentServerDoesNotKeepTheUserSignedIn) {
    testsupport::FakeHttpServer::Response silent;
    silent.silent = true;
    server.http().setResponse("/user/v1/node/logout", silent);
    testsupport::LogCapture log;
    EXPECT_TRUE(signOut().clean) << "no virtual time has passed";
    expectOnlyTheSignInDataGone();
    ASSERT_TRUE(testsupport::waitFor([&] { return server.http().requests().size() == 1; }));
    time.advance(std::chrono::seconds(30));
    EXPECT_TRUE(testsupport::waitFor([&] {
        return log.contains(
            "Logout API returned error: Error during logout: the account server did not answer "
            "within 30 seconds");
    }));
}

TEST_F(SignOutTest, AFailingSecureStoreIsReportedAndThePreferencesGoAnyway) {
    secure.failWith = "store_failed";
    testsupport::LogCapture log;
    const SignOutResult result = signOut();
    EXPECT_FALSE(result.clean);
    EXPECT_EQ(prefs.getString("auth_provider"), std::nullopt);
    EXPECT_EQ(prefs.getString("user_name"), std::nullopt);
    EXPECT_EQ(prefs.getString("vault_categories"), "x");
    EXPECT_TRUE(log.contains("Error during logout: "));
}

}  // namespace
