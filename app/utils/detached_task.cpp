/*
 * Logs a detached task's failure, then passes it to the installed hook, if any.
 */
#include "utils/detached_task.h"

#include "utils/log.h"

namespace app {

namespace {

DetachedFailureHook& Hook() {
    static DetachedFailureHook hook;
    return hook;
}

}  // namespace

void setDetachedFailureHook(DetachedFailureHook hook) {
    Hook() = std::move(hook);
}

namespace detail {

void reportDetachedFailure(const QString& what, const QString& error) {
    logLine(QStringLiteral("[%1] failed: %2").arg(what, error));
    // Runs a copy, so the hook may replace itself while running.
    if (const DetachedFailureHook hook = Hook()) {
        hook(what, error);
    }
}

}  // namespace detail

}  // namespace app
