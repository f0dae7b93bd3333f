// The snack bar of a sign-in step's outcome: its localized text, colour and time.
#pragma once

#include <chrono>

#include "page_models/sign_in_outcome.h"

class QWidget;

namespace app {

class SignInMessages {
public:
    SignInMessages() = delete;

    static constexpr std::chrono::milliseconds kGoogleErrorDuration{5000};

    // Shows the message of `outcome` in the window of `context`; kinds that carry none (or a
    // change of route) show nothing. False when nothing was shown.
    static bool show(QWidget* context, const SignInOutcome& outcome);
};

}  // namespace app
