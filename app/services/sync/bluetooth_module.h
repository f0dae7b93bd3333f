// What the Bluetooth module (data/bluetooth.so) offers the advertiser's adapter, behind plain
// functions. The module holds the desktop's Bluetooth stack (QtBluetooth, BlueZ over the system
// bus), which a start does not load: module_bluetooth_le_adapter.h loads the module when the
// adapter is first asked for, which is when a Bluetooth announcement is about to start. No class
// of either side crosses over, only the toolkit's own values (QString, QByteArray, QUuid).
#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

namespace app {

struct BluetoothModuleEvents {
    void* context = nullptr;
    // The adapter's state may have changed.
    void (*stateChanged)(void* context) = nullptr;
    // The advertisement last started runs.
    void (*advertising)(void* context) = nullptr;
    // The advertisement last started could not start, with the stack's reason.
    void (*failed)(void* context, const QString& reason) = nullptr;
};

// One advertisement: the 128-bit service UUID and the manufacturer data in the advertising
// packet, the local name in the scan response.
struct BluetoothModuleAdvertisement {
    QUuid serviceUuid;
    quint16 manufacturerId = 0;
    QByteArray manufacturerData;
    bool includeTxPowerLevel = false;
    QString localName;
};

enum class BluetoothModuleState { kUnavailable = 0, kOff = 1, kOn = 2 };

struct BluetoothModule {
    static constexpr int kVersion = 1;
    int version = kVersion;
    // This machine's adapter, reporting through `events` until closed.
    void* (*open)(BluetoothModuleEvents events) = nullptr;
    // Whether the machine has a Bluetooth device at all.
    bool (*leSupported)(void* adapter) = nullptr;
    BluetoothModuleState (*state)(void* adapter) = nullptr;
    // Starts the advertisement, replacing a running one; `advertising` or `failed` follows.
    void (*startAdvertising)(void* adapter,
                             const BluetoothModuleAdvertisement& advertisement) = nullptr;
    void (*stopAdvertising)(void* adapter) = nullptr;
    void (*close)(void* adapter) = nullptr;
};

inline constexpr const char* kBluetoothModuleFile = "bluetooth.so";
// The module's one export, with C linkage: answers its functions.
inline constexpr const char* kBluetoothModuleSymbol = "BrantholmBluetoothModule";
using BluetoothModuleEntry = const BluetoothModule* (*)();

}  // namespace app
