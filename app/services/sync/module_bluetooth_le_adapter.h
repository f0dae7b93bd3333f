// The desktop's Bluetooth stack as the advertiser's adapter, through the Bluetooth module beside
// the program (data/bluetooth.so, bluetooth_module.h). The module is loaded when the adapter is
// first asked for, which is when a Bluetooth announcement is about to start, and kept from then
// on: a start loads none of QtBluetooth. No module, or one that does not load: the adapter is
// the unavailable one, and the log says why once.
#pragma once

#include <QPointer>
#include <QString>
#include <chrono>
#include <optional>

#include "services/sync/bluetooth_le_adapter.h"
#include "utils/one_shot.h"

namespace app {

struct BluetoothModule;

class ModuleBluetoothLeAdapter : public BluetoothLeAdapter {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kStartTimeout{10'000};

    explicit ModuleBluetoothLeAdapter(const BluetoothModule& module);
    ~ModuleBluetoothLeAdapter() override;

    bool isLeSupported() override;
    BluetoothAdapterState state() const override;
    QCoro::Task<> startAdvertising(LeAdvertisement advertisement) override;
    void stopAdvertising() override;
    void stopScan() override;

    // For the program's start-up: BluetoothLeAdapter::instance() is this adapter over the module
    // at `modulePath` (by default the one beside the application module), loaded when first
    // asked for.
    static void install(const QString& modulePath = {});

private:
    const BluetoothModule& module_;
    void* adapter_;
    // What the advertisement last started comes to (its failure, or none once it runs); empty
    // once it has been stopped.
    std::optional<OneShot<std::optional<QString>>> starting_;
    // Counts the starts, so a failed one stops only its own advertisement.
    quint64 starts_ = 0;
};

}  // namespace app
