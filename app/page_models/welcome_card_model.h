// The welcome card's own state and operations, without widgets: the registration code request
// with its countdown, and the registration. The login form's button runs the sign-in page's
// login instead (LoginPageModel). The card keeps this state while it is shown, whichever form
// it shows.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include "page_models/resend_countdown.h"
#include "page_models/sign_in_outcome.h"

namespace app {

class WelcomeCardModel : public QObject {
    Q_OBJECT
public:
    explicit WelcomeCardModel(QObject* parent = nullptr);

    bool isSending() const { return sending_; }
    bool isRegistering() const { return registering_; }
    // A registration code was sent at least once; never cleared while the card lives.
    bool codeSent() const { return codeSent_; }
    const ResendCountdown& countdown() const { return *countdown_; }
    // The code button asks for a code only while no countdown runs.
    bool canRequestCode() const { return !countdown_->running(); }
    // The primary button is disabled while a code request or a registration runs.
    bool isBusy() const { return sending_ || registering_; }

    // The registration form's button: checks in order (e-mail, password, confirmation, a code
    // sent, the code), then registers. kRegistered when the server created the account.
    QCoro::Task<SignInOutcome> handleRegister(QString email, QString password, QString confirmation,
                                              QString code);
    // The code button: kNone while a request or the countdown runs; kCodeSent starts the
    // countdown.
    QCoro::Task<SignInOutcome> sendVerificationCode(QString email);

signals:
    // A flag or the countdown changed.
    void changed();

private:
    bool sending_ = false;
    bool registering_ = false;
    bool codeSent_ = false;
    ResendCountdown* countdown_;
};

}  // namespace app
