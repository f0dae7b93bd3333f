// Waiting on the Qt event loop in tests, with a limit.
#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QThreadPool>
#include <functional>

namespace testsupport {

inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// Lets work a test left under way (a scan on a worker, a store's answer on a timer) run out
// before the test's stores go away: the work pool is waited for and the event loop turned
// until `rounds` turns in a row found nothing to do.
inline void drainPendingWork(int rounds = 5) {
    int idle = 0;
    QDeadlineTimer deadline(5000);
    while (idle < rounds && !deadline.hasExpired()) {
        QThreadPool::globalInstance()->waitForDone();
        const bool busy =
            QCoreApplication::instance()->eventDispatcher()->processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        idle = busy ? 0 : idle + 1;
        QThread::msleep(1);
    }
}

}  // namespace testsupport
