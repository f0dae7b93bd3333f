/*
 * Counts down in a detached coroutine that sleeps one second per step; start() raises generation_,
 * and a chain holding an older number ends when it next wakes.
 */
#include "page_models/resend_countdown.h"

#include <QPointer>

#include "utils/detached_task.h"
#include "utils/scheduler.h"

namespace app {

void ResendCountdown::start() {
    seconds_ = kSeconds;
    ++generation_;
    emit changed(seconds_);
    startDetached(run(generation_), QStringLiteral("Resend countdown"));
}

QCoro::Task<> ResendCountdown::run(quint64 generation) {
    QPointer<ResendCountdown> self(this);
    for (;;) {
        co_await Scheduler::sleep(std::chrono::seconds(1));
        // Tested first, as the object may be destroyed during the sleep.
        if (!self || generation != self->generation_ || self->seconds_ <= 0) {
            co_return;
        }
        --self->seconds_;
        emit self->changed(self->seconds_);
    }
}

}  // namespace app
