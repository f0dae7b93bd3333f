/*
 * Writes what a sign-in leaves on this device and takes it away again at sign-out. The account
 * record goes through AccountStore and the rest through PreferenceStore, record first in both
 * directions. AccountStore emits its changed signal inside save and clear, so listeners hear of
 * the change before the preferences here are written or removed.
 */
#include "services/account_session.h"

#include "services/account_service.h"
#include "services/account_store.h"
#include "services/preference_store.h"
#include "utils/clock.h"
#include "utils/detached_task.h"
#include "utils/log.h"

namespace app {

// The expiry is stored as a point in time, not a length: a sign-in at 1,000,000,000,000 ms expires
// at 1,002,592,000,000.
QCoro::Task<Account> AccountSession::saveEmailSignIn(QString userId, QString email,
                                                     QString sessionKey) {
    const Account account(std::move(userId), std::move(email), std::nullopt, std::move(sessionKey),
                          Clock::nowMs() + kEmailSessionMs);
    co_await AccountStore::save(account);
    PreferenceStore::instance().setString(QString::fromLatin1(kAuthProviderKey),
                                          QStringLiteral("email"));
    co_return account;
}

QCoro::Task<> AccountSession::saveGoogleSignIn(Account account,
                                               std::optional<QString> displayName) {
    co_await AccountStore::save(account);
    PreferenceStore& prefs = PreferenceStore::instance();
    // Writing the empty text replaces a name left by an earlier account.
    prefs.setString(QString::fromLatin1(kUserNameKey), displayName.value_or(QString()));
    prefs.setString(QString::fromLatin1(kAuthProviderKey), QStringLiteral("GOOGLE"));
}

const QStringList& AccountSession::signOutPreferenceKeys() {
    static const QStringList keys = {
        QStringLiteral("user_email"),          QString::fromLatin1(kUserNameKey),
        QString::fromLatin1(kAuthProviderKey), QStringLiteral("user_id"),
        QStringLiteral("session_key"),         QStringLiteral("user_sex"),
    };
    return keys;
}

namespace {

// The server only hears that a sign-out happened (no session key goes with it).
QCoro::Task<> TellServerOfSignOut() {
    const BaseResponse<bool> reply = co_await AccountService::logout();
    if (reply.status == 200 && reply.data == true) {
        logLine(QStringLiteral("Logout successful"));
    } else {
        logLine(QStringLiteral("Logout API returned error: ") + reply.message);
    }
}

// The first pass stops at the first error; the second then repeats every item, including those
// already gone. Even if it succeeds, the result keeps clean = false and the first error.
QCoro::Task<SignOutResult> RemoveSignInData() {
    SignOutResult result;
    try {
        co_await AccountStore::clear();
        for (const QString& key : AccountSession::signOutPreferenceKeys()) {
            PreferenceStore::instance().remove(key);
        }
        co_return result;
    } catch (const std::exception& e) {
        // co_await is not allowed inside a handler, so this only notes the error and the second
        // pass runs after it.
        result.clean = false;
        result.error = QString::fromUtf8(e.what());
    }
    // The local sign-out never depends on one step: each item goes on its own.
    try {
        co_await AccountStore::clear();
    } catch (const std::exception&) {
    }
    for (const QString& key : AccountSession::signOutPreferenceKeys()) {
        try {
            PreferenceStore::instance().remove(key);
        } catch (const std::exception&) {
        }
    }
    logLine(QStringLiteral("Error during logout: ") + result.error);
    co_return result;
}

}  // namespace

QCoro::Task<SignOutResult> AccountSession::signOut() {
    const SignOutResult result = co_await RemoveSignInData();
    // The result is already fixed here, so it tells nothing about the server's answer.
    startDetached(TellServerOfSignOut(), QStringLiteral("Logout call"));
    co_return result;
}

}  // namespace app
