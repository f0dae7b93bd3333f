/*
 * Speaks just enough HTTP/1.1 over QTcpServer to feed a client good, broken or missing answers.
 * New sockets are wired to serve(), which gathers bytes in a property of the socket until head and
 * body are complete. It then records the request, tells the observer, picks a Response and writes
 * it with the damage that Response asks for. All of this runs from Qt signals, so the thread that
 * owns the server needs a running event loop.
 */
#include "support/app/fake_http_server.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace testsupport {

namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

}  // namespace

QByteArray FakeHttpServer::Request::pathOnly() const {
    const qsizetype mark = path.indexOf('?');
    return mark < 0 ? path : path.left(mark);
}

// Names are compared undecoded and the first match wins; items with an empty name or no "=" are
// skipped.
QByteArray FakeHttpServer::Request::query(const QByteArray& name) const {
    const qsizetype mark = path.indexOf('?');
    if (mark < 0) {
        return {};
    }
    for (const QByteArray& item : path.mid(mark + 1).split('&')) {
        const qsizetype eq = item.indexOf('=');
        if (eq > 0 && item.left(eq) == name) {
            // Plus signs become spaces before percent-decoding, so an encoded plus survives:
            // "a%2Bb+c" gives "a+b c".
            return QByteArray::fromPercentEncoding(QByteArray(item.mid(eq + 1)).replace('+', ' '));
        }
    }
    return {};
}

FakeHttpServer::FakeHttpServer(quint16 port) {
    if (!server_.listen(QHostAddress::LocalHost, port)) {
        throw std::runtime_error("the fake HTTP server cannot listen");
    }
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
        // One newConnection signal may stand for several waiting connections, so the queue is
        // drained.
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket,
                             [this, socket] { serve(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

FakeHttpServer::~FakeHttpServer() {
    // The sockets are children of server_, the first member and so the last destroyed. Aborting
    // them here ends the connections while the members serve() uses still exist.
    for (QTcpSocket* socket : server_.findChildren<QTcpSocket*>()) {
        socket->abort();
    }
    server_.close();
}

void FakeHttpServer::setResponse(const QByteArray& path, Response response) {
    responses_.insert(path, std::move(response));
}

QUrl FakeHttpServer::url() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()));
}

void FakeHttpServer::serve(QTcpSocket* socket) {
    // A request may arrive in pieces, so each readyRead adds to what earlier ones left on the
    // socket.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    // Once "seen" is set, further bytes on the connection are ignored, which keeps it to one
    // request.
    if (end < 0 || socket->property("seen").toBool()) {
        return;
    }

    const QList<QByteArray> lines = buffer.left(end).split('\n');
    Request request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) {
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
        }
    }
    // The body follows the head; wait until all of it is here.
    const qsizetype length = request.headers.value("content-length").toLongLong();
    // The 4 skips the blank line that ends the head. With end at 100 and a Content-Length of 20,
    // the body starts at 104 and the buffer must reach 124 bytes. Without the header the length is
    // 0 and the request is complete at once.
    if (buffer.size() - (end + 4) < length) {
        return;
    }
    request.body = buffer.mid(end + 4, length);
    socket->setProperty("seen", true);
    requests_.append(request);
    if (observer_) {
        observer_(request);
    }

    // The most specific answer wins: for "/a?x=1" first a canned one for that exact text, then one
    // for "/a", then the handler, and otherwise this 404.
    Response response{404, {}, {}, false, true};
    if (responses_.contains(request.path)) {
        response = responses_.value(request.path);
    } else if (responses_.contains(request.pathOnly())) {
        response = responses_.value(request.pathOnly());
    } else if (handler_) {
        response = handler_(request);
    }
    // The socket stays open without an answer, so the client runs into its own timeout; the
    // request has been recorded all the same.
    if (response.silent) {
        return;
    }
    // HTTP allows no body with 204 or 304, so one set by the test is dropped before the length is
    // computed.
    const bool bodyAllowed = response.status != 204 && response.status != 304;
    const QByteArray body = bodyAllowed ? response.body : QByteArray();
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                        reasonPhrase(response.status) + "\r\nConnection: close\r\n";
    if (response.chunked) {
        answer += "Transfer-Encoding: chunked\r\n";
    } else if (response.sendLength) {
        answer += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    for (const auto& [name, value] : response.headers) {
        answer += name + ": " + value + "\r\n";
    }
    answer += "\r\n";
    // Cut after the length was announced: a 10-byte body with bodyCutAfter 4 promises 10 bytes and
    // sends 4.
    const QByteArray sent = response.bodyCutAfter < 0 ? body : body.left(response.bodyCutAfter);
    if (response.chunked) {
        // Chunk sizes are written in hexadecimal: 2500 bytes go out as 3e8, 3e8 and 1f4.
        for (qsizetype at = 0; at < sent.size(); at += 1000) {
            const QByteArray chunk = sent.mid(at, 1000);
            answer += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
        }
        if (response.bodyCutAfter < 0) {
            answer += "0\r\n\r\n";
        }
    } else {
        answer += sent;
    }
    // Counts from the first byte of the status line, so the cut can fall inside the head; 0 leaves
    // nothing to send.
    if (response.cutAfter >= 0) {
        answer.truncate(response.cutAfter);
    }
    socket->write(answer);
    if (response.reset) {
        // abort() discards what Qt still buffers, so the answer is handed to the system first.
        socket->flush();
#ifdef Q_OS_UNIX
        // No lingering: the close sends a reset.
        const linger now{1, 0};
        ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now,
                     sizeof now);
#endif
        socket->abort();
        return;
    }
    // Unlike abort(), this lets pending bytes go out before the connection closes.
    socket->disconnectFromHost();
}

}  // namespace testsupport
