/*
 * Builds preference keys: keyForAccount falls back to the anonymous key unless an account is
 * present and signed in, while userKey ignores the sign-in state and gives nothing without a user
 * id.
 */
#include "models/vo/settings/settings_storage.h"

namespace app {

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
