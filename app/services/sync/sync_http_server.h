// The small HTTP/1.1 server the sync receiver runs: one request per connection, read whole
// within fixed limits, answered by an asynchronous handler, then the connection is closed.
// Anyone on the network may connect while it listens, so what a stranger can hold is bounded
// before anything is trusted.
//
// Contract:
// - At most kMaxConnections connections are open at once; one more is closed as soon as it is
//   accepted, before anything is read from it.
// - The request head (request line and headers) may be at most kMaxHeadBytes and must be whole
//   within kHeadTimeout of the connection's start; a longer one is answered 413, a late one 408,
//   and the connection closed without reading further. Lines end in CR LF: a bare LF in the head
//   is answered 400 as soon as it arrives.
// - A body is taken only with Content-Length; its limit comes from `bodyLimit` for the method
//   and path; a larger declared length is answered 413 at once, before any of the body is read.
//   Transfer-Encoding is refused (501); a malformed head or length is 400.
// - `admission` decides from the head alone (method, path, headers, peer): any status it gives
//   is answered at once and the body is never read.
// - A body must come at kMinBytesPerSecond or faster: all of it within transferTime(its length)
//   of the head's end, else 408 and the connection is closed. An answer must go out as fast
//   (transferTime of its size), else the connection is dropped.
// - Header names are kept in lower case; the path is the request target without its query.
// - Every answer says "connection: close" and carries its content length. `afterClose` of an
//   answer runs once the answer has been written and the connection closed, not when it was
//   dropped.
// - shutDown() stops listening at once (new connections are refused); every connection already
//   accepted is still served to its end (its request read within the limits above, handled and
//   answered), and the server deletes itself once the last is closed. Destroying the server
//   drops every connection; handlers still running find theirs gone and their answer is thrown
//   away.
// - The time-outs run on the Scheduler.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <chrono>
#include <functional>
#include <memory>
#include <unordered_map>

#include "utils/scheduler.h"

namespace app {

struct HttpRequest {
    QByteArray method;
    QByteArray path;
    QList<QPair<QByteArray, QByteArray>> headers;  // names in lower case, in arrival order
    QByteArray body;
    QHostAddress peer;

    // Every value of the header `name` (lower case).
    QList<QByteArray> headerValues(const QByteArray& name) const;
};

struct HttpResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType;  // none when empty
    std::function<void()> afterClose;
};

class SyncHttpServer : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxHeadBytes = 8 * 1024;
    static constexpr int kMaxConnections = 16;
    static constexpr std::chrono::milliseconds kHeadTimeout{10'000};
    static constexpr qint64 kMinBytesPerSecond = 64 * 1024;

    using Handler = std::function<QCoro::Task<HttpResponse>(HttpRequest)>;
    using BodyLimit = std::function<qint64(const QByteArray& method, const QByteArray& path)>;
    // 0 lets the request go on to its body and the handler; any other status is the answer.
    using Admission = std::function<int(const HttpRequest& head)>;

    SyncHttpServer(Handler handler, BodyLimit bodyLimit, Admission admission,
                   QObject* parent = nullptr);
    ~SyncHttpServer() override;

    // False with errorString() set when the address cannot be bound.
    bool listen(const QHostAddress& address, quint16 port);
    QString errorString() const { return server_.errorString(); }
    quint16 port() const { return server_.serverPort(); }
    bool isListening() const { return server_.isListening(); }
    void shutDown();

    // Connections accepted and not yet closed.
    int openConnections() const { return static_cast<int>(connections_.size()); }
    // How long `bytes` may take at the minimum rate, with kHeadTimeout to start.
    static std::chrono::milliseconds transferTime(qint64 bytes);
    static QByteArray reasonPhrase(int status);

private:
    struct Connection {
        QByteArray buffer;
        bool headDone = false;
        qint64 bodyLength = 0;
        HttpRequest request;
        bool answered = false;
        bool dropped = false;
        std::function<void()> afterClose;
        std::unique_ptr<Scheduler::Pending> deadline;
    };

    void accept();
    void read(QTcpSocket* socket);
    void answer(QTcpSocket* socket, HttpResponse response);
    void timedOut(QTcpSocket* socket);
    void closed(QTcpSocket* socket);
    void forget(QTcpSocket* socket);
    void setDeadline(QTcpSocket* socket, std::chrono::milliseconds after);
    // Runs the handler for one whole request and answers if server and connection are left.
    static QCoro::Task<> serve(QPointer<SyncHttpServer> server, QPointer<QTcpSocket> socket,
                               Handler handler, HttpRequest request);

    std::unordered_map<QTcpSocket*, Connection> connections_;
    bool shuttingDown_ = false;

    QTcpServer server_;
    Handler handler_;
    BodyLimit bodyLimit_;
    Admission admission_;
};

}  // namespace app
