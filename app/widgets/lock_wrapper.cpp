#include "widgets/lock_wrapper.h"

#include <QApplication>
#include <QStackedLayout>

#include "services/lock_service.h"
#include "services/preference_store.h"
#include "services/settings_store.h"
#include "utils/detached_task.h"
#include "utils/log.h"
#include "widgets/busy_indicator.h"
#include "widgets/localization_scope.h"
#include "widgets/lock_screen.h"
#include "widgets/modal_overlay.h"

namespace app {

LockWrapper::LockWrapper(QWidget* child, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("LockWrapper"));
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    progress_ = BusyIndicator::centered(this);
    progress_->setObjectName(QStringLiteral("lockProgress"));
    stack_->addWidget(progress_);
    setChild(child);
    stack_->setCurrentWidget(progress_);

    wasActive_ = QGuiApplication::applicationState() == Qt::ApplicationActive;
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { didChangeAppLifecycleState(state); });
    startDetached(initializeLockState(), QStringLiteral("LockWrapper.initializeLockState"));
    lockStateSubscription_ = LockService::onLockStateChanged(this, [this](bool locked) {
        startDetached(onLockStateEvent(locked), QStringLiteral("LockWrapper.onLockStateEvent"));
    });
}

LockWrapper::~LockWrapper() {
    disconnect(lockStateSubscription_);
}

void LockWrapper::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The stack sizes only what it shows; the pages behind the lock follow the window too.
    if (child_ && stack_->currentWidget() != child_) {
        child_->resize(size());
    }
}

void LockWrapper::setChild(QWidget* child) {
    if (child_ == child) {
        return;
    }
    if (child_) {
        stack_->removeWidget(child_);
        delete child_.data();
    }
    child_ = child;
    if (child) {
        child->setParent(this);
        stack_->insertWidget(1, child);
        // The pages are laid out for the window's size while they wait behind the lock, not
        // for a default size and then again once shown.
        child->resize(size());
        if (!isLoading_ && !isLocked_) {
            stack_->setCurrentWidget(child);
        }
    }
}

LockScreen* LockWrapper::lockScreen() const {
    return lockScreen_;
}

bool LockWrapper::showsChild() const {
    return child_ && stack_->currentWidget() == child_;
}

void LockWrapper::didChangeAppLifecycleState(Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive) {
        leftForeground_ = leftForeground_ || wasActive_;
        return;
    }
    // The first activation of the program's window is its start, not a return.
    const bool returning = leftForeground_;
    wasActive_ = true;
    leftForeground_ = false;
    if (returning) {
        startDetached(reloadSettingsAndCheckLock(),
                      QStringLiteral("LockWrapper.reloadSettingsAndCheckLock"));
    }
}

// --- decisions ---

QCoro::Task<SecuritySettings> LockWrapper::loadSettings() {
    QPointer<LockWrapper> self(this);
    try {
        const QString key = co_await SettingsStore::currentKey();
        if (self) {
            self->settingsKey_ = key;
        }
        co_return SettingsVO::fromStoredText(PreferenceStore::instance().getString(key)).security;
    } catch (const std::exception&) {
        co_return SettingsVO::defaults().security;
    }
}

bool LockWrapper::autoLockStoredNow() const {
    if (settingsKey_.isEmpty()) {
        return true;
    }
    try {
        return SettingsVO::fromStoredText(PreferenceStore::instance().getString(settingsKey_))
            .security.autoLock;
    } catch (const std::exception&) {
        return true;
    }
}

QCoro::Task<LockService::PinState> LockWrapper::readPinState() {
    QPointer<LockWrapper> self(this);
    const LockService::PinState pin = co_await LockService::pinState();
    if (self) {
        self->pinMayExist_ = pin != LockService::PinState::NotSet;
    }
    co_return pin;
}

QCoro::Task<> LockWrapper::initializeLockState() {
    QPointer<LockWrapper> self(this);
    const SecuritySettings settings = co_await loadSettings();
    if (!self) {
        co_return;
    }
    autoLockEnabled_ = settings.autoLock;
    biometricEnabled_ = settings.biometricUnlock;
    if (!autoLockEnabled_) {
        Decision decision{false, {}, {}, {}};
        if (!LockService::appLocked()) {
            decision.isLocked = false;
            decision.needsSetup = false;
        }
        apply(decision);
        co_return;
    }
    const LockService::PinState pin = co_await readPinState();
    if (!self) {
        co_return;
    }
    if (pin != LockService::PinState::NotSet) {
        // The PIN was read a moment ago: the start asks the secure store for it once.
        co_await checkLockStatus(pin);
        co_return;
    }
    // No PIN yet: the setup screen, after the desktop's check when biometrics are on.
    try {
        if (biometricEnabled_ && co_await LockService::isBiometricAvailable()) {
            [[maybe_unused]] const bool passed =
                co_await LockService::authenticateWithBiometrics(l10n(this).lockBiometricReason());
        }
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[LockWrapper] the first check failed: ") +
                QString::fromUtf8(e.what()));
        if (self) {
            self->apply({false, false, {}, {}});
        }
        co_return;
    }
    if (self) {
        self->apply({false, true, true, false});
    }
}

QCoro::Task<> LockWrapper::checkLockStatus(std::optional<LockService::PinState> known) {
    QPointer<LockWrapper> self(this);
    // Lock now stays in force until an unlock, even when a passcode check (a sync peer's)
    // has refreshed the unlock time meanwhile.
    const bool due = LockService::appLocked() || LockService::shouldShowLockScreen();
    if (!due) {
        // Nothing to ask, whatever the store holds: it is not read.
        apply({false, false, false, false});
        co_return;
    }
    LockService::PinState pin = known.value_or(LockService::PinState::NotSet);
    if (!known) {
        pin = co_await readPinState();
        if (!self) {
            co_return;
        }
    }
    if (pin == LockService::PinState::Unreadable) {
        // Whether a PIN is stored cannot be told: the lock stays shut and says why.
        apply({false, true, false, true});
        co_return;
    }
    if (pin == LockService::PinState::NotSet && biometricEnabled_) {
        const bool biometrics = co_await LockService::isBiometricAvailable();
        if (!self) {
            co_return;
        }
        if (biometrics) {
            apply({false, true, false, false});
            co_return;
        }
    }
    apply({false, pin == LockService::PinState::Set, false, false});
}

QCoro::Task<> LockWrapper::reloadSettingsAndCheckLock() {
    if (isLocked_ && !needsSetup_ && !provisional_) {
        // The PIN is asked for: only a correct PIN or the desktop's check opens the lock, not
        // a return to the foreground, and not the auto-lock switch either (turning it off only
        // stops later time-based locks). Nothing is read, so a keyring prompt that was
        // dismissed (which brings the window back to the foreground) does not come back.
        co_return;
    }
    if (!LockService::appLocked() && !LockService::shouldShowLockScreen()) {
        // Not due, whatever the settings and the store say: neither is read.
        apply({{}, false, false, false});
        co_return;
    }
    if (reloading_) {
        co_return;  // a decision is on its way already
    }
    reloading_ = true;
    QPointer<LockWrapper> self(this);
    const SecuritySettings settings = co_await loadSettings();
    if (!self) {
        co_return;
    }
    autoLockEnabled_ = settings.autoLock;
    biometricEnabled_ = settings.biometricUnlock;
    if (!autoLockEnabled_ && !LockService::appLocked()) {
        reloading_ = false;
        apply({{}, false, false, false});
        co_return;
    }
    co_await checkLockStatus();
    if (self) {
        self->reloading_ = false;
    }
}

void LockWrapper::lockBeforeFirstFrame() {
    if (isLoading_ || isLocked_ || !pinMayExist_) {
        return;  // still deciding (the progress page shows), already locked, or nothing to ask
    }
    const bool mayBeDue =
        LockService::appLocked() || (autoLockStoredNow() && LockService::shouldShowLockScreen());
    if (!mayBeDue) {
        return;
    }
    logLine(QStringLiteral("[LockWrapper] the lock may be due: the PIN screen goes up first"));
    apply({{}, true, false, {}});
    provisional_ = true;
    startDetached(reloadSettingsAndCheckLock(),
                  QStringLiteral("LockWrapper.reloadSettingsAndCheckLock"));
}

QCoro::Task<> LockWrapper::onLockStateEvent(bool locked) {
    QPointer<LockWrapper> self(this);
    if (locked) {
        apply({{}, true, {}, {}});
        const LockService::PinState pin = co_await readPinState();
        if (self) {
            self->apply({{},
                         {},
                         pin == LockService::PinState::NotSet,
                         pin == LockService::PinState::Unreadable});
        }
        co_return;
    }
    // A correct PIN or the desktop's check has just been given (here or in quick search).
    const LockService::PinState pin = co_await readPinState();
    if (!self) {
        co_return;
    }
    if (pin != LockService::PinState::NotSet) {
        apply({{}, false, false, false});
    } else {
        apply({{}, true, true, false});  // an unlock without a PIN leads to the setup screen
    }
}

QCoro::Task<> LockWrapper::onUnlocked() {
    QPointer<LockWrapper> self(this);
    LockService::resetUnlockTimer();
    LockService::notifyUnlocked();
    // The PIN was right (or the setup, the desktop's check or a reset went through): a store
    // that fails now does not undo that; only a missing PIN leads to the setup screen.
    const LockService::PinState pin = co_await readPinState();
    if (!self) {
        co_return;
    }
    if (pin != LockService::PinState::NotSet) {
        apply({{}, false, false, false});
    } else {
        apply({{}, true, true, false});
    }
}

QCoro::Task<> LockWrapper::retryStore() {
    QPointer<LockWrapper> self(this);
    const LockService::PinState pin = co_await readPinState();
    if (!self || !isLocked_) {
        co_return;
    }
    switch (pin) {
        case LockService::PinState::Unreadable:
            apply({{}, {}, false, true});
            break;
        case LockService::PinState::Set:
            apply({{}, {}, false, false});  // readable again: the PIN is asked for
            break;
        case LockService::PinState::NotSet:
            apply({{}, {}, true, false});  // no PIN after all: one is set up
            break;
    }
}

// --- what is shown ---

void LockWrapper::apply(const Decision& decision) {
    if (decision.isLoading) {
        isLoading_ = *decision.isLoading;
    }
    if (decision.isLocked) {
        isLocked_ = *decision.isLocked;
    }
    if (decision.needsSetup) {
        needsSetup_ = *decision.needsSetup;
    }
    if (decision.storeUnreadable) {
        storeUnreadable_ = *decision.storeUnreadable;
    }
    if (decision.isLocked || decision.isLoading) {
        provisional_ = false;  // decided
    }
    if (isLoading_) {
        showPage(progress_);
        return;
    }
    if (!isLocked_) {
        LockScreen* screen = lockScreen_;
        lockScreen_ = nullptr;
        showPage(child_ ? child_.data() : progress_);
        if (screen) {
            stack_->removeWidget(screen);
            screen->hide();
            screen->deleteLater();
        }
        return;
    }
    // Whatever must not run behind the lock ends now.
    LockService::reportLocked();
    QPointer<LockWrapper> self(this);
    auto unlocked = [self]() {
        if (self) {
            startDetached(self->onUnlocked(), QStringLiteral("LockWrapper.onUnlocked"));
        }
    };
    if (lockScreen_) {
        if (lockScreen_->isSetup() != needsSetup_ ||
            lockScreen_->biometricEnabled() != biometricEnabled_) {
            lockScreen_->reconfigure(needsSetup_, biometricEnabled_, unlocked);
            logLine(needsSetup_ ? QStringLiteral("[LockWrapper] shows the PIN set-up screen")
                                : QStringLiteral("[LockWrapper] shows the PIN screen"));
        }
        if (decision.storeUnreadable) {
            lockScreen_->setStoreUnreadable(storeUnreadable_);
            logStoreState();
        }
        return;
    }
    closeLayersAbove();
    lockScreen_ = new LockScreen(needsSetup_, biometricEnabled_, unlocked, this);
    lockScreen_->setStoreUnreadable(storeUnreadable_);
    connect(lockScreen_, &LockScreen::retryRequested, this,
            [this]() { startDetached(retryStore(), QStringLiteral("LockWrapper.retryStore")); });
    stack_->addWidget(lockScreen_);
    logLine(needsSetup_ ? QStringLiteral("[LockWrapper] shows the PIN set-up screen")
                        : QStringLiteral("[LockWrapper] shows the PIN screen"));
    logStoreState();
    showPage(lockScreen_);
}

void LockWrapper::logStoreState() {
    if (storeUnreadable_ != loggedStoreUnreadable_) {
        loggedStoreUnreadable_ = storeUnreadable_;
        logLine(
            storeUnreadable_
                ? QStringLiteral("[LockWrapper] the secure store cannot be read: the lock stays")
                : QStringLiteral("[LockWrapper] the secure store answers again"));
    }
}

void LockWrapper::showEvent(QShowEvent* event) {
    // Before anything of the child is painted: the stack switches in the same call.
    lockBeforeFirstFrame();
    QWidget::showEvent(event);
}

void LockWrapper::showPage(QWidget* page) {
    QWidget* current = stack_->currentWidget();
    if (current == page) {
        return;
    }
    if (current == child_ && child_) {
        // Where the user was, to go back there after the unlock.
        QWidget* focused = QApplication::focusWidget();
        focusBeforeLock_ = focused && child_->isAncestorOf(focused) ? focused : nullptr;
    }
    stack_->setCurrentWidget(page);
    if (page == child_ && child_) {
        logLine(QStringLiteral("[LockWrapper] shows the pages"));
        if (focusBeforeLock_) {
            focusBeforeLock_->setFocus(Qt::OtherFocusReason);
        }
    } else if (page == lockScreen_) {
        lockScreen_->setFocus(Qt::OtherFocusReason);
    }
}

void LockWrapper::closeLayersAbove() {
    // Dialogs and sheets sit over the root view, above this gate: none may stay over the lock.
    while (ModalOverlay* layer = ModalOverlay::topmost(this)) {
        layer->done(0);
    }
}

}  // namespace app
