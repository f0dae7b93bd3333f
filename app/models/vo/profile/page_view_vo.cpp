/*
 * Builds the cached profile page view from JSON and writes it back. PageViewVO::fromJson checks
 * the outer object, hands each card's sub-object to that card's own fromJson, then reads the
 * device list entry by entry, and toJson walks the same tree. The readers fill a local value and
 * return it at the end, so a throw part way gives the caller no half-read view.
 */
#include "models/vo/profile/page_view_vo.h"

#include <cmath>
#include <stdexcept>

#include "models/json_fields.h"

namespace app {

namespace {

using Json = nlohmann::ordered_json;

// A card that is missing or null reads as the empty object; anything but an object throws.
Json CardObject(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) {
        // The empty object goes through the card's normal reader, so an absent card and a card
        // without fields end up with the same defaults.
        return Json::object();
    }
    if (!it->is_object()) {
        throw std::invalid_argument(std::string("\"") + key + "\" is not an object");
    }
    return *it;
}

// Totals are read as doubles and then cut, so 12.9 gives 12 and -3.7 gives -3.
qint64 Count(const Json& json, const char* key) {
    const std::optional<double> value = json_fields::optionalNumber(json, key);
    if (!value) {
        return 0;
    }
    // The bound stays below the qint64 limit of about 9.22e18, because casting a double that does
    // not fit the target type is undefined behaviour.
    if (!std::isfinite(*value) || std::fabs(*value) > 9.0e18) {
        throw std::invalid_argument(std::string("\"") + key + "\" is out of range");
    }
    return static_cast<qint64>(std::trunc(*value));
}

}  // namespace

AccountCardVO AccountCardVO::fromJson(const Json& json) {
    json_fields::requireObject(json, "the account card");
    AccountCardVO card;
    card.email = json_fields::optionalText(json, "email").value_or(QString());
    card.createDate = json_fields::optionalText(json, "createDate");
    return card;
}

Json AccountCardVO::toJson() const {
    Json json = Json::object();
    json["email"] = json_fields::utf8(email);
    if (createDate) {
        json["createDate"] = json_fields::utf8(*createDate);
    }
    return json;
}

UsageCardVO UsageCardVO::fromJson(const Json& json) {
    json_fields::requireObject(json, "the usage card");
    UsageCardVO card;
    card.totalPasswords = Count(json, "totalPasswords");
    card.totalCategories = Count(json, "totalCategories");
    card.lastActivityDate = json_fields::optionalText(json, "lastActivityDate");
    card.storageUsed = json_fields::optionalNumber(json, "storageUsed").value_or(0.0);
    return card;
}

Json UsageCardVO::toJson() const {
    Json json = Json::object();
    json["totalPasswords"] = totalPasswords;
    json["totalCategories"] = totalCategories;
    if (lastActivityDate) {
        json["lastActivityDate"] = json_fields::utf8(*lastActivityDate);
    }
    // nlohmann writes a double in its shortest form that reads back to the same value, so an
    // unchanged figure always gives the same text.
    json["storageUsed"] = storageUsed;
    return json;
}

PageViewVO PageViewVO::fromJson(const Json& json) {
    json_fields::requireObject(json, "the page view");
    PageViewVO view;
    view.account = AccountCardVO::fromJson(CardObject(json, "account"));
    view.usage = UsageCardVO::fromJson(CardObject(json, "usage"));
    const auto devices = json.find("connectedDevices");
    if (devices != json.end() && !devices->is_null()) {
        if (!devices->is_array()) {
            throw std::invalid_argument("\"connectedDevices\" is not an array");
        }
        // A null entry is not skipped the way a null list is. It goes to the device reader, and a
        // throw there abandons the whole view.
        for (const Json& device : *devices) {
            view.connectedDevices.push_back(DeviceCardVO::fromJson(device));
        }
    }
    return view;
}

Json PageViewVO::toJson() const {
    Json json = Json::object();
    json["account"] = account.toJson();
    json["usage"] = usage.toJson();
    Json devices = Json::array();
    for (const DeviceCardVO& device : connectedDevices) {
        devices.push_back(device.toJson());
    }
    // With no devices this writes [], so the input {} comes back with "connectedDevices" present.
    json["connectedDevices"] = devices;
    return json;
}

}  // namespace app
