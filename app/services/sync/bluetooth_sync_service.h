// Device sync's Bluetooth LE transport. It only announces: after checking that the adapter is
// ready it advertises the pairing token (service UUID kServiceUuid, the token as manufacturer
// data under kCompanyId, the local name "Korvane-<token>"); nothing is ever received over it,
// and as sender it always fails with a message that points to the local network.
//
// Contract:
// - startAdvertising waits kSettleDelay kSettleSteps times (always), then takes the adapter's
//   first known state, waiting at most kStateWait for one; any state but on throws
//   std::runtime_error with readinessMessage(state), before a token is drawn. An error on the
//   way throws "Bluetooth error: " and the error's text. So a start takes 4 to about 9 seconds.
// - stopAdvertising clears the token and payload and stops a started advertisement, ignoring
//   what that throws; harmless when nothing runs.
// - syncWithPairing contacts nothing.
#pragma once

#include <QUuid>
#include <chrono>
#include <memory>
#include <optional>

#include "services/sync/bluetooth_le_adapter.h"
#include "services/sync/device_sync_service.h"

namespace app {

class BluetoothSyncService : public DeviceSyncService {
public:
    static constexpr const char* kServiceUuid = "4fafc201-1fb5-459e-8fcc-c5c9c331914b";
    static constexpr quint16 kCompanyId = 0x4B4F;
    static constexpr const char* kLocalNamePrefix = "Korvane-";
    static constexpr std::chrono::milliseconds kSettleDelay{800};
    static constexpr int kSettleSteps = 5;
    static constexpr std::chrono::milliseconds kStateWait{5000};

    static constexpr const char* kQrPairingMessage =
        "Bluetooth sync with QR pairing is available on Android. Please use Local Ethernet on "
        "this device.";
    static constexpr const char* kInvalidPayloadMessage = "Invalid Bluetooth pairing payload";

    // `adapter` defaults to the program's (BluetoothLeAdapter::instance()), looked up only when
    // needed; it must outlive this object.
    explicit BluetoothSyncService(BluetoothLeAdapter* adapter = nullptr);
    ~BluetoothSyncService() override;

    QCoro::Task<bool> isSupported() override;
    QCoro::Task<> startAdvertising(Received onReceived) override;
    QCoro::Task<> stopAdvertising() override;
    QCoro::Task<> stopScanning() override;
    QCoro::Task<SyncResult> syncWithPairing(SyncPairingPayload payload, QString passcode) override;

    // What the advertisement of `token` carries.
    static LeAdvertisement advertisementFor(const QString& token);
    // For the user, why advertising cannot start in `state`; none when the adapter is on.
    static std::optional<QString> readinessMessage(BluetoothAdapterState state);

private:
    BluetoothLeAdapter& adapter();
    // None when ready, else the message for the user.
    QCoro::Task<std::optional<QString>> checkBluetoothReady();
    QCoro::Task<BluetoothAdapterState> firstKnownState();

    BluetoothLeAdapter* adapter_;
    std::optional<QString> token_;
    bool advertising_ = false;
    // Cleared when this object goes, for a start still waiting on the adapter.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app
