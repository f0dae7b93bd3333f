// The welcome card of the sign-in page: the login form or the registration form, on the
// page's e-mail and password fields, which both forms share (switching keeps what was typed).
// It runs the registration itself (its own code request and countdown); its login button runs
// the page's sign-in. Enter in any of its fields presses the primary button.
#pragma once

#include <QCoro/QCoroTask>
#include <QFrame>
#include <functional>

#include "page_models/welcome_card_model.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace app {

class BusyIndicator;
class EmailField;
class PasswordField;

class WelcomeCard : public QFrame {
    Q_OBJECT
public:
    // `onLogin`: the primary button in login mode; `onRegister`: after the server created the
    // account (the card has shown registrationSuccess).
    WelcomeCard(std::function<void()> onLogin, std::function<void()> onRegister, bool isLogin,
                QWidget* parent = nullptr);

    void setLogin(bool isLogin);
    bool isLogin() const { return isLogin_; }
    // The slightly smaller title and wider spacing of windows wider than 768 pixels.
    void setWide(bool wide);
    // The primary button shows its ring while the page's sign-in runs.
    void setBusy(bool busy);

    WelcomeCardModel* model() const { return model_; }
    EmailField* emailField() const { return email_; }
    PasswordField* passwordField() const { return password_; }
    PasswordField* confirmField() const { return confirm_; }
    QLineEdit* codeField() const { return code_; }
    QPushButton* codeButton() const { return codeButton_; }
    QPushButton* primaryButton() const { return primary_; }
    QLabel* titleLabel() const { return title_; }

    // The primary button and the code button, as their clicks run them.
    void handlePrimaryAction();
    void sendVerificationCode();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    static QCoro::Task<> registerAccount(QPointer<WelcomeCard> card);
    static QCoro::Task<> requestCode(QPointer<WelcomeCard> card);
    void retranslate();
    void refresh();

    std::function<void()> onLogin_;
    std::function<void()> onRegister_;
    bool isLogin_;
    bool wide_ = false;
    bool pageBusy_ = false;
    WelcomeCardModel* model_;

    QLabel* title_;
    QLabel* subtitle_;
    EmailField* email_;
    PasswordField* password_;
    QWidget* registration_;
    PasswordField* confirm_;
    QLabel* codeLabel_;
    QLineEdit* code_;
    QPushButton* codeButton_;
    QPushButton* primary_;
    BusyIndicator* primaryRing_;
};

}  // namespace app
