// One copy of the program per user and data folder: both copies would rewrite whole stored
// values, so a second start asks the first to show its window and ends.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace runner {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `key` names the installation (its data folder); `runtimeDir` holds the lock and socket.
    SingleInstance(const QString& runtimeDir, const QString& key);
    ~SingleInstance() override;

    enum class Outcome {
        kPrimary,       // this copy runs; OnShowRequested fires for later starts
        kOtherShown,    // another copy runs and was asked to show its window
        kOtherSilent,   // another copy holds the lock but did not answer
        kUnsafeFolder,  // the folder is not this user's private one: failure() says why
    };
    // With `checkFolder` the folder is first made or checked as PrivateFolderProblem says
    // (for a folder of our own choosing in a shared place; XDG_RUNTIME_DIR is the session's).
    Outcome Claim(bool checkFolder);
    const QString& failure() const { return failure_; }

    // Why `path` cannot hold the lock and socket, or the empty text when it can: it must be a
    // folder (not a symbolic link) owned by this user with mode 0700. A missing one is made
    // so. Another local user could otherwise own or point the folder elsewhere and keep the
    // program from starting, or answer its second starts.
    static QString PrivateFolderProblem(const QString& path);

    // The folder for the lock and socket and whether it must be checked: XDG_RUNTIME_DIR, or a
    // folder of this user's in the temporary folder when the session has none.
    struct RuntimeDir {
        QString path;
        bool shared = false;
    };
    static RuntimeDir DefaultRuntimeDir();

    void setOnShowRequested(std::function<void()> callback) { onShow_ = std::move(callback); }

    static QString KeyForDataDir(const QString& dataDir);

    static constexpr const char* kShowCommand = "show\n";
    static constexpr const char* kAcknowledge = "ok\n";

private:
    void acceptConnection();
    bool askOtherToShow(int timeoutMs);

    QString runtimeDir_;
    QString failure_;
    QString lockPath_;
    QString socketPath_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> onShow_;
};

}  // namespace runner
