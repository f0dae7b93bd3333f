// Reading a network reply whole, under a limit on its size, whatever its content coding. A
// client that talks to another machine gives each request a time-out and refuses a reply larger
// than it can use; a broken or hostile server must get past neither by compressing its reply
// nor by passing off a reply cut short as a whole one.
//
// Contract:
// - acceptDecodableCodings() offers exactly the content codings readBoundedReply() decodes
//   ("gzip, deflate"). Offering them ourselves turns the network stack's own decoding off, so
//   the reader sees the bytes as they came while the stack still checks their framing
//   (Content-Length, chunks). A request sent without it must not be read with this reader.
// - readBoundedReply() counts the bytes on the wire and the decoded bytes as they arrive and
//   aborts the reply as soon as either passes `maxBytes` (kTooLarge); no more than `maxBytes`
//   and one block are ever held, however far a small reply would expand.
// - kWhole only when the framing was complete, a coded body reached the end of its coding, and
//   the only error the stack reported is the one it derives from the HTTP status itself: a 401
//   or a 500 whose body arrived whole is a whole reply, the caller decides what it means.
// - kBroken for every other failure on the way (refused, reset, cut short, damaged coding, a
//   coding that was not offered), with a text that quotes nothing the server sent.
// - kTimedOut when no whole reply came within `timeout` on the Scheduler; the reply is aborted.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QtGlobal>
#include <chrono>

class QNetworkReply;
class QNetworkRequest;

namespace app {

struct BoundedReply {
    enum class End { kWhole, kTooLarge, kTimedOut, kBroken };
    End end = End::kBroken;
    int status = 0;   // the HTTP status; 0 when no status line came
    QByteArray body;  // the decoded body; only with kWhole
    QString error;    // with kBroken: what went wrong
};

void acceptDecodableCodings(QNetworkRequest& request);

// `reply` must come from a request prepared with acceptDecodableCodings() and outlive the wait.
QCoro::Task<BoundedReply> readBoundedReply(QNetworkReply* reply, qint64 maxBytes,
                                           std::chrono::milliseconds timeout);

}  // namespace app
