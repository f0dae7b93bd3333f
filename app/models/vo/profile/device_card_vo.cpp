/*
 * Converts one device record between JSON and DeviceCardVO. Reading gives absent fields a default
 * or leaves them unset, and writing drops unset texts so that the reader finds them unset again.
 */
#include "models/vo/profile/device_card_vo.h"

#include "models/json_fields.h"

namespace app {

DeviceCardVO DeviceCardVO::fromJson(const nlohmann::ordered_json& json) {
    json_fields::requireObject(json, "a device card");
    DeviceCardVO card;
    card.platform = json_fields::optionalText(json, "platform").value_or(QString());
    card.lastActivityDate = json_fields::optionalText(json, "lastActivityDate");
    card.currentDevice = json_fields::optionalBoolean(json, "currentDevice").value_or(false);
    card.deviceUuid = json_fields::optionalText(json, "deviceUuid");
    return card;
}

nlohmann::ordered_json DeviceCardVO::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["platform"] = json_fields::utf8(platform);
    // An unset text leaves its key out instead of writing null, while a held empty text is still
    // written.
    if (lastActivityDate) {
        json["lastActivityDate"] = json_fields::utf8(*lastActivityDate);
    }
    json["currentDevice"] = currentDevice;
    if (deviceUuid) {
        json["deviceUuid"] = json_fields::utf8(*deviceUuid);
    }
    return json;
}

}  // namespace app
