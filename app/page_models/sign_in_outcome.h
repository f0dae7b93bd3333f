// What a step of the sign-in screens came to: the message the screen shows (named beside each
// kind, with its colour) and where it goes next.
#pragma once

#include <QString>

namespace app {

struct SignInOutcome {
    enum class Kind {
        kNone,                        // nothing to show
        kEnterEmail,                  // loginEnterEmail, red
        kEnterPassword,               // loginEnterPassword, red
        kPasswordsDoNotMatch,         // passwordsDoNotMatch, red
        kSendVerificationFirst,       // sendVerificationFirst, red
        kEnterVerificationCode,       // enterVerificationCode, red
        kServerMessage,               // text, red
        kLoginFailedGeneric,          // loginFailedGeneric, red
        kRegistrationFailedGeneric,   // registrationFailedGeneric, red
        kRegisterCodeSendFailed,      // registerCodeSendFailed, red
        kVerificationCodeSendFailed,  // verificationCodeSendFailed, red
        kInvalidVerificationCode,     // invalidVerificationCode, red
        kAccountSaveFailed,           // accountSaveFailed, red
        kLoginError,                  // loginError(text), red
        kVerificationError,           // verificationError(text), red
        kGenericError,                // genericError(text), red
        kCodeSent,                    // verificationCodeSent, green
        kRegistered,                  // registrationSuccess, green; the card then runs onRegister
        kGoogleCanceled,              // googleSignInCanceled, default colour
        kGoogleError,                 // googleSignInError(text), red (5 s when `longer`)
        kAuthTokenMissing,            // authTokenMissing, red
        kServerConnectionFailed,      // serverConnectionFailed, orange
        kServerMissingAccountData,    // serverMissingAccountData, red
        kOpenVerifyCode,              // the e-mail code page for `text` (the trimmed address)
        kShowShell,                   // a new navigation shell in the page's place
    };
    Kind kind = Kind::kNone;
    QString text;
    bool longer = false;

    static SignInOutcome of(Kind kind, QString text = {}) { return {kind, std::move(text), false}; }
};

}  // namespace app
