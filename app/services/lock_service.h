// The app lock's one shared service: the six-digit PIN in the secure store, the set-up flag and
// the last unlock in the preference store, the five-minute rule, the desktop's check of the user
// and the lock-state events. Every operation is static; what touches the secure store or the
// desktop is a task. The stores are the installed PreferenceStore and SecureStorage, time comes
// from Clock, the desktop's check from LocalAuthentication (tests install their own of each).
//
// Contract, for the lock screens and for the export and sync that use the PIN as passcode:
// - A PIN is exactly six characters "0" to "9" (ASCII; other scripts' digits are refused).
// - verifyPassword is true exactly when a PIN is stored and the text is the same six
//   characters, compared in constant time; every success restarts the five minutes, whoever
//   asked (a sync peer's passcode check counts as an unlock).
// - getStoredPasscode is the PIN itself or nothing, never an empty text.
// - Nothing here throws but authenticateWithBiometrics, and that only for failures that are not
//   the platform's own (a platform error or a time-out gives false); every other operation
//   answers its fallback when a store fails: no PIN, not set up, lock due, no biometrics.
// - The lock fails closed: the questions the lock screens ask (pinState, unlockRequirement,
//   isUnlockRequired, checkPassword) answer "locked" or "cannot be read" when the secure store
//   cannot answer, never "no PIN" or "open".
#pragma once

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

#include "models/vo/settings/settings_vo.h"

namespace app {

class LockService : public QObject {
    Q_OBJECT
public:
    // Secure-store key of the PIN, stored as its six-digit text.
    static constexpr const char* kPasswordKey = "app_lock_password";
    // Preference key of the set-up flag (boolean).
    static constexpr const char* kSetupCompleteKey = "app_lock_setup_complete";
    // Preference key of the last unlock: whole milliseconds since the epoch.
    static constexpr const char* kLastUnlockTimeKey = "app_last_unlock_time";
    // lockApp stores the moment this long before now.
    static constexpr qint64 kLockBackdateMs = 600 * 1000;
    // The lock is due once this many whole minutes have passed since the last unlock.
    static constexpr qint64 kLockAfterMinutes = 5;
    static constexpr int kPinLength = 6;

    // True for exactly six ASCII digits.
    static bool isValidPin(const QString& text);

    // --- the PIN ---
    // False when none is stored and when the secure store cannot be read.
    static QCoro::Task<bool> hasPassword();
    // What the lock can know of the PIN. Unreadable when the secure store fails, and also when
    // it answers "none" while the set-up flag says a PIN was set up: a keyring that is locked,
    // or whose unlock prompt was dismissed, can answer "nothing stored" for what it holds, and
    // taking that for "no PIN" would open the lock.
    enum class PinState { Set, NotSet, Unreadable };
    static QCoro::Task<PinState> pinState();
    // The flag, or a stored PIN (the flag is then repaired to true).
    static QCoro::Task<bool> isLockSetupComplete();
    // Stores a valid PIN, sets the flag, restarts the five minutes. False for any other text
    // (nothing written) and when a write fails (what was written stays).
    static QCoro::Task<bool> setLockPassword(QString pin);
    static QCoro::Task<bool> verifyPassword(QString text);
    // The same check for the PIN screens, which must tell a wrong PIN from a store that cannot
    // be read (then nothing was compared, and nothing is refreshed).
    enum class PinCheck { Correct, Wrong, Unreadable };
    static QCoro::Task<PinCheck> checkPassword(QString text);
    static QCoro::Task<std::optional<QString>> getStoredPasscode();
    // Deletes the PIN, then sets the flag to false; the unlock time and appLocked stay.
    static QCoro::Task<bool> clearLockPassword();

    // --- the five-minute rule ---
    // The stored moment (ms since the epoch); nothing when absent, unreadable or out of range.
    static std::optional<qint64> getLastUnlockTime();
    // True when five whole minutes or more have passed since the last unlock, when none is
    // known, when the store fails, and when the stored moment lies more than five minutes
    // ahead of the clock (such a moment proves nothing). An unlock made in this run is measured
    // on the monotonic clock, so setting the wall clock back or forth does not move it.
    static bool shouldShowLockScreen();
    // Whether the quick-search window must ask for the PIN: never without a PIN; always while
    // lock-now is in force; else by the auto-lock setting and the five-minute rule. A secure
    // store that cannot be read answers StoreUnreadable (the PIN is asked for, and the panel
    // says why it cannot be checked). The store is read once.
    enum class UnlockRequirement { NotRequired, Required, StoreUnreadable };
    static QCoro::Task<UnlockRequirement> unlockRequirement();
    // unlockRequirement is not NotRequired.
    static QCoro::Task<bool> isUnlockRequired();
    // Writes the current moment as the last unlock; a failing store is ignored.
    static void resetUnlockTimer();

    // --- lock now and the events ---
    // Sets appLocked and emits true at once, then backdates the unlock time by ten minutes.
    // A failing store drops only the write: the lock holds in this run all the same, and the
    // answer is the store's error (none when the time was stored).
    static std::optional<QString> lockApp();
    // Clears appLocked and emits false.
    static void notifyUnlocked();
    // True from lockApp until notifyUnlocked; starts false at every program start.
    static bool appLocked();
    // Lock-state events (true = locked, false = unlocked) for `listener`, while `context` lives.
    // Each event reaches the listeners present when it was emitted, later, through the event
    // loop, in the order emitted; nothing is replayed to later listeners.
    static QMetaObject::Connection onLockStateChanged(QObject* context,
                                                      std::function<void(bool locked)> listener);
    // The program has become locked: lockApp, or the lock gate has put its lock screen in front
    // of the pages (a due lock found at start, on a return to the foreground, or when the window
    // is shown again). Called by the gate each time it shows the lock screen; lockApp reports
    // it too. Unlike the lock-state events, `listener` runs at once, inside the reporting call,
    // every time, so whatever must not go on behind the lock (the sync receiver) has ended
    // before anything else runs.
    static void reportLocked();
    static QMetaObject::Connection onLocked(QObject* context, std::function<void()> listener);

    // --- settings and the desktop's check ---
    // The security group of the current user's settings; the defaults when unreadable.
    static QCoro::Task<SecuritySettings> loadSecuritySettings();
    static QCoro::Task<bool> isBiometricUnlockEnabled();
    // The desktop can check biometrics, supports a check of the user, and a fingerprint, strong
    // or face biometric is enrolled. False on any failure.
    static QCoro::Task<bool> isBiometricAvailable();
    // Shows the system's dialog with `reason` when biometrics are available (false at once
    // otherwise); the device's other credentials are accepted too. Success restarts the five
    // minutes.
    static QCoro::Task<bool> authenticateWithBiometrics(QString reason);

signals:
    void lockStateChanged(bool locked);
    void locked();

private:
    LockService() = default;
    static LockService& source();
    static void emitLockState(bool locked);
    static void storeUnlockTime(qint64 ms);
    static QCoro::Task<std::optional<QString>> readPin();
    static void healSetupCompleteFlag();
};

}  // namespace app
