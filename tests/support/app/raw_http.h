// A raw HTTP exchange for black-box tests of our own servers: exactly the bytes given go out
// (from a chosen local address), and whatever comes back until the server closes is parsed.
#pragma once

#include <QByteArray>
#include <QEventLoop>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPair>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

namespace testsupport {

struct RawReply {
    int status = 0;                        // 0: no status line came
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
    bool closedByServer = false;
};

inline RawReply rawExchange(quint16 port, const QByteArray& bytes,
                            const QHostAddress& from = QHostAddress::LocalHost) {
    QTcpSocket socket;
    if (from != QHostAddress::LocalHost) {
        socket.bind(from);
    }
    QByteArray received;
    RawReply reply;
    QEventLoop loop;
    QObject::connect(&socket, &QTcpSocket::connected, &loop, [&] { socket.write(bytes); });
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] { received += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, [&] {
        received += socket.readAll();
        reply.closedByServer = true;
        loop.quit();
    });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, [&] {
        received += socket.readAll();
        loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    socket.connectToHost(QHostAddress::LocalHost, port);
    loop.exec();

    const qsizetype end = received.indexOf("\r\n\r\n");
    if (end < 0) {
        return reply;
    }
    const QList<QByteArray> lines = received.left(end).split('\n');
    reply.status = lines.value(0).split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        reply.headers.insert(line.left(colon).toLower(), line.mid(colon + 1).trimmed());
    }
    reply.body = received.mid(end + 4);
    return reply;
}

// A request with its content length; `headers` are whole lines without their line end.
inline QByteArray rawRequest(const QByteArray& method, const QByteArray& target,
                             const QByteArray& body = {}, const QList<QByteArray>& headers = {}) {
    QByteArray out = method + ' ' + target + " HTTP/1.1\r\nhost: 127.0.0.1\r\n";
    for (const QByteArray& header : headers) {
        out += header + "\r\n";
    }
    if (!body.isEmpty() || method == "POST") {
        out += "content-length: " + QByteArray::number(body.size()) + "\r\n";
    }
    return out + "\r\n" + body;
}

// A connection the test holds open and feeds bytes by hand, for the limits on how long and how
// many: whatever comes back is collected until the server closes.
class RawConnection {
public:
    explicit RawConnection(quint16 port, const QHostAddress& from = QHostAddress::LocalHost) {
        if (from != QHostAddress::LocalHost) {
            socket_.bind(from);
        }
        QObject::connect(&socket_, &QTcpSocket::readyRead,
                         [this] { received_ += socket_.readAll(); });
        QObject::connect(&socket_, &QTcpSocket::disconnected, [this] {
            received_ += socket_.readAll();
            closed_ = true;
        });
        QObject::connect(&socket_, &QTcpSocket::errorOccurred, [this] {
            received_ += socket_.readAll();
            closed_ = closed_ || socket_.state() != QAbstractSocket::ConnectedState;
        });
        socket_.connectToHost(QHostAddress::LocalHost, port);
        socket_.waitForConnected(5000);
    }

    void send(const QByteArray& bytes) {
        socket_.write(bytes);
        socket_.flush();
    }
    // Waits (the event loop runs) until the server has closed, at most `ms`.
    bool waitClosed(int ms = 3000) {
        return QTest::qWaitFor([this] { return closed_; }, ms);
    }
    bool closed() const { return closed_; }
    const QByteArray& received() const { return received_; }
    // The status of the answer; 0 when none came.
    int status() const {
        if (!received_.startsWith("HTTP/1.1 ")) {
            return 0;
        }
        return received_.mid(9, 3).toInt();
    }

private:
    QTcpSocket socket_;
    QByteArray received_;
    bool closed_ = false;
};

}  // namespace testsupport
