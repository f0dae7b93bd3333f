/*
 * Runs the PIN screen: trying a PIN, creating one in two steps, the desktop's biometric check, and
 * the reset of a forgotten PIN. Digits from the keypad and the keyboard meet in onDigitPressed,
 * and the digit that completes an unlock try or a confirmation starts a detached coroutine that
 * asks LockService. Success is reported through the onUnlocked_ callback, after which the owner
 * decides what to show. The members hold the state and refresh() derives dots, buttons and titles
 * from them, so a change to the state has to be followed by a refresh. Coroutines can outlive the
 * screen, hence the QPointer they carry across their waits.
 */
#include "widgets/lock_screen.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "services/lock_service.h"
#include "theme/app_icons.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "utils/detached_task.h"
#include "utils/log.h"
#include "utils/scheduler.h"
#include "widgets/localization_scope.h"
#include "widgets/pin_pad.h"
#include "widgets/snack_bar.h"

namespace app {

namespace {

constexpr int kPinLength = LockService::kPinLength;
// Counts wrong PINs only: four leave the button for a forgotten PIN hidden, the fifth shows it. A
// try that found the store unreadable does not count.
constexpr int kForgotAfterFailures = 5;
constexpr std::chrono::milliseconds kErrorSnackDuration{3000};
// Longer than kResetPause (500 ms), so the success message is still up when the owner is told
// about the reset.
constexpr std::chrono::milliseconds kResetSnackDuration{2000};

// Text buttons and the biometric button show the keyboard focus with the accent.
const char* kFocusStyle =
    "QPushButton:focus, QToolButton:focus { border: 2px solid #4285F4; border-radius: 8px; }"
    "QToolButton#lockBiometricButton { background: transparent; border: 2px solid transparent;"
    " border-radius: 8px; padding: 6px 12px; color: #4285F4; font-weight: 600; }"
    "QToolButton#lockBiometricButton:focus { border-color: #4285F4; }"
    "QToolButton#lockBiometricButton:hover { background: rgba(66, 133, 244, 0.10); }";

}  // namespace

// Creates every widget once, with the texts left empty: retranslate() and refresh() fill them in,
// here if a localization scope is already above, otherwise when the screen is placed below one.
LockScreen::LockScreen(bool isSetup, bool biometricEnabled, std::function<void()> onUnlocked,
                       QWidget* parent)
    : QWidget(parent),
      isSetup_(isSetup),
      biometricEnabled_(biometricEnabled),
      onUnlocked_(std::move(onUnlocked)) {
    setObjectName(QStringLiteral("LockScreen"));
    // A click on an empty spot gives the focus to the screen itself, so typed digits go on
    // reaching keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    setStyleSheet(QString::fromLatin1(kFocusStyle));
    const AppTheme& theme = AppTheme::lightTheme();

    // Scrollable when the window is too small; centred horizontally, from the top.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // The content takes the full width of the viewport; without this the centred items below would
    // be centred in a narrower column, not in the window.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Keeps the scroll area out of the Tab order, which should hold only the screen and its
    // buttons.
    scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 32, 24, 24);
    column->setSpacing(0);

    badge_ = new QLabel(content);
    badge_->setObjectName(QStringLiteral("lockBadge"));
    badge_->setFixedSize(76, 76);
    badge_->setAlignment(Qt::AlignCenter);
    // The radius is half of the fixed size (76 / 2 = 38), which makes the badge a circle; change
    // both together.
    badge_->setStyleSheet(
        QStringLiteral("QLabel#lockBadge { background: rgba(66, 133, 244, 0.12);"
                       " border-radius: 38px; }"));
    column->addWidget(badge_, 0, Qt::AlignHCenter);
    column->addSpacing(18);

    title_ = AppStyle::label(QString(), 26, content, QFont::Bold);
    title_->setObjectName(QStringLiteral("lockTitle"));
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    column->addWidget(title_);
    column->addSpacing(8);
    subtitle_ = AppStyle::label(QString(), 15, content, QFont::Normal, theme.onSurfaceVariant);
    subtitle_->setObjectName(QStringLiteral("lockSubtitle"));
    subtitle_->setAlignment(Qt::AlignCenter);
    subtitle_->setWordWrap(true);
    column->addWidget(subtitle_);
    column->addSpacing(12);

    // Only while the secure store cannot be read: why the PIN cannot be checked, and a retry.
    storeNotice_ = AppStyle::label(QString(), 14, content, QFont::Medium, theme.error);
    storeNotice_->setObjectName(QStringLiteral("lockStoreNotice"));
    storeNotice_->setAlignment(Qt::AlignCenter);
    storeNotice_->setWordWrap(true);
    storeNotice_->hide();
    column->addWidget(storeNotice_);
    retry_ = AppStyle::button(AppStyle::Button::Text, QString(), content);
    retry_->setObjectName(QStringLiteral("lockRetryButton"));
    retry_->hide();
    connect(retry_, &QPushButton::clicked, this, [this]() {
        retry_->setEnabled(false);  // until the gate has answered
        emit retryRequested();
    });
    column->addWidget(retry_, 0, Qt::AlignHCenter);
    column->addSpacing(16);

    dots_ = new PinDots(content, 18, 18);
    column->addWidget(dots_, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    error_ = AppStyle::label(QString(), 14, content, QFont::Medium, theme.error);
    error_->setObjectName(QStringLiteral("lockError"));
    error_->setAlignment(Qt::AlignCenter);
    error_->setWordWrap(true);
    error_->hide();
    column->addWidget(error_);
    column->addSpacing(20);

    keypad_ = new PinKeypad(content, 68, 18);
    column->addWidget(keypad_, 0, Qt::AlignHCenter);
    connect(keypad_, &PinKeypad::digitPressed, this, [this](QChar d) { onDigitPressed(d); });
    connect(keypad_, &PinKeypad::backspacePressed, this, [this]() { onBackspacePressed(); });
    column->addSpacing(16);

    biometric_ = new QToolButton(content);
    // The rules in kFocusStyle select the button by this name. Its border is 2px wide and
    // transparent without focus, so gaining the focus changes a colour and moves nothing.
    biometric_->setObjectName(QStringLiteral("lockBiometricButton"));
    biometric_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    biometric_->setIcon(AppIcons::icon(QStringLiteral("fingerprint"), theme.seed, 40));
    biometric_->setIconSize(QSize(40, 40));
    biometric_->setFocusPolicy(Qt::StrongFocus);
    biometric_->setCursor(Qt::PointingHandCursor);
    biometric_->hide();
    connect(biometric_, &QToolButton::clicked, this, [this]() {
        startDetached(attemptBiometricAuth(), QStringLiteral("LockScreen.attemptBiometricAuth"));
    });
    column->addWidget(biometric_, 0, Qt::AlignHCenter);

    forgot_ = AppStyle::button(AppStyle::Button::Text, QString(), content);
    forgot_->setObjectName(QStringLiteral("lockForgotButton"));
    forgot_->hide();
    connect(forgot_, &QPushButton::clicked, this, [this]() {
        startDetached(handleForgotPassword(), QStringLiteral("LockScreen.handleForgotPassword"));
    });
    column->addWidget(forgot_, 0, Qt::AlignHCenter);

    reset_ = AppStyle::button(AppStyle::Button::Text, QString(), content);
    reset_->setObjectName(QStringLiteral("lockResetButton"));
    reset_->hide();
    connect(reset_, &QPushButton::clicked, this, [this]() { resetSetup(); });
    column->addWidget(reset_, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // Without a scope l10n() throws, so the texts wait for changeEvent, which sees the
    // ParentChange when the screen gets its place.
    if (LocalizationScope::find(parent)) {
        retranslate();
    }
    // retranslate() ends with a refresh of its own; this one serves a screen that has no scope
    // yet, whose dots and buttons must still match its state.
    refresh();
    // A QCoro task starts running at once, up to its first real wait, so the widgets and the state
    // it touches have to be complete by now. In setup mode nothing is awaited and it finishes
    // within this call.
    startDetached(prepare(), QStringLiteral("LockScreen.prepare"));
}

// Replaces mode and callback on the living screen. prepare() does not run again, so no new
// automatic prompt follows from a switch.
void LockScreen::reconfigure(bool isSetup, bool biometricEnabled,
                             std::function<void()> onUnlocked) {
    isSetup_ = isSetup;
    biometricEnabled_ = biometricEnabled;
    onUnlocked_ = std::move(onUnlocked);
    if (LocalizationScope::find(this)) {
        retranslate();
    }
    refresh();
}

void LockScreen::setStoreUnreadable(bool unreadable) {
    if (unreadable) {
        logLine(QStringLiteral("[LockScreen] the secure store cannot be read"));
    }
    storeUnreadable_ = unreadable;
    // Whichever answer came, the button works again: if the store is still unreadable the user can
    // ask once more.
    retry_->setEnabled(true);
    refresh();
}

QString LockScreen::errorText() const {
    return showError_ ? error_->text() : QString();
}

// --- input ---

void LockScreen::keyPressEvent(QKeyEvent* event) {
    if (event->isAutoRepeat()) {
        // A held key types once.
        event->accept();
        return;
    }
    // Only the plain key deletes a digit; Backspace with a modifier falls through to the base
    // class.
    if (event->key() == Qt::Key_Backspace && event->modifiers() == Qt::NoModifier) {
        event->accept();
        onBackspacePressed();
        return;
    }
    if (const std::optional<QChar> digit = pinDigitOf(event)) {
        event->accept();
        onDigitPressed(*digit);
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        // There is nothing behind the lock to go back to.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Takes a digit from either source and files it by mode and step. A digit that arrives when the
// current entry is full, or while a check runs on it, is dropped, though it still takes down an
// error message.
void LockScreen::onDigitPressed(QChar digit) {
    if (showError_) {
        hideError();
    }
    if (!isSetup_) {
        if (entered_.size() < kPinLength && !checking_) {
            entered_.append(digit);
            // With a six-digit PIN the sixth digit takes the size from 5 to 6 and starts the
            // check; there is no confirm key. The coroutine sets checking_ before it first waits,
            // so input is already closed when this call returns.
            if (entered_.size() == kPinLength) {
                startDetached(verifyPassword(), QStringLiteral("LockScreen.verifyPassword"));
            }
        }
    } else if (isConfirming_) {
        if (confirm_.size() < kPinLength && !checking_) {
            confirm_.append(digit);
            if (confirm_.size() == kPinLength) {
                // On a mismatch the coroutine awaits nothing: it has cleared confirm_ by the time
                // the refresh below runs, and the dots come out empty.
                startDetached(validateConfirmPassword(),
                              QStringLiteral("LockScreen.validateConfirmPassword"));
            }
        }
    } else if (entered_.size() < kPinLength) {
        entered_.append(digit);
        if (entered_.size() == kPinLength) {
            // The first entry stays in entered_ for the comparison, and further digits go to
            // confirm_. The dots count the current step, so they fall from six to none here.
            isConfirming_ = true;
        }
    }
    refresh();
}

void LockScreen::onBackspacePressed() {
    // The PIN being checked must not change under the check.
    if (checking_) {
        return;
    }
    // In the confirmation step only confirm_ shrinks. Backspace on an empty confirmation does not
    // lead back to the first entry; that is what the reset button is for.
    if (isSetup_ && isConfirming_) {
        if (!confirm_.isEmpty()) {
            confirm_.chop(1);
        }
    } else if (!entered_.isEmpty()) {
        entered_.chop(1);
    }
    refresh();
}

// Back to the first step of setup with both entries empty; the mode itself stays.
void LockScreen::resetSetup() {
    entered_.clear();
    confirm_.clear();
    isConfirming_ = false;
    hideError();
    refresh();
}

// --- checks ---

QCoro::Task<> LockScreen::verifyPassword() {
    // The screen may be destroyed while the check is awaited. The pointer lives in the coroutine
    // and turns null then, so it is tested before a member is touched again.
    QPointer<LockScreen> self(this);
    checking_ = true;
    const LockService::PinCheck check = co_await LockService::checkPassword(entered_);
    if (!self) {
        co_return;
    }
    checking_ = false;
    if (check == LockService::PinCheck::Unreadable) {
        // Nothing was compared: say why, and do not count it as a try.
        logLine(QStringLiteral("[LockScreen] the secure store cannot be read"));
        showErrorMessage(&AppLocalizations::lockStoreUnreadable);
        entered_.clear();
        storeUnreadable_ = true;
        refresh();
        co_return;
    }
    // Any answer but Unreadable means the store could be read, so the notice goes with the next
    // refresh.
    storeUnreadable_ = false;
    if (check == LockService::PinCheck::Correct) {
        failedAttempts_ = 0;
        // Cleared before the callback: the owner may keep this screen and reconfigure it, and
        // typed digits carry over into the new mode.
        entered_.clear();
        refresh();
        if (onUnlocked_) {
            onUnlocked_();
        }
        co_return;
    }
    // Counted before the refresh below, which compares the count with kForgotAfterFailures.
    ++failedAttempts_;
    dots_->shake();
    showErrorMessage(&AppLocalizations::lockIncorrectPassword);
    entered_.clear();
    refresh();
}

QCoro::Task<> LockScreen::validateConfirmPassword() {
    QPointer<LockScreen> self(this);
    if (entered_ != confirm_) {
        dots_->shake();
        showErrorMessage(&AppLocalizations::lockPasswordsDoNotMatch);
        // Only the confirmation is dropped: the user retypes the second entry against the same
        // first one.
        confirm_.clear();
        refresh();
        co_return;
    }
    checking_ = true;
    const bool stored = co_await LockService::setLockPassword(entered_);
    if (!self) {
        co_return;
    }
    checking_ = false;
    if (stored) {
        // The setup state is wound back before the callback, so a screen that is kept and switched
        // to enter mode starts with no digits.
        entered_.clear();
        confirm_.clear();
        isConfirming_ = false;
        refresh();
        if (onUnlocked_) {
            onUnlocked_();
        }
        co_return;
    }
    // Both entries stay: Backspace and the last digit try the same PIN again.
    showErrorMessage(&AppLocalizations::lockSetupFailed);
    refresh();
}

QCoro::Task<> LockScreen::prepare() {
    QPointer<LockScreen> self(this);
    // Stays false in setup mode, where the desktop is not asked at all.
    bool available = false;
    if (!isSetup_) {
        const bool reachable = co_await LockService::isBiometricAvailable();
        available = reachable && biometricEnabled_;
    }
    if (!self) {
        co_return;
    }
    biometricAvailable_ = available;
    refresh();
    if (!isSetup_ && biometricEnabled_ && biometricAvailable_) {
        // The automatic prompt, once the screen has been drawn.
        QTimer::singleShot(0, this, [this]() {
            startDetached(attemptBiometricAuth(),
                          QStringLiteral("LockScreen.attemptBiometricAuth"));
        });
    }
    // Means that the automatic prompt has been queued, not that it has been answered.
    prepared_ = true;
}

QCoro::Task<> LockScreen::attemptBiometricAuth() {
    // The mode is tested here and not only by the callers, because the screen may be reconfigured
    // between queueing the automatic prompt and running it. isAuthenticating_ stops a click from
    // opening a second prompt over a running one.
    if (isSetup_ || !biometricEnabled_ || !biometricAvailable_ || isAuthenticating_) {
        co_return;
    }
    QPointer<LockScreen> self(this);
    isAuthenticating_ = true;
    bool passed = false;
    try {
        passed = co_await LockService::authenticateWithBiometrics(l10n(this).lockBiometricReason());
    } catch (const std::exception&) {
        passed = false;  // a failure passed on by the prompt ends the attempt, silently
    }
    if (!self) {
        co_return;
    }
    isAuthenticating_ = false;
    if (passed && onUnlocked_) {
        onUnlocked_();
    }
}

// A forgotten PIN is cleared only after the desktop has confirmed the user. Without such a check,
// or when it fails or throws, the PIN stays and a snack bar says why.
QCoro::Task<> LockScreen::handleForgotPassword() {
    QPointer<LockScreen> self(this);
    const bool available = !isSetup_ && co_await LockService::isBiometricAvailable();
    if (!self) {
        co_return;
    }
    if (!available) {
        SnackBar::show(this, l10n(this).lockForgotPasswordNoBiometric(), kErrorSnackDuration,
                       SnackBar::Kind::Error);
        co_return;
    }
    bool passed = false;
    try {
        passed = co_await LockService::authenticateWithBiometrics(
            l10n(this).lockForgotPasswordBiometricMessage());
    } catch (const std::exception&) {
        passed = false;
    }
    if (!self) {
        co_return;
    }
    if (passed) {
        co_await resetLockPassword();
        co_return;
    }
    SnackBar::show(this, l10n(this).lockForgotPasswordBiometricFailed(), kErrorSnackDuration,
                   SnackBar::Kind::Error);
}

// If the store refuses to clear the PIN, the digits and the mode stay as they are and the callback
// does not run.
QCoro::Task<> LockScreen::resetLockPassword() {
    QPointer<LockScreen> self(this);
    const bool cleared = co_await LockService::clearLockPassword();
    if (!self) {
        co_return;
    }
    if (!cleared) {
        SnackBar::show(this, l10n(this).lockForgotPasswordResetFailed(), kErrorSnackDuration,
                       SnackBar::Kind::Error);
        co_return;
    }
    SnackBar::show(this, l10n(this).lockForgotPasswordResetSuccess(), kResetSnackDuration,
                   SnackBar::Kind::Success);
    entered_.clear();
    hideError();
    refresh();
    co_await Scheduler::sleep(kResetPause);
    // Tested again because the screen may have gone during the pause.
    if (self && self->onUnlocked_) {
        self->onUnlocked_();  // the gate finds no PIN and turns this screen to setup mode
    }
}

// --- what is shown ---

void LockScreen::showErrorMessage(Message message) {
    showError_ = true;
    errorMessage_ = message;
    if (LocalizationScope::find(this)) {
        error_->setText((l10n(this).*message)());
    }
    error_->show();
}

void LockScreen::hideError() {
    showError_ = false;
    errorMessage_ = nullptr;
    error_->clear();
    error_->hide();
}

void LockScreen::refresh() {
    // Example: in the confirmation step with six digits in entered_ and two in confirm_, two dots
    // are filled.
    const int typed = isSetup_ && isConfirming_ ? confirm_.size() : entered_.size();
    dots_->setFilled(typed);
    const AppTheme& theme = AppTheme::lightTheme();
    // Drawn for the window's pixel ratio, so the icon stays sharp on a scaled display.
    badge_->setPixmap(
        AppIcons::pixmap(isSetup_ ? QStringLiteral("lock_outline") : QStringLiteral("lock"),
                         theme.seed, 44, devicePixelRatioF()));
    biometric_->setVisible(!isSetup_ && biometricAvailable_);
    storeNotice_->setVisible(storeUnreadable_);
    retry_->setVisible(storeUnreadable_);
    forgot_->setVisible(!isSetup_ && failedAttempts_ >= kForgotAfterFailures);
    reset_->setVisible(isSetup_ && isConfirming_);
    if (LocalizationScope::find(this)) {
        const AppLocalizations& texts = l10n(this);
        // The dots have no text of their own; this tells a screen reader how many digits are in,
        // not which.
        dots_->setAccessibleName(texts.lockPinDigitsEntered(typed));
        if (isSetup_) {
            title_->setText(isConfirming_ ? texts.lockConfirmPasswordTitle()
                                          : texts.lockSetupTitle());
            subtitle_->setText(isConfirming_ ? texts.lockConfirmPasswordSubtitle()
                                             : texts.lockSetupSubtitle());
        } else {
            title_->setText(texts.lockUnlockTitle());
            subtitle_->setText(texts.lockUnlockSubtitle());
        }
    }
}

// Sets the texts that do not depend on the step and leaves title and subtitle to refresh(). Needs
// a scope above, which the callers check first, since l10n() throws without one.
void LockScreen::retranslate() {
    const AppLocalizations& texts = l10n(this);
    keypad_->setBackspaceName(texts.lockDeleteDigit());
    biometric_->setText(texts.lockUseBiometric());
    biometric_->setAccessibleName(texts.lockUseBiometric());
    forgot_->setText(texts.lockForgotPassword());
    reset_->setText(texts.lockResetPassword());
    storeNotice_->setText(texts.lockStoreCannotBeRead());
    retry_->setText(texts.lockTryAgain());
    if (showError_ && errorMessage_) {
        error_->setText((texts.*errorMessage_)());
    }
    refresh();
}

void LockScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if ((event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange) &&
        LocalizationScope::find(this)) {
        retranslate();
    }
}

bool LockScreen::event(QEvent* event) {
    // The timer belongs to this screen and is dropped with it. The window can lose activation
    // again before the timer fires, so that is checked anew.
    if (event->type() == QEvent::WindowActivate) {
        // Back in the window (after another program, or the quick search): keys land here.
        // After the toolkit has given the window's focus back to where it was.
        QTimer::singleShot(0, this, [this]() {
            if (isActiveWindow()) {
                takeFocus();
            }
        });
    }
    return QWidget::event(event);
}

void LockScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Every time: the widget that had the focus before (the quick search's panel, a page) may
    // be gone or hidden, and typed digits would otherwise reach nothing.
    takeFocus();
}

void LockScreen::takeFocus() {
    // A hidden screen must not pull the keyboard away from the page that is shown.
    if (!isVisible()) {
        return;
    }
    QWidget* focused = QApplication::focusWidget();
    if (focused && (focused == this || isAncestorOf(focused))) {
        return;  // a key or button of this screen has it (Tab leads there): it stays
    }
    // Typed digits land here at once; Tab leads on to the keys.
    setFocus(Qt::OtherFocusReason);
}

}  // namespace app
