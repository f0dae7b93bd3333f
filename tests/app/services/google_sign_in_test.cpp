/*
 * Runs the Google sign-in for installed apps from the opened browser to the finished account, with
 * a fake provider standing in for the browser, the consent page and the token endpoint. A test
 * builds a client from the provider's settings, starts the sign-in as a coroutine and waits for
 * the done flag of a result struct. The provider records the requests it gets and the pages its
 * browser is shown, so the checks cover both what the caller receives and what went over the wire.
 * Time-outs are reached by advancing a virtual clock, and the last two tests call static helpers
 * without any flow.
 */
#include <gtest/gtest.h>

#include <QUrlQuery>

#include "services/google_sign_in.h"
#include "support/app/fake_oauth_provider.h"
#include "support/app/log_capture.h"
#include "support/app/raw_http.h"
#include "support/app/virtual_time.h"
#include "support/wait.h"

using app::GoogleAccount;
using app::InstalledAppGoogleSignIn;
using testsupport::FakeOAuthProvider;
using Consent = testsupport::FakeOAuthProvider::Consent;
using namespace std::chrono_literals;

namespace {

// The installed-app flow end to end against the fake provider, with a fake browser; the waits
// of the flow run in virtual time.
class GoogleSignInTest : public ::testing::Test {
protected:
    InstalledAppGoogleSignIn client() {
        InstalledAppGoogleSignIn::Config config;
        config.clientId = provider.clientId;
        config.clientSecret = provider.clientSecret;
        config.authorizationEndpoint = provider.authorizationEndpoint();
        config.tokenEndpoint = provider.tokenEndpoint();
        config.openBrowser = provider.browser();
        // Both page texts hold angle brackets on purpose: the page checks below expect them as
        // HTML entities, so a text pasted into the page unescaped would fail.
        config.browserDoneText = [] { return QStringLiteral("Done <here>"); };
        config.browserRefusedText = [] { return QStringLiteral("Not <this> one"); };
        return InstalledAppGoogleSignIn(config);
    }

    // Tells three endings apart: an account, an error, or done with neither, which is how a
    // declined consent shows. The flag is set last, so whoever sees it may read the other two.
    struct Result {
        bool done = false;
        std::optional<GoogleAccount> account;
        std::optional<QString> error;
    };

    // Starts an interactive sign-in and waits until it ends (or `until` says stop waiting).
    void signIn(InstalledAppGoogleSignIn& google, Result& result) {
        // The captures of a coroutine lambda live in the closure object and not in the coroutine
        // frame, so the closure is kept in a member; a temporary would be gone at the first
        // suspension. The client and the result are held by reference and must outlive the
        // sign-in.
        body_ = [&google, &result]() -> QCoro::Task<> {
            try {
                result.account = co_await google.signIn();
            } catch (const app::GoogleSignInError& e) {
                // Just this exception type becomes a result. Another one would leave the coroutine
                // before done is set, and the waiting test would fail instead of passing by
                // accident.
                result.error = QString::fromUtf8(e.what());
            }
            result.done = true;
        };
        task_.emplace(body_());
    }

    // Members are destroyed in reverse order, so the virtual clock is in place before the provider
    // exists and stays until the task and the provider are gone.
    testsupport::VirtualTime time{1'800'000'000'000};
    FakeOAuthProvider provider;
    // Declared before the task, so that the task is destroyed while its closure still exists.
    // Assigning a new closure destroys the old one, so signIn may be called again only when the
    // earlier sign-in has ended.
    std::function<QCoro::Task<>()> body_;
    std::optional<QCoro::Task<>> task_;
};

TEST_F(GoogleSignInTest, ConsentGivesTheAccountOfTheIdTokenAfterPkceAndStateChecks) {
    // Created before the client, so that the log check further down covers the whole flow.
    testsupport::LogCapture log;
    InstalledAppGoogleSignIn google = client();
    Result result;
    signIn(google, result);
    ASSERT_TRUE(testsupport::waitFor([&] { return result.done; }));
    ASSERT_FALSE(result.error) << result.error->toStdString();
    ASSERT_TRUE(result.account);
    EXPECT_EQ(result.account->email, provider.email);
    EXPECT_EQ(result.account->displayName, provider.name);
    EXPECT_EQ(result.account->idToken, provider.lastIdToken);
    EXPECT_EQ(google.currentUser()->email, provider.email);

    // The consent page was asked for with a loopback redirect, S256 and the scopes.
    const QUrlQuery asked(provider.lastAuthorization);
    // The listener's port follows this prefix and is not known to the test, so only the start is
    // compared.
    EXPECT_TRUE(
        asked.queryItemValue("redirect_uri", QUrl::FullyDecoded).startsWith("http://127.0.0.1:"));
    EXPECT_EQ(asked.queryItemValue("code_challenge_method"), "S256");
    EXPECT_EQ(asked.queryItemValue("scope", QUrl::FullyDecoded), "openid email profile");
    EXPECT_EQ(asked.queryItemValue("response_type"), "code");
    EXPECT_GE(asked.queryItemValue("state").size(), 16);
    // The code came back with the verifier that matches the challenge, and the secret.
    EXPECT_TRUE(provider.verifierMatched);
    EXPECT_EQ(provider.lastTokenForm.value("client_secret"), provider.clientSecret.toUtf8());
    EXPECT_EQ(provider.lastTokenForm.value("code"), "4/code-1") << "percent-decoded";
    // The browser's tab got the whole done page.
    ASSERT_TRUE(testsupport::waitFor([&] { return provider.browserPages.size() == 1; }));
    EXPECT_EQ(provider.browserPages[0].status, 200);
    // The expected text runs to the closing html tag, so a page that was cut off fails here even
    // if the message itself arrived.
    EXPECT_TRUE(provider.browserPages[0].body.contains("<p>Done &lt;here&gt;</p></body></html>"))
        << provider.browserPages[0].body.toStdString();
    // Neither the code nor the token reaches the log.
    EXPECT_EQ(log.leaking({"4/code-1", provider.lastIdToken, "ya29"}), QStringList());

    // Within the ID token's life, a silent sign-in gives the same account without a browser.
    bool silentDone = false;
    std::optional<GoogleAccount> silent;
    // Named for the same reason as the closure in the fixture: it has to live as long as the task
    // that runs it.
    auto body = [&]() -> QCoro::Task<> {
        silent = co_await google.signInSilently();
        silentDone = true;
    };
    auto task = body();
    ASSERT_TRUE(testsupport::waitFor([&] { return silentDone; }));
    EXPECT_EQ(silent->email, provider.email);
    EXPECT_EQ(provider.browserOpens, 1);
}

TEST_F(GoogleSignInTest, EveryWayTheFlowEndsWithoutAnAccount) {
    struct Case {
        const char* what;
        // Gets both sides, because a case changes either the provider's answer or the client's
        // configuration. It has to run before the client is built from that configuration.
        std::function<void(FakeOAuthProvider&, InstalledAppGoogleSignIn::Config&)> setUp;
        bool declined;           // no account and no error
        const char* errorStart;  // else the error
        // Shows how far the flow came: of these cases, only the refused code gets as far as the
        // provider's token endpoint.
        bool tokenRequested;
    };
    const Case cases[] = {
        {"the user declines", [](FakeOAuthProvider& p, auto&) { p.consent = Consent::kDeny; }, true,
         nullptr, false},
        {"the token endpoint refuses the code",
         [](FakeOAuthProvider& p, auto&) { p.tokenError = "invalid_grant"; }, false,
         "the token request was refused (invalid_grant)", true},
        {"no client identifier",
         [](FakeOAuthProvider&, InstalledAppGoogleSignIn::Config& c) { c.clientId.reset(); }, false,
         "no Google client identifier is configured", false},
        {"the browser cannot be opened",
         [](FakeOAuthProvider&, InstalledAppGoogleSignIn::Config& c) {
             c.openBrowser = [](const QUrl&) { return false; };
         },
         false, "the browser could not be opened", false},
        {"a token endpoint in plain http elsewhere",
         [](FakeOAuthProvider&, InstalledAppGoogleSignIn::Config& c) {
             c.tokenEndpoint = QUrl("http://oauth2.example/token");
         },
         false, "the token endpoint must use https", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new provider for each case keeps a token form or a consent setting of one case from
        // deciding the next; the fixture's own provider stays unused here.
        FakeOAuthProvider fresh;
        InstalledAppGoogleSignIn::Config config;
        config.clientId = fresh.clientId;
        config.clientSecret = fresh.clientSecret;
        config.authorizationEndpoint = fresh.authorizationEndpoint();
        config.tokenEndpoint = fresh.tokenEndpoint();
        config.openBrowser = fresh.browser();
        c.setUp(fresh, config);
        InstalledAppGoogleSignIn google(config);
        Result result;
        signIn(google, result);
        ASSERT_TRUE(testsupport::waitFor([&] { return result.done; }));
        EXPECT_FALSE(result.account);
        EXPECT_FALSE(google.currentUser());
        if (c.declined) {
            EXPECT_FALSE(result.error);
        } else {
            ASSERT_TRUE(result.error);
            EXPECT_TRUE(result.error->startsWith(QString::fromUtf8(c.errorStart)))
                << result.error->toStdString();
        }
        EXPECT_EQ(!fresh.lastTokenForm.isEmpty(), c.tokenRequested);
    }
}

// Anything on this machine can call the listener: an answer with another state, from a stray
// request or a forged redirect, is refused with a page of its own, and the sign-in goes on
// waiting for the user's answer until its time-out.
TEST_F(GoogleSignInTest, AnAnswerWithAnotherStateIsRefusedAndTheListenerWaitsOn) {
    provider.consent = Consent::kNoAnswer;
    InstalledAppGoogleSignIn google = client();
    Result result;
    signIn(google, result);
    // The redirect address, and with it the listener's port, can be read from the authorization
    // request only once the browser has been opened.
    ASSERT_TRUE(testsupport::waitFor([&] { return provider.browserOpens == 1; }));
    const QUrl listener(
        QUrlQuery(provider.lastAuthorization).queryItemValue("redirect_uri", QUrl::FullyDecoded));
    // The three strays are a code with a wrong state, a code with no state and an error with no
    // state. The last matters as much as the others: accepting it would let a stray request end
    // the user's sign-in.
    for (const QByteArray& stray : {QByteArray("/?code=4%2Fstolen&state=guess"),
                                    QByteArray("/?code=4%2Fstolen"), QByteArray("/?error=x")}) {
        SCOPED_TRACE(stray.toStdString());
        const testsupport::RawReply reply = testsupport::rawExchange(
            static_cast<quint16>(listener.port()), testsupport::rawRequest("GET", stray));
        EXPECT_EQ(reply.status, 400);
        EXPECT_TRUE(reply.body.contains("<p>Not &lt;this&gt; one</p></body></html>"))
            << reply.body.toStdString();
    }
    // The condition never holds, so this merely lets a short time pass in which a sign-in wrongly
    // ended by a stray would get to set done.
    testsupport::waitFor([] { return false; }, 50);
    EXPECT_FALSE(result.done) << "a stray answer ends nothing";

    // A forged redirect in the browser itself, then the user's own consent.
    FakeOAuthProvider second;
    second.consent = Consent::kWrongStateThenGrant;
    InstalledAppGoogleSignIn::Config config;
    config.clientId = second.clientId;
    config.clientSecret = second.clientSecret;
    config.authorizationEndpoint = second.authorizationEndpoint();
    config.tokenEndpoint = second.tokenEndpoint();
    config.openBrowser = second.browser();
    config.browserDoneText = [] { return QStringLiteral("Done"); };
    config.browserRefusedText = [] { return QStringLiteral("Refused"); };
    InstalledAppGoogleSignIn other(config);
    Result granted;
    // Written out instead of calling signIn, because the first sign-in is still pending and its
    // closure and task in the fixture must not be replaced.
    std::function<QCoro::Task<>()> body = [&]() -> QCoro::Task<> {
        granted.account = co_await other.signIn();
        granted.done = true;
    };
    auto task = body();
    ASSERT_TRUE(testsupport::waitFor([&] { return granted.done; }));
    ASSERT_TRUE(granted.account);
    EXPECT_EQ(granted.account->email, second.email);
    ASSERT_TRUE(testsupport::waitFor([&] { return second.browserPages.size() == 2; }));
    EXPECT_EQ(second.browserPages[0].status, 400);
    EXPECT_TRUE(second.browserPages[0].body.contains("<p>Refused</p>"));
    EXPECT_EQ(second.browserPages[1].status, 200);
    EXPECT_TRUE(second.browserPages[1].body.contains("<p>Done</p>"));

    // The first sign-in, which only ever saw strays, ends at its time-out.
    EXPECT_FALSE(result.done);
    // The fixture's client leaves the time-out at its default, so a default configuration gives
    // the same duration. The second sign-in has ended by now and is not affected.
    time.advance(InstalledAppGoogleSignIn::Config{}.browserTimeout);
    ASSERT_TRUE(testsupport::waitFor([&] { return result.done; }));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(*result.error, "no answer from the browser in time");
}

TEST_F(GoogleSignInTest, ABrowserThatNeverComesBackEndsAfterTheTimeOut) {
    provider.consent = Consent::kNoAnswer;
    InstalledAppGoogleSignIn google = client();
    Result result;
    signIn(google, result);
    ASSERT_TRUE(testsupport::waitFor([&] { return provider.browserOpens == 1; }));
    // Stops one millisecond short of the limit and then adds that millisecond, which pins the
    // time-out from both sides.
    time.advance(InstalledAppGoogleSignIn::Config{}.browserTimeout - 1ms);
    EXPECT_FALSE(result.done);
    time.advance(1ms);
    ASSERT_TRUE(testsupport::waitFor([&] { return result.done; }));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(*result.error, "no answer from the browser in time");
}

// The expected text has neither padding nor characters outside the URL-safe alphabet: a digest of
// 32 bytes gives 43 characters, where padded Base64 would give 44.
TEST_F(GoogleSignInTest, TheChallengeIsTheUrlSafeSha256OfTheVerifier) {
    // RFC 7636, appendix B.
    EXPECT_EQ(
        InstalledAppGoogleSignIn::codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
        "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST_F(GoogleSignInTest, AnIdTokenWithoutAnEmailIsRefused) {
    // The payload is valid JSON in unpadded URL-safe Base64, so the missing email is the reason
    // for the refusal and not a payload that cannot be decoded.
    const QByteArray claims =
        QByteArray(R"({"name":"N","exp":5})")
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    EXPECT_THROW(InstalledAppGoogleSignIn::accountFromIdToken("h." + claims + ".s"),
                 app::GoogleSignInError);
    EXPECT_THROW(InstalledAppGoogleSignIn::accountFromIdToken("not-a-token"),
                 app::GoogleSignInError);
}

}  // namespace
