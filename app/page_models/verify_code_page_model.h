// The e-mail code page's state and operations, without widgets: the code request (once when
// the page opens, then by the resend button after its countdown) and the sign-in with the
// e-mail address and the code alone.
//
// A sign-in reply that carries no session key is a failure here: storing it would make a
// record that never counts as signed in while the page moved on as if it did.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include "page_models/resend_countdown.h"
#include "page_models/sign_in_outcome.h"

namespace app {

class VerifyCodePageModel : public QObject {
    Q_OBJECT
public:
    // `email` was trimmed by the sign-in page and is used unchanged.
    explicit VerifyCodePageModel(QString email, QObject* parent = nullptr);

    const QString& email() const { return email_; }
    bool isVerifying() const { return verifying_; }
    bool isSending() const { return sending_; }
    const ResendCountdown& countdown() const { return *countdown_; }
    // The resend button is enabled only while no request and no countdown runs.
    bool canResend() const { return !sending_ && !countdown_->running(); }

    // kNone while a request or the countdown runs; kCodeSent starts the countdown.
    QCoro::Task<SignInOutcome> sendVerificationCode();
    // The verify button: the code trimmed; kShowShell once the record is stored.
    QCoro::Task<SignInOutcome> handleVerify(QString code);

signals:
    void changed();

private:
    QString email_;
    bool verifying_ = false;
    bool sending_ = false;
    ResendCountdown* countdown_;
};

}  // namespace app
