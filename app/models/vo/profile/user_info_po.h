// The user record as the account server sends it. Of its fields the program uses only `name`;
// the others are carried so that the cached text reproduces the record.
#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace app {

struct UserInfoPO {
    QString userId;
    QString name;  // may be empty
    std::optional<QString> email;
    std::optional<qint64> sex;
    std::optional<QString> icon;
    std::optional<QString> address;
    qint64 motherLang = 0;
    std::optional<QString> wechat;
    std::optional<QString> entWechat;
    std::optional<QString> dingtalk;

    // Strict: a required key missing, null or of another type, or an optional key of another
    // type, throws std::invalid_argument. Other keys are ignored.
    static UserInfoPO fromJson(const nlohmann::ordered_json& json);
    // Required keys always, optional ones only when held, in the order of the members above.
    nlohmann::ordered_json toJson() const;

    bool operator==(const UserInfoPO&) const = default;
};

}  // namespace app
