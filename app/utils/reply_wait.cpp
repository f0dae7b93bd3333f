/*
 * Runs a network reply against a timer: both finish the same OneShot, and the coroutine resumes
 * with the one that came first. A size check on the reply's signals can abort it earlier, which
 * ends the race through the finished signal.
 */
#include "utils/reply_wait.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>

#include "utils/one_shot.h"
#include "utils/scheduler.h"

namespace app {

QCoro::Task<ReplyWait> awaitReply(QNetworkReply* reply, qint64 maxBytes,
                                  std::chrono::milliseconds timeout) {
    // Shared with the reply's connections, which may outlive this wait.
    const auto tooLarge = std::make_shared<bool>(false);
    const auto checkSize = [reply, maxBytes, tooLarge] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // The length header may be absent, so the bytes waiting unread are measured as well.
        if (reply->bytesAvailable() > maxBytes ||
            (length.isValid() && length.toLongLong() > maxBytes)) {
            *tooLarge = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, checkSize);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, checkSize);

    // Whichever comes first: the whole reply, or the time-out.
    OneShot<bool> race;
    QObject::connect(reply, &QNetworkReply::finished, reply, [race] { race.finish(true); });
    // Held until the coroutine ends, as destroying it cancels the time-out.
    const std::unique_ptr<Scheduler::Pending> timer =
        Scheduler::instance().startOneShot(timeout, [race] { race.finish(false); });
    const bool finished = co_await race;
    if (!finished) {
        reply->abort();
        co_return ReplyWait::kTimedOut;
    }
    // An abort for size also arrives here as finished; only the flag tells the two apart.
    co_return *tooLarge ? ReplyWait::kTooLarge : ReplyWait::kFinished;
}

}  // namespace app
