// The Bluetooth LE side of this machine, as the Bluetooth advertiser needs it: the adapter's
// state as it changes, whether LE is there at all, and one advertisement at a time. The
// program's adapter speaks to the desktop's Bluetooth stack (QtBluetooth, where the build has
// it); without one, the adapter reports "unavailable" and advertises nothing. Tests put in their
// own.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>

namespace app {

enum class BluetoothAdapterState {
    kUnknown,
    kUnavailable,
    kUnauthorized,
    kTurningOn,
    kOn,
    kTurningOff,
    kOff
};

// What one advertisement carries. The adapter decides how the items fit into the advertising
// and scan-response packets.
struct LeAdvertisement {
    QUuid serviceUuid;
    quint16 manufacturerId = 0;
    QByteArray manufacturerData;
    QString localName;
    bool includeDeviceName = false;
    bool includeTxPowerLevel = false;

    bool operator==(const LeAdvertisement&) const = default;
};

class BluetoothLeAdapter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~BluetoothLeAdapter() override = default;

    // Whether this machine can do Bluetooth LE; may throw when the stack cannot be asked.
    virtual bool isLeSupported() = 0;
    // The state as last known; kUnknown until the stack has said.
    virtual BluetoothAdapterState state() const = 0;
    // Starts the advertisement, replacing a running one; throws with the stack's reason.
    virtual QCoro::Task<> startAdvertising(LeAdvertisement advertisement) = 0;
    // Stops the running advertisement, if any; may throw.
    virtual void stopAdvertising() = 0;
    // Stops a running scan for devices, if any; may throw.
    virtual void stopScan() = 0;

    // The program's adapter, made on first use by the installed factory (the desktop's stack
    // where the build has one), else one that is always unavailable. UI thread only.
    static BluetoothLeAdapter& instance();
    using Factory = std::function<std::unique_ptr<BluetoothLeAdapter>()>;
    static void setFactory(Factory factory);

signals:
    void stateChanged(BluetoothAdapterState state);
};

}  // namespace app
