/*
 * Asks the server for a sign-in code, then trades the typed code for a stored e-mail session. Each
 * operation is a coroutine that answers with a SignInOutcome, sets a flag that turns away a
 * repeated call while the first one waits, and emits changed() so listeners can read the flags
 * again. The model may be destroyed during a wait, so afterwards its members are touched only once
 * a QPointer shows it is still there.
 */
#include "page_models/verify_code_page_model.h"

#include <QPointer>

#include "services/account_service.h"
#include "services/account_session.h"
#include "utils/log.h"

namespace app {

namespace {
using Kind = SignInOutcome::Kind;
}  // namespace

VerifyCodePageModel::VerifyCodePageModel(QString email, QObject* parent)
    : QObject(parent), email_(std::move(email)), countdown_(new ResendCountdown(this)) {
    connect(countdown_, &ResendCountdown::changed, this, &VerifyCodePageModel::changed);
}

QCoro::Task<SignInOutcome> VerifyCodePageModel::sendVerificationCode() {
    if (sending_ || countdown_->running()) {
        co_return SignInOutcome::of(Kind::kNone);
    }
    QPointer<VerifyCodePageModel> self(this);
    // Set before the wait, so a second call meanwhile meets the guard above and gets kNone.
    sending_ = true;
    emit changed();
    const BaseResponse<bool> reply = co_await AccountService::sendVerifyCode(email_);
    if (!self) {
        co_return SignInOutcome::of(Kind::kNone);
    }
    sending_ = false;
    if (reply.status == 200 && reply.data == true) {
        // sending_ is already false, so a listener woken by the countdown sees the request as
        // over. This path emits nothing itself and leaves that to the signal forwarded in the
        // constructor.
        countdown_->start();
        co_return SignInOutcome::of(Kind::kCodeSent);
    }
    emit changed();
    co_return reply.message.isEmpty() ? SignInOutcome::of(Kind::kVerificationCodeSendFailed)
                                      : SignInOutcome::of(Kind::kServerMessage, reply.message);
}

QCoro::Task<SignInOutcome> VerifyCodePageModel::handleVerify(QString code) {
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty()) {
        co_return SignInOutcome::of(Kind::kEnterVerificationCode);
    }
    if (verifying_) {
        co_return SignInOutcome::of(Kind::kNone);
    }
    QPointer<VerifyCodePageModel> self(this);
    // Copied before the wait because the save below needs the address even when the model has gone
    // by then.
    const QString email = email_;
    verifying_ = true;
    emit changed();
    // Each return below calls this first; once the model is gone it does nothing.
    const auto finish = [self] {
        if (self) {
            self->verifying_ = false;
            emit self->changed();
        }
    };
    // Named: a braced temporary inside co_await is miscompiled by g++ 12.
    const LoginCredentials credentials{.verifyCode = trimmed};
    const BaseResponse<UserLoginResult> reply = co_await AccountService::login(email, credentials);
    if (reply.isNotOk() || !reply.data) {
        finish();
        co_return reply.message.isEmpty() ? SignInOutcome::of(Kind::kInvalidVerificationCode)
                                          : SignInOutcome::of(Kind::kServerMessage, reply.message);
    }
    if (reply.data->sessionKey.isEmpty()) {
        finish();
        logLine(
            QStringLiteral("[VerifyCodePage] the server accepted the code but opened no "
                           "session; nothing stored"));
        co_return SignInOutcome::of(Kind::kLoginFailedGeneric);
    }
    // An exception must not escape here: verifying_ would stay set and later codes would be
    // answered with kNone.
    try {
        co_await AccountSession::saveEmailSignIn(reply.data->userId, email, reply.data->sessionKey);
    } catch (const std::exception& e) {
        finish();
        logLine(QStringLiteral("Error saving account data: ") + QString::fromUtf8(e.what()));
        co_return SignInOutcome::of(Kind::kAccountSaveFailed);
    }
    finish();
    logLine(QStringLiteral("Login successful with verify code: ") + reply.data->userId);
    co_return SignInOutcome::of(Kind::kShowShell);
}

}  // namespace app
