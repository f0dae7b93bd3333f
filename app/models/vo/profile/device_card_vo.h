// A device as the settings and profile pages show it.
#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace app {

struct DeviceCardVO {
    QString platform;
    std::optional<QString> lastActivityDate;  // date-time text
    bool currentDevice = false;
    std::optional<QString> deviceUuid;

    // "platform" and "currentDevice" read as "" and false when missing; the two texts are text
    // or unset. A value of another type throws std::invalid_argument.
    static DeviceCardVO fromJson(const nlohmann::ordered_json& json);
    // "platform", "lastActivityDate" when set, "currentDevice", "deviceUuid" when set.
    nlohmann::ordered_json toJson() const;

    bool operator==(const DeviceCardVO&) const = default;
};

}  // namespace app
