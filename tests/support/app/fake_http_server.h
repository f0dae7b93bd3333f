// A small HTTP/1.1 server on 127.0.0.1 for tests: one canned answer per path, every request
// recorded. Each connection carries one request and is closed after the answer.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QUrl>

namespace testsupport {

class FakeHttpServer {
public:
    struct Response {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        bool silent = false;     // read the request and never answer
        bool sendLength = true;  // without it the body ends when the connection closes
    };

    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers;  // names in lower case
    };

    FakeHttpServer();  // listens on 127.0.0.1, on a port the system picks
    ~FakeHttpServer();

    // Paths without an answer get 404.
    void setResponse(const QByteArray& path, Response response);
    QUrl url() const;  // "http://127.0.0.1:<port>"
    const QList<Request>& requests() const { return requests_; }

private:
    void serve(QTcpSocket* socket);

    QTcpServer server_;
    QMap<QByteArray, Response> responses_;
    QList<Request> requests_;
};

}  // namespace testsupport
