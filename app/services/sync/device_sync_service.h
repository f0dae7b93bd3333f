// The transport of device sync, as the sync page drives it: a receiver announces a pairing
// payload and takes pushes from a sender; a sender runs one exchange with a scanned payload and
// the receiver's lock PIN.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

#include "models/sync/sync_pairing_payload.h"
#include "models/sync/sync_result.h"

namespace app {

enum class SyncMethod { localNetwork, bluetooth };

class DeviceSyncService {
public:
    using Received = std::function<void(const SyncResult&)>;

    virtual ~DeviceSyncService() = default;

    virtual QCoro::Task<bool> isSupported() = 0;
    // Stops earlier advertising, draws a new token, sets pairingPayload and starts announcing;
    // throws with a message for the user when it cannot.
    virtual QCoro::Task<> startAdvertising(Received onReceived) = 0;
    // Forgets the token, the payload and the callback; harmless when nothing runs.
    virtual QCoro::Task<> stopAdvertising() = 0;
    virtual QCoro::Task<> stopScanning() = 0;
    // The sender's side of an exchange; every failure is a failed result, nothing is thrown.
    virtual QCoro::Task<SyncResult> syncWithPairing(SyncPairingPayload payload,
                                                    QString passcode) = 0;

    // The payload being announced; none while not advertising.
    const std::optional<SyncPairingPayload>& pairingPayload() const { return pairingPayload_; }

    static constexpr int kTokenLength = 6;
    static constexpr const char* kTokenAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    // Six characters, each drawn uniformly from the 36 of kTokenAlphabet with the secure random
    // source.
    static QString generateToken();

protected:
    std::optional<SyncPairingPayload> pairingPayload_;
};

}  // namespace app
