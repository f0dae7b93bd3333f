// Starting a task without awaiting it. A QCoro::Task that is dropped keeps running, but what it
// throws is kept in the dropped task and never seen; the build refuses such drops (see
// cmake/qcoro_task_nodiscard.h), and a task that is meant to run on its own goes through here.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <exception>
#include <functional>
#include <utility>

namespace app {

// Called with the task's name and the error text of whatever a detached task threw, after the
// log line. Tests install one that fails the running test; the program installs none.
using DetachedFailureHook = std::function<void(const QString& what, const QString& error)>;
void setDetachedFailureHook(DetachedFailureHook hook);

namespace detail {

void reportDetachedFailure(const QString& what, const QString& error);

template <typename T>
QCoro::Task<> WatchDetached(QCoro::Task<T> task, QString what) {
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        reportDetachedFailure(what, QString::fromUtf8(error.what()));
    } catch (...) {
        reportDetachedFailure(what, QStringLiteral("unknown exception"));
    }
}

}  // namespace detail

// Runs `task` on its own: the caller goes on at once, and whatever the task throws is logged as
// "[what] failed: <error>" (error texts carry no secrets) and handed to the failure hook.
template <typename T>
void startDetached(QCoro::Task<T> task, const QString& what) {
    // The one place a task is dropped on purpose: the watcher owns the task and ends by itself.
    (void)detail::WatchDetached(std::move(task), what);
}

}  // namespace app
