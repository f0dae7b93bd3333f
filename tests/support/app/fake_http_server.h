// A small HTTP/1.1 server on 127.0.0.1 for tests: one canned answer per path (or a handler that
// answers every request), every request recorded with its body. Each connection carries one
// request and is closed after the answer.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <functional>

namespace testsupport {

class FakeHttpServer {
public:
    struct Response {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        bool silent = false;     // read the request and never answer
        bool sendLength = true;  // without it the body ends when the connection closes
        // From 0 on: only this many bytes of the answer go out, then the connection is closed
        // (0: closed without a word, as a receiver that fell over).
        qsizetype cutAfter = -1;
        // A body broken off: only this many bytes of the body go out (the head still announces
        // all of it), then the connection ends.
        qint64 bodyCutAfter = -1;
        bool chunked = false;  // the body in chunks of 1000 bytes; cut, the last chunk is missing
        bool reset = false;    // the connection ends with a reset instead of a close
    };

    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers;  // names in lower case
        QByteArray body;                       // as long as its Content-Length says
        // The path without its query, and the query's items.
        QByteArray pathOnly() const;
        QByteArray query(const QByteArray& name) const;
    };
    using Handler = std::function<Response(const Request&)>;

    // Listens on 127.0.0.1, on `port` or, with 0, on one the system picks.
    explicit FakeHttpServer(quint16 port = 0);
    ~FakeHttpServer();

    // Paths without an answer get 404.
    void setResponse(const QByteArray& path, Response response);
    // Answers every request whose path (without the query) has no canned answer.
    void setHandler(Handler handler) { handler_ = std::move(handler); }
    // Told of every request as it arrives.
    void setObserver(std::function<void(const Request&)> observer) {
        observer_ = std::move(observer);
    }
    QUrl url() const;  // "http://127.0.0.1:<port>"
    const QList<Request>& requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }

private:
    void serve(QTcpSocket* socket);

    QTcpServer server_;
    QMap<QByteArray, Response> responses_;
    Handler handler_;
    std::function<void(const Request&)> observer_;
    QList<Request> requests_;
};

}  // namespace testsupport
