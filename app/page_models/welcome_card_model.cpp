/*
 * Registers a new account in two steps that share one flag: a successful code request sets
 * codeSent_, and registration is refused until it is set. Input is checked locally before a
 * request goes out, and a separate flag for each operation stops a repeated call during the wait.
 * A server message, when there is one, takes the place of the generic failure outcome.
 */
#include "page_models/welcome_card_model.h"

#include <QPointer>

#include "services/account_service.h"

namespace app {

namespace {
using Kind = SignInOutcome::Kind;
}  // namespace

WelcomeCardModel::WelcomeCardModel(QObject* parent)
    : QObject(parent), countdown_(new ResendCountdown(this)) {
    connect(countdown_, &ResendCountdown::changed, this, &WelcomeCardModel::changed);
}

// Form errors are reported even while a registration runs, since the running check comes last. The
// password is compared and sent as typed, so "abc " and "abc" do not match, while spaces around
// the e-mail and the code are dropped.
QCoro::Task<SignInOutcome> WelcomeCardModel::handleRegister(QString email, QString password,
                                                            QString confirmation, QString code) {
    const QString trimmedEmail = email.trimmed();
    const QString trimmedCode = code.trimmed();
    if (trimmedEmail.isEmpty()) {
        co_return SignInOutcome::of(Kind::kEnterEmail);
    }
    if (password.isEmpty()) {
        co_return SignInOutcome::of(Kind::kEnterPassword);
    }
    if (password != confirmation) {
        co_return SignInOutcome::of(Kind::kPasswordsDoNotMatch);
    }
    if (!codeSent_) {
        co_return SignInOutcome::of(Kind::kSendVerificationFirst);
    }
    if (trimmedCode.isEmpty()) {
        co_return SignInOutcome::of(Kind::kEnterVerificationCode);
    }
    if (registering_) {
        co_return SignInOutcome::of(Kind::kNone);
    }
    QPointer<WelcomeCardModel> self(this);
    registering_ = true;
    emit changed();
    const BaseResponse<bool> reply =
        co_await AccountService::registerAccount(trimmedEmail, password, confirmation, trimmedCode);
    // When the model was destroyed during the wait its flag must not be touched, so the result is
    // dropped as kNone, even if the server created the account.
    if (!self) {
        co_return SignInOutcome::of(Kind::kNone);
    }
    registering_ = false;
    emit changed();
    if (reply.status == 200 && reply.data == true) {
        co_return SignInOutcome::of(Kind::kRegistered);
    }
    co_return reply.message.isEmpty() ? SignInOutcome::of(Kind::kRegistrationFailedGeneric)
                                      : SignInOutcome::of(Kind::kServerMessage, reply.message);
}

// Here the running check comes first: an empty e-mail during the countdown gives kNone, and
// kEnterEmail appears only when a request could start.
QCoro::Task<SignInOutcome> WelcomeCardModel::sendVerificationCode(QString email) {
    if (sending_ || countdown_->running()) {
        co_return SignInOutcome::of(Kind::kNone);
    }
    const QString trimmed = email.trimmed();
    if (trimmed.isEmpty()) {
        co_return SignInOutcome::of(Kind::kEnterEmail);
    }
    QPointer<WelcomeCardModel> self(this);
    sending_ = true;
    emit changed();
    const BaseResponse<bool> reply = co_await AccountService::sendRegisterVerifyCode(trimmed);
    if (!self) {
        co_return SignInOutcome::of(Kind::kNone);
    }
    sending_ = false;
    if (reply.status == 200 && reply.data == true) {
        codeSent_ = true;
        countdown_->start();
        co_return SignInOutcome::of(Kind::kCodeSent);
    }
    emit changed();
    co_return reply.message.isEmpty() ? SignInOutcome::of(Kind::kRegisterCodeSendFailed)
                                      : SignInOutcome::of(Kind::kServerMessage, reply.message);
}

}  // namespace app
