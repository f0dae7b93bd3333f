// What a receiver puts into its pairing QR code: the pairing token and either its address on the
// local network or the Bluetooth marker. Another installation reads this text, so its layout is
// fixed: compact JSON with the keys "t", "h", "p" (or "t", "m" for Bluetooth), in that order.
#pragma once

#include <QString>
#include <optional>

namespace app {

struct SyncPairingPayload {
    static constexpr const char* kBluetoothMethod = "bluetooth";

    QString token;
    std::optional<QString> host;  // dotted IPv4 of a local-network receiver
    std::optional<int> port;
    std::optional<QString> method;  // "bluetooth", or none for the local network

    bool isBluetooth() const { return method && *method == kBluetoothMethod; }

    // The QR text. A local-network payload always carries "h" and "p" ("" and 0 when unset).
    QString toJsonString() const;
    // None for any text that is not a pairing payload; never throws.
    static std::optional<SyncPairingPayload> fromJsonString(const QString& text);
};

}  // namespace app
