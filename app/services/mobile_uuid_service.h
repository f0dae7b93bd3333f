// The device identifier: a UUID derived from the machine's own identifier, so it survives a
// reinstall; a random one, remembered in the secure store, only where the machine has none.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace app {

class MobileUuidService {
public:
    MobileUuidService() = delete;

    static constexpr const char* kStorageKey = "mobile_app_uuid";
    static constexpr const char* kNamePrefix = "com.dvo.korvane:";

    static QCoro::Task<QString> getUuid();
    static QCoro::Task<> ensureInitialized();

    // UUID v5 of the prefixed, trimmed machine identifier in the DNS namespace; nothing for an
    // empty identifier.
    static std::optional<QString> uuidFromStableDeviceId(const QString& machineId);

    static void resetForTesting();
};

}  // namespace app
