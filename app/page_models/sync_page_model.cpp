/*
 * Runs both sides of a device sync: a long-lived receiver, advertised through a QR code, and a
 * sender made for each network exchange. toggleAdvertising() starts the receiver, and a received
 * push, a retired pairing code or the app lock stops it; syncWithPairing() does the sending. Both
 * sides share syncing_, which blocks a new start while an exchange runs, and stops_, which tells a
 * start still waiting on its checks that it was called off. State changes go out as changed(),
 * outcomes as notice().
 */
#include "page_models/sync_page_model.h"

#include <QPointer>
#include <cmath>
#include <exception>

#include "services/lock_service.h"
#include "utils/detached_task.h"

namespace app {

namespace {

// Leaves the result empty; the success notices are built directly because they carry one.
SyncPageNotice Notice(SyncPageNotice::Kind kind, QString text = {}) {
    return SyncPageNotice{kind, std::move(text), {}};
}

// A failed exchange's message as the user sees it.
SyncPageNotice FailureNotice(const SyncResult& result) {
    if (!result.errorMessage) {
        return Notice(SyncPageNotice::Kind::kUnknownError);
    }
    // The kind is chosen by the wording of the message, case included, so rewording these texts
    // where they are produced changes what the user sees.
    const QString& message = *result.errorMessage;
    if (message.contains(QLatin1String("no lock passcode"))) {
        return Notice(SyncPageNotice::Kind::kNoLockSetup);
    }
    if (message.contains(QLatin1String("Invalid passcode"))) {
        return Notice(SyncPageNotice::Kind::kInvalidPasscode);
    }
    if (const QString prefix = QString::fromLatin1(LocalNetworkSyncService::kNotLocalMessage);
        message.startsWith(prefix)) {
        // Passes on only what follows the prefix.
        return Notice(SyncPageNotice::Kind::kAddressNotLocal, message.mid(prefix.size()));
    }
    return Notice(SyncPageNotice::Kind::kMessage, message);
}

}  // namespace

// A null receiver or factory is replaced by the local network service, so both members can be used
// without a check.
SyncPageModel::SyncPageModel(std::unique_ptr<LocalNetworkSyncService> receiver,
                             SenderFactory senders, QObject* parent)
    : QObject(parent),
      receiver_(receiver ? std::move(receiver) : std::make_unique<LocalNetworkSyncService>()),
      senders_(senders ? std::move(senders) : [] {
          return std::unique_ptr<DeviceSyncService>(std::make_unique<LocalNetworkSyncService>());
      }) {
    // Queued: the last wrong passcode still gets its answer before the receiver goes.
    connect(
        receiver_.get(), &LocalNetworkSyncService::pairingRetired, this,
        [this] {
            stopReceiver();
            setReceiving(false);
            emit notice(Notice(SyncPageNotice::Kind::kCodeRetired));
        },
        Qt::QueuedConnection);
    // Goes through stopReceiving(), which also calls off a start that has not reached
    // setReceiving(true) yet.
    LockService::onLocked(this, [this] { stopReceiving(); });
}

SyncPageModel::~SyncPageModel() {
    // The receiver never outlives the page.
    stopReceiver();
}

// receiving_ is set before advertising has started, so the payload can still be absent; there is
// no code to draw until then.
std::optional<QString> SyncPageModel::qrText() const {
    if (!receiving_ || !receiver_->pairingPayload()) {
        return std::nullopt;
    }
    return receiver_->pairingPayload()->toJsonString();
}

// Emits only on a real change, so the stop paths can call it without knowing the state.
void SyncPageModel::setReceiving(bool on) {
    if (receiving_ != on) {
        receiving_ = on;
        emit changed();
    }
}

// Starts both stops without waiting and leaves receiving_ alone; callers that go on living follow
// it with setReceiving(false).
void SyncPageModel::stopReceiver() {
    startDetached(receiver_->stopScanning(), QStringLiteral("SyncPageModel.stopScanning"));
    startDetached(receiver_->stopAdvertising(), QStringLiteral("SyncPageModel.stopAdvertising"));
}

QCoro::Task<> SyncPageModel::toggleAdvertising() {
    if (syncing_) {
        co_return;
    }
    const QPointer<SyncPageModel> self(this);
    if (receiving_) {
        // Stopping needs no check: a receiver the user wants gone must go, PIN or no PIN.
        setReceiving(false);
        co_await receiver_->stopAdvertising();
        co_return;
    }
    // Taken before the first wait. If stops_ is 3 here and the app locks during a check, it
    // becomes 4 and the start gives up, though receiving_ was false all along.
    const uint64_t stops = stops_;
    const bool supported = co_await receiver_->isSupported();
    if (!self || stops != stops_) {
        co_return;
    }
    if (!supported) {
        emit notice(Notice(SyncPageNotice::Kind::kMethodNotSupported));
        co_return;
    }
    const bool hasPin = co_await LockService::hasPassword();
    // Locked or left meanwhile: nothing starts.
    if (!self || receiving_ || stops != stops_) {
        co_return;
    }
    if (!hasPin) {
        emit notice(Notice(SyncPageNotice::Kind::kNoLockSetup));
        co_return;
    }
    // Set before the wait below, so another press during startup takes the stopping branch instead
    // of starting twice.
    setReceiving(true);
    // Named: a lambda made inside a co_await expression is destroyed twice by g++ 12.
    DeviceSyncService::Received onReceived = [self](const SyncResult& result) {
        if (self) {
            self->received(result);
        }
    };
    try {
        co_await receiver_->startAdvertising(std::move(onReceived));
    } catch (const std::exception& error) {
        // Undoes the flag set before the start, so the page does not show a receiver that failed
        // to start.
        if (self) {
            setReceiving(false);
            emit notice(Notice(SyncPageNotice::Kind::kMessage, QString::fromUtf8(error.what())));
        }
        co_return;
    }
    if (self) {
        emit changed();  // the QR code can be drawn now
    }
}

void SyncPageModel::received(const SyncResult& result) {
    // One push ends the receiving.
    stopReceiver();
    setReceiving(false);
    emit notice(SyncPageNotice{SyncPageNotice::Kind::kSuccess, {}, result});
}

void SyncPageModel::stopReceiving() {
    // Counted even when nothing is being received, since a start may be waiting on its checks.
    ++stops_;
    stopReceiver();
    setReceiving(false);
}

void SyncPageModel::selectLocalNetwork() {
    if (syncing_) {
        return;
    }
    stopReceiver();
    setReceiving(false);
}

QCoro::Task<> SyncPageModel::syncWithPairing(SyncPairingPayload payload, QString passcode) {
    if (syncing_) {
        co_return;
    }
    const QPointer<SyncPageModel> self(this);
    // Set before the first wait; until it is cleared, a second exchange and the receive switch
    // both return at once.
    syncing_ = true;
    emit changed();
    SyncResult result;
    if (payload.isBluetooth()) {
        // Nothing travels over Bluetooth on this device; its transport says so.
        BluetoothSyncService bluetooth;
        result = co_await bluetooth.syncWithPairing(std::move(payload), std::move(passcode));
    } else {
        // Owned by this coroutine, so the sender lasts for the whole exchange even if the model
        // goes first.
        const std::unique_ptr<DeviceSyncService> sender = senders_();
        try {
            result = co_await sender->syncWithPairing(std::move(payload), std::move(passcode));
        } catch (const std::exception& error) {
            // Turned into an ordinary failed result, so it takes the same way out, clearing
            // syncing_ and choosing a notice.
            result = SyncResult::failure(QString::fromUtf8(error.what()));
        }
    }
    if (!self) {
        co_return;
    }
    // Cleared before the notice goes out, so whoever answers the notice can start another
    // exchange.
    syncing_ = false;
    emit changed();
    emit notice(result.succeeded ? SyncPageNotice{SyncPageNotice::Kind::kSuccess, {}, result}
                                 : FailureNotice(result));
}

bool SyncPageModel::passcodeOkAccepts(const QString& text) {
    return LockService::isValidPin(text);
}

// Tests the length only; passcodeOkAccepts() leaves the whole decision to LockService.
bool SyncPageModel::passcodeEnterAccepts(const QString& text) {
    return text.size() == LockService::kPinLength;
}

// Rounds to the nearest whole number, halves away from zero: 500 bytes give 0, 512 give 1 and 1536
// give 2.
qint64 SyncPageModel::kilobytes(qint64 dataLength) {
    return std::llround(static_cast<double>(dataLength) / 1024.0);
}

}  // namespace app
