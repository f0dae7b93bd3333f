// The native side of the local authentication channel.
#pragma once

#include <memory>

#include "engine/binary_messenger.h"
#include "engine/export.h"
#include "engine/method_channel.h"
#include "local_auth/local_auth_backend.h"

namespace local_auth {

// Answers the channel's calls from a backend. One check of the user at a time: a second
// "authenticate" while one is open is refused as "busy".
class LocalAuthHandler {
public:
    explicit LocalAuthHandler(std::shared_ptr<LocalAuthBackend> backend)
        : backend_(std::move(backend)), state_(std::make_shared<State>()) {}

    // The answer may come later.
    void Handle(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result);

private:
    struct State {
        bool authenticating = false;
    };
    std::shared_ptr<LocalAuthBackend> backend_;
    std::shared_ptr<State> state_;
};

// Serves the channel on `messenger` from `backend` until the messenger drops the handler.
BRANTHOLM_EXPORT void InstallLocalAuthChannel(engine::BinaryMessenger* messenger,
                                              std::shared_ptr<LocalAuthBackend> backend);

}  // namespace local_auth
