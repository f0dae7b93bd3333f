// Pure work on a thread of its own pool, awaited from the UI thread: a large vault's scan runs
// there, so the window keeps drawing and answering meanwhile. The work gets everything it
// touches by value (an immutable snapshot) and hands its result back; it must not reach for
// anything shared (stores, services, widgets, the clock). The awaiting step resumes on the
// thread that started it; what the work throws is thrown there.
#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace app {

// The threads of the background work yield the processor to the UI thread: on a machine of one
// core a scan runs while the window has nothing to do, and never makes it wait.
inline QThreadPool& backgroundPool() {
    static QThreadPool pool;
    static const bool prepared = [] {
        pool.setThreadPriority(QThread::IdlePriority);
        // Work still running when the program ends (a quit during a large vault's scan) is
        // waited for as the application object goes, while Qt is whole. The pool itself would
        // wait only after main, as the program's statics go, and the work would then reach
        // for those already gone (the time zones) and crash.
        qAddPostRoutine([] { pool.waitForDone(); });
        return true;
    }();
    (void)prepared;
    return pool;
}

template <typename Work>
QCoro::Task<std::invoke_result_t<Work&>> runInBackground(Work work) {
    using Result = std::invoke_result_t<Work&>;
    static_assert(!std::is_void_v<Result>, "background work hands a result back");
    struct Outcome {
        std::optional<Result> value;
        std::exception_ptr error;
    };
    auto promise = std::make_shared<QPromise<std::shared_ptr<Outcome>>>();
    QFuture<std::shared_ptr<Outcome>> future = promise->future();
    promise->start();
    // The pool takes copyable jobs; the work itself may hold move-only values (a key).
    auto job = std::make_shared<Work>(std::move(work));
    backgroundPool().start([promise, job = std::move(job)]() mutable {
        auto outcome = std::make_shared<Outcome>();
        try {
            outcome->value.emplace((*job)());
        } catch (...) {
            outcome->error = std::current_exception();
        }
        // What the work held (a key, a vault) goes here, on the worker, before the answer.
        job.reset();
        promise->addResult(std::move(outcome));
        promise->finish();
    });
    std::shared_ptr<Outcome> outcome = co_await future;
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    co_return std::move(*outcome->value);
}

}  // namespace app
