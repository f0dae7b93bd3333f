// The cached view of the profile page: the account card, the usage statistics card and the
// devices card, as JSON records.
#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "models/vo/profile/device_card_vo.h"

namespace app {

struct AccountCardVO {
    QString email;                      // read as "" when missing
    std::optional<QString> createDate;  // date-time text

    static AccountCardVO fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const AccountCardVO&) const = default;
};

struct UsageCardVO {
    qint64 totalPasswords = 0;
    qint64 totalCategories = 0;
    std::optional<QString> lastActivityDate;  // date-time text
    double storageUsed = 0;                   // kilobytes of 1024 bytes

    // The two totals take any number, cut toward zero; missing or null reads as 0.
    static UsageCardVO fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const UsageCardVO&) const = default;
};

struct PageViewVO {
    AccountCardVO account;
    UsageCardVO usage;
    std::vector<DeviceCardVO> connectedDevices;

    // A missing or null card reads as an empty object, a missing or null device list as none;
    // a value of another type anywhere throws std::invalid_argument and nothing is read.
    static PageViewVO fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const PageViewVO&) const = default;
};

}  // namespace app
