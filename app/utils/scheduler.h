// One-shot timers for the short waits of the screens (the lock screen's pause after a PIN
// reset, the unlock panel's wait for its window). The program's run on the event loop; tests
// put in their own and run the waits in virtual time.
#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>
#include <memory>

namespace app {

class Scheduler {
public:
    // Destroying it cancels the timer if it has not fired yet.
    class Pending {
    public:
        virtual ~Pending() = default;
    };

    virtual ~Scheduler() = default;
    // `fire` runs once, from the event loop, `delay` from now.
    virtual std::unique_ptr<Pending> startOneShot(std::chrono::milliseconds delay,
                                                  std::function<void()> fire) = 0;

    // The installed scheduler, else the program's own (QTimer). setInstance(nullptr) goes back
    // to the program's own. UI thread only.
    static Scheduler& instance();
    static void setInstance(Scheduler* scheduler);

    // Resumes `delay` from now on instance(); the caller checks afterwards that its screen is
    // still there.
    static QCoro::Task<> sleep(std::chrono::milliseconds delay);
};

}  // namespace app
