#include "services/sync/sync_http_server.h"

#include <QPointer>
#include <QTcpSocket>
#include <algorithm>
#include <exception>
#include <optional>

#include "utils/detached_task.h"

namespace app {

namespace {

bool IsTokenChar(char c) {
    static const QByteArray extra = "!#$%&'*+-.^_`|~";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           extra.contains(c);
}

bool AllDigits(const QByteArray& text) {
    if (text.isEmpty() || text.size() > 15) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

QByteArray Serialize(const HttpResponse& response) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                     SyncHttpServer::reasonPhrase(response.status) + "\r\n";
    if (!response.contentType.isEmpty()) {
        out += "content-type: " + response.contentType + "\r\n";
    }
    out += "content-length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "connection: close\r\n\r\n";
    out += response.body;
    return out;
}

// Parses the head; an error status (400, 413, 501) when it cannot be taken.
int ParseHead(const QByteArray& head, HttpRequest& request, qint64& bodyLength) {
    // Lines end in CR LF; a bare LF or CR inside a line is malformed.
    QList<QByteArray> trimmed;
    for (qsizetype start = 0; start < head.size();) {
        const qsizetype end = head.indexOf("\r\n", start);
        const QByteArray line = head.mid(start, end - start);
        if (line.contains('\n') || line.contains('\r')) {
            return 400;
        }
        trimmed.append(line);
        start = end + 2;
    }
    const QList<QByteArray> requestLine = trimmed.value(0).split(' ');
    if (requestLine.size() != 3 || requestLine[0].isEmpty() || !requestLine[1].startsWith('/') ||
        (requestLine[2] != "HTTP/1.1" && requestLine[2] != "HTTP/1.0")) {
        return 400;
    }
    for (char c : requestLine[0]) {
        if (!IsTokenChar(c)) {
            return 400;
        }
    }
    request.method = requestLine[0];
    const QByteArray& target = requestLine[1];
    const qsizetype query = target.indexOf('?');
    request.path = query < 0 ? target : target.left(query);

    std::optional<QByteArray> length;
    for (qsizetype i = 1; i < trimmed.size(); ++i) {
        const QByteArray& line = trimmed[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            return 400;  // also a folded continuation line
        }
        const QByteArray name = line.left(colon).toLower();
        for (char c : name) {
            if (!IsTokenChar(c)) {
                return 400;
            }
        }
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "transfer-encoding") {
            return 501;
        }
        if (name == "content-length") {
            if (!AllDigits(value) || (length && *length != value)) {
                return 400;
            }
            length = value;
        }
        request.headers.append({name, value});
    }
    bodyLength = length ? length->toLongLong() : 0;
    return 0;
}

}  // namespace

QList<QByteArray> HttpRequest::headerValues(const QByteArray& name) const {
    QList<QByteArray> values;
    for (const auto& [key, value] : headers) {
        if (key == name) {
            values.append(value);
        }
    }
    return values;
}

SyncHttpServer::SyncHttpServer(Handler handler, BodyLimit bodyLimit, Admission admission,
                               QObject* parent)
    : QObject(parent),
      handler_(std::move(handler)),
      bodyLimit_(std::move(bodyLimit)),
      admission_(std::move(admission)) {
    connect(&server_, &QTcpServer::newConnection, this, &SyncHttpServer::accept);
}

SyncHttpServer::~SyncHttpServer() {
    server_.close();
    // The sockets go with the QObject base, after connections_ is gone: they must not reach
    // it, and no deadline may fire into a server that is going.
    for (auto& [socket, connection] : connections_) {
        disconnect(socket, nullptr, this, nullptr);
        connection.deadline.reset();
        socket->abort();
    }
    connections_.clear();
}

bool SyncHttpServer::listen(const QHostAddress& address, quint16 port) {
    return server_.listen(address, port);
}

void SyncHttpServer::shutDown() {
    server_.close();
    shuttingDown_ = true;
    if (connections_.empty()) {
        deleteLater();
    }
}

std::chrono::milliseconds SyncHttpServer::transferTime(qint64 bytes) {
    return kHeadTimeout + std::chrono::milliseconds(bytes * 1000 / kMinBytesPerSecond);
}

QByteArray SyncHttpServer::reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 408:
            return "Request Timeout";
        case 413:
            return "Content Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        default:
            return "Unknown";
    }
}

void SyncHttpServer::accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        if (shuttingDown_ || openConnections() >= kMaxConnections) {
            // Over the cap: closed at once, nothing read, nothing held.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The sockets are ours, so destroying the server drops them all.
        socket->setParent(this);
        connections_[socket];
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { closed(socket); });
        connect(socket, &QObject::destroyed, this, [this, socket] { forget(socket); });
        setDeadline(socket, kHeadTimeout);
        // Data may already be there.
        if (socket->bytesAvailable() > 0) {
            read(socket);
        }
    }
}

void SyncHttpServer::setDeadline(QTcpSocket* socket, std::chrono::milliseconds after) {
    const auto found = connections_.find(socket);
    if (found == connections_.end()) {
        return;
    }
    found->second.deadline =
        Scheduler::instance().startOneShot(after, [this, socket] { timedOut(socket); });
}

void SyncHttpServer::timedOut(QTcpSocket* socket) {
    const auto found = connections_.find(socket);
    if (found == connections_.end()) {
        return;
    }
    if (!found->second.answered) {
        // The head or the body did not come in time.
        answer(socket, HttpResponse{408, {}, {}, {}});
        return;
    }
    // The answer does not go out: the peer does not read it.
    found->second.dropped = true;
    socket->abort();
}

void SyncHttpServer::read(QTcpSocket* socket) {
    const auto found = connections_.find(socket);
    if (found == connections_.end() || found->second.answered) {
        return;
    }
    Connection* connection = &found->second;
    const auto refuse = [this, socket](int status) {
        answer(socket, HttpResponse{status, {}, {}, {}});
    };
    if (!connection->headDone) {
        QByteArray& buffer = connection->buffer;
        const qsizetype before = buffer.size();
        // Never more than the head's limit (and its blank line) is held.
        buffer += socket->read(kMaxHeadBytes + 4 - buffer.size());
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        // A head whose lines end in a bare LF would never reach its CR LF end: refused as it
        // comes, not waited on.
        const qsizetype scanned = end < 0 ? buffer.size() : end + 4;
        for (qsizetype i = std::max<qsizetype>(before, 0); i < scanned; ++i) {
            if (buffer[i] == '\n' && (i == 0 || buffer[i - 1] != '\r')) {
                refuse(400);
                return;
            }
        }
        if (end < 0) {
            if (buffer.size() > kMaxHeadBytes) {
                refuse(413);
            }
            return;
        }
        if (end + 2 > kMaxHeadBytes) {
            refuse(413);
            return;
        }
        const QByteArray head = buffer.left(end + 2);
        buffer.remove(0, end + 4);
        connection->request.peer = socket->peerAddress();
        const int fault = ParseHead(head, connection->request, connection->bodyLength);
        if (fault != 0) {
            refuse(fault);
            return;
        }
        if (connection->bodyLength >
            bodyLimit_(connection->request.method, connection->request.path)) {
            refuse(413);
            return;
        }
        if (const int status = admission_ ? admission_(connection->request) : 0; status != 0) {
            // Decided from the head: the body, whatever its size, is never taken in.
            refuse(status);
            return;
        }
        connection->headDone = true;
        setDeadline(socket, transferTime(connection->bodyLength));
    }
    connection->buffer += socket->read(connection->bodyLength - connection->buffer.size());
    if (connection->buffer.size() < connection->bodyLength) {
        return;
    }
    // Whole: nothing more is read from this connection, and the handler takes its time.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    connection->deadline.reset();
    HttpRequest request = std::move(connection->request);
    request.body = std::move(connection->buffer);
    request.body.truncate(connection->bodyLength);
    connection->buffer.clear();
    startDetached(serve(QPointer<SyncHttpServer>(this), QPointer<QTcpSocket>(socket), handler_,
                        std::move(request)),
                  QStringLiteral("SyncHttpServer.serve"));
}

QCoro::Task<> SyncHttpServer::serve(QPointer<SyncHttpServer> server, QPointer<QTcpSocket> socket,
                                    Handler handler, HttpRequest request) {
    HttpResponse response;
    try {
        response = co_await handler(std::move(request));
    } catch (const std::exception&) {
        response = HttpResponse{500, {}, {}, {}};
    }
    if (server && socket) {
        server->answer(socket, std::move(response));
    }
}

void SyncHttpServer::answer(QTcpSocket* socket, HttpResponse response) {
    const auto found = connections_.find(socket);
    if (found == connections_.end() || found->second.answered ||
        socket->state() != QAbstractSocket::ConnectedState) {
        return;  // already answered, or the peer has gone
    }
    Connection& connection = found->second;
    connection.answered = true;
    connection.afterClose = std::move(response.afterClose);
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    const QByteArray bytes = Serialize(response);
    setDeadline(socket, transferTime(bytes.size()));
    socket->write(bytes);
    // Closes once written; may emit disconnected (and so run closed()) right here.
    socket->disconnectFromHost();
}

void SyncHttpServer::closed(QTcpSocket* socket) {
    const auto found = connections_.find(socket);
    if (found != connections_.end()) {
        found->second.deadline.reset();
        // Only an answer that went out whole counts as closed.
        if (found->second.answered && !found->second.dropped && found->second.afterClose) {
            const std::function<void()> after = std::move(found->second.afterClose);
            found->second.afterClose = nullptr;
            after();
        }
    }
    // Not deleted here: this runs inside the socket's own signal.
    socket->deleteLater();
}

void SyncHttpServer::forget(QTcpSocket* socket) {
    connections_.erase(socket);
    if (shuttingDown_ && connections_.empty()) {
        deleteLater();
    }
}

}  // namespace app
