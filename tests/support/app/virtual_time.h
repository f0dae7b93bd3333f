// Virtual time for module tests: the wall clock, the monotonic clock and the scheduler's timers
// all move only when the test says so. Installed for the object's lifetime.
//
//     testsupport::VirtualTime time(kSomeEpochMs);
//     time.advance(500ms);          // both clocks move; timers that fall due fire in order
//     time.setWallClock(otherMs);   // the wall clock jumps (set by the user), nothing else
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "utils/clock.h"
#include "utils/scheduler.h"

namespace testsupport {

class VirtualTime : public app::Scheduler {
public:
    explicit VirtualTime(qint64 wallMs = 1'800'000'000'000) : wallMs_(wallMs) {
        app::Clock::setSource([this] {
            return std::chrono::system_clock::time_point(std::chrono::milliseconds(wallMs_));
        });
        app::Clock::setMonotonicSource([this] { return monotonic_; });
        app::Scheduler::setInstance(this);
    }
    ~VirtualTime() override {
        app::Scheduler::setInstance(nullptr);
        app::Clock::setMonotonicSource({});
        app::Clock::setSource({});
    }

    qint64 wallMs() const { return wallMs_; }
    std::chrono::milliseconds elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(monotonic_);
    }
    void setWallClock(qint64 ms) { wallMs_ = ms; }

    // Moves both clocks by `by`, firing every timer that falls due on the way, in the order
    // they fall due; after each, lets the event loop run what the timer started.
    void advance(std::chrono::milliseconds by) {
        const auto until = monotonic_ + by;
        for (;;) {
            std::shared_ptr<Timer> next;
            for (const auto& timer : timers_) {
                if (timer->live && timer->due <= until && (!next || timer->due < next->due)) {
                    next = timer;
                }
            }
            if (!next) {
                break;
            }
            moveTo(next->due);
            next->live = false;
            next->fire();
            drain();
        }
        moveTo(until);
        drain();
    }

    // Timers started and not yet fired or cancelled, as delays from now.
    std::vector<std::chrono::milliseconds> pendingDelays() const {
        std::vector<std::chrono::milliseconds> delays;
        for (const auto& timer : timers_) {
            if (timer->live) {
                delays.push_back(
                    std::chrono::duration_cast<std::chrono::milliseconds>(timer->due - monotonic_));
            }
        }
        std::sort(delays.begin(), delays.end());
        return delays;
    }

    std::unique_ptr<Pending> startOneShot(std::chrono::milliseconds delay,
                                          std::function<void()> fire) override {
        auto timer = std::make_shared<Timer>(Timer{monotonic_ + delay, std::move(fire), true});
        timers_.push_back(timer);
        return std::make_unique<Handle>(timer);
    }

    // Lets queued deliveries and zero-delay timers of the event loop run.
    static void drain() {
        for (int i = 0; i < 8; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }

private:
    struct Timer {
        std::chrono::nanoseconds due;
        std::function<void()> fire;
        bool live;
    };
    class Handle : public Pending {
    public:
        explicit Handle(std::shared_ptr<Timer> timer) : timer_(std::move(timer)) {}
        ~Handle() override { timer_->live = false; }

    private:
        std::shared_ptr<Timer> timer_;
    };

    void moveTo(std::chrono::nanoseconds at) {
        wallMs_ += std::chrono::duration_cast<std::chrono::milliseconds>(at - monotonic_).count();
        monotonic_ = at;
    }

    qint64 wallMs_;
    std::chrono::nanoseconds monotonic_{std::chrono::hours(1000)};
    std::vector<std::shared_ptr<Timer>> timers_;
};

}  // namespace testsupport
