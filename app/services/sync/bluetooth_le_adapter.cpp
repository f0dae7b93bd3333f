#include "services/sync/bluetooth_le_adapter.h"

#include <QCoreApplication>
#include <QPointer>
#include <stdexcept>

namespace app {

namespace {

// A machine without a Bluetooth stack the build knows.
class NoBluetoothLeAdapter : public BluetoothLeAdapter {
public:
    bool isLeSupported() override { return false; }
    BluetoothAdapterState state() const override { return BluetoothAdapterState::kUnavailable; }
    QCoro::Task<> startAdvertising(LeAdvertisement) override {
        throw std::runtime_error("this build has no Bluetooth support");
        co_return;
    }
    void stopAdvertising() override {}
    void stopScan() override {}
};

BluetoothLeAdapter::Factory& InstalledFactory() {
    static BluetoothLeAdapter::Factory factory;
    return factory;
}

// Owned by the application object, so it goes before the Qt machinery it may hold does.
QPointer<BluetoothLeAdapter>& Made() {
    static QPointer<BluetoothLeAdapter> adapter;
    return adapter;
}

}  // namespace

BluetoothLeAdapter& BluetoothLeAdapter::instance() {
    QPointer<BluetoothLeAdapter>& adapter = Made();
    if (!adapter) {
        std::unique_ptr<BluetoothLeAdapter> made =
            InstalledFactory() ? InstalledFactory()() : nullptr;
        if (!made) {
            made = std::make_unique<NoBluetoothLeAdapter>();
        }
        made->setParent(QCoreApplication::instance());
        adapter = made.release();
    }
    return *adapter;
}

void BluetoothLeAdapter::setFactory(Factory factory) {
    InstalledFactory() = std::move(factory);
    delete Made().data();
}

}  // namespace app
