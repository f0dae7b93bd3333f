/*
 * Announces a pairing token over Bluetooth LE and, asked to send, answers with a failed result. A
 * start first stops the previous one, lets the adapter settle, checks its state and only then
 * draws a token, so a token and payload exist only once the adapter has reported on. The flag
 * advertising_ records that the adapter may have something to stop, whoever ends it. Since this
 * object can go while a start waits, the start holds its own copy of alive_ and asks it before
 * touching members again.
 */
#include "services/sync/bluetooth_sync_service.h"

#include <stdexcept>

#include "utils/log.h"
#include "utils/one_shot.h"
#include "utils/scheduler.h"

namespace app {

namespace {

// The start was given up because its service went away.
class Abandoned : public std::runtime_error {
public:
    Abandoned() : std::runtime_error("the Bluetooth advertiser was closed") {}
};

}  // namespace

BluetoothSyncService::BluetoothSyncService(BluetoothLeAdapter* adapter) : adapter_(adapter) {}

BluetoothSyncService::~BluetoothSyncService() {
    *alive_ = false;
    // Already set while a start still waits inside the adapter, so that one is stopped too. An
    // exception leaving a destructor would end the program, hence the catch.
    if (advertising_) {
        try {
            adapter().stopAdvertising();
        } catch (...) {
        }
    }
}

BluetoothLeAdapter& BluetoothSyncService::adapter() {
    return adapter_ ? *adapter_ : BluetoothLeAdapter::instance();
}

// The token travels twice, as raw UTF-8 manufacturer data and at the end of the local name. For
// "k3x9ab" that is 6 bytes of data and a name of 8 + 6 = 14 characters.
LeAdvertisement BluetoothSyncService::advertisementFor(const QString& token) {
    LeAdvertisement advertisement;
    advertisement.serviceUuid = QUuid::fromString(QLatin1String(kServiceUuid));
    advertisement.manufacturerId = kCompanyId;
    advertisement.manufacturerData = token.toUtf8();
    advertisement.localName = QString::fromLatin1(kLocalNamePrefix) + token;
    advertisement.includeDeviceName = false;
    advertisement.includeTxPowerLevel = false;
    return advertisement;
}

std::optional<QString> BluetoothSyncService::readinessMessage(BluetoothAdapterState state) {
    switch (state) {
        case BluetoothAdapterState::kOn:
            return std::nullopt;
        case BluetoothAdapterState::kOff:
            return QStringLiteral("Bluetooth is turned off. Please turn it on in system settings.");
        case BluetoothAdapterState::kUnauthorized:
            return QStringLiteral("Bluetooth access was denied.");
        case BluetoothAdapterState::kUnavailable:
            return QStringLiteral(
                "Bluetooth is not supported (e.g. on simulator). Use Local Ethernet sync instead.");
        case BluetoothAdapterState::kUnknown:
            return QStringLiteral("Bluetooth state is unknown. Please wait and try again.");
        case BluetoothAdapterState::kTurningOn:
            return QStringLiteral("Bluetooth is turning on. Please wait a moment and try again.");
        case BluetoothAdapterState::kTurningOff:
            return QStringLiteral("Bluetooth is turning off. Please turn it on and try again.");
    }
    // Reached only by a value outside the enumerators, each of which returns above.
    return QStringLiteral("Bluetooth is not available. Use Local Ethernet sync instead.");
}

QCoro::Task<bool> BluetoothSyncService::isSupported() {
    try {
        co_return adapter().isLeSupported();
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<BluetoothAdapterState> BluetoothSyncService::firstKnownState() {
    BluetoothLeAdapter& bluetooth = adapter();
    if (bluetooth.state() != BluetoothAdapterState::kUnknown) {
        co_return bluetooth.state();
    }
    OneShot<BluetoothAdapterState> first;
    // The wait ends with the first known state or, after kStateWait, with kUnknown, which
    // readinessMessage turns into "wait and try again". Further reports of kUnknown do not end it.
    const QMetaObject::Connection watch = QObject::connect(
        &bluetooth, &BluetoothLeAdapter::stateChanged, [first](BluetoothAdapterState state) {
            if (state != BluetoothAdapterState::kUnknown) {
                first.finish(state);
            }
        });
    const std::unique_ptr<Scheduler::Pending> timer = Scheduler::instance().startOneShot(
        kStateWait, [first] { first.finish(BluetoothAdapterState::kUnknown); });
    const BluetoothAdapterState state = co_await first;
    // Uses locals alone, so it may run even if the service went during the wait; the caller checks
    // for that.
    QObject::disconnect(watch);
    co_return state;
}

QCoro::Task<std::optional<QString>> BluetoothSyncService::checkBluetoothReady() {
    // Copied into the coroutine's frame, because alive_ itself cannot be read once this object is
    // gone.
    const std::shared_ptr<bool> alive = alive_;
    try {
        // The adapter's first reports after a start are not to be trusted; the wait is the
        // same whatever it says.
        for (int i = 0; i < kSettleSteps; ++i) {
            co_await Scheduler::sleep(kSettleDelay);
            if (!*alive) {
                throw Abandoned();
            }
        }
        const BluetoothAdapterState state = co_await firstKnownState();
        if (!*alive) {
            throw Abandoned();
        }
        co_return readinessMessage(state);
    } catch (const Abandoned&) {
        // Abandoned is a std::exception too; without this handler it would be returned as a
        // "Bluetooth error" message, as if the adapter had failed.
        throw;
    } catch (const std::exception& error) {
        co_return QStringLiteral("Bluetooth error: ") + QString::fromUtf8(error.what());
    }
}

QCoro::Task<> BluetoothSyncService::startAdvertising(Received) {
    const std::shared_ptr<bool> alive = alive_;
    // Clears the old payload before the seconds of waiting, so no outdated code is offered
    // meanwhile.
    co_await stopAdvertising();
    const std::optional<QString> notReady = co_await checkBluetoothReady();
    if (notReady) {
        throw std::runtime_error(notReady->toStdString());
    }
    token_ = generateToken();
    // Host and port stay empty: a Bluetooth payload has no address to dial.
    pairingPayload_ = SyncPairingPayload{
        *token_, {}, {}, QString::fromLatin1(SyncPairingPayload::kBluetoothMethod)};
    const LeAdvertisement advertisement = advertisementFor(*token_);
    // Set before the wait, so that a stop or the destructor coming in the middle of it reaches the
    // adapter.
    advertising_ = true;
    try {
        co_await adapter().startAdvertising(advertisement);
    } catch (...) {
        // Nothing is announced: no code may be shown for it.
        if (*alive) {
            advertising_ = false;
            token_.reset();
            pairingPayload_.reset();
        }
        throw;
    }
    if (*alive) {
        logLine(QStringLiteral("[BluetoothSyncService] advertising"));
    }
}

QCoro::Task<> BluetoothSyncService::stopAdvertising() {
    pairingPayload_.reset();
    token_.reset();
    if (advertising_) {
        // Cleared before the call, so a throwing adapter is not asked again by the next stop.
        advertising_ = false;
        try {
            adapter().stopAdvertising();
        } catch (...) {
            // The state is cleared all the same.
        }
    }
    co_return;
}

QCoro::Task<> BluetoothSyncService::stopScanning() {
    try {
        adapter().stopScan();
    } catch (...) {
    }
    co_return;
}

QCoro::Task<SyncResult> BluetoothSyncService::syncWithPairing(SyncPairingPayload payload, QString) {
    co_return SyncResult::failure(
        QString::fromLatin1(payload.isBluetooth() ? kQrPairingMessage : kInvalidPayloadMessage));
}

}  // namespace app
