// A scripted Google sign-in client for the sign-in page's sequence: what the silent and the
// interactive sign-in answer, and after how many looks the current user shows up. Each answer
// arrives from the event loop, like the real client's.
#pragma once

#include <QCoro/QCoroTimer>
#include <QTimer>
#include <optional>

#include "services/google_sign_in.h"

namespace testsupport {

class FakeGoogleSignIn : public app::GoogleSignInClient {
public:
    std::optional<app::GoogleAccount> silent;
    bool silentThrows = false;
    std::optional<app::GoogleAccount> interactive;
    std::optional<QString> interactiveError;
    // The account that the n-th look at the current user finds (counting from 1); none: never.
    std::optional<app::GoogleAccount> appearing;
    int appearsAtLook = 0;

    int silentCalls = 0;
    int interactiveCalls = 0;
    int looks = 0;

    static app::GoogleAccount account(QString email = QStringLiteral("ada@gmail.example"),
                                      std::optional<QString> name = QStringLiteral("Ada L"),
                                      std::optional<QString> idToken = QStringLiteral("id-token")) {
        return app::GoogleAccount{std::move(email), std::move(name), std::move(idToken), 4e9};
    }

    QCoro::Task<std::optional<app::GoogleAccount>> signInSilently() override {
        ++silentCalls;
        co_await later();
        if (silentThrows) {
            throw app::GoogleSignInError("silent sign-in failed");
        }
        co_return silent;
    }
    QCoro::Task<std::optional<app::GoogleAccount>> signIn() override {
        ++interactiveCalls;
        co_await later();
        if (interactiveError) {
            throw app::GoogleSignInError(interactiveError->toStdString());
        }
        co_return interactive;
    }
    std::optional<app::GoogleAccount> currentUser() const override {
        auto* self = const_cast<FakeGoogleSignIn*>(this);
        ++self->looks;
        if (appearing && appearsAtLook > 0 && looks >= appearsAtLook) {
            return appearing;
        }
        return std::nullopt;
    }

private:
    static QCoro::Task<> later() {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(0);
        co_await timer;
    }
};

}  // namespace testsupport
