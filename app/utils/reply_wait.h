// How a wait for a network reply ended. Both clients that talk to another machine (the account
// server and the other installation of device sync) give each request a time-out and refuse a
// reply larger than they can use; this is that wait, once.
#pragma once

#include <QCoro/QCoroTask>
#include <QtGlobal>
#include <chrono>

class QNetworkReply;

namespace app {

enum class ReplyWait {
    kFinished,  // the whole reply is in (or the connection failed: see the reply's status)
    kTimedOut,  // no whole reply within the time; the reply was aborted
    kTooLarge,  // announced or sent more than maxBytes; the reply was aborted
};

// Resumes when `reply` has finished or `timeout` has passed on the Scheduler, whichever comes
// first. The reply is aborted as soon as its Content-Length or the bytes it holds pass
// `maxBytes`. `reply` must outlive the wait.
QCoro::Task<ReplyWait> awaitReply(QNetworkReply* reply, qint64 maxBytes,
                                  std::chrono::milliseconds timeout);

}  // namespace app
