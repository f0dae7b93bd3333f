// A device as the settings and profile pages show it.
#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace app {

struct DeviceCardVO {
    QString platform;
    std::optional<QString> lastActivityDate;
    bool currentDevice = false;
    std::optional<QString> deviceUuid;

    bool operator==(const DeviceCardVO&) const = default;
};

}  // namespace app
