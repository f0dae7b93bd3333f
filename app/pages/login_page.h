// The sign-in page of the account edition: sign-in by e-mail and password or registration
// (the welcome card under its two tabs), Google sign-in, and continuing as a guest. Wider than
// 768 pixels the brand row stands above two equal columns (tabs and card | quick access);
// narrower, one scrolling column of at most 480. The page leaves only by replacing its own
// route: with a new navigation shell after a sign-in or as a guest, with the e-mail code page
// when the server asks for a code.
#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "page_models/login_page_model.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace app {

class AppHeader;
class AuthTabBar;
class DividerText;
class GoogleSignInClient;
class ProgressOverlay;
class SocialLoginButton;
class WelcomeCard;

class LoginPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideBreakpoint = 768;

    explicit LoginPage(QWidget* parent = nullptr);
    // Tests hand in their own Google client.
    LoginPage(GoogleSignInClient& google, QWidget* parent);

    LoginPageModel* model() const { return model_; }
    WelcomeCard* welcomeCard() const { return card_; }
    AuthTabBar* tabBar() const { return tabBar_; }
    SocialLoginButton* googleButton() const { return google_; }
    QPushButton* guestButton() const { return guest_; }
    bool isWideLayout() const { return wide_.value_or(false); }

    // The page's operations, as their controls run them.
    void handleLogin();
    void handleRegister();
    void handleGoogleLogin();
    void continueAsGuest();

    // The sign-in page takes the place of the page `from` is in, in the nearest route stack
    // (the root one for the shell, whose wrappers stay).
    static void replaceShownPage(QWidget* from);
    // The sign-in page becomes the only page of the route stack `from` is in.
    static void replaceEveryPage(QWidget* from);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void arrange();
    void retranslate();
    bool focusedOnce_ = false;
    void follow(const SignInOutcome& outcome);
    static QCoro::Task<> run(QPointer<LoginPage> page, QCoro::Task<SignInOutcome> step);

    LoginPageModel* model_;
    std::optional<bool> wide_;
    QPointer<ProgressOverlay> progress_;

    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* block_ = nullptr;
    QWidget* brandRow_ = nullptr;
    QLabel* brandTitle_ = nullptr;
    QLabel* brandTagline_ = nullptr;
    AppHeader* header_ = nullptr;
    AuthTabBar* tabBar_ = nullptr;
    WelcomeCard* card_ = nullptr;
    QWidget* quick_ = nullptr;
    QLabel* quickTitle_ = nullptr;
    QLabel* quickSubtitle_ = nullptr;
    SocialLoginButton* google_ = nullptr;
    DividerText* divider_ = nullptr;
    QPushButton* guest_ = nullptr;
};

}  // namespace app
