// The desktop's Bluetooth stack as the advertiser's adapter (QtBluetooth; on Linux, BlueZ over
// the system bus). No adapter, no BlueZ or no system bus: the state is unavailable.
#pragma once

#include <memory>

#include "services/sync/bluetooth_le_adapter.h"

class QBluetoothLocalDevice;
class QLowEnergyController;

namespace app {

class QtBluetoothLeAdapter : public BluetoothLeAdapter {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kStartTimeout{10'000};

    QtBluetoothLeAdapter();
    ~QtBluetoothLeAdapter() override;

    bool isLeSupported() override;
    BluetoothAdapterState state() const override;
    QCoro::Task<> startAdvertising(LeAdvertisement advertisement) override;
    void stopAdvertising() override;
    void stopScan() override;

    // For the program's start-up: makes this the adapter BluetoothLeAdapter::instance() gives.
    static void install();

private:
    QBluetoothLocalDevice* local_;
    QLowEnergyController* peripheral_ = nullptr;
};

}  // namespace app
