// A progress indicator for work that is usually quick: the modal ring appears only once the
// work has taken longer than kDelay, and goes when the work ends (the object is destroyed) or
// while it waits for the user (pause until resume).
#pragma once

#include <QPointer>
#include <chrono>
#include <memory>

#include "utils/scheduler.h"

class QWidget;

namespace app {

class ProgressOverlay;

class DelayedProgress {
public:
    static constexpr std::chrono::milliseconds kDelay{300};

    explicit DelayedProgress(QWidget* context);
    ~DelayedProgress();
    DelayedProgress(const DelayedProgress&) = delete;
    DelayedProgress& operator=(const DelayedProgress&) = delete;

    // Takes the ring away (a dialog that asks the user comes next); resume starts the wait anew.
    void pause();
    void resume();
    bool showing() const;

private:
    QPointer<QWidget> context_;
    QPointer<ProgressOverlay> overlay_;
    std::unique_ptr<Scheduler::Pending> pending_;
};

}  // namespace app
