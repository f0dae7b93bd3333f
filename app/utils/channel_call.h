// Awaiting a method call over a channel from a coroutine.
#pragma once

#include <coroutine>
#include <string>
#include <utility>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

namespace app {

// co_await MethodCallAwaitable(messenger, "korvane/x", "method", args) gives the
// MethodResponse. Without a messenger (no engine) the answer is the error "no_engine" at once.
class MethodCallAwaitable {
public:
    MethodCallAwaitable(engine::BinaryMessenger* messenger, std::string channel, std::string method,
                        engine::EncodableValue arguments = engine::EncodableValue())
        : messenger_(messenger),
          channel_(std::move(channel)),
          method_(std::move(method)),
          arguments_(std::move(arguments)) {}

    bool await_ready() const noexcept { return messenger_ == nullptr; }

    void await_suspend(std::coroutine_handle<> handle) {
        engine::MethodChannel channel(messenger_, channel_);
        // The messenger always answers through the event loop, never inside this call.
        channel.InvokeMethod(method_, arguments_,
                             [this, handle](const engine::MethodResponse& response) {
                                 response_ = response;
                                 handle.resume();
                             });
    }

    engine::MethodResponse await_resume() {
        if (!messenger_) {
            return engine::MethodResponse::Error("no_engine",
                                                 std::string("The program's engine is not there"));
        }
        return std::move(response_);
    }

private:
    engine::BinaryMessenger* messenger_;
    std::string channel_;
    std::string method_;
    engine::EncodableValue arguments_;
    engine::MethodResponse response_;
};

}  // namespace app
