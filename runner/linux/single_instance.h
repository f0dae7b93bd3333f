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
        kPrimary,      // this copy runs; OnShowRequested fires for later starts
        kOtherShown,   // another copy runs and was asked to show its window
        kOtherSilent,  // another copy holds the lock but did not answer
    };
    Outcome Claim();

    void setOnShowRequested(std::function<void()> callback) { onShow_ = std::move(callback); }

    static QString DefaultRuntimeDir();
    static QString KeyForDataDir(const QString& dataDir);

    static constexpr const char* kShowCommand = "show\n";
    static constexpr const char* kAcknowledge = "ok\n";

private:
    void acceptConnection();
    bool askOtherToShow(int timeoutMs);

    QString lockPath_;
    QString socketPath_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> onShow_;
};

}  // namespace runner
