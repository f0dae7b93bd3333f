/*
 * Turns the outcome of a sign-in step into a snack bar. A switch on the outcome's kind picks a
 * sentence from the localization table and, where the defaults do not fit, another colour or time;
 * a single call at the end shows it. Text, colour and duration start out as an error of the
 * default length, so a case sets only what differs. Outcomes that carry no message leave by an
 * early return, before a bar is created.
 */
#include "widgets/sign_in_messages.h"

#include "widgets/localization_scope.h"
#include "widgets/snack_bar.h"

namespace app {

bool SignInMessages::show(QWidget* context, const SignInOutcome& outcome) {
    using Kind = SignInOutcome::Kind;
    using Bar = SnackBar::Kind;
    // Both checks must come before l10n(context) is called: a null context, or one for which no
    // scope is found, ends here with false.
    if (!context || !LocalizationScope::find(context)) {
        return false;
    }
    const AppLocalizations& t = l10n(context);
    QString text;
    Bar colour = Bar::Error;
    std::chrono::milliseconds duration = SnackBar::kDefaultDuration;
    // There is no default branch: a kind without a case of its own would go on to the end with an
    // empty text in the error colour, so a new kind needs a case here.
    switch (outcome.kind) {
        case Kind::kNone:
        case Kind::kOpenVerifyCode:
        case Kind::kShowShell:
            return false;
        case Kind::kEnterEmail:
            text = t.loginEnterEmail();
            break;
        case Kind::kEnterPassword:
            text = t.loginEnterPassword();
            break;
        case Kind::kPasswordsDoNotMatch:
            text = t.passwordsDoNotMatch();
            break;
        case Kind::kSendVerificationFirst:
            text = t.sendVerificationFirst();
            break;
        case Kind::kEnterVerificationCode:
            text = t.enterVerificationCode();
            break;
        case Kind::kServerMessage:
            // Shown word for word, whereas loginError() and its like set outcome.text inside a
            // translated sentence.
            text = outcome.text;
            break;
        case Kind::kLoginFailedGeneric:
            text = t.loginFailedGeneric();
            break;
        case Kind::kRegistrationFailedGeneric:
            text = t.registrationFailedGeneric();
            break;
        case Kind::kRegisterCodeSendFailed:
            text = t.registerCodeSendFailed();
            break;
        case Kind::kVerificationCodeSendFailed:
            text = t.verificationCodeSendFailed();
            break;
        case Kind::kInvalidVerificationCode:
            text = t.invalidVerificationCode();
            break;
        case Kind::kAccountSaveFailed:
            text = t.accountSaveFailed();
            break;
        case Kind::kLoginError:
            text = t.loginError(outcome.text);
            break;
        case Kind::kVerificationError:
            text = t.verificationError(outcome.text);
            break;
        case Kind::kGenericError:
            text = t.genericError(outcome.text);
            break;
        case Kind::kCodeSent:
            text = t.verificationCodeSent();
            colour = Bar::Success;
            break;
        case Kind::kRegistered:
            text = t.registrationSuccess();
            colour = Bar::Success;
            break;
        case Kind::kGoogleCanceled:
            text = t.googleSignInCanceled();
            colour = Bar::Plain;
            break;
        case Kind::kGoogleError:
            text = t.googleSignInError(outcome.text);
            // The outcome itself asks for the longer time: 5000 ms in place of the default 4000
            // ms.
            if (outcome.longer) {
                duration = kGoogleErrorDuration;
            }
            break;
        case Kind::kAuthTokenMissing:
            text = t.authTokenMissing();
            break;
        case Kind::kServerConnectionFailed:
            text = t.serverConnectionFailed();
            colour = Bar::Warning;
            break;
        case Kind::kServerMissingAccountData:
            text = t.serverMissingAccountData();
            break;
    }
    SnackBar::show(context, text, duration, colour);
    return true;
}

}  // namespace app
