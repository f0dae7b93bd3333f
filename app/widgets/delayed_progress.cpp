/*
 * Each resume starts one timer and keeps its handle in pending_; pausing or destroying the object
 * drops that handle before the ring is closed.
 */
#include "widgets/delayed_progress.h"

#include "widgets/progress_overlay.h"

namespace app {

DelayedProgress::DelayedProgress(QWidget* context) : context_(context) {
    resume();
}

DelayedProgress::~DelayedProgress() {
    pause();
}

void DelayedProgress::pause() {
    pending_.reset();
    ProgressOverlay::close(overlay_);
}

void DelayedProgress::resume() {
    pause();
    pending_ = Scheduler::instance().startOneShot(kDelay, [this]() {
        // The context may have been destroyed during the wait.
        if (context_ && !overlay_) {
            overlay_ = new ProgressOverlay(context_);
        }
    });
}

bool DelayedProgress::showing() const {
    return overlay_ && !overlay_->isFinished();
}

}  // namespace app
