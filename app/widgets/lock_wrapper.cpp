#include "widgets/lock_wrapper.h"

#include <QApplication>
#include <QStackedLayout>

#include "services/lock_service.h"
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
    co_return co_await LockService::loadSecuritySettings();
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
        Decision decision{false, {}, {}};
        if (!LockService::appLocked()) {
            decision.isLocked = false;
            decision.needsSetup = false;
        }
        apply(decision);
        co_return;
    }
    const bool hasPin = co_await LockService::hasPassword();
    const bool setUp = co_await LockService::isLockSetupComplete();
    if (!self) {
        co_return;
    }
    if (hasPin && setUp) {
        // The PIN was read a moment ago: the start asks the secure store for it once.
        co_await checkLockStatus(hasPin);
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
            self->apply({false, false, {}});
        }
        co_return;
    }
    if (self) {
        self->apply({false, true, true});
    }
}

QCoro::Task<> LockWrapper::checkLockStatus(std::optional<bool> knownHasPin) {
    QPointer<LockWrapper> self(this);
    // Lock now stays in force until an unlock, even when a passcode check (a sync peer's)
    // has refreshed the unlock time meanwhile.
    const bool due = LockService::appLocked() || LockService::shouldShowLockScreen();
    bool hasPin = knownHasPin.value_or(false);
    if (!knownHasPin) {
        hasPin = co_await LockService::hasPassword();
    }
    if (!self) {
        co_return;
    }
    if (due && !hasPin && biometricEnabled_) {
        const bool biometrics = co_await LockService::isBiometricAvailable();
        if (!self) {
            co_return;
        }
        if (biometrics) {
            apply({false, true, false});
            co_return;
        }
    }
    apply({false, due && hasPin, false});
}

QCoro::Task<> LockWrapper::reloadSettingsAndCheckLock() {
    QPointer<LockWrapper> self(this);
    const bool wasOn = autoLockEnabled_;
    const SecuritySettings settings = co_await loadSettings();
    if (!self) {
        co_return;
    }
    autoLockEnabled_ = settings.autoLock;
    biometricEnabled_ = settings.biometricUnlock;
    if (wasOn && !autoLockEnabled_ && isLocked_) {
        apply({{}, false, false});
        LockService::resetUnlockTimer();
        LockService::notifyUnlocked();
        co_return;
    }
    if (!autoLockEnabled_) {
        if (!LockService::appLocked()) {
            apply({{}, false, false});
        }
        co_return;
    }
    co_await checkLockStatus();
}

QCoro::Task<> LockWrapper::onLockStateEvent(bool locked) {
    QPointer<LockWrapper> self(this);
    if (locked) {
        apply({{}, true, {}});
        const bool hasPin = co_await LockService::hasPassword();
        const bool setUp = co_await LockService::isLockSetupComplete();
        if (self) {
            self->apply({{}, {}, hasPin ? !setUp : true});
        }
        co_return;
    }
    const bool hasPin = co_await LockService::hasPassword();
    const bool setUp = co_await LockService::isLockSetupComplete();
    if (!self) {
        co_return;
    }
    if (hasPin && setUp) {
        apply({{}, false, false});
    } else {
        apply({{}, true, true});  // an unlock without a PIN leads to the setup screen
    }
}

QCoro::Task<> LockWrapper::onUnlocked() {
    QPointer<LockWrapper> self(this);
    LockService::resetUnlockTimer();
    LockService::notifyUnlocked();
    const bool hasPin = co_await LockService::hasPassword();
    const bool setUp = co_await LockService::isLockSetupComplete();
    if (!self) {
        co_return;
    }
    if (hasPin && setUp) {
        apply({{}, false, false});
    } else {
        apply({{}, true, true});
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
        return;
    }
    closeLayersAbove();
    lockScreen_ = new LockScreen(needsSetup_, biometricEnabled_, unlocked, this);
    stack_->addWidget(lockScreen_);
    logLine(needsSetup_ ? QStringLiteral("[LockWrapper] shows the PIN set-up screen")
                        : QStringLiteral("[LockWrapper] shows the PIN screen"));
    showPage(lockScreen_);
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
