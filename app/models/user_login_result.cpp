/*
 * Reads the sign-in reply into a struct and writes it back under the same keys, leaving all type
 * checks to the json_fields readers, whose exceptions pass through to the caller.
 */
#include "models/user_login_result.h"

#include "models/json_fields.h"

namespace app {

UserLoginResult UserLoginResult::fromJson(const nlohmann::ordered_json& json) {
    json_fields::requireObject(json, "the sign-in data");
    UserLoginResult result;
    result.userId = json_fields::text(json, "userId");
    result.sessionKey = json_fields::text(json, "sessionKey");
    result.sex = json_fields::optionalInteger(json, "sex");
    result.success = json_fields::boolean(json, "success");
    return result;
}

nlohmann::ordered_json UserLoginResult::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["userId"] = json_fields::utf8(userId);
    json["sessionKey"] = json_fields::utf8(sessionKey);
    // A null "sex" was read as none, so it is left out here, not written back as null.
    if (sex) {
        json["sex"] = *sex;
    }
    json["success"] = success;
    return json;
}

}  // namespace app
