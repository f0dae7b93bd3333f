// The app lock's shared service. So far it holds the lock-now action: the in-memory flag that
// the lock is in force, the lock-state events, and the unlock time that lockApp backdates so the
// five-minute rule finds the lock due as well.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <functional>

namespace app {

class LockService : public QObject {
    Q_OBJECT
public:
    // Preference key of the last unlock: whole milliseconds since the epoch.
    static constexpr const char* kLastUnlockTimeKey = "app_last_unlock_time";
    // lockApp stores the moment this long before now.
    static constexpr qint64 kLockBackdateMs = 600 * 1000;

    // The lock-now action: sets the flag and emits true at once, then backdates the unlock time.
    // A failing store drops only the write.
    static void lockApp();
    // An unlock: clears the flag and emits false.
    static void notifyUnlocked();
    // True from lockApp until notifyUnlocked; starts false at every program start.
    static bool appLocked();

    // Lock-state events (true = locked, false = unlocked) for `listener`, while `context` lives.
    // Each event reaches the listeners present when it was emitted, later, through the event
    // loop, in the order emitted; nothing is replayed to later listeners.
    static QMetaObject::Connection onLockStateChanged(QObject* context,
                                                      std::function<void(bool locked)> listener);

signals:
    void lockStateChanged(bool locked);

private:
    LockService() = default;
    static LockService& source();
    static void emitLockState(bool locked);
};

}  // namespace app
