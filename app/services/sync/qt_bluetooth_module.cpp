// The Bluetooth module, data/bluetooth.so: the desktop's Bluetooth stack through QtBluetooth (on
// Linux, BlueZ over the system bus). No adapter, no BlueZ or no system bus: the state is
// unavailable.
#include <QBluetoothLocalDevice>
#include <QBluetoothUuid>
#include <QLowEnergyAdvertisingData>
#include <QLowEnergyAdvertisingParameters>
#include <QLowEnergyController>
#include <QPointer>

#include "services/sync/bluetooth_module.h"

namespace {

using app::BluetoothModuleState;

// One advertiser as seen through the function table: it starts without waiting, and tells its host
// the outcome by calling back with the context it was given. The controller is a child object,
// replaced at each start.
class Adapter : public QObject {
public:
    explicit Adapter(app::BluetoothModuleEvents events) : events_(events) {
        connect(&local_, &QBluetoothLocalDevice::hostModeStateChanged, this, [this] {
            // A callback may be left null, so it is tested before use. No state is passed along;
            // the host asks for it through state().
            if (events_.stateChanged) {
                events_.stateChanged(events_.context);
            }
        });
    }
    // Stops while events_ still exists, since the controller's handlers read it. The QObject base
    // deletes child objects only after the members are gone.
    ~Adapter() override { stop(); }

    bool leSupported() const { return !QBluetoothLocalDevice::allDevices().isEmpty(); }

    BluetoothModuleState state() const {
        if (!local_.isValid()) {
            return BluetoothModuleState::kUnavailable;
        }
        return local_.hostMode() == QBluetoothLocalDevice::HostPoweredOff
                   ? BluetoothModuleState::kOff
                   : BluetoothModuleState::kOn;
    }

    void start(const app::BluetoothModuleAdvertisement& advertisement) {
        stop();
        // A legacy advertising packet holds 31 bytes: the 128-bit service UUID and the
        // manufacturer data fill it, so the local name goes into the scan response.
        QLowEnergyAdvertisingData data;
        data.setDiscoverability(QLowEnergyAdvertisingData::DiscoverabilityGeneral);
        data.setServices({QBluetoothUuid(advertisement.serviceUuid)});
        data.setManufacturerData(advertisement.manufacturerId, advertisement.manufacturerData);
        data.setIncludePowerLevel(advertisement.includeTxPowerLevel);
        QLowEnergyAdvertisingData scanResponse;
        scanResponse.setLocalName(advertisement.localName);

        const QPointer<QLowEnergyController> peripheral =
            QLowEnergyController::createPeripheral(this);
        peripheral_ = peripheral;
        // Connected ahead of startAdvertising, so that a report made during that call is not lost.
        // The controller is also the context object, so deleting it drops the handler.
        connect(peripheral.data(), &QLowEnergyController::stateChanged, peripheral.data(),
                [this](QLowEnergyController::ControllerState state) {
                    // Other states, such as the return to unconnected after a stop, are not
                    // reported.
                    if (state == QLowEnergyController::AdvertisingState && events_.advertising) {
                        events_.advertising(events_.context);
                    }
                });
        connect(peripheral.data(), &QLowEnergyController::errorOccurred, peripheral.data(),
                [this, peripheral](QLowEnergyController::Error) {
                    if (events_.failed) {
                        events_.failed(events_.context,
                                       peripheral ? peripheral->errorString()
                                                  : QStringLiteral("the advertisement failed"));
                    }
                });
        peripheral->startAdvertising(QLowEnergyAdvertisingParameters(), data, scanResponse);
    }

    void stop() {
        if (!peripheral_) {
            return;
        }
        QLowEnergyController* peripheral = peripheral_;
        peripheral_ = nullptr;
        peripheral->stopAdvertising();
        peripheral->deleteLater();
    }

private:
    QBluetoothLocalDevice local_;
    QPointer<QLowEnergyController> peripheral_;
    app::BluetoothModuleEvents events_;
};

// The pointer must be one that the table's open function returned: it was an Adapter* when it
// became void*, and has to be cast back to that same type.
Adapter* Of(void* adapter) {
    return static_cast<Adapter*>(adapter);
}

}  // namespace

// C linkage keeps the name unmangled and default visibility exports it, so a loader can find the
// function by its plain name.
extern "C" __attribute__((visibility("default"))) const app::BluetoothModule*
BrantholmBluetoothModule() {
    // Filled by position, so the entries must follow the order of BluetoothModule's fields. The
    // last entry deletes what the second one created, and being static the table outlives the call
    // that returns its address.
    static const app::BluetoothModule module{
        app::BluetoothModule::kVersion,
        [](app::BluetoothModuleEvents events) -> void* { return new Adapter(events); },
        [](void* adapter) { return Of(adapter)->leSupported(); },
        [](void* adapter) { return Of(adapter)->state(); },
        [](void* adapter, const app::BluetoothModuleAdvertisement& advertisement) {
            Of(adapter)->start(advertisement);
        },
        [](void* adapter) { Of(adapter)->stop(); },
        [](void* adapter) { delete Of(adapter); }};
    return &module;
}
