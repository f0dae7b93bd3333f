#include "models/vo/settings/settings_storage.h"

namespace app {

QCoro::Task<QString> SettingsStorage::currentKey() {
    const std::optional<Account> account = co_await Account::load();
    const bool signedIn = account ? co_await Account::isLoggedIn() : false;
    co_return keyForAccount(account, signedIn);
}

QString SettingsStorage::keyForAccount(const std::optional<Account>& account, bool signedIn) {
    if (!account || !signedIn) {
        return QString::fromLatin1(kAnonymousKey);
    }
    return QString::fromLatin1(kUserKeyPrefix) + account->userId();
}

std::optional<QString> SettingsStorage::userKey(const std::optional<Account>& account) {
    if (!account || account->userId().isEmpty()) {
        return std::nullopt;
    }
    return QString::fromLatin1(kUserKeyPrefix) + account->userId();
}

}  // namespace app
