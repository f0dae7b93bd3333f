// The full-window PIN screen that the lock gate shows instead of the pages. Setup mode creates
// a six-digit PIN and asks for it twice; enter mode unlocks with the PIN or the desktop's check
// of the user, and after five wrong PINs offers to reset a forgotten one (after that check).
// Input comes from the on-screen keypad and from the keyboard's digits and Backspace; only
// single ASCII digits count, so pasted text, other scripts' digits and held keys type nothing
// and cost no try. All PIN storage and checking goes through LockService.
//
// When the secure store cannot be read the screen says so, under the title, with a button to
// try again (retryRequested; the gate reads the store and answers with setStoreUnreadable). The
// screen takes the keyboard focus each time it is shown and each time its window is activated,
// so typed digits always reach it.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>
#include <functional>

#include "l10n/app_localizations.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace app {

class PinDots;
class PinKeypad;

class LockScreen : public QWidget {
    Q_OBJECT
public:
    // `onUnlocked` runs after a correct PIN, a finished setup, a passed check and a PIN reset.
    LockScreen(bool isSetup, bool biometricEnabled, std::function<void()> onUnlocked,
               QWidget* parent = nullptr);

    // The gate switches a shown screen to another mode: typed digits, the confirmation step,
    // the failure count and biometric availability carry over.
    void reconfigure(bool isSetup, bool biometricEnabled, std::function<void()> onUnlocked);

    // Shows or hides the notice that the secure store cannot be read; either answer ends a try
    // that retryRequested started.
    void setStoreUnreadable(bool unreadable);
    bool storeUnreadable() const { return storeUnreadable_; }

    bool isSetup() const { return isSetup_; }
    bool biometricEnabled() const { return biometricEnabled_; }
    QString enteredDigits() const { return entered_; }
    QString confirmDigits() const { return confirm_; }
    bool isConfirming() const { return isConfirming_; }
    bool biometricAvailable() const { return biometricAvailable_; }
    bool isAuthenticating() const { return isAuthenticating_; }
    int failedAttempts() const { return failedAttempts_; }
    bool showsError() const { return showError_; }
    QString errorText() const;
    // The first checks at set-up (biometric availability, the automatic prompt) are done.
    bool isPrepared() const { return prepared_; }

    PinKeypad* keypad() const { return keypad_; }
    PinDots* pinDots() const { return dots_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    QLabel* errorLabel() const { return error_; }
    QToolButton* biometricButton() const { return biometric_; }
    QPushButton* forgotButton() const { return forgot_; }
    QPushButton* resetButton() const { return reset_; }
    QLabel* storeNoticeLabel() const { return storeNotice_; }
    QPushButton* retryButton() const { return retry_; }

    // The pause after a PIN reset before the gate is told (and shows the setup screen).
    static constexpr std::chrono::milliseconds kResetPause{500};

signals:
    // The user asks to read the secure store again.
    void retryRequested();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    using Message = QString (AppLocalizations::*)() const;

    void onDigitPressed(QChar digit);
    void onBackspacePressed();
    void resetSetup();
    void showErrorMessage(Message message);
    void hideError();
    void refresh();
    void retranslate();
    void takeFocus();
    QCoro::Task<> prepare();
    QCoro::Task<> verifyPassword();
    QCoro::Task<> validateConfirmPassword();
    QCoro::Task<> attemptBiometricAuth();
    QCoro::Task<> handleForgotPassword();
    QCoro::Task<> resetLockPassword();

    bool isSetup_;
    bool biometricEnabled_;
    std::function<void()> onUnlocked_;

    QString entered_;
    QString confirm_;
    bool isConfirming_ = false;
    bool biometricAvailable_ = false;
    bool isAuthenticating_ = false;
    bool checking_ = false;
    bool showError_ = false;
    Message errorMessage_ = nullptr;
    int failedAttempts_ = 0;
    bool prepared_ = false;
    bool storeUnreadable_ = false;

    QLabel* badge_;
    QLabel* title_;
    QLabel* subtitle_;
    PinDots* dots_;
    QLabel* error_;
    PinKeypad* keypad_;
    QToolButton* biometric_;
    QPushButton* forgot_;
    QPushButton* reset_;
    QLabel* storeNotice_;
    QPushButton* retry_;
};

}  // namespace app
