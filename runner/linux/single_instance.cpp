#include "runner/linux/single_instance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QThread>

namespace runner {

SingleInstance::SingleInstance(const QString& runtimeDir, const QString& key) {
    QDir().mkpath(runtimeDir);
    QFile::setPermissions(runtimeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    lockPath_ = runtimeDir + "/brantholm-" + key + ".lock";
    socketPath_ = runtimeDir + "/brantholm-" + key + ".sock";
}

SingleInstance::~SingleInstance() {
    if (server_) {
        server_->close();
    }
}

QString SingleInstance::DefaultRuntimeDir() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) {
        return runtime;
    }
    return QDir::tempPath() + QString("/brantholm-%1").arg(::getuid());
}

QString SingleInstance::KeyForDataDir(const QString& dataDir) {
    const QByteArray digest =
        QCryptographicHash::hash(QDir::cleanPath(dataDir).toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(16));
}

SingleInstance::Outcome SingleInstance::Claim() {
    lock_ = std::make_unique<QLockFile>(lockPath_);
    lock_->setStaleLockTime(0);  // only a lock whose process is gone counts as stale
    if (!lock_->tryLock(0)) {
        lock_.reset();
        // The other copy may still be starting: give it a moment to open its socket.
        return askOtherToShow(5000) ? Outcome::kOtherShown : Outcome::kOtherSilent;
    }
    QLocalServer::removeServer(socketPath_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->listen(socketPath_);
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    return Outcome::kPrimary;
}

void SingleInstance::acceptConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket]() {
            // Only the one command is accepted; anything else, or anything longer, is dropped.
            const QByteArray command(kShowCommand);
            if (socket->bytesAvailable() < command.size()) {
                return;
            }
            const QByteArray received = socket->read(command.size());
            if (received == command && socket->bytesAvailable() == 0) {
                socket->write(kAcknowledge);
                socket->flush();
                if (onShow_) {
                    onShow_();
                }
            }
            socket->disconnectFromServer();
        });
    }
}

bool SingleInstance::askOtherToShow(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath_);
        if (socket.waitForConnected(500)) {
            socket.write(kShowCommand);
            socket.flush();
            while (!deadline.hasExpired() && socket.bytesAvailable() < 3) {
                if (!socket.waitForReadyRead(static_cast<int>(
                        std::max<qint64>(1, std::min<qint64>(500, deadline.remainingTime()))))) {
                    if (socket.state() != QLocalSocket::ConnectedState) {
                        break;
                    }
                }
            }
            if (socket.read(3) == kAcknowledge) {
                return true;
            }
        }
        QThread::msleep(100);
    }
    return false;
}

}  // namespace runner
