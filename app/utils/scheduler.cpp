/*
 * Provides the process-wide scheduler: an installed one if set, otherwise one built on QTimer.
 * sleep goes through instance() as well, so a replacement governs those waits too.
 */
#include "utils/scheduler.h"

#include <QTimer>

#include "utils/one_shot.h"

namespace app {

namespace {

class QtScheduler : public Scheduler {
    class Timer : public Pending {
    public:
        // The timer is a member, so destroying the Pending destroys it and fire can no longer be
        // called.
        Timer(std::chrono::milliseconds delay, std::function<void()> fire) {
            timer_.setSingleShot(true);
            QObject::connect(&timer_, &QTimer::timeout, [fire = std::move(fire)]() { fire(); });
            timer_.start(delay);
        }

    private:
        QTimer timer_;
    };

public:
    std::unique_ptr<Pending> startOneShot(std::chrono::milliseconds delay,
                                          std::function<void()> fire) override {
        return std::make_unique<Timer>(delay, std::move(fire));
    }
};

// Returns a reference to the pointer, so that setInstance can assign through it.
Scheduler*& Installed() {
    static Scheduler* scheduler = nullptr;
    return scheduler;
}

}  // namespace

Scheduler& Scheduler::instance() {
    static QtScheduler own;
    Scheduler* installed = Installed();
    return installed ? *installed : own;
}

void Scheduler::setInstance(Scheduler* scheduler) {
    Installed() = scheduler;
}

QCoro::Task<> Scheduler::sleep(std::chrono::milliseconds delay) {
    OneShot<bool> elapsed;
    // Must stay a named local: a discarded result would cancel the timer at once and the wait
    // would never end.
    const std::unique_ptr<Pending> timer =
        instance().startOneShot(delay, [elapsed]() { elapsed.finish(true); });
    co_await elapsed;
}

}  // namespace app
