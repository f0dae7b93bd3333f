#include "services/sync/sync_http_server.h"

#include <QPointer>
#include <QTcpSocket>
#include <exception>

#include "utils/detached_task.h"

namespace app {

namespace {

const char* const kDroppedProperty = "brantholmDropped";
const char* const kAnsweredProperty = "brantholmAnswered";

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

// Writes the answer and closes the connection once it has gone out.
void Answer(QTcpSocket* socket, HttpResponse response) {
    if (response.afterClose) {
        QObject::connect(socket, &QTcpSocket::disconnected, socket,
                         [after = std::move(response.afterClose), socket] {
                             // Only an answer that went out whole counts as closed.
                             if (socket->property(kDroppedProperty).toBool()) {
                                 return;
                             }
                             after();
                         });
    }
    socket->setProperty(kAnsweredProperty, true);
    socket->write(Serialize(response));
    socket->disconnectFromHost();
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

// Runs the handler for one whole request and answers on the connection if it is still there.
QCoro::Task<> Serve(QPointer<QTcpSocket> socket, SyncHttpServer::Handler handler,
                    HttpRequest request) {
    HttpResponse response;
    try {
        response = co_await handler(std::move(request));
    } catch (const std::exception&) {
        response = HttpResponse{500, {}, {}, {}};
    }
    if (socket && socket->state() == QAbstractSocket::ConnectedState) {
        Answer(socket, std::move(response));
    }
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

SyncHttpServer::SyncHttpServer(Handler handler, BodyLimit bodyLimit, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), bodyLimit_(std::move(bodyLimit)) {
    connect(&server_, &QTcpServer::newConnection, this, &SyncHttpServer::accept);
}

SyncHttpServer::~SyncHttpServer() {
    close();
    // The sockets go with the QObject base, after pending_ is gone: they must not reach it.
    for (QTcpSocket* socket : findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
        disconnect(socket, nullptr, this, nullptr);
    }
}

bool SyncHttpServer::listen(const QHostAddress& address, quint16 port) {
    return server_.listen(address, port);
}

void SyncHttpServer::close() {
    server_.close();
    const QList<QTcpSocket*> sockets = findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly);
    for (QTcpSocket* socket : sockets) {
        if (socket->property(kAnsweredProperty).toBool()) {
            // An answer already given still goes out; the socket deletes itself once closed.
            disconnect(socket, nullptr, this, nullptr);
            socket->setParent(nullptr);
            continue;
        }
        socket->setProperty(kDroppedProperty, true);
        socket->abort();
        // Not deleted here: close() may run inside one of this socket's own signals.
        socket->deleteLater();
    }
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
        // The sockets are ours, so close() can drop them all.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this, socket] { pending_.erase(socket); });
        // Data may already be there.
        if (socket->bytesAvailable() > 0) {
            read(socket);
        }
    }
}

void SyncHttpServer::read(QTcpSocket* socket) {
    Pending* pending = &pending_[socket];
    const auto refuse = [this, socket](int status) {
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        Answer(socket, HttpResponse{status, {}, {}, {}});
    };
    if (!pending->headDone) {
        // Never more than the head's limit (and its blank line) is held.
        pending->buffer += socket->read(kMaxHeadBytes + 4 - pending->buffer.size());
        const qsizetype end = pending->buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (pending->buffer.size() > kMaxHeadBytes) {
                refuse(413);
            }
            return;
        }
        if (end + 2 > kMaxHeadBytes) {
            refuse(413);
            return;
        }
        const QByteArray head = pending->buffer.left(end + 2);
        pending->buffer.remove(0, end + 4);
        pending->request.peer = socket->peerAddress();
        const int fault = ParseHead(head, pending->request, pending->bodyLength);
        if (fault != 0) {
            refuse(fault);
            return;
        }
        if (pending->bodyLength > bodyLimit_(pending->request.method, pending->request.path)) {
            refuse(413);
            return;
        }
        pending->headDone = true;
    }
    pending->buffer += socket->read(pending->bodyLength - pending->buffer.size());
    if (pending->buffer.size() < pending->bodyLength) {
        return;
    }
    // Whole: nothing more is read from this connection.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    HttpRequest request = std::move(pending->request);
    request.body = pending->buffer.left(pending->bodyLength);
    pending_.erase(socket);
    startDetached(Serve(QPointer<QTcpSocket>(socket), handler_, std::move(request)),
                  QStringLiteral("SyncHttpServer.serve"));
}

}  // namespace app
