// A result that arrives once, awaited by one coroutine: whoever has a copy may finish it (the
// first finish wins), and the waiting coroutine resumes from the event loop, never inside the
// caller of finish (which may be a destructor or a signal being emitted).
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace app {

template <typename T>
class OneShot {
public:
    OneShot() : state_(std::make_shared<State>()) {}

    void finish(T value) const {
        if (state_->value) {
            return;
        }
        state_->value = std::move(value);
        if (state_->waiting) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [state = state_]() { state->waiting.resume(); },
                Qt::QueuedConnection);
        }
    }

    // Await a named copy (a braced temporary inside co_await is miscompiled by g++ 12).
    bool await_ready() const noexcept { return state_->value.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) const noexcept { state_->waiting = handle; }
    T await_resume() const { return *state_->value; }

private:
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiting;
    };
    std::shared_ptr<State> state_;
};

}  // namespace app
