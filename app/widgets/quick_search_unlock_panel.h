// The PIN panel of the quick-search window: shown first at every opening of quick search while
// the lock is due, replaced by the search once the PIN or the desktop's check has passed. It is
// the lock screen's enter mode in a small window: digits, Backspace and Escape on the keyboard,
// a close button, and a biometric prompt that starts by itself once the window is on screen.
// A new panel is made for every showing; every step checks that it is still there, so an
// answer that arrives after the window closed does nothing.
//
// While the secure store cannot be read the panel says so and offers to try again
// (retryRequested; the host asks the lock again and answers with setStoreUnreadable, or shows
// the search when no PIN is needed after all).
#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>
#include <chrono>
#include <functional>

#include "l10n/app_localizations.h"

class QLabel;
class QToolButton;

namespace app {

class PinDots;
class PinKeypad;

class QuickSearchUnlockPanel : public QWidget {
    Q_OBJECT
public:
    // `onClose` closes the quick search; `onUnlocked` runs after a correct PIN or a passed check.
    QuickSearchUnlockPanel(std::function<void()> onClose, std::function<void()> onUnlocked,
                           QWidget* parent = nullptr);

    // The waits of the automatic prompt: for the window flag (then the prompt starts anyway),
    // the polls while waiting, for the window's ready signal, and after it.
    static constexpr std::chrono::milliseconds kWindowFlagWait{500};
    static constexpr std::chrono::milliseconds kWindowFlagPoll{50};
    static constexpr std::chrono::milliseconds kWindowReadyWait{3000};
    static constexpr std::chrono::milliseconds kAfterWindowReady{100};
    // The keys' size when the window has room; smaller windows get smaller keys, never larger.
    static constexpr int kKeyDiameter = 60;

    // Shows or hides the notice that the secure store cannot be read; either answer ends a try
    // that retryRequested started.
    void setStoreUnreadable(bool unreadable);
    bool storeUnreadable() const { return storeUnreadable_; }

    QString enteredDigits() const { return entered_; }
    bool biometricEnabled() const { return biometricEnabled_; }
    bool biometricAvailable() const { return biometricAvailable_; }
    bool isAuthenticating() const { return isAuthenticating_; }
    bool showsError() const { return showError_; }
    // Biometric availability is known (the automatic prompt may still be waiting).
    bool isPrepared() const { return prepared_; }

    PinKeypad* keypad() const { return keypad_; }
    PinDots* pinDots() const { return dots_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* errorLabel() const { return error_; }
    QToolButton* closeButton() const { return close_; }
    QToolButton* biometricButton() const { return biometric_; }
    QLabel* storeNoticeLabel() const { return storeNotice_; }
    QToolButton* retryButton() const { return retry_; }

signals:
    // The user asks to read the secure store again.
    void retryRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onDigitPressed(QChar digit);
    void onBackspacePressed();
    void refresh();
    void retranslate();
    void fitKeypad();
    QCoro::Task<> prepareBiometric();
    QCoro::Task<> autoPromptAfterDesktopWindowReady();
    QCoro::Task<> verifyPassword();
    QCoro::Task<> attemptBiometricAuth();

    std::function<void()> onClose_;
    std::function<void()> onUnlocked_;
    QString entered_;
    bool biometricEnabled_ = false;
    bool biometricAvailable_ = false;
    bool isAuthenticating_ = false;
    bool checking_ = false;
    bool showError_ = false;
    QString (AppLocalizations::*errorMessage_)() const = nullptr;
    bool prepared_ = false;
    bool storeUnreadable_ = false;

    QLabel* title_;
    QToolButton* close_;
    QLabel* subtitle_;
    QLabel* storeNotice_;
    QToolButton* retry_;
    PinDots* dots_;
    QLabel* error_;
    QWidget* keypadArea_;
    PinKeypad* keypad_;
    QToolButton* biometric_;
};

}  // namespace app
