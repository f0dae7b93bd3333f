/*
 * Drives the models behind password sign-in, Google sign-in, registration and e-mailed codes
 * against a fake HTTP server, with stores and a clock the tests control. Each action ends in a
 * SignInOutcome whose kind tells the page what to do next, and the tests then look at what was
 * sent and what was stored. An action is launched with start and finished with await. Between the
 * two a test can move virtual time forward, which is how long waits and countdowns are checked
 * without real delay.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "page_models/login_page_model.h"
#include "page_models/verify_code_page_model.h"
#include "page_models/welcome_card_model.h"
#include "services/account_service.h"
#include "services/google_sign_in.h"
#include "support/app/account_fixture.h"
#include "support/app/fake_google_sign_in.h"
#include "support/app/fake_oauth_provider.h"
#include "support/app/log_capture.h"

using app::LoginPageModel;
using app::SignInOutcome;
using app::VerifyCodePageModel;
using app::WelcomeCardModel;
using testsupport::FakeGoogleSignIn;
using testsupport::FakeHttpServer;
using Kind = app::SignInOutcome::Kind;
using namespace std::chrono_literals;

namespace {

// There are two status values: the HTTP one given here and the one inside the JSON. A refusal by
// the service usually travels under HTTP 200 with a different inner status, so tests can vary them
// separately.
FakeHttpServer::Response Envelope(const QByteArray& json, int http = 200) {
    return FakeHttpServer::Response{http, json, {{"Content-Type", "application/json"}}};
}

// A negative index means the latest request. At least one request must have been made, since
// back() on an empty list is undefined. The body is returned by value and stays valid after the
// list is cleared.
QByteArray Sent(const testsupport::FakeAccountServer& server, int index = -1) {
    const auto& requests = const_cast<testsupport::FakeAccountServer&>(server).http().requests();
    return index < 0 ? requests.back().body : requests.at(index).body;
}

class LoginModelTest : public testsupport::AccountFixture {
protected:
    SignInOutcome login(QString email, QString password) {
        return await(start<SignInOutcome>(
            [this, email, password] { return model.handleLogin(email, password); }));
    }

    FakeGoogleSignIn google;
    // The model keeps working with this very fake, so google has to be declared before it. Tests
    // change the fake in place to script the next attempt.
    LoginPageModel model{google};
};

// Local checks come before any network traffic. The server is asked only when both fields are
// filled, and its answer then decides between a message and the page for the e-mailed code.
TEST_F(LoginModelTest, PasswordSignInChecksFirstThenAsksTheServer) {
    struct Case {
        const char* what;
        QString email;
        QString password;
        Kind kind;
        QString text;
        bool sent;
    };
    // The blank address shows that spaces alone count as empty. In the last row the outcome
    // carries the trimmed address, which the code page needs to continue.
    const Case cases[] = {
        {"blank e-mail", "   ", "x", Kind::kEnterEmail, {}, false},
        {"empty password", "ada@example.com", "", Kind::kEnterPassword, {}, false},
        {"the server's refusal is shown as it came", "ada@example.com", "wrong",
         Kind::kServerMessage, "Wrong email or password", true},
        {"a user that needs an e-mailed code", " bob@example.com ", "pw", Kind::kOpenVerifyCode,
         "bob@example.com", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each row, so that the check for a sent request concerns this attempt and not
        // an earlier one.
        server.http().clearRequests();
        const SignInOutcome outcome = login(c.email, c.password);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.text, c.text);
        EXPECT_EQ(!server.http().requests().isEmpty(), c.sent);
        EXPECT_FALSE(storedAccount()) << "nothing is stored";
    }
    // Without a message the generic text stands in.
    server.http().setResponse(app::AccountService::kLoginPath,
                              Envelope(R"({"status":20017,"message":""})"));
    EXPECT_EQ(login("ada@example.com", "x").kind, Kind::kLoginFailedGeneric);
}

TEST_F(LoginModelTest, ASignInStoresTheTrimmedAddressAndThirtyDays) {
    // A password sign-in brings no user name, so a name already stored must be left as it is.
    prefs.setString("user_name", "kept");
    QSignalSpy busy(&model, &LoginPageModel::busyChanged);
    const SignInOutcome outcome = login("  ada@example.com ", " pass word ");
    EXPECT_EQ(outcome.kind, Kind::kShowShell);
    // Spaces around the address are dropped, but those around the password belong to it and must
    // reach the server.
    EXPECT_EQ(Sent(server), R"({"email":"ada@example.com","password":" pass word "})");
    const std::optional<app::Account> account = storedAccount();
    ASSERT_TRUE(account);
    EXPECT_EQ(account->userId(), "u1");
    EXPECT_EQ(account->email(), "ada@example.com");
    EXPECT_EQ(account->accessToken(), "session-1");
    EXPECT_FALSE(account->freshToken());
    // Thirty days are 30 x 86,400,000 = 2,592,000,000 ms. Taken from this value they leave
    // 1,700,000,000,000, the moment of the sign-in.
    EXPECT_EQ(account->expiredAt(), 1'702'592'000'000);
    EXPECT_EQ(prefs.getString("auth_provider"), "email");
    EXPECT_EQ(prefs.getString("user_name"), "kept");
    EXPECT_EQ(busy.count(), 2) << "the progress indicator opened and closed";
    EXPECT_FALSE(model.isPasswordSignInRunning());
}

// Covers two ways to end up without a stored account: the server accepts but the secure store
// refuses the write, and the user goes on as a guest.
TEST_F(LoginModelTest, AFailedSaveIsReportedAndTheGuestKeepsTheNames) {
    secure.failWith = "store_failed";
    EXPECT_EQ(login("ada@example.com", " pass word ").kind, Kind::kAccountSaveFailed);
    // The store has to accept writes again before the next step can put an account into it.
    secure.failWith.clear();

    // The account is still valid for a second, so its disappearance is the work of continueAsGuest
    // and not of expiry. Provider and name live in the preference store and stay.
    storeAccount(app::Account("u1", "ada@example.com", std::nullopt, "s", kNowMs + 1000));
    prefs.setString("auth_provider", "email");
    prefs.setString("user_name", "Ada");
    EXPECT_EQ(await(start<SignInOutcome>([this] { return model.continueAsGuest(); })).kind,
              Kind::kShowShell);
    EXPECT_FALSE(storedAccount());
    EXPECT_EQ(prefs.getString("auth_provider"), "email");
    EXPECT_EQ(prefs.getString("user_name"), "Ada");
}

// The helpers and the two using declarations are public because the scripts in the table further
// down reach them through a GoogleLoginTest reference. C++ does not let code in a derived test
// class use protected members that way.
class GoogleLoginTest : public LoginModelTest {
public:
    using AccountFixture::server;
    using AccountFixture::time;

    // Returns before the sequence has ended. The shared slot stays empty until then, so a test can
    // advance the clock and look whether the outcome is there.
    std::shared_ptr<std::optional<SignInOutcome>> startGoogle() {
        return start<SignInOutcome>([this] { return model.handleGoogleLogin(); });
    }
    // The inner status is 200 even when http says otherwise, which lets a test pair a good record
    // with a failing HTTP status.
    void accountReply(const QByteArray& account, int http = 200) {
        server.http().setResponse(app::AccountService::kThirdPartyLoginPath,
                                  Envelope(R"({"status":200,"data":)" + account + "}", http));
    }
    // The token is pasted into the JSON without escaping, so it must not contain quotes or
    // backslashes. expiredAt is in milliseconds since the epoch.
    static QByteArray record(const char* token, qint64 expiredAt) {
        return QByteArray(
                   R"({"userId":"g1","email":"ada@gmail.example","freshToken":null,"accessToken":")") +
               token + R"(","expiredAt":)" + QByteArray::number(expiredAt) + "}";
    }
    // Each comparison adds 0 or 1, so the sum is the number of requests to the validation path.
    int validations() {
        int count = 0;
        for (const auto& request : server.http().requests()) {
            count += request.path == app::AccountService::kThirdPartyLoginPath;
        }
        return count;
    }
};

TEST_F(GoogleLoginTest, ACurrentUserAtTheThirdLookIsValidatedAfterThreeSeconds) {
    google.appearing = FakeGoogleSignIn::account();
    // The interactive call brings no account. The user only shows up when the model looks for the
    // third time.
    google.appearsAtLook = 3;
    accountReply(record("server-token", kNowMs + 3'600'000));
    auto outcome = startGoogle();
    ASSERT_TRUE(testsupport::waitFor([&] { return google.interactiveCalls == 1; }));
    // The condition can never become true, so this simply runs the event loop for a short real
    // time. The sequence thereby reaches its next wait before the clock moves; a wait begun after
    // the advance would end too late.
    testsupport::waitFor([] { return false; }, 50);
    // 2999 ms must not be enough and one more must be, which fixes the wait at exactly three
    // seconds.
    time.advance(2999ms);
    testsupport::waitFor([] { return false; }, 50);
    EXPECT_EQ(validations(), 0);
    time.advance(1ms);
    EXPECT_EQ(await(outcome).kind, Kind::kShowShell);
    EXPECT_EQ(validations(), 1);
    EXPECT_EQ(
        Sent(server),
        R"({"idToken":"id-token","code":"ada@gmail.example","clientPlatform":"LINUX","platform":"GOOGLE"})");
    EXPECT_EQ(storedAccount()->accessToken(), "server-token");
    // The server's record holds no name, so this one can only come from the Google account.
    EXPECT_EQ(prefs.getString("user_name"), "Ada L");
    EXPECT_EQ(prefs.getString("auth_provider"), "GOOGLE");
}

// Every row scripts the fake and the server, lets the sequence run to its end and compares the
// outcome, its display time and whether an account was stored.
TEST_F(GoogleLoginTest, EachEndOfTheSequenceAndWhatItStores) {
    struct Case {
        const char* what;
        // Receives both the fake and the fixture, because some rows also replace the server's
        // reply.
        std::function<void(FakeGoogleSignIn&, GoogleLoginTest&)> setUp;
        std::chrono::milliseconds wait;  // virtual time the sequence waits in all
        Kind kind;
        bool longer;
        bool stored;
    };
    const Case cases[] = {
        {"interactive sign-in fails and no user appears: the error, shown longer",
         [](FakeGoogleSignIn& g, GoogleLoginTest&) { g.interactiveError = "popup closed"; }, 7500ms,
         Kind::kGoogleError, true, false},
        {"nothing at all: canceled after ten looks and one more silent sign-in",
         [](FakeGoogleSignIn&, GoogleLoginTest&) {}, 27500ms, Kind::kGoogleCanceled, false, false},
        {"an account without ID token",
         [](FakeGoogleSignIn& g, GoogleLoginTest&) {
             // The arguments after the address are the name and the ID token, and both are left
             // out here.
             g.interactive = FakeGoogleSignIn::account("a@g", std::nullopt, std::nullopt);
         },
         0ms, Kind::kAuthTokenMissing, false, false},
        {"validation under HTTP 502",
         [](FakeGoogleSignIn& g, GoogleLoginTest& t) {
             g.interactive = FakeGoogleSignIn::account();
             // The record itself is valid, so the HTTP status alone must decide. The expiry is
             // computed from the current virtual time, which earlier rows have moved on by 35
             // seconds.
             t.accountReply(record("t", t.time.wallMs() + 3'600'000), 502);
         },
         0ms, Kind::kServerConnectionFailed, false, false},
        {"a refusal without message",
         [](FakeGoogleSignIn& g, GoogleLoginTest& t) {
             g.interactive = FakeGoogleSignIn::account();
             t.server.http().setResponse(app::AccountService::kThirdPartyLoginPath,
                                         Envelope(R"({"status":20001})"));
         },
         0ms, Kind::kLoginFailedGeneric, false, false},
        {"an envelope without the record",
         [](FakeGoogleSignIn& g, GoogleLoginTest& t) {
             g.interactive = FakeGoogleSignIn::account();
             t.server.http().setResponse(app::AccountService::kThirdPartyLoginPath,
                                         Envelope(R"({"status":200})"));
         },
         0ms, Kind::kServerMissingAccountData, false, false},
        {"a record without access token is no sign-in",
         [](FakeGoogleSignIn& g, GoogleLoginTest& t) {
             g.silent = FakeGoogleSignIn::account();
             // An empty token is treated like a missing record, while the expired record in the
             // next row ends in the generic failure.
             t.accountReply(record("", t.time.wallMs() + 3'600'000));
         },
         0ms, Kind::kServerMissingAccountData, false, false},
        {"an expired record is no sign-in",
         [](FakeGoogleSignIn& g, GoogleLoginTest& t) {
             g.silent = FakeGoogleSignIn::account();
             // The expiry equals the current moment, which pins the boundary: a record that ends
             // now is already expired.
             t.accountReply(record("t", t.time.wallMs()));
         },
         0ms, Kind::kLoginFailedGeneric, false, false},
        {"a silent account without a name stores the empty name",
         [](FakeGoogleSignIn& g, GoogleLoginTest& t) {
             g.silentThrows = false;
             g.silent = FakeGoogleSignIn::account("a@g", std::nullopt);
             t.accountReply(record("t", t.time.wallMs() + 3'600'000));
         },
         0ms, Kind::kShowShell, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Assigned in place, because the model goes on using this object. Scripts and call counts
        // of the previous row vanish with it.
        google = FakeGoogleSignIn{};
        secure.values.clear();
        prefs.clear();
        // A default that fails, so a row which sets no reply of its own cannot succeed on the one
        // left by the row before.
        server.http().setResponse(app::AccountService::kThirdPartyLoginPath, Envelope("{}", 404));
        c.setUp(google, *this);
        auto outcome = startGoogle();
        // Rows without a wait finish in this time. For the others it runs out, which leaves the
        // sequence standing at its first wait when the clock advances.
        testsupport::waitFor([&] { return outcome->has_value(); }, 200);
        if (c.wait > 0ms) {
            // Stopping one millisecond short and then adding it proves that the waits add up to
            // exactly the stated time.
            time.advance(c.wait - 1ms);
            testsupport::waitFor([] { return false; }, 50);
            EXPECT_FALSE(outcome->has_value()) << "ended before all its waits";
            time.advance(1ms);
        }
        const SignInOutcome result = await(outcome);
        EXPECT_EQ(result.kind, c.kind);
        EXPECT_EQ(result.longer, c.longer);
        EXPECT_EQ(storedAccount().has_value(), c.stored);
        if (c.stored) {
            // The preferences were cleared for this row, so finding an empty name means that one
            // was written.
            EXPECT_EQ(prefs.getString("user_name"), "");
        }
    }
}

TEST_F(GoogleLoginTest, ASecondTapWhileASequenceRunsStartsNothing) {
    auto first = startGoogle();
    // Waits until the first sequence is really under way; otherwise the second tap might not meet
    // a running one.
    ASSERT_TRUE(testsupport::waitFor([&] { return google.interactiveCalls == 1; }));
    EXPECT_TRUE(model.isGoogleSignInRunning());
    EXPECT_EQ(await(startGoogle()).kind, Kind::kNone);
    // The full waiting time of a sequence in which no user appears, as in the table above.
    time.advance(27500ms);
    EXPECT_EQ(await(first).kind, Kind::kGoogleCanceled);
    EXPECT_EQ(google.interactiveCalls, 1);
    // One silent attempt at the start and one after the looks. A second sequence would have added
    // its own.
    EXPECT_EQ(google.silentCalls, 2);
    EXPECT_FALSE(model.isGoogleSignInRunning());
}

// The page's sequence with the program's own client against the fake provider and browser.
TEST_F(GoogleLoginTest, TheInstalledAppClientSignsInThroughTheFakeProvider) {
    testsupport::FakeOAuthProvider provider;
    app::InstalledAppGoogleSignIn::Config config;
    config.clientId = provider.clientId;
    config.clientSecret = provider.clientSecret;
    config.authorizationEndpoint = provider.authorizationEndpoint();
    config.tokenEndpoint = provider.tokenEndpoint();
    // The fake takes the place of the system browser, so the whole exchange stays inside the test.
    config.openBrowser = provider.browser();
    app::InstalledAppGoogleSignIn client(config);
    // The model uses client for as long as it runs, so client is declared first and destroyed
    // last.
    LoginPageModel real(client);
    accountReply(record("server-token", kNowMs + 86'400'000));
    // Has to exist before the sign-in starts, or lines logged early would escape the check at the
    // end.
    testsupport::LogCapture log;
    const SignInOutcome outcome =
        await(start<SignInOutcome>([&real] { return real.handleGoogleLogin(); }));
    EXPECT_EQ(outcome.kind, Kind::kShowShell);
    EXPECT_TRUE(Sent(server).contains(provider.lastIdToken.toUtf8()))
        << "the ID token is forwarded";
    EXPECT_EQ(prefs.getString("user_name"), "Ada Lovelace");
    // leaking names those of the given secrets that turned up in the log, so the expected list is
    // empty.
    EXPECT_EQ(log.leaking({provider.lastIdToken, "server-token"}), QStringList());
}

class WelcomeCardModelTest : public testsupport::AccountFixture {
protected:
    SignInOutcome registerWith(QString email, QString pw, QString confirm, QString code) {
        return await(start<SignInOutcome>(
            [=, this] { return card.handleRegister(email, pw, confirm, code); }));
    }
    SignInOutcome requestCode(QString email) {
        return await(start<SignInOutcome>([=, this] { return card.sendVerificationCode(email); }));
    }
    WelcomeCardModel card;
};

// The order of the checks decides which message a user with several mistakes sees.
TEST_F(WelcomeCardModelTest, RegistrationChecksInOrderBeforeAnythingIsSent) {
    struct Case {
        const char* what;
        QString email, pw, confirm, code;
        Kind kind;
    };
    // Each row passes the checks of the rows before it. In the second row password and
    // confirmation are both empty and therefore equal, so the missing password has to be noticed
    // on its own.
    const Case cases[] = {
        {"blank e-mail", " ", "p", "p", "1", Kind::kEnterEmail},
        {"no password", "new@example.com", "", "", "1", Kind::kEnterPassword},
        {"empty confirmation", "new@example.com", "p", "", "1", Kind::kPasswordsDoNotMatch},
        {"no code requested yet, although one was typed", "new@example.com", "p", "p", "123456",
         Kind::kSendVerificationFirst},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(registerWith(c.email, c.pw, c.confirm, c.code).kind, c.kind);
    }
    EXPECT_EQ(requestCode("   ").kind, Kind::kEnterEmail);
    // Looked at once after all attempts, so a request from any of them would show.
    EXPECT_TRUE(server.http().requests().isEmpty());
}

// Follows one registration through: request a code, wait out the countdown, then try a blank, a
// wrong and the right code.
TEST_F(WelcomeCardModelTest, ACodeStartsTheSixtySecondsAndTheCodeRegisters) {
    EXPECT_EQ(requestCode(" new@example.com ").kind, Kind::kCodeSent);
    EXPECT_EQ(Sent(server), R"({"email":"new@example.com"})");
    EXPECT_EQ(card.countdown().seconds(), 60);
    EXPECT_FALSE(card.canRequestCode());
    time.advance(1s);
    EXPECT_EQ(card.countdown().seconds(), 59);
    EXPECT_EQ(requestCode("new@example.com").kind, Kind::kNone)
        << "no request during the countdown";
    // Only the first request got through; the one during the countdown must be stopped before it
    // reaches the network.
    EXPECT_EQ(server.http().requests().size(), 1);
    // Together with the second above this makes 60, the first moment at which a new code may be
    // requested.
    time.advance(59s);
    EXPECT_EQ(card.countdown().seconds(), 0);
    EXPECT_TRUE(card.canRequestCode());

    // Now that a code has been requested, the check moves on from asking for one to the typed
    // text, where spaces count as empty.
    EXPECT_EQ(registerWith("new@example.com", "p", "p", "  ").kind, Kind::kEnterVerificationCode);
    EXPECT_EQ(registerWith("new@example.com", "p", "p", "999").kind, Kind::kServerMessage);
    // The fake server makes up the code, so the test has to ask for it. The spaces added below
    // show that it is trimmed.
    const QString code = server.lastCode("new@example.com");
    EXPECT_EQ(registerWith("new@example.com", "p", "p", " " + code + " ").kind, Kind::kRegistered);
    EXPECT_FALSE(card.isBusy());
}

TEST_F(WelcomeCardModelTest, ACodeAskedForAgainJustAtZeroCountsDownOnlyOnce) {
    requestCode("new@example.com");
    time.advance(60s);  // 0 now; the first chain still has its last step a second away
    time.advance(500ms);
    // The new countdown starts at 60.5 seconds and the old chain would step once more at 61. At
    // 61.5 the new one has counted a single second and shows 59. Had the old chain still been
    // counting, it would show 58.
    EXPECT_EQ(requestCode("new@example.com").kind, Kind::kCodeSent);
    time.advance(1s);
    EXPECT_EQ(card.countdown().seconds(), 59);
}

class VerifyCodeModelTest : public testsupport::AccountFixture {
protected:
    SignInOutcome requestCode() {
        return await(start<SignInOutcome>([this] { return page.sendVerificationCode(); }));
    }
    SignInOutcome verify(QString code) {
        return await(start<SignInOutcome>([=, this] { return page.handleVerify(code); }));
    }
    // The address is fixed when the page opens, so requesting and verifying need no address from
    // the caller.
    VerifyCodePageModel page{QStringLiteral("bob@example.com")};
};

// A code signs in without a password, and the account is stored only once the right code is
// accepted.
TEST_F(VerifyCodeModelTest, TheCodeAloneSignsInAndIsTrimmed) {
    EXPECT_EQ(requestCode().kind, Kind::kCodeSent);
    EXPECT_EQ(requestCode().kind, Kind::kNone) << "a tap during the countdown does nothing";
    EXPECT_EQ(server.http().requests().size(), 1);
    time.advance(1s);
    EXPECT_EQ(page.countdown().seconds(), 59);

    EXPECT_EQ(verify(" ").kind, Kind::kEnterVerificationCode);
    EXPECT_EQ(verify("000000").kind, Kind::kServerMessage);
    EXPECT_FALSE(storedAccount());
    const QString code = server.lastCode("bob@example.com");
    EXPECT_EQ(verify("  " + code + " ").kind, Kind::kShowShell);
    // The whole body is compared, which also shows that no password field is sent.
    EXPECT_EQ(Sent(server), R"({"email":"bob@example.com","verifyCode":")" + code.toUtf8() + "\"}");
    EXPECT_EQ(storedAccount()->accessToken(), "session-1");
    // The test has moved the clock by one second, and the 30 days count from the moment of
    // verification, hence the extra 1000 ms.
    EXPECT_EQ(storedAccount()->expiredAt(), kNowMs + 1000 + 2'592'000'000);
    EXPECT_EQ(prefs.getString("auth_provider"), "email");
}

TEST_F(VerifyCodeModelTest, AnAcceptedCodeWithoutSessionKeyStoresNothing) {
    // The reply claims success but its session key is empty. The key is what would be stored as
    // access token, so there is nothing to sign in with.
    server.http().setResponse(
        app::AccountService::kLoginPath,
        Envelope(R"({"status":200,"data":{"userId":"u2","sessionKey":"","success":true}})"));
    EXPECT_EQ(verify("123456").kind, Kind::kLoginFailedGeneric);
    EXPECT_FALSE(storedAccount());
    // The running state has to end after a failure too, or the page would stay blocked.
    EXPECT_FALSE(page.isVerifying());
}

TEST_F(VerifyCodeModelTest, ARefusedCodeRequestLeavesResendOpen) {
    server.http().setResponse(app::AccountService::kSendVerifyCodePath,
                              Envelope(R"({"status":400,"message":""})"));
    EXPECT_EQ(requestCode().kind, Kind::kVerificationCodeSendFailed);
    // The countdown begins only after an accepted request. After a refusal it stays at zero, so
    // the user can try again at once.
    EXPECT_TRUE(page.canResend());
    EXPECT_EQ(page.countdown().seconds(), 0);
}

}  // namespace
