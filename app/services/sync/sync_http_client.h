// The sync sender's HTTP/1.1 client: one request on a connection of its own, which carries
// nothing else and is closed after the answer.
//
// Contract:
// - A request is sent exactly once. A connection that closes or breaks before the whole answer
//   has come is reported as that, never dialled again: the other side may have acted on the
//   request (a push merged and saved), so sending it twice is not harmless.
// - No proxy, no redirect, no cache, no compression asked for. The answer's body is read by its
//   Content-Length, as chunks, or until the connection closes; interim 1xx answers are skipped.
// - Every failure throws std::runtime_error with an English message: the socket's own text when
//   no connection could be made ("Connection refused"), kClosedBeforeAnswer,
//   kBrokeOffDuringAnswer, the time-out's, kTooLarge, kNotHttp.
// - The time-out covers the whole exchange and runs on the Scheduler.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <chrono>

namespace app {

struct SyncHttpRequest {
    QHostAddress host;
    quint16 port = 0;
    QByteArray method;
    QByteArray path;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The largest answer body taken; a larger one ends the exchange.
    qint64 maxBody = 0;
    std::chrono::milliseconds timeout{0};
};

struct SyncHttpReply {
    int status = 0;
    QByteArray body;
};

class SyncHttpClient {
public:
    static constexpr const char* kClosedBeforeAnswer =
        "The target device closed the connection before it answered";
    static constexpr const char* kBrokeOffDuringAnswer =
        "The connection to the target device broke off during its answer";
    static constexpr const char* kTooLarge =
        "The target device sent more than a sync payload can hold";
    static constexpr const char* kNotHttp = "The target device sent an answer that is not HTTP";

    static QCoro::Task<SyncHttpReply> send(SyncHttpRequest request);
};

}  // namespace app
