// Launch at sign-in: one shared service that keeps the user's wish in the preference store and
// pushes it to the desktop. Inside a package the program's startup-task channel does it; outside
// one (the channel answers "not_packaged", or no one serves it) an autostart entry of the
// desktop does it, through a `SignInLauncher`.
//
// Contract, for the tray menu and the settings page:
// - enabled() is launch at sign-in as last known to be in force; enabledChanged fires only when
//   that value changes.
// - setEnabled answers true exactly when the desktop now follows the wish and the wish is
//   stored; a false answer changes nothing (neither the stored wish, nor enabled()).
// - Before initialize has finished, setEnabled answers false and does nothing.
// - Nothing here throws: failures become debug lines, and for setEnabled a false answer.
// - A desktop that does not answer is waited for at most kStartupTaskTimeout.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace app {

// Starts the program at sign-in when it is not part of a package. Every answer is true for
// success; a failure may also throw.
class SignInLauncher {
public:
    virtual ~SignInLauncher() = default;
    virtual void setup(const QString& appName, const QString& executablePath,
                       const QStringList& arguments, const QString& packageName) = 0;
    virtual bool isEnabled() = 0;
    virtual bool enable() = 0;
    virtual bool disable() = 0;
};

// The desktop's autostart entry: `<folder>/org.brantholm.murelin-local.desktop`, naming the
// running program. Enabled while the entry exists and is not marked hidden.
class XdgAutostartLauncher : public SignInLauncher {
public:
    static constexpr const char* kEntryName = "org.brantholm.murelin-local.desktop";

    // $XDG_CONFIG_HOME/autostart, or ~/.config/autostart when that is not set.
    static QString defaultFolder();
    explicit XdgAutostartLauncher(QString folder = defaultFolder());

    QString entryPath() const;
    void setup(const QString& appName, const QString& executablePath, const QStringList& arguments,
               const QString& packageName) override;
    bool isEnabled() override;
    bool enable() override;
    bool disable() override;

    // The entry's Exec value for the program and its arguments, quoted as desktop entries
    // require, so that a path with spaces, quotes or dollars starts that very program.
    static QString execLine(const QString& executablePath, const QStringList& arguments);

private:
    QString folder_;
    QString appName_;
    QString executablePath_;
    QStringList arguments_;
};

class AutoStartService : public QObject {
    Q_OBJECT
public:
    // Preference key of the user's wish (boolean; absent counts as false).
    static constexpr const char* kEnabledKey = "auto_start_enabled";
    // The name given to the launcher when the program does not say its own.
    static constexpr const char* kFallbackAppName = "Murelin Local";
    // Longer than the program's own deadline on the desktop's answer.
    static constexpr std::chrono::milliseconds kStartupTaskTimeout{12000};

    // The shared service: the one installed with setInstance, else the program's own, created
    // on first use. setInstance(nullptr) goes back to the program's own.
    static AutoStartService& instance();
    static void setInstance(AutoStartService* service);

    // A service with the given launcher (null: the desktop's autostart entry).
    explicit AutoStartService(std::unique_ptr<SignInLauncher> launcher = nullptr);
    ~AutoStartService() override;

    // The application's name as the program shows it, and the running program's path; empty
    // sources use the fallback name and the running executable.
    void setAppNameSource(std::function<QString()> source);
    void setExecutablePathSource(std::function<QString()> source);

    // Once: reads the wish and brings the desktop in line with it. An error on the way counts
    // as not enabled. The wish itself is not rewritten, so a refused one is tried again at the
    // next start.
    QCoro::Task<> initialize();
    QCoro::Task<bool> setEnabled(bool enabled);

    bool enabled() const { return enabled_; }
    bool initialized() const { return initialized_; }

signals:
    void enabledChanged(bool enabled);

private:
    // The startup task's boolean answer; nothing when no startup task can be used.
    QCoro::Task<std::optional<bool>> invokeStartupTask(QString method, std::optional<bool> enabled);
    void ensureSetup();
    void setInForce(bool enabled);

    std::unique_ptr<SignInLauncher> launcher_;
    std::function<QString()> appName_;
    std::function<QString()> executablePath_;
    bool initialized_ = false;
    bool initializing_ = false;
    bool enabled_ = false;
    bool launcherSetUp_ = false;
};

}  // namespace app
