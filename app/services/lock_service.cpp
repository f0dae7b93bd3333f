#include "services/lock_service.h"

#include "services/preference_store.h"
#include "utils/clock.h"
#include "utils/log.h"

namespace app {

namespace {

bool& LockedFlag() {
    static bool locked = false;
    return locked;
}

}  // namespace

LockService& LockService::source() {
    static LockService* service = new LockService();  // lives as long as the process
    return *service;
}

void LockService::emitLockState(bool locked) {
    emit source().lockStateChanged(locked);
}

bool LockService::appLocked() {
    return LockedFlag();
}

void LockService::lockApp() {
    LockedFlag() = true;
    emitLockState(true);
    try {
        PreferenceStore::instance().setInt(QString::fromLatin1(kLastUnlockTimeKey),
                                           Clock::nowMs() - kLockBackdateMs);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[LockService] lockApp could not store the unlock time: ") +
                QString::fromUtf8(e.what()));
    }
}

void LockService::notifyUnlocked() {
    LockedFlag() = false;
    emitLockState(false);
}

QMetaObject::Connection LockService::onLockStateChanged(QObject* context,
                                                        std::function<void(bool locked)> listener) {
    // Queued: the event is posted to the listeners connected now and delivered after the
    // emitting call has returned.
    return QObject::connect(
        &source(), &LockService::lockStateChanged, context,
        [listener = std::move(listener)](bool locked) { listener(locked); }, Qt::QueuedConnection);
}

}  // namespace app
