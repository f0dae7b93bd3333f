/*
 * Decides when the app lock is due, checks the PIN or the desktop's answer against it, and tells
 * listeners about locking and unlocking. unlockRequirement goes from the cheap questions to the
 * costly one: the locked flag, the age of the last unlock, the auto-lock setting, and last the
 * secure store. A successful check restarts the five minutes through resetUnlockTimer but leaves
 * the locked flag alone; only notifyUnlocked clears that. The flag and the last unlock of this run
 * are process-wide state shared by the static methods, while the PIN, set-up flag and unlock time
 * live in the stores.
 */
#include "services/lock_service.h"

#include <algorithm>

#include "services/local_authentication.h"
#include "services/preference_store.h"
#include "services/secure_storage.h"
#include "services/settings_store.h"
#include "utils/clock.h"
#include "utils/log.h"
#include "utils/secure_bytes.h"

namespace app {

namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// Moments beyond a hundred million days either side of the epoch are not moments.
constexpr qint64 kMomentLimitMs = 8'640'000'000'000'000;
constexpr qint64 kMinuteUs = 60'000'000;

// Set by lockApp and cleared by notifyUnlocked. It is not stored, so after a restart only the
// backdated unlock time still speaks for a lock.
bool& LockedFlag() {
    static bool locked = false;
    return locked;
}

// The last unlock time this run wrote, with the monotonic moment it stands for: while the store
// still holds it, the five minutes are measured on the monotonic clock.
struct OwnUnlock {
    qint64 storedMs = 0;
    std::chrono::nanoseconds monotonic{0};
};
// Empty until storeUnlockTime first succeeds in this run. Until then the stored time comes from an
// earlier run and can be judged by the wall clock only.
std::optional<OwnUnlock>& LastOwnUnlock() {
    static std::optional<OwnUnlock> own;
    return own;
}

// Whole milliseconds of the wall clock, any fraction dropped toward the past.
qint64 NowMs() {
    const qint64 us = duration_cast<microseconds>(Clock::now().time_since_epoch()).count();
    // Integer division drops toward zero, which for moments before the epoch is toward the future.
    // Hence the rounding by hand: -1500 us gives -((1500 + 999) / 1000) = -2 ms, where a plain
    // division gives -1.
    return us >= 0 ? us / 1000 : -((-us + 999) / 1000);
}

QString Key(const char* key) {
    return QString::fromLatin1(key);
}

QString Why(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// The set-up flag; a flag that cannot be read may well say that a PIN was set up.
bool SetUpFlagOrTrue() {
    try {
        return PreferenceStore::instance()
            .getBool(QString::fromLatin1(LockService::kSetupCompleteKey))
            .value_or(false);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[LockService] the set-up flag cannot be read: ") + Why(e));
        // Makes pinState and checkPassword answer Unreadable instead of NotSet or Wrong when both
        // stores leave the question open.
        return true;
    }
}

}  // namespace

bool LockService::isValidPin(const QString& text) {
    if (text.size() != kPinLength) {
        return false;
    }
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

// --- the PIN ---

QCoro::Task<std::optional<QString>> LockService::readPin() {
    // A store failure passes through as an exception, and an empty text is returned as it is. Each
    // caller handles both, taking an empty text for no PIN.
    co_return co_await SecureStorage::instance().read(Key(kPasswordKey));
}

// False does not prove that there is no PIN, since a failing store gives it too. Code that decides
// whether to open the lock needs pinState, which tells the two apart.
QCoro::Task<bool> LockService::hasPassword() {
    try {
        const std::optional<QString> pin = co_await readPin();
        co_return pin && !pin->isEmpty();
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[LockService] hasPassword: the secure store failed: ") + Why(e));
        co_return false;
    }
}

QCoro::Task<LockService::PinState> LockService::pinState() {
    std::optional<QString> pin;
    try {
        pin = co_await readPin();
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[LockService] the PIN cannot be read: ") + Why(e));
        co_return PinState::Unreadable;
    }
    if (pin && !pin->isEmpty()) {
        // With the flag repaired now, a later "nothing stored" from the secure store is recognised
        // as Unreadable and not taken for NotSet.
        healSetupCompleteFlag();
        co_return PinState::Set;
    }
    if (SetUpFlagOrTrue()) {
        logLine(QStringLiteral(
            "[LockService] the secure store holds no PIN although one was set up: it is taken as "
            "not answering"));
        co_return PinState::Unreadable;
    }
    co_return PinState::NotSet;
}

void LockService::healSetupCompleteFlag() {
    // A PIN without its flag (the flag's write failed, or an older version): repair it.
    try {
        PreferenceStore& prefs = PreferenceStore::instance();
        if (!prefs.getBool(Key(kSetupCompleteKey)).value_or(false)) {
            prefs.setBool(Key(kSetupCompleteKey), true);
        }
    } catch (const std::exception& e) {
        // Swallowed so that the callers still give the answer they drew from the PIN itself.
        logLine(QStringLiteral("[LockService] the set-up flag could not be repaired: ") + Why(e));
    }
}

QCoro::Task<bool> LockService::isLockSetupComplete() {
    try {
        // A set flag answers without touching the secure store. A flag that cannot be read goes to
        // the catch below and gives false, also without asking the secure store.
        if (PreferenceStore::instance().getBool(Key(kSetupCompleteKey)).value_or(false)) {
            co_return true;
        }
        if (!co_await hasPassword()) {
            co_return false;
        }
        healSetupCompleteFlag();
        co_return true;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[LockService] isLockSetupComplete failed: ") + Why(e));
        co_return false;
    }
}

QCoro::Task<bool> LockService::setLockPassword(QString pin) {
    if (!isValidPin(pin)) {
        co_return false;
    }
    try {
        // The PIN goes first. If the flag's write then fails, a PIN without a flag remains, which
        // pinState repairs; the other order could leave a flag without a PIN, which reads as
        // Unreadable.
        co_await SecureStorage::instance().write(Key(kPasswordKey), pin);
        PreferenceStore::instance().setBool(Key(kSetupCompleteKey), true);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[LockService] the PIN could not be stored: ") + Why(e));
        co_return false;
    }
    // Handles its own store failure, so a PIN that was stored still answers true when the unlock
    // time could not be written.
    resetUnlockTimer();
    co_return true;
}

QCoro::Task<bool> LockService::verifyPassword(QString text) {
    co_return co_await checkPassword(std::move(text)) == PinCheck::Correct;
}

// The text is not tested with isValidPin: anything that is not the stored PIN simply compares as
// Wrong, an empty text included.
QCoro::Task<LockService::PinCheck> LockService::checkPassword(QString text) {
    std::optional<QString> stored;
    try {
        stored = co_await readPin();
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[LockService] the PIN could not be read: ") + Why(e));
        co_return PinCheck::Unreadable;
    }
    if (!stored || stored->isEmpty()) {
        // Nothing to compare with. When a PIN was set up, the store is not answering truly
        // (a locked keyring can say "nothing stored"): no try is counted against the user.
        co_return SetUpFlagOrTrue() ? PinCheck::Unreadable : PinCheck::Wrong;
    }
    const SecretBuffer expected = SecureBytes::fromUtf8(*stored);
    const SecretBuffer given = SecureBytes::fromUtf8(text);
    // Lengths may differ; the comparison of equal lengths never stops at the first difference.
    const bool same = expected.size() == given.size() && SecureBytes::equals(expected, given);
    // Restarts the time rule only. After lockApp the caller must still call notifyUnlocked, or
    // appLocked stays true and the PIN is asked for again.
    if (same) {
        resetUnlockTimer();
    }
    co_return same ? PinCheck::Correct : PinCheck::Wrong;
}

// A missing PIN and a failing store both give nothing; only the log tells them apart. Reading the
// passcode does not restart the five minutes.
QCoro::Task<std::optional<QString>> LockService::getStoredPasscode() {
    try {
        std::optional<QString> pin = co_await readPin();
        if (!pin || pin->isEmpty()) {
            co_return std::nullopt;
        }
        co_return pin;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[LockService] getStoredPasscode: the secure store failed: ") +
                Why(e));
        co_return std::nullopt;
    }
}

QCoro::Task<bool> LockService::clearLockPassword() {
    try {
        // Removed before the flag is cleared. If the removal fails, the flag still says that a PIN
        // was set up, so a store that later answers "nothing stored" is not taken for NotSet.
        co_await SecureStorage::instance().remove(Key(kPasswordKey));
        PreferenceStore::instance().setBool(Key(kSetupCompleteKey), false);
        co_return true;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[LockService] the PIN could not be cleared: ") + Why(e));
        co_return false;
    }
}

// --- the five-minute rule ---

std::optional<qint64> LockService::getLastUnlockTime() {
    try {
        const std::optional<qint64> ms =
            PreferenceStore::instance().getInt(Key(kLastUnlockTimeKey));
        // The limit also keeps the conversion to microseconds in shouldShowLockScreen within 64
        // bits: 8.64e15 ms becomes 8.64e18 us, below the maximum of about 9.22e18.
        if (!ms || *ms > kMomentLimitMs || *ms < -kMomentLimitMs) {
            return std::nullopt;
        }
        return ms;
    } catch (const std::exception&) {
        return std::nullopt;  // another kind of value, or a failing store
    }
}

bool LockService::shouldShowLockScreen() {
    const std::optional<qint64> stored = getLastUnlockTime();
    if (!stored) {
        return true;
    }
    const std::optional<OwnUnlock>& own = LastOwnUnlock();
    // The monotonic moment counts only while the store holds the very value it was paired with.
    // Any other value falls through to the wall clock.
    if (own && own->storedMs == *stored) {
        const qint64 elapsedUs =
            duration_cast<microseconds>(Clock::monotonicNow() - own->monotonic).count();
        // Whole minutes are compared: 299,999,999 us gives 4 and the lock is not due, 300,000,000
        // us gives 5 and it is.
        return elapsedUs / kMinuteUs >= kLockAfterMinutes;
    }
    const qint64 nowUs = duration_cast<microseconds>(Clock::now().time_since_epoch()).count();
    const qint64 elapsedUs = nowUs - *stored * 1000;
    // A moment slightly ahead is tolerated: three minutes ahead gives -3 whole minutes, which is
    // not due, while six minutes ahead is caught here and shows the lock.
    if (elapsedUs < -kLockAfterMinutes * kMinuteUs) {
        return true;  // far ahead of the clock: the clock was set back, or the value is forged
    }
    return elapsedUs / kMinuteUs >= kLockAfterMinutes;
}

QCoro::Task<LockService::UnlockRequirement> LockService::unlockRequirement() {
    // Whether the lock is due is known without the secure store; only a due lock reads it, once.
    if (!appLocked()) {
        if (!shouldShowLockScreen()) {
            co_return UnlockRequirement::NotRequired;
        }
        // Read only once the time rule says the lock is due. Unreadable settings come back as the
        // defaults, so the default autoLock then decides. Lock-now skips both this setting and the
        // time rule.
        const SecuritySettings security = co_await loadSecuritySettings();
        if (!security.autoLock) {
            co_return UnlockRequirement::NotRequired;
        }
    }
    // Reached when the lock is due or lock-now is in force. Even lock-now asks for nothing when
    // there is certainly no PIN to enter.
    switch (co_await pinState()) {
        case PinState::NotSet:
            co_return UnlockRequirement::NotRequired;  // no PIN, nothing to ask
        case PinState::Unreadable:
            co_return UnlockRequirement::StoreUnreadable;
        case PinState::Set:
            break;
    }
    co_return UnlockRequirement::Required;
}

QCoro::Task<bool> LockService::isUnlockRequired() {
    co_return co_await unlockRequirement() != UnlockRequirement::NotRequired;
}

void LockService::storeUnlockTime(qint64 ms) {
    // Moves the monotonic moment back as far as `ms` lies before now. For resetUnlockTimer that is
    // about zero; for lockApp it is 600,000 ms, so the elapsed time starts at ten minutes and the
    // lock is due at once.
    const std::chrono::nanoseconds monotonic = Clock::monotonicNow() - milliseconds(NowMs() - ms);
    // Written before the pair is remembered. If the store throws, LastOwnUnlock keeps its earlier
    // pair and does not claim a value that was never stored.
    PreferenceStore::instance().setInt(Key(kLastUnlockTimeKey), ms);
    LastOwnUnlock() = OwnUnlock{ms, monotonic};
}

void LockService::resetUnlockTimer() {
    try {
        storeUnlockTime(NowMs());
    } catch (const std::exception& e) {
        // The failure stays in the log only, so callers cannot learn from this method that the
        // earlier unlock time may still be the one that counts.
        logLine(QStringLiteral("[LockService] the unlock time could not be stored: ") + Why(e));
    }
}

// --- lock now and the events ---

LockService& LockService::source() {
    // Signals need a sending object although the operations are static. Both emitters and both
    // connect functions must use this same one, or events would not reach their listeners.
    static LockService* service = new LockService();  // lives as long as the process
    return *service;
}

void LockService::emitLockState(bool locked) {
    emit source().lockStateChanged(locked);
}

bool LockService::appLocked() {
    return LockedFlag();
}

std::optional<QString> LockService::lockApp() {
    // Set before any event goes out, so a listener that asks appLocked already gets true. The
    // direct listeners of reportLocked have finished before the store is touched, and a failing
    // store cannot hold the lock back.
    LockedFlag() = true;
    emitLockState(true);
    reportLocked();
    try {
        // Carries the lock over a restart, when the flag is false again: the stored moment is
        // already ten minutes old, past the limit of five.
        storeUnlockTime(NowMs() - kLockBackdateMs);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[LockService] lockApp could not store the unlock time: ") + Why(e));
        return Why(e);
    }
    return std::nullopt;
}

// Leaves the unlock time alone. Unless a successful check has restarted it, the time rule still
// finds the lock due after lockApp's backdating.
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

void LockService::reportLocked() {
    emit source().locked();
}

// A direct connection runs the listener in the thread that reports the lock, whatever thread
// `context` belongs to. lockApp waits for it, so a slow listener delays the rest of the locking.
QMetaObject::Connection LockService::onLocked(QObject* context, std::function<void()> listener) {
    return QObject::connect(
        &source(), &LockService::locked, context, [listener = std::move(listener)] { listener(); },
        Qt::DirectConnection);
}

// --- settings and the desktop's check ---

QCoro::Task<SecuritySettings> LockService::loadSecuritySettings() {
    try {
        const SettingsVO settings = co_await SettingsStore::loadCurrent();
        co_return settings.security;
    } catch (const std::exception&) {
        co_return SettingsVO::defaults().security;
    }
}

// Does not go through loadSecuritySettings, because a failure must give false here and not
// whatever the defaults say.
QCoro::Task<bool> LockService::isBiometricUnlockEnabled() {
    try {
        const SettingsVO settings = co_await SettingsStore::loadCurrent();
        co_return settings.security.biometricUnlock;
    } catch (const std::exception&) {
        co_return false;
    }
}

QCoro::Task<bool> LockService::isBiometricAvailable() {
    try {
        // Both asked before either answer is looked at.
        auto canCheck = LocalAuthentication::canCheckBiometrics();
        auto supported = LocalAuthentication::isDeviceSupported();
        const bool canCheckBiometrics = co_await std::move(canCheck);
        const bool deviceSupported = co_await std::move(supported);
        if (!canCheckBiometrics || !deviceSupported) {
            co_return false;
        }
        // Asked only after both answers above were yes. An enrolled kind must be among the three
        // below; a list of just Weak and Iris gives false.
        const std::vector<BiometricKind> kinds =
            co_await LocalAuthentication::getAvailableBiometrics();
        for (const BiometricKind wanted :
             {BiometricKind::Fingerprint, BiometricKind::Strong, BiometricKind::Face}) {
            if (std::find(kinds.begin(), kinds.end(), wanted) != kinds.end()) {
                co_return true;
            }
        }
        co_return false;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[LockService] biometrics unavailable: ") + Why(e));
        co_return false;
    }
}

QCoro::Task<bool> LockService::authenticateWithBiometrics(QString reason) {
    if (!co_await isBiometricAvailable()) {
        co_return false;
    }
    // stickyAuth differs from the struct's default; the other values repeat it, so that a changed
    // default does not alter this dialog.
    AuthenticationOptions options;
    options.useErrorDialogs = true;
    options.stickyAuth = true;
    options.sensitiveTransaction = true;
    options.biometricOnly = false;
    bool passed = false;
    try {
        // Only LocalAuthError is caught around this call. A reply that is not a boolean throws
        // std::runtime_error from Flag and reaches the caller.
        passed = co_await LocalAuthentication::authenticate(std::move(reason), options);
    } catch (const LocalAuthError& e) {
        // The platform's own failures (its errors, a time-out) are a "no".
        logLine(QStringLiteral("[LockService] the desktop's check failed: ") + e.code());
        co_return false;
    }
    // A refusal or a cancelled dialog leaves the unlock time as it was. Success restarts it but,
    // as with the PIN, does not clear appLocked.
    if (passed) {
        resetUnlockTimer();
    }
    co_return passed;
}

}  // namespace app
