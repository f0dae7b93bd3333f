// The sync tab's state and operations, without widgets: the receive switch with its local-network
// receiver and pairing QR text, and one exchange as sender at a time. The page draws what this
// holds and shows each notice in its dialog; the model lives as long as the page, and its end
// stops the receiver. So does the program's lock (LockService::onLocked), at once: nothing of the
// vault is served behind the lock screen, and nothing starts again after the unlock.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "models/sync/sync_pairing_payload.h"
#include "models/sync/sync_result.h"
#include "services/sync/bluetooth_sync_service.h"
#include "services/sync/device_sync_service.h"
#include "services/sync/local_network_sync_service.h"

namespace app {

// What an operation came to; the page shows the message named beside each kind.
struct SyncPageNotice {
    enum class Kind {
        kSuccess,             // success dialog: syncSuccessStats with `result`
        kMethodNotSupported,  // error dialog: syncMethodNotSupported
        kNoLockSetup,         // error dialog: syncNoLockSetup
        kInvalidPasscode,     // error dialog: syncInvalidPasscode
        kUnknownError,        // error dialog: syncUnknownError
        kMessage,             // error dialog: `text` as it is
        kCodeRetired,         // too many wrong passcodes: the code shown is dead, show a new one
        kAddressNotLocal,     // error dialog: syncAddressNotLocal with `text`, the address
    };
    Kind kind = Kind::kUnknownError;
    QString text;
    SyncResult result;
};

class SyncPageModel : public QObject {
    Q_OBJECT
public:
    // What a scanned Bluetooth code gets: the Bluetooth transport carries no data.
    static constexpr const char* kBluetoothSyncMessage = BluetoothSyncService::kQrPairingMessage;

    // The transport of one exchange as sender, made for the scanned payload.
    using SenderFactory = std::function<std::unique_ptr<DeviceSyncService>()>;

    // `receiver` is the transport used for receiving (the program's listens on port 45892);
    // `senders` makes a fresh transport for every exchange.
    explicit SyncPageModel(std::unique_ptr<LocalNetworkSyncService> receiver = nullptr,
                           SenderFactory senders = {}, QObject* parent = nullptr);
    ~SyncPageModel() override;

    bool isReceiving() const { return receiving_; }
    bool isSyncing() const { return syncing_; }
    // The QR text of the code to show while receiving; none before the receiver is up.
    std::optional<QString> qrText() const;

    // The outlined button. Starting needs a lock PIN here; stopping always stops.
    QCoro::Task<> toggleAdvertising();
    // The method card's one option: ends receiving unless an exchange runs.
    void selectLocalNetwork();
    // Ends receiving now (the port closes), also while it is still starting; for leaving the
    // tab and the lock.
    void stopReceiving();
    // The sender's exchange with a scanned payload and the receiver's PIN as typed.
    QCoro::Task<> syncWithPairing(SyncPairingPayload payload, QString passcode);

    // The passcode dialog: OK takes exactly six decimal digits, Enter any six characters.
    static bool passcodeOkAccepts(const QString& text);
    static bool passcodeEnterAccepts(const QString& text);
    // The success dialog's kilobytes: rounded to the nearest, halves away from zero.
    static qint64 kilobytes(qint64 dataLength);

signals:
    void changed();
    void notice(const app::SyncPageNotice& notice);

private:
    void received(const SyncResult& result);
    void setReceiving(bool on);
    void stopReceiver();

    std::unique_ptr<LocalNetworkSyncService> receiver_;
    SenderFactory senders_;
    bool receiving_ = false;
    bool syncing_ = false;
    // Moves on at every stopReceiving, so a start that was waiting finds out.
    uint64_t stops_ = 0;
};

}  // namespace app
