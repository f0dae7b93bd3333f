// Where the sign-in record of the optional online account is kept.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <optional>

#include "models/account.h"

namespace app {

// Told each time the sign-in record was saved or removed, once the store has the change (also
// when the store failed part-way, so that whoever listens reads what is really there). Every
// view of the signed-in state (sidebars, the vault header, the settings and profile pages)
// reads the record again on it, so they all follow the record at once. UI thread only.
class AccountEvents : public QObject {
    Q_OBJECT
signals:
    void changed();
};

class AccountStore {
public:
    AccountStore() = delete;

    static AccountEvents& events();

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
