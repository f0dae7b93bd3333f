// The sign-in page's state and operations, without widgets: the selected tab, the password
// sign-in and the Google sign-in with their guards, and continuing as a guest. The page owns
// the two text fields and hands their texts in; operations answer an outcome that the page
// turns into a snack bar or a change of route.
//
// A password sign-in shows a modal progress indicator while it runs (busyChanged); a Google
// sign-in keeps its button busy, and a second tap while one runs starts nothing. A sequence
// goes on when its page is gone, without touching it: a sign-in record it receives is still
// stored, and nothing is shown.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include "page_models/sign_in_outcome.h"

namespace app {

class GoogleSignInClient;

class LoginPageModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kLoginTab = 0;
    static constexpr int kRegisterTab = 1;

    // `google` must outlive every sequence started here (the program's client lives as long
    // as the process).
    explicit LoginPageModel(GoogleSignInClient& google, QObject* parent = nullptr);
    explicit LoginPageModel(QObject* parent = nullptr);

    int selectedTab() const { return selectedTab_; }
    void setSelectedTab(int tab);
    bool isPasswordSignInRunning() const { return passwordRunning_; }
    bool isGoogleSignInRunning() const { return googleRunning_; }

    // The welcome card's login: the e-mail trimmed, the password as typed. kOpenVerifyCode when
    // the server wants an e-mailed code (nothing stored), kShowShell once the record is stored.
    QCoro::Task<SignInOutcome> handleLogin(QString email, QString password);
    // After the card's registration: the login tab again (the page empties the password).
    void handleRegister();
    QCoro::Task<SignInOutcome> handleGoogleLogin();
    // Removes the sign-in record only; kShowShell, or kGenericError when it cannot be removed.
    QCoro::Task<SignInOutcome> continueAsGuest();

signals:
    void selectedTabChanged(int tab);
    // A sign-in started or ended.
    void busyChanged();

private:
    static QCoro::Task<SignInOutcome> googleSequence(GoogleSignInClient& google);

    GoogleSignInClient& google_;
    int selectedTab_ = kLoginTab;
    bool passwordRunning_ = false;
    bool googleRunning_ = false;
};

}  // namespace app
