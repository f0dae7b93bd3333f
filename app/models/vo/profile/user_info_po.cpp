/*
 * Reads the user record strictly and writes it back for the cache. Required fields use readers
 * that insist on a value, optional ones stay unset when absent, and writing keeps that difference.
 */
#include "models/vo/profile/user_info_po.h"

#include "models/json_fields.h"

namespace app {

namespace {

using Json = nlohmann::ordered_json;

// Leaves the key out when unset but writes a held empty text as "", so absent and empty stay
// distinct.
void PutText(Json& json, const char* key, const std::optional<QString>& value) {
    if (value) {
        json[key] = json_fields::utf8(*value);
    }
}

}  // namespace

UserInfoPO UserInfoPO::fromJson(const Json& json) {
    json_fields::requireObject(json, "the user record");
    UserInfoPO user;
    user.userId = json_fields::text(json, "userId");
    user.name = json_fields::text(json, "name");
    user.email = json_fields::optionalText(json, "email");
    user.sex = json_fields::optionalInteger(json, "sex");
    user.icon = json_fields::optionalText(json, "icon");
    user.address = json_fields::optionalText(json, "address");
    user.motherLang = json_fields::integer(json, "motherLang");
    user.wechat = json_fields::optionalText(json, "wechat");
    user.entWechat = json_fields::optionalText(json, "entWechat");
    user.dingtalk = json_fields::optionalText(json, "dingtalk");
    return user;
}

// ordered_json keeps insertion order, so moving a line here changes the text of the cached record.
Json UserInfoPO::toJson() const {
    Json json = Json::object();
    json["userId"] = json_fields::utf8(userId);
    json["name"] = json_fields::utf8(name);
    PutText(json, "email", email);
    if (sex) {
        json["sex"] = *sex;
    }
    PutText(json, "icon", icon);
    PutText(json, "address", address);
    json["motherLang"] = motherLang;
    PutText(json, "wechat", wechat);
    PutText(json, "entWechat", entWechat);
    PutText(json, "dingtalk", dingtalk);
    return json;
}

}  // namespace app
