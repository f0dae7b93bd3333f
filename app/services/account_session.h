// What a completed sign-in stores and what a sign-out removes. The sign-in record lives in the
// secure store (AccountStore); "auth_provider" records the way in and "user_name" the name a
// Google account gave, both in the preference store.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

#include "models/account.h"

namespace app {

struct SignOutResult {
    // False when removing the local data failed at first (it was then removed item by item, as
    // far as the stores allowed).
    bool clean = true;
    QString error;
};

class AccountSession {
public:
    AccountSession() = delete;

    // An e-mail session is good for 30 days from the moment of sign-in.
    static constexpr qint64 kEmailSessionMs = 2'592'000'000;

    static constexpr const char* kAuthProviderKey = "auth_provider";
    static constexpr const char* kUserNameKey = "user_name";

    // The record {userId, email, no refresh token, the session key, now + 30 days}, then
    // "auth_provider" = "email". A failing store throws; "user_name" is left as it is.
    static QCoro::Task<Account> saveEmailSignIn(QString userId, QString email, QString sessionKey);
    // The server's record unchanged, then "user_name" (the empty text without a name) and
    // "auth_provider" = "GOOGLE". A failing store throws.
    static QCoro::Task<> saveGoogleSignIn(Account account, std::optional<QString> displayName);

    // Removes the sign-in record and the preferences of signOutPreferenceKeys() at once, then
    // starts telling the account server and returns without waiting for it: a silent or
    // unreachable server never keeps the user signed in, not even while its call runs. Its
    // answer only decides the log line, "Logout successful" or "Logout API returned error: "
    // with its message. The vault, the settings, the device key, the lock PIN and the profile
    // caches stay.
    static QCoro::Task<SignOutResult> signOut();
    static const QStringList& signOutPreferenceKeys();
};

}  // namespace app
