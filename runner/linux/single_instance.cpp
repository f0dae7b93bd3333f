#include "runner/linux/single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QThread>

namespace runner {

SingleInstance::SingleInstance(const QString& runtimeDir, const QString& key)
    : runtimeDir_(runtimeDir) {
    lockPath_ = runtimeDir + "/brantholm-" + key + ".lock";
    socketPath_ = runtimeDir + "/brantholm-" + key + ".sock";
}

SingleInstance::~SingleInstance() {
    if (server_) {
        server_->close();
    }
}

SingleInstance::RuntimeDir SingleInstance::DefaultRuntimeDir() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) {
        return {runtime, false};
    }
    return {QDir::tempPath() + QString("/brantholm-%1").arg(::getuid()), true};
}

QString SingleInstance::PrivateFolderProblem(const QString& path) {
    const QByteArray native = QFile::encodeName(QDir::cleanPath(path));
    // A folder made here is private from the start; mkdir never follows a link that stands
    // in its place.
    if (::mkdir(native.constData(), 0700) == 0) {
        // The mode asked for may have lost bits to the umask; the folder is this user's.
        if (::chmod(native.constData(), 0700) != 0) {
            return QString("%1 could not be made private: %2")
                .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        }
    } else if (errno != EEXIST) {
        return QString("%1 could not be created: %2")
            .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) {
        return QString("%1 cannot be read: %2")
            .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (S_ISLNK(info.st_mode)) {
        return QString("%1 is a symbolic link, not a folder of this user's").arg(path);
    }
    if (!S_ISDIR(info.st_mode)) {
        return QString("%1 is not a folder").arg(path);
    }
    if (info.st_uid != ::getuid()) {
        return QString("%1 belongs to another user (uid %2)").arg(path).arg(info.st_uid);
    }
    if ((info.st_mode & 07777) != 0700) {
        return QString("%1 is open to other users (mode %2, not 0700)")
            .arg(path, QString::number(info.st_mode & 07777, 8).rightJustified(4, '0'));
    }
    return {};
}

QString SingleInstance::KeyForDataDir(const QString& dataDir) {
    const QByteArray digest =
        QCryptographicHash::hash(QDir::cleanPath(dataDir).toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(16));
}

SingleInstance::Outcome SingleInstance::Claim(bool checkFolder) {
    if (checkFolder) {
        const QString problem = PrivateFolderProblem(runtimeDir_);
        if (!problem.isEmpty()) {
            failure_ = QString(
                           "the folder for the single-instance lock cannot be used: %1. Have it "
                           "removed, or start the program in a session that sets XDG_RUNTIME_DIR.")
                           .arg(problem);
            return Outcome::kUnsafeFolder;
        }
    }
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
