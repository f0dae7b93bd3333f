// Where the sign-in record of the optional online account is kept.
#pragma once

#include <QCoro/QCoroTask>
#include <optional>

#include "models/account.h"

namespace app {

class AccountStore {
public:
    AccountStore() = delete;

    static constexpr const char* kStorageKey = "account";

    // The record holds a long-lived bearer token, so it is kept in the secure store under
    // "account". A record left in the preference store by an earlier version is moved there
    // the first time it is read.
    static QCoro::Task<std::optional<Account>> load();
    static QCoro::Task<> save(const Account& account);
    static QCoro::Task<> clear();
    // Signed in while the access token is non-empty and the current millisecond is before
    // `expiredAt`.
    static QCoro::Task<bool> isLoggedIn();
};

}  // namespace app
