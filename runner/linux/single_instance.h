// One copy of the program per user and data folder: both copies would rewrite whole stored
// values, so a second start asks the first to show its window and ends.
//
// Contract:
// - The lock is a lock file in the program's own data folder, held with flock for the life of
//   the copy, so every copy on the same data meets it, whatever runtime folder its session
//   names (a terminal without the session's variables, another display). The kernel drops the
//   lock when the process ends, however it ends.
// - The copy holding the lock listens on a socket in its runtime folder and writes that
//   socket's path into the lock file. A later start reads the path there, connects, checks that
//   the peer is a process of this user's, sends kShowCommand and waits for kAcknowledge.
// - The runtime folder is used only when it is this user's own folder with mode 0700 and not a
//   symbolic link, the session's XDG_RUNTIME_DIR as much as the fallback in the temporary
//   folder: another local user could otherwise plant the socket that answers later starts.
// - Whatever keeps this copy from running is said in failure(), for the window and standard
//   error alike.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace runner {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The folder for the socket: XDG_RUNTIME_DIR, or a folder of this user's in the temporary
    // folder when the session has none (`session` false).
    struct RuntimeDir {
        QString path;
        bool session = true;
    };
    static RuntimeDir DefaultRuntimeDir();

    // `dataFolder` is the program's own folder in the data home, which holds the lock; "" when
    // no data folder is known (then nothing is locked: the module refuses to start without
    // one). `key` names the installation in the runtime folder's file names.
    SingleInstance(const QString& dataFolder, RuntimeDir runtimeDir, const QString& key);
    ~SingleInstance() override;

    enum class Outcome {
        kPrimary,       // this copy runs; OnShowRequested fires for later starts
        kOtherShown,    // another copy runs and was asked to show its window
        kOtherSilent,   // another copy holds the lock but did not answer: failure() says so
        kUnsafeFolder,  // the runtime folder is not this user's private one: failure() says why
        kNoLock,        // the lock file cannot be made or locked: failure() says why
    };
    Outcome Claim();
    const QString& failure() const { return failure_; }

    // Why `path` cannot hold the socket, or the empty text when it can: it must be a folder
    // (not a symbolic link) owned by this user with mode 0700. A missing one is made so.
    static QString PrivateFolderProblem(const QString& path);

    // The program's own folder in the data home: "<XDG_DATA_HOME or HOME/.local/share>/
    // Brantholm"; "" when neither variable is set, rather than a folder at the root of the file
    // system.
    static QString DefaultDataFolder();

    void setOnShowRequested(std::function<void()> callback) { onShow_ = std::move(callback); }

    static QString KeyForDataDir(const QString& dataDir);

    static constexpr const char* kLockFileName = "instance.lock";
    static constexpr const char* kShowCommand = "show\n";
    static constexpr const char* kAcknowledge = "ok\n";

private:
    Outcome claimLock();
    void acceptConnection();
    bool askOtherToShow(int timeoutMs);
    QString peerSocketPath() const;
    void releaseLock();

    QString dataFolder_;
    RuntimeDir runtimeDir_;
    QString failure_;
    QString lockPath_;
    QString socketPath_;
    int lockFd_ = -1;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> onShow_;
};

}  // namespace runner
