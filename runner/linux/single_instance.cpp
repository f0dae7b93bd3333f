#include "runner/linux/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace runner {

namespace {

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Makes the missing folders of `dir`, each private to the user (the program's data folder holds
// the vault: nobody else should even list it). Empty when the folder is there.
QString MakePrivateFolders(const QString& dir) {
    const QByteArray encoded = QFile::encodeName(dir);
    struct stat info {};
    if (::stat(encoded.constData(), &info) == 0) {
        return S_ISDIR(info.st_mode) ? QString() : QString("%1 is not a folder").arg(dir);
    }
    const QString parent = QFileInfo(dir).path();
    if (parent != dir) {
        if (QString problem = MakePrivateFolders(parent); !problem.isEmpty()) {
            return problem;
        }
    }
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST) {
        return QString("%1 could not be created: %2").arg(dir, SystemError(errno));
    }
    // The umask may have taken bits away, never added any; a folder made here is this user's.
    ::chmod(encoded.constData(), 0700);
    return {};
}

// The uid of the process at the other end of a connected local socket, or -1.
long PeerUid(const QLocalSocket& socket) {
    struct ucred credentials {};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED,
                     &credentials, &size) != 0) {
        return -1;
    }
    return static_cast<long>(credentials.uid);
}

}  // namespace

SingleInstance::SingleInstance(const QString& dataFolder, RuntimeDir runtimeDir, const QString& key)
    : dataFolder_(dataFolder), runtimeDir_(std::move(runtimeDir)) {
    if (!dataFolder_.isEmpty()) {
        lockPath_ = dataFolder_ + "/" + kLockFileName;
    }
    socketPath_ = runtimeDir_.path + "/brantholm-" + key + ".sock";
}

SingleInstance::~SingleInstance() {
    if (server_) {
        server_->close();
    }
    releaseLock();
}

void SingleInstance::releaseLock() {
    if (lockFd_ >= 0) {
        ::close(lockFd_);  // the lock goes with the last descriptor of the open file
        lockFd_ = -1;
    }
}

SingleInstance::RuntimeDir SingleInstance::DefaultRuntimeDir() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) {
        return {runtime, true};
    }
    return {QDir::tempPath() + QString("/brantholm-%1").arg(::getuid()), false};
}

QString SingleInstance::DefaultDataFolder() {
    // Without either variable the toolkit would name "/.local/share", a folder at the root of
    // the file system that is nobody's data home.
    if (qEnvironmentVariableIsEmpty("XDG_DATA_HOME") && qEnvironmentVariableIsEmpty("HOME")) {
        return {};
    }
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return dataHome.isEmpty() ? QString() : dataHome + "/Brantholm";
}

QString SingleInstance::PrivateFolderProblem(const QString& path) {
    const QByteArray native = QFile::encodeName(QDir::cleanPath(path));
    // A folder made here is private from the start; mkdir never follows a link that stands
    // in its place.
    if (::mkdir(native.constData(), 0700) == 0) {
        // The mode asked for may have lost bits to the umask; the folder is this user's.
        if (::chmod(native.constData(), 0700) != 0) {
            return QString("%1 could not be made private: %2").arg(path, SystemError(errno));
        }
    } else if (errno != EEXIST) {
        return QString("%1 could not be created: %2").arg(path, SystemError(errno));
    }
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) {
        return QString("%1 cannot be read: %2").arg(path, SystemError(errno));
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

SingleInstance::Outcome SingleInstance::claimLock() {
    if (QString problem = MakePrivateFolders(dataFolder_); !problem.isEmpty()) {
        failure_ = QString("the data folder cannot hold the lock that keeps a second copy out: %1")
                       .arg(problem);
        return Outcome::kNoLock;
    }
    const QByteArray encoded = QFile::encodeName(lockPath_);
    // Never through a link, and never a change to a file that stands there: a lock file the
    // program made is 0600 from the start.
    lockFd_ =
        ::open(encoded.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (lockFd_ < 0) {
        const int error = errno;
        failure_ = error == ELOOP ? QString("the lock file %1 is a symbolic link").arg(lockPath_)
                                  : QString("the lock file %1 cannot be opened: %2")
                                        .arg(lockPath_, SystemError(error));
        return Outcome::kNoLock;
    }
    struct stat info {};
    if (::fstat(lockFd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        failure_ = QString("the lock file %1 is not a regular file").arg(lockPath_);
        releaseLock();
        return Outcome::kNoLock;
    }
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            return Outcome::kOtherSilent;  // held: the caller asks the holder to show itself
        }
        failure_ =
            QString("the lock file %1 cannot be locked: %2").arg(lockPath_, SystemError(error));
        releaseLock();
        return Outcome::kNoLock;
    }
    return Outcome::kPrimary;
}

SingleInstance::Outcome SingleInstance::Claim() {
    if (dataFolder_.isEmpty()) {
        return Outcome::kPrimary;  // nothing of the user's to guard; the module says why it stops
    }
    const Outcome lock = claimLock();
    if (lock == Outcome::kNoLock) {
        return lock;
    }
    if (lock == Outcome::kOtherSilent) {
        // The other copy may still be starting: give it a moment to open its socket.
        const bool shown = askOtherToShow(5000);
        releaseLock();
        if (shown) {
            return Outcome::kOtherShown;
        }
        failure_ = QString(
                       "another copy of the program is running on the same data (%1) but does "
                       "not answer. End that copy, or wait until it has started, and try again.")
                       .arg(dataFolder_);
        return Outcome::kOtherSilent;
    }
    // This copy holds the lock; the socket for later starts needs a folder nobody else reaches.
    if (const QString problem = PrivateFolderProblem(runtimeDir_.path); !problem.isEmpty()) {
        failure_ = runtimeDir_.session
                       ? QString(
                             "the session's runtime folder (XDG_RUNTIME_DIR) cannot be used: "
                             "%1. Start the program in a session whose runtime folder is "
                             "this user's own, with mode 0700.")
                             .arg(problem)
                       : QString(
                             "the folder for the single-instance socket cannot be used: %1. "
                             "Have it removed, or start the program in a session that sets "
                             "XDG_RUNTIME_DIR.")
                             .arg(problem);
        releaseLock();  // a later start in a sound session may run
        return Outcome::kUnsafeFolder;
    }
    // A socket left by a copy that ended without closing it; only this copy may be here now.
    QLocalServer::removeServer(socketPath_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    if (server_->listen(socketPath_)) {
        // Where later starts find this copy; the line end marks the path as whole.
        const QByteArray line = QFile::encodeName(socketPath_) + '\n';
        if (::ftruncate(lockFd_, 0) != 0 ||
            ::pwrite(lockFd_, line.constData(), size_t(line.size()), 0) != line.size()) {
            std::fprintf(stderr, "Brantholm: later starts will not find this copy: %s\n",
                         std::strerror(errno));
        }
    }
    return Outcome::kPrimary;
}

QString SingleInstance::peerSocketPath() const {
    char buffer[4096];
    const ssize_t n = ::pread(lockFd_, buffer, sizeof(buffer), 0);
    if (n <= 1 || buffer[n - 1] != '\n') {
        return {};  // not written yet, or being written
    }
    return QFile::decodeName(QByteArray(buffer, n - 1));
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
        // Read again each time: the holder writes its path once its socket listens.
        const QString path = peerSocketPath();
        QLocalSocket socket;
        if (!path.isEmpty()) {
            socket.connectToServer(path);
        }
        // Only a process of this user's is asked: any other at that path is not the copy.
        if (!path.isEmpty() && socket.waitForConnected(500) &&
            PeerUid(socket) == static_cast<long>(::getuid())) {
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
