/*
 * Builds the card that describes the machine the program runs on. The machine's facts are
 * callables kept in one process-wide slot, which fills itself from Qt at first use and can be
 * replaced; the label is made from two of them, and the card adds an identifier and a time. A
 * failing label or identifier lookup becomes a fallback value instead of an error.
 */
#include "services/device_info_service.h"

#include <QSysInfo>

#include "config/platform_profile.h"
#include "services/mobile_uuid_service.h"
#include "utils/clock.h"

namespace app {

namespace {
std::optional<DeviceFacts>& Installed() {
    static std::optional<DeviceFacts> facts;
    return facts;
}
}  // namespace

DeviceFacts DeviceFacts::system() {
    return DeviceFacts{
        [] { return QSysInfo::machineHostName(); },
        [] { return QSysInfo::prettyProductName(); },
        [] { return QString::fromLatin1(QSysInfo::machineUniqueId()); },
    };
}

const DeviceFacts& DeviceFacts::current() {
    if (!Installed()) {
        Installed() = system();
    }
    return *Installed();
}

// References from current() point into this slot, so emptying it ends their lifetime; callers
// fetch them again after a change.
void DeviceFacts::setCurrent(std::optional<DeviceFacts> facts) {
    Installed() = std::move(facts);
}

QCoro::Task<QString> DeviceInfoService::resolvePlatformLabel() {
    try {
        const DeviceFacts& facts = DeviceFacts::current();
        const QString computer = facts.computerName().trimmed();
        const QString product = facts.productName().trimmed();
        // Both names are trimmed first, so a name of blanks counts as unknown.
        if (!computer.isEmpty() && !product.isEmpty()) {
            co_return computer + QStringLiteral(" (") + product + QStringLiteral(")");
        }
        if (!computer.isEmpty()) {
            co_return computer;
        }
        if (!product.isEmpty()) {
            co_return product;
        }
        co_return QString::fromLatin1(platform::kTitleName);
    } catch (...) {
        co_return QString::fromLatin1(platform::kUpperName);
    }
}

QCoro::Task<DeviceCardVO> DeviceInfoService::getCurrentDeviceCard() {
    DeviceCardVO card;
    card.platform = co_await resolvePlatformLabel();
    try {
        card.deviceUuid = co_await MobileUuidService::getUuid();
    } catch (...) {
        // Without an identifier the card is still delivered.
        card.deviceUuid = std::nullopt;
    }
    card.lastActivityDate = Clock::localIsoTimestamp();
    card.currentDevice = true;
    co_return card;
}

}  // namespace app
