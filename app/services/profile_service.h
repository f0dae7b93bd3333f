// The profile tab's figures and caches: usage statistics derived from the vault value, and the
// two cached records per user ("user-info-<id>" and "page-view-<id>" in the preference store),
// which let the tab show the last known state at once. Nothing removes the caches; the next
// successful fetch for the same user overwrites them.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "models/account.h"
#include "models/vo/profile/page_view_vo.h"
#include "models/vo/profile/user_info_po.h"

namespace app {

class ProfileService {
public:
    ProfileService() = delete;

    // From the stored vault value: categories, entries, the latest "updatedTime" that parses
    // (the first of equal instants decides its written form) and the stored text's UTF-8 size
    // in KiB. No value, or one of the wrong shape anywhere, gives the zero record. Never fails.
    static QCoro::Task<UsageCardVO> loadUsageFromPrefs();

    static QString userInfoKey(const Account& account);
    static QString pageViewKey(const Account& account);

    // The cached record, or nothing; a text that does not decode is logged and left stored.
    static std::optional<UserInfoPO> readUserInfo(const Account& account);
    static std::optional<PageViewVO> readPageView(const Account& account);

    // Writes the record's compact JSON only when nothing is stored under the key or the stored
    // text differs; true when it wrote. A failing store throws PreferenceStoreError.
    static bool writeUserInfo(const Account& account, const UserInfoPO& user);
    static bool writePageView(const Account& account, const PageViewVO& view);

    static constexpr const char* kUserInfoPrefix = "user-info-";
    static constexpr const char* kPageViewPrefix = "page-view-";
};

}  // namespace app
