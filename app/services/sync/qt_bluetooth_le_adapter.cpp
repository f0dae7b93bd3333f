/*
 * Advertises over Bluetooth LE by giving each start a fresh QLowEnergyController and suspending
 * until that controller reaches the advertising state, reports an error or runs out of time.
 * peripheral_ marks the controller whose advertisement is current: a new start first retires the
 * one before, and a start that fails stops the advertisement just when it is still its own.
 */
#include "services/sync/qt_bluetooth_le_adapter.h"

#include <QBluetoothLocalDevice>
#include <QBluetoothUuid>
#include <QLowEnergyAdvertisingData>
#include <QLowEnergyAdvertisingParameters>
#include <QLowEnergyController>
#include <QPointer>
#include <optional>
#include <stdexcept>

#include "utils/one_shot.h"
#include "utils/scheduler.h"

namespace app {

namespace {

BluetoothAdapterState StateOf(const QBluetoothLocalDevice& local) {
    if (!local.isValid()) {
        return BluetoothAdapterState::kUnavailable;
    }
    // Connectable and discoverable modes both count as on.
    return local.hostMode() == QBluetoothLocalDevice::HostPoweredOff ? BluetoothAdapterState::kOff
                                                                     : BluetoothAdapterState::kOn;
}

}  // namespace

QtBluetoothLeAdapter::QtBluetoothLeAdapter() : local_(new QBluetoothLocalDevice(this)) {
    connect(local_, &QBluetoothLocalDevice::hostModeStateChanged, this,
            [this] { emit stateChanged(state()); });
}

QtBluetoothLeAdapter::~QtBluetoothLeAdapter() {
    stopAdvertising();
}

void QtBluetoothLeAdapter::install() {
    setFactory([] { return std::make_unique<QtBluetoothLeAdapter>(); });
}

bool QtBluetoothLeAdapter::isLeSupported() {
    return !QBluetoothLocalDevice::allDevices().isEmpty();
}

BluetoothAdapterState QtBluetoothLeAdapter::state() const {
    return StateOf(*local_);
}

QCoro::Task<> QtBluetoothLeAdapter::startAdvertising(LeAdvertisement advertisement) {
    stopAdvertising();
    // A legacy advertising packet holds 31 bytes: the 128-bit service UUID and the manufacturer
    // data fill it, so the local name goes into the scan response.
    QLowEnergyAdvertisingData data;
    data.setDiscoverability(QLowEnergyAdvertisingData::DiscoverabilityGeneral);
    data.setServices({QBluetoothUuid(advertisement.serviceUuid)});
    // In the packet the flags take 3 bytes, the UUID 2 + 16 and this field 2 + 2 ahead of its
    // data, 25 in all. That leaves 6 bytes of manufacturer data, or 3 when the power level's own 3
    // bytes are included.
    data.setManufacturerData(advertisement.manufacturerId, advertisement.manufacturerData);
    data.setIncludePowerLevel(advertisement.includeTxPowerLevel);
    QLowEnergyAdvertisingData scanResponse;
    scanResponse.setLocalName(advertisement.localName);

    const QPointer<QLowEnergyController> peripheral = QLowEnergyController::createPeripheral(this);
    peripheral_ = peripheral;
    OneShot<std::optional<QString>> started;
    // Both handlers hold the shared outcome and not the adapter, and they go with the controller;
    // once it is deleted, just the timer can end the wait.
    connect(peripheral.data(), &QLowEnergyController::stateChanged, peripheral.data(),
            [started](QLowEnergyController::ControllerState state) {
                if (state == QLowEnergyController::AdvertisingState) {
                    started.finish(std::nullopt);
                }
            });
    connect(peripheral.data(), &QLowEnergyController::errorOccurred, peripheral.data(),
            [started, peripheral](QLowEnergyController::Error) {
                started.finish(peripheral ? peripheral->errorString()
                                          : QStringLiteral("the advertisement failed"));
            });
    const std::unique_ptr<Scheduler::Pending> timer =
        Scheduler::instance().startOneShot(kStartTimeout, [started] {
            started.finish(QStringLiteral("the Bluetooth stack did not start the advertisement"));
        });
    peripheral->startAdvertising(QLowEnergyAdvertisingParameters(), data, scanResponse);
    const std::optional<QString> failure = co_await started;
    if (failure) {
        // Destroying the adapter deletes its child controller, so peripheral is then null and the
        // test ends before peripheral_ or another member is read.
        if (peripheral && peripheral == peripheral_) {
            stopAdvertising();
        }
        throw std::runtime_error(failure->toStdString());
    }
}

void QtBluetoothLeAdapter::stopAdvertising() {
    if (!peripheral_) {
        return;
    }
    QLowEnergyController* peripheral = peripheral_;
    peripheral_ = nullptr;
    peripheral->stopAdvertising();
    // Deferred, because a stop may be reached while one of the controller's own signals is still
    // being delivered.
    peripheral->deleteLater();
}

void QtBluetoothLeAdapter::stopScan() {
    // The program never scans for Bluetooth devices: pairing goes by the QR code.
}

}  // namespace app
