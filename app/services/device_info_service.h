// This device: what the platform reports about the machine, and the card built from it.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

#include "models/vo/profile/device_card_vo.h"

namespace app {

// What the platform reports; any member may throw to stand for a failing service.
struct DeviceFacts {
    std::function<QString()> computerName;
    std::function<QString()> productName;
    std::function<QString()> machineId;

    // The toolkit's own view of the machine: host name, the system's pretty name and the
    // machine identifier the system keeps (/etc/machine-id on Linux).
    static DeviceFacts system();
    static const DeviceFacts& current();
    static void setCurrent(std::optional<DeviceFacts> facts);  // nothing: back to system()
};

class DeviceInfoService {
public:
    DeviceInfoService() = delete;

    // "<computer name> (<product name>)", or the one that is known, or the platform's name;
    // never fails.
    static QCoro::Task<QString> resolvePlatformLabel();
    static QCoro::Task<DeviceCardVO> getCurrentDeviceCard();
};

}  // namespace app
