/*
 * Derives a preference key from the stored account and its login state, then parses the settings
 * text under it.
 */
#include "services/settings_store.h"

#include "models/vo/settings/settings_storage.h"
#include "services/account_store.h"
#include "services/preference_store.h"

namespace app {

QCoro::Task<QString> SettingsStore::currentKey() {
    const std::optional<Account> account = co_await AccountStore::load();
    // Stays false without a stored account, since the login check is then skipped.
    bool signedIn = false;
    if (account) {
        signedIn = co_await AccountStore::isLoggedIn();
    }
    co_return SettingsStorage::keyForAccount(account, signedIn);
}

QCoro::Task<SettingsVO> SettingsStore::loadCurrent() {
    const QString key = co_await currentKey();
    co_return SettingsVO::fromStoredText(PreferenceStore::instance().getString(key));
}

}  // namespace app
