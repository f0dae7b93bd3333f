// Under which preference key the current user's settings live.
#pragma once

#include <QString>
#include <optional>

#include "models/account.h"

namespace app {

class SettingsStorage {
public:
    SettingsStorage() = delete;

    static constexpr const char* kAnonymousKey = "settings_vo_anonymous";
    static constexpr const char* kUserKeyPrefix = "settings_vo_";

    static QString keyForAccount(const std::optional<Account>& account, bool signedIn);
    static std::optional<QString> userKey(const std::optional<Account>& account);
};

}  // namespace app
