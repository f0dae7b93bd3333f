/*
 * Takes a PIN or a biometric check and runs the unlock callback once one of them passes. Keyboard
 * and keypad input meet in onDigitPressed and onBackspacePressed, which edit entered_; the digit
 * that completes the PIN starts verifyPassword. A second path runs from the constructor through
 * prepareBiometric and autoPromptAfterDesktopWindowReady to attemptBiometricAuth, which the
 * biometric button starts as well. These checks are coroutines that can outlive the panel, so they
 * test a QPointer after waiting and before touching a member. State goes into the fields first,
 * then refresh brings the widgets into line with it.
 */
#include "widgets/quick_search_unlock_panel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "services/desktop_shell_service.h"
#include "services/lock_service.h"
#include "theme/app_icons.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "utils/clock.h"
#include "utils/detached_task.h"
#include "utils/log.h"
#include "utils/scheduler.h"
#include "widgets/localization_scope.h"
#include "widgets/pin_pad.h"

namespace app {

namespace {

constexpr int kKeySpacing = 14;
// Floor of the search in fitKeypad and basis of the keypad area's minimum height; the two must
// agree, because fitKeypad takes this size without testing that it fits.
constexpr int kSmallestKey = 28;

// The id selectors outrank the general :focus rule, so the two text buttons need :focus rules of
// their own or their ring would stay transparent. Their idle border is transparent but already 2px
// wide, so gaining focus recolours it without shifting the text.
const char* kFocusStyle =
    "QToolButton:focus { border: 2px solid #4285F4; border-radius: 8px; }"
    "QToolButton#unlockBiometricButton { background: transparent; color: #4285F4;"
    " font-weight: 600; border: 2px solid transparent; border-radius: 8px; padding: 4px 10px; }"
    "QToolButton#unlockBiometricButton:focus { border-color: #4285F4; }"
    "QToolButton#unlockBiometricButton:hover { background: rgba(66, 133, 244, 0.10); }"
    "QToolButton#unlockRetryButton { background: transparent; color: #4285F4;"
    " font-weight: 600; border: 2px solid transparent; border-radius: 8px; padding: 2px 6px; }"
    "QToolButton#unlockRetryButton:focus { border-color: #4285F4; }"
    "QToolButton#unlockRetryButton:hover { background: rgba(66, 133, 244, 0.10); }";

}  // namespace

QuickSearchUnlockPanel::QuickSearchUnlockPanel(std::function<void()> onClose,
                                               std::function<void()> onUnlocked, QWidget* parent)
    : QWidget(parent), onClose_(std::move(onClose)), onUnlocked_(std::move(onUnlocked)) {
    setObjectName(QStringLiteral("QuickSearchUnlockPanel"));
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    setStyleSheet(QString::fromLatin1(kFocusStyle));
    const AppTheme& theme = AppTheme::lightTheme();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 14, 14, 16);
    column->setSpacing(6);

    auto* titleRow = new QHBoxLayout();
    titleRow->setContentsMargins(0, 0, 0, 0);
    // The labels are created empty; retranslate fills them, at the end of the constructor or once
    // the panel stands under a localization scope.
    title_ = AppStyle::label(QString(), 18, this, QFont::Bold);
    title_->setObjectName(QStringLiteral("unlockTitle"));
    title_->setWordWrap(true);
    titleRow->addWidget(title_, 1);
    close_ = AppStyle::iconButton(QStringLiteral("close"), QString(), this);
    close_->setObjectName(QStringLiteral("unlockCloseButton"));
    close_->setFocusPolicy(Qt::StrongFocus);
    connect(close_, &QToolButton::clicked, this, [this]() {
        if (onClose_) {
            onClose_();
        }
    });
    titleRow->addWidget(close_, 0, Qt::AlignTop);
    column->addLayout(titleRow);

    subtitle_ = AppStyle::label(QString(), 13, this, QFont::Normal, theme.onSurfaceVariant);
    subtitle_->setObjectName(QStringLiteral("unlockSubtitle"));
    subtitle_->setWordWrap(true);
    column->addWidget(subtitle_);

    // Only while the secure store cannot be read: why the PIN cannot be checked, and a retry.
    storeNotice_ = AppStyle::label(QString(), 13, this, QFont::Medium, theme.error);
    storeNotice_->setObjectName(QStringLiteral("unlockStoreNotice"));
    storeNotice_->setWordWrap(true);
    storeNotice_->hide();
    column->addWidget(storeNotice_);
    retry_ = new QToolButton(this);
    retry_->setObjectName(QStringLiteral("unlockRetryButton"));
    retry_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    retry_->setFocusPolicy(Qt::StrongFocus);
    retry_->setCursor(Qt::PointingHandCursor);
    retry_->hide();
    connect(retry_, &QToolButton::clicked, this, [this]() {
        retry_->setEnabled(false);  // until the host has answered
        emit retryRequested();
    });
    column->addWidget(retry_, 0, Qt::AlignLeft);
    column->addSpacing(10);

    dots_ = new PinDots(this, 14, 14);
    column->addWidget(dots_, 0, Qt::AlignHCenter);
    error_ = AppStyle::label(QString(), 13, this, QFont::Medium, theme.error);
    error_->setObjectName(QStringLiteral("unlockError"));
    error_->setAlignment(Qt::AlignCenter);
    error_->setWordWrap(true);
    error_->hide();
    column->addWidget(error_);
    column->addSpacing(6);

    // The keypad is centred in the height that is left and shrinks to fit it.
    keypadArea_ = new QWidget(this);
    keypadArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    keypadArea_->setMinimumHeight(PinKeypad::sizeFor(kSmallestKey, 6).height());
    // The keypad sits in no layout, so the area's resize events are what drives fitKeypad, by way
    // of eventFilter.
    keypadArea_->installEventFilter(this);
    keypad_ = new PinKeypad(keypadArea_, kKeyDiameter, kKeySpacing);
    connect(keypad_, &PinKeypad::digitPressed, this, [this](QChar d) { onDigitPressed(d); });
    connect(keypad_, &PinKeypad::backspacePressed, this, [this]() { onBackspacePressed(); });
    column->addWidget(keypadArea_, 1);

    biometric_ = new QToolButton(this);
    biometric_->setObjectName(QStringLiteral("unlockBiometricButton"));
    biometric_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    biometric_->setIcon(AppIcons::icon(QStringLiteral("fingerprint"), theme.seed, 22));
    biometric_->setIconSize(QSize(22, 22));
    biometric_->setFocusPolicy(Qt::StrongFocus);
    biometric_->setCursor(Qt::PointingHandCursor);
    biometric_->hide();
    connect(biometric_, &QToolButton::clicked, this, [this]() {
        startDetached(attemptBiometricAuth(),
                      QStringLiteral("QuickSearchUnlockPanel.attemptBiometricAuth"));
    });
    column->addWidget(biometric_, 0, Qt::AlignHCenter);

    // Without a scope above the parent there are no texts to fetch yet; changeEvent catches up
    // when the panel is given a parent that has one.
    if (LocalizationScope::find(parent)) {
        retranslate();
    }
    refresh();
    // Comes last because the coroutine runs at once up to its first suspension and ends in
    // refresh, which needs every widget above to exist.
    startDetached(prepareBiometric(), QStringLiteral("QuickSearchUnlockPanel.prepareBiometric"));
}

// --- input ---

void QuickSearchUnlockPanel::keyPressEvent(QKeyEvent* event) {
    // Key-down only: repeats of a held key and releases are passed on.
    if (event->type() != QEvent::KeyPress || event->isAutoRepeat()) {
        // The base class ignores the event, so it travels on to the parent. Letting repeats
        // through to the code below would make one held key fill several digits of the PIN.
        QWidget::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        // Accepted before the callback runs, since closing the quick search may take the panel
        // with it.
        event->accept();
        if (onClose_) {
            onClose_();
        }
        return;
    }
    // Backspace with a modifier held is not treated as a deletion and falls through to the checks
    // below.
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
    QWidget::keyPressEvent(event);
}

// The first digit after a failed check also takes the error message away. Digits beyond the PIN's
// length, or typed while a check is running, are dropped, so entered_ never exceeds kPinLength and
// stays unchanged until verifyPassword clears it.
void QuickSearchUnlockPanel::onDigitPressed(QChar digit) {
    if (showError_) {
        showError_ = false;
        error_->clear();
    }
    if (entered_.size() < LockService::kPinLength && !checking_) {
        entered_.append(digit);
        if (entered_.size() == LockService::kPinLength) {
            // verifyPassword sets checking_ before it first suspends, so the flag already blocks
            // further input when this call returns.
            startDetached(verifyPassword(),
                          QStringLiteral("QuickSearchUnlockPanel.verifyPassword"));
        }
    }
    refresh();
}

void QuickSearchUnlockPanel::onBackspacePressed() {
    if (!entered_.isEmpty() && !checking_) {
        entered_.chop(1);
    }
    refresh();
}

// --- checks ---

QCoro::Task<> QuickSearchUnlockPanel::verifyPassword() {
    QPointer<QuickSearchUnlockPanel> self(this);
    checking_ = true;
    const LockService::PinCheck check = co_await LockService::checkPassword(entered_);
    if (!self) {
        co_return;
    }
    checking_ = false;
    // Cleared whatever the outcome, so the next try starts from no digits.
    entered_.clear();
    // An unreadable store says nothing about the PIN: the dots do not shake, and refresh brings up
    // the notice and the retry button.
    if (check == LockService::PinCheck::Unreadable) {
        logLine(QStringLiteral("[QuickSearchUnlockPanel] the secure store cannot be read"));
        showError_ = true;
        errorMessage_ = &AppLocalizations::lockStoreUnreadable;
        error_->setText(l10n(this).lockStoreUnreadable());
        storeUnreadable_ = true;
        refresh();
        co_return;
    }
    storeUnreadable_ = false;
    if (check == LockService::PinCheck::Correct) {
        refresh();
        // The callback is the last step, after the fields and widgets are settled, because the
        // host replaces the panel in response.
        if (onUnlocked_) {
            onUnlocked_();
        }
        co_return;
    }
    dots_->shake();
    showError_ = true;
    // Kept as a pointer to the text's getter, not as a string, so retranslate can fetch the same
    // message again in a new language.
    errorMessage_ = &AppLocalizations::lockIncorrectPassword;
    if (LocalizationScope::find(this)) {
        error_->setText(l10n(this).lockIncorrectPassword());
    }
    refresh();
}

QCoro::Task<> QuickSearchUnlockPanel::prepareBiometric() {
    QPointer<QuickSearchUnlockPanel> self(this);
    const bool enabled = co_await LockService::isBiometricUnlockEnabled();
    bool available = false;
    // Availability is asked for only when the setting is on, so biometricAvailable_ implies
    // biometricEnabled_. That is why refresh can show the button on availability alone.
    if (enabled) {
        available = co_await LockService::isBiometricAvailable();
    }
    if (!self) {
        co_return;
    }
    biometricEnabled_ = enabled;
    biometricAvailable_ = available;
    prepared_ = true;
    refresh();
    if (available) {
        startDetached(autoPromptAfterDesktopWindowReady(),
                      QStringLiteral("QuickSearchUnlockPanel.autoPromptAfterDesktopWindowReady"));
    }
}

QCoro::Task<> QuickSearchUnlockPanel::autoPromptAfterDesktopWindowReady() {
    QPointer<QuickSearchUnlockPanel> self(this);
    DesktopShellService& shell = DesktopShellService::instance();
    if (!shell.quickSearchWindowActive()) {
        // Measured on the monotonic clock: a change of the wall clock must not stretch it.
        const auto deadline = Clock::monotonicNow() + kWindowFlagWait;
        // With a 500 ms limit and 50 ms polls this makes about ten rounds. Testing self in the
        // condition ends the wait within one poll of the panel's deletion.
        while (self && !shell.quickSearchWindowActive() && Clock::monotonicNow() < deadline) {
            co_await Scheduler::sleep(kWindowFlagPoll);
        }
        if (!self) {
            co_return;
        }
    }
    // Read again because the flag may have come up during the loop. If it never did, the ready
    // wait is skipped and the prompt starts directly; if it did, any result but Ended leads to the
    // prompt after a further 100 ms.
    if (shell.quickSearchWindowActive()) {
        const DesktopShellService::WindowWait how =
            co_await shell.waitForQuickSearchWindowReady(kWindowReadyWait);
        if (!self || how == DesktopShellService::WindowWait::Ended) {
            co_return;  // the window went before it was ready: no automatic prompt
        }
        co_await Scheduler::sleep(kAfterWindowReady);
    }
    if (self) {
        co_await self->attemptBiometricAuth();
    }
}

QCoro::Task<> QuickSearchUnlockPanel::attemptBiometricAuth() {
    // isAuthenticating_ keeps a click on the button from opening a second prompt while the
    // automatic one is still up, and the other way round.
    if (!biometricAvailable_ || !biometricEnabled_ || isAuthenticating_) {
        co_return;
    }
    QPointer<QuickSearchUnlockPanel> self(this);
    isAuthenticating_ = true;
    bool passed = false;
    try {
        passed = co_await LockService::authenticateWithBiometrics(l10n(this).lockBiometricReason());
    } catch (const std::exception&) {
        passed = false;  // a failure of the prompt ends the attempt without a message
    }
    // The PIN may have unlocked the search while the prompt was open; with the panel gone, the
    // late result is dropped and onUnlocked_ does not run for it.
    if (!self) {
        co_return;
    }
    isAuthenticating_ = false;
    if (passed && onUnlocked_) {
        onUnlocked_();
    }
}

// --- what is shown ---

void QuickSearchUnlockPanel::setStoreUnreadable(bool unreadable) {
    if (unreadable) {
        logLine(QStringLiteral("[QuickSearchUnlockPanel] the secure store cannot be read"));
    }
    storeUnreadable_ = unreadable;
    // Undoes the disabling done by the click on retry, for either answer; otherwise the button
    // would come back dead the next time the store cannot be read.
    retry_->setEnabled(true);
    refresh();
}

// Derives what is shown from the fields alone, so it can be called after any change and as often
// as needed. The accessible name needs a scope, which may still be absent when the constructor
// calls this.
void QuickSearchUnlockPanel::refresh() {
    dots_->setFilled(entered_.size());
    error_->setVisible(showError_);
    storeNotice_->setVisible(storeUnreadable_);
    retry_->setVisible(storeUnreadable_);
    biometric_->setVisible(biometricAvailable_);
    if (LocalizationScope::find(this)) {
        dots_->setAccessibleName(l10n(this).lockPinDigitsEntered(entered_.size()));
    }
}

// Needs a localization scope above the panel; both callers check for one first.
void QuickSearchUnlockPanel::retranslate() {
    const AppLocalizations& texts = l10n(this);
    title_->setText(texts.lockUnlockTitle());
    subtitle_->setText(texts.lockUnlockSubtitle());
    storeNotice_->setText(texts.lockStoreCannotBeRead());
    retry_->setText(texts.lockTryAgain());
    close_->setToolTip(texts.commonCancel());
    close_->setAccessibleName(texts.commonCancel());
    // Without the icons the close button would be blank, so it carries its text instead.
    if (!AppIcons::available()) {
        close_->setText(texts.commonCancel());
    }
    keypad_->setBackspaceName(texts.lockDeleteDigit());
    biometric_->setText(texts.lockUseBiometric());
    biometric_->setAccessibleName(texts.lockUseBiometric());
    if (showError_ && errorMessage_) {
        error_->setText((texts.*errorMessage_)());
    }
    refresh();
}

void QuickSearchUnlockPanel::fitKeypad() {
    const QSize room = keypadArea_->size();
    // The largest key that fits four rows and three columns, never above the normal size.
    int diameter = kKeyDiameter;
    while (diameter > kSmallestKey) {
        // The gap shrinks with the key but not below 6: a diameter of 60 gives 14 * 60 / 72 = 11,
        // while 28 gives 5 and is raised to 6, the gap used for the area's minimum height.
        const int spacing = std::max(6, kKeySpacing * diameter / 72);
        const QSize need = PinKeypad::sizeFor(diameter, spacing);
        // Counting down from the largest size, the first one that fits both ways is the answer. If
        // none does, the loop ends at kSmallestKey.
        if (need.width() <= room.width() && need.height() <= room.height()) {
            break;
        }
        --diameter;
    }
    keypad_->setKeyDiameter(diameter);
    keypad_->adjustSize();
    const QSize size = keypad_->sizeHint();
    keypad_->setGeometry((room.width() - size.width()) / 2, (room.height() - size.height()) / 2,
                         size.width(), size.height());
}

bool QuickSearchUnlockPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == keypadArea_ && event->type() == QEvent::Resize) {
        fitKeypad();
    }
    // The resize is only observed; passing it to the base class lets the area still receive it.
    return QWidget::eventFilter(watched, event);
}

void QuickSearchUnlockPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // ParentChange matters for a panel built without a scope, which gets its first texts here.
    if ((event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange) &&
        LocalizationScope::find(this)) {
        retranslate();
    }
}

void QuickSearchUnlockPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Keys go to the panel the moment it is shown.
    setFocus(Qt::OtherFocusReason);
}

}  // namespace app
