/*
 * Keeps a one-time flag with a signal, and lets coroutines wait for it with a time limit.
 */
#include "utils/start_settled.h"

#include <QCoro/QCoroSignal>

namespace app {

StartSettled& StartSettled::instance() {
    static StartSettled* moment = new StartSettled();  // lives as long as the process
    return *moment;
}

void StartSettled::markSettled() {
    if (settled_) {
        return;
    }
    // Set before the signal, so whoever it resumes already sees isSettled() as true.
    settled_ = true;
    emit settled();
}

QCoro::Task<> StartSettled::wait(std::chrono::milliseconds limit) {
    StartSettled& moment = instance();
    if (moment.isSettled()) {
        co_return;
    }
    co_await qCoro(&moment, &StartSettled::settled, limit);
}

}  // namespace app
