/*
 * Runs the sign-in flows of the login page: email and password, guest, and Google. Each flow is a
 * coroutine that checks its input, awaits the service, stores the account where there is one, and
 * returns a SignInOutcome telling the caller what to show or open. Failures derived from
 * std::exception become outcomes too. The password and Google flows each have a running flag that
 * ignores a second start and is announced through busyChanged. The page may be deleted while a
 * flow is suspended, so after an await its members are touched only through a QPointer check.
 */
#include "page_models/login_page_model.h"

#include <QPointer>
#include <chrono>

#include "services/account_service.h"
#include "services/account_session.h"
#include "services/account_store.h"
#include "services/google_sign_in.h"
#include "utils/clock.h"
#include "utils/log.h"
#include "utils/scheduler.h"

namespace app {

namespace {

using Kind = SignInOutcome::Kind;
using std::chrono::milliseconds;

QString ErrorText(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// Looks at the client's current user up to `looks` times, waiting n x 500 ms before the n-th.
QCoro::Task<std::optional<GoogleAccount>> WatchCurrentUser(GoogleSignInClient& google, int looks) {
    // The wait grows with each look: 5 looks take 0.5 + 1 + 1.5 + 2 + 2.5 = 7.5 seconds in all,
    // and 10 looks take 27.5. The first account found ends the watch early.
    for (int n = 1; n <= looks; ++n) {
        co_await Scheduler::sleep(milliseconds(n * 500));
        std::optional<GoogleAccount> user = google.currentUser();
        logLine(QStringLiteral("[LoginPage] Google current user, look %1: %2")
                    .arg(n)
                    .arg(user ? QStringLiteral("found") : QStringLiteral("none")));
        if (user) {
            co_return user;
        }
    }
    co_return std::nullopt;
}

// A failure is logged and reported as no account, so the caller moves on to its next way of
// signing in instead of stopping.
QCoro::Task<std::optional<GoogleAccount>> SilentSignIn(GoogleSignInClient& google) {
    try {
        std::optional<GoogleAccount> account = co_await google.signInSilently();
        logLine(QStringLiteral("[LoginPage] Google silent sign-in: ") +
                (account ? QStringLiteral("an account") : QStringLiteral("none")));
        co_return account;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[LoginPage] Google silent sign-in failed: ") + ErrorText(e));
        co_return std::nullopt;
    }
}

}  // namespace

// The client is kept by reference and not owned, so it must outlive this model.
LoginPageModel::LoginPageModel(GoogleSignInClient& google, QObject* parent)
    : QObject(parent), google_(google) {}

LoginPageModel::LoginPageModel(QObject* parent)
    : LoginPageModel(GoogleSignInClient::instance(), parent) {}

// Emits even when the tab is already the selected one.
void LoginPageModel::setSelectedTab(int tab) {
    selectedTab_ = tab;
    emit selectedTabChanged(tab);
}

void LoginPageModel::handleRegister() {
    setSelectedTab(kLoginTab);
}

QCoro::Task<SignInOutcome> LoginPageModel::handleLogin(QString email, QString password) {
    // Only the email is trimmed, and the trimmed form is used from here on. The password is passed
    // as typed, so one made of spaces counts as entered.
    const QString trimmed = email.trimmed();
    if (trimmed.isEmpty()) {
        co_return SignInOutcome::of(Kind::kEnterEmail);
    }
    if (password.isEmpty()) {
        co_return SignInOutcome::of(Kind::kEnterPassword);
    }
    // Nothing is awaited between this check and setting the flag, so a second call on the same
    // thread cannot slip in between.
    if (passwordRunning_) {
        co_return SignInOutcome::of(Kind::kNone);
    }
    QPointer<LoginPageModel> self(this);
    passwordRunning_ = true;
    emit busyChanged();
    // Clears the flag on both the reply path and the error path; without it every later attempt
    // would return kNone. It captures the QPointer and not this, because the model may be gone
    // when the reply arrives.
    const auto finish = [self]() {
        if (self) {
            self->passwordRunning_ = false;
            emit self->busyChanged();
        }
    };
    try {
        // Named: a braced temporary inside co_await is miscompiled by g++ 12.
        const LoginCredentials credentials{.password = password};
        const BaseResponse<UserLoginResult> reply =
            co_await AccountService::login(trimmed, credentials);
        finish();
        // A reply without data is treated as a failure even when its status is ok, because the
        // lines below read the user id and session key from it.
        if (reply.isNotOk() || !reply.data) {
            co_return reply.message.isEmpty()
                ? SignInOutcome::of(Kind::kLoginFailedGeneric)
                : SignInOutcome::of(Kind::kServerMessage, reply.message);
        }
        // A successful reply without a session key is not a finished sign-in: nothing is stored,
        // and the outcome carries the trimmed email on to the verification step.
        if (reply.data->sessionKey.isEmpty()) {
            co_return SignInOutcome::of(Kind::kOpenVerifyCode, trimmed);
        }
        // The inner try keeps a storage failure apart from a login failure, so it gives
        // kAccountSaveFailed and not kLoginError.
        try {
            co_await AccountSession::saveEmailSignIn(reply.data->userId, trimmed,
                                                     reply.data->sessionKey);
        } catch (const std::exception& e) {
            logLine(QStringLiteral("Error saving account data: ") + ErrorText(e));
            co_return SignInOutcome::of(Kind::kAccountSaveFailed);
        }
        logLine(QStringLiteral("Login successful: ") + reply.data->userId);
        co_return SignInOutcome::of(Kind::kShowShell);
    } catch (const std::exception& e) {
        finish();
        logLine(QStringLiteral("Error during login: ") + ErrorText(e));
        co_return SignInOutcome::of(Kind::kLoginError, ErrorText(e));
    }
}

QCoro::Task<SignInOutcome> LoginPageModel::continueAsGuest() {
    try {
        co_await AccountStore::clear();
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[LoginPage] the sign-in record could not be removed: ") +
                ErrorText(e));
        // The shell is not opened while the old sign-in record may still be there.
        co_return SignInOutcome::of(Kind::kGenericError, ErrorText(e));
    }
    co_return SignInOutcome::of(Kind::kShowShell);
}

QCoro::Task<SignInOutcome> LoginPageModel::handleGoogleLogin() {
    if (googleRunning_) {
        logLine(QStringLiteral("[LoginPage] Google sign-in already running; tap ignored"));
        co_return SignInOutcome::of(Kind::kNone);
    }
    QPointer<LoginPageModel> self(this);
    googleRunning_ = true;
    emit busyChanged();
    // The sequence gets the client as an argument and uses no member, so it can run on after the
    // model is deleted; the flag is then reset only if the model still exists.
    GoogleSignInClient& google = google_;
    const SignInOutcome outcome = co_await googleSequence(google);
    if (self) {
        googleRunning_ = false;
        emit busyChanged();
    }
    co_return outcome;
}

// Tries the cheapest way first: silent sign-in, then the interactive one, then watching the
// client's current user in case the account turns up late. The account's ID token is then checked
// by the server, and the record it returns is stored only after passing every test below.
QCoro::Task<SignInOutcome> LoginPageModel::googleSequence(GoogleSignInClient& google) {
    try {
        std::optional<GoogleAccount> account = co_await SilentSignIn(google);
        if (!account) {
            // The error text is kept outside the handler because co_await is not allowed inside a
            // catch block, and the watch below has to wait.
            std::optional<QString> failure;
            try {
                account = co_await google.signIn();
                logLine(QStringLiteral("[LoginPage] Google interactive sign-in: ") +
                        (account ? QStringLiteral("an account") : QStringLiteral("none")));
            } catch (const std::exception& e) {
                failure = ErrorText(e);
                logLine(QStringLiteral("[LoginPage] Google interactive sign-in failed: ") +
                        *failure);
            }
            if (failure) {
                // After an error the account gets 5 looks, about 7.5 seconds, before the original
                // error is reported.
                account = co_await WatchCurrentUser(google, 5);
                if (!account) {
                    SignInOutcome outcome = SignInOutcome::of(Kind::kGoogleError, *failure);
                    outcome.longer = true;
                    co_return outcome;
                }
            } else if (!account) {
                // Ending without an account and without an error gets the longer watch of 10
                // looks, then one more silent attempt. Only when that also gives nothing does the
                // flow report kGoogleCanceled.
                account = co_await WatchCurrentUser(google, 10);
                if (!account) {
                    account = co_await SilentSignIn(google);
                }
            }
        }
        if (!account) {
            co_return SignInOutcome::of(Kind::kGoogleCanceled);
        }
        if (!account->idToken || account->idToken->isEmpty()) {
            logLine(QStringLiteral("[LoginPage] the Google account gave no ID token"));
            co_return SignInOutcome::of(Kind::kAuthTokenMissing);
        }
        const std::optional<BaseResponse<Account>> envelope =
            co_await AccountService::validateGoogleSignIn(*account->idToken, account->email);
        // No envelope at all is reported as a connection failure, unlike an envelope in which the
        // server itself refuses.
        if (!envelope) {
            co_return SignInOutcome::of(Kind::kServerConnectionFailed);
        }
        if (envelope->isNotOk()) {
            co_return envelope->message.isEmpty()
                ? SignInOutcome::of(Kind::kLoginFailedGeneric)
                : SignInOutcome::of(Kind::kServerMessage, envelope->message);
        }
        if (!envelope->data) {
            co_return SignInOutcome::of(Kind::kServerMissingAccountData);
        }
        // A record that could never count as signed in is not stored as a sign-in.
        if (envelope->data->accessToken().isEmpty()) {
            logLine(QStringLiteral("[LoginPage] the server's record has no access token"));
            co_return SignInOutcome::of(Kind::kServerMissingAccountData);
        }
        // Both sides are in milliseconds, and a record expiring exactly now already counts as
        // expired.
        if (envelope->data->expiredAt() <= Clock::nowMs()) {
            logLine(QStringLiteral("[LoginPage] the server's record has already expired"));
            co_return SignInOutcome::of(Kind::kLoginFailedGeneric);
        }
        try {
            // The display name comes from the Google account, while the rest is the server's
            // record.
            co_await AccountSession::saveGoogleSignIn(*envelope->data, account->displayName);
        } catch (const std::exception& e) {
            logLine(QStringLiteral("Error saving account data: ") + ErrorText(e));
            co_return SignInOutcome::of(Kind::kAccountSaveFailed);
        }
        logLine(QStringLiteral("[LoginPage] Google sign-in stored"));
        co_return SignInOutcome::of(Kind::kShowShell);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Error signing in with Google: ") + ErrorText(e));
        co_return SignInOutcome::of(Kind::kGoogleError, ErrorText(e));
    }
}

}  // namespace app
