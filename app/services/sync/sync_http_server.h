// The small HTTP/1.1 server the sync receiver runs: one request per connection, read whole
// within fixed limits, answered by an asynchronous handler, then the connection is closed.
//
// Contract:
// - The request head (request line and headers) may be at most kMaxHeadBytes; a longer one is
//   answered 413 and the connection closed without reading further.
// - A body is taken only with Content-Length; its limit comes from `bodyLimit` for the method
//   and path; a larger declared length is answered 413 at once, before any of the body is read.
//   Transfer-Encoding is refused (501); a malformed head or length is 400.
// - Header names are kept in lower case; the path is the request target without its query.
// - Every answer says "connection: close" and carries its content length. `afterClose` of an
//   answer runs once the answer has been written and the connection closed, not when it was
//   dropped.
// - close() stops listening and drops every connection not yet answered; handlers still running
//   find their connection gone and their answer is thrown away. An answer already given is
//   still written out (its afterClose then runs too).
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <functional>
#include <unordered_map>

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

    using Handler = std::function<QCoro::Task<HttpResponse>(HttpRequest)>;
    using BodyLimit = std::function<qint64(const QByteArray& method, const QByteArray& path)>;

    SyncHttpServer(Handler handler, BodyLimit bodyLimit, QObject* parent = nullptr);
    ~SyncHttpServer() override;

    // False with errorString() set when the address cannot be bound.
    bool listen(const QHostAddress& address, quint16 port);
    QString errorString() const { return server_.errorString(); }
    quint16 port() const { return server_.serverPort(); }
    void close();

    static QByteArray reasonPhrase(int status);

private:
    // What a connection has read so far, until its request is whole.
    struct Pending {
        QByteArray buffer;
        bool headDone = false;
        qint64 bodyLength = 0;
        HttpRequest request;
    };

    void accept();
    void read(QTcpSocket* socket);

    std::unordered_map<QTcpSocket*, Pending> pending_;

    QTcpServer server_;
    Handler handler_;
    BodyLimit bodyLimit_;
};

}  // namespace app
