/*
 * Brings launch at sign-in in line with a stored wish over two routes: a call on the startup-task
 * channel and, when that gives no value, an entry file handled by the launcher. initialize() reads
 * the wish, finds out what is in force and tries once to align it. setEnabled() works only after
 * that, and stores a new wish only once the desktop has taken it. Both coroutines end in
 * setInForce, which alone changes enabled_ and emits the signal. Errors from either route are
 * caught and logged there.
 */
#include "services/auto_start_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QScopeGuard>
#include <algorithm>
#include <exception>

#include "channels/startup_task.h"
#include "engine/method_channel.h"
#include "services/app_binding.h"
#include "services/preference_store.h"
#include "utils/log.h"
#include "utils/one_shot.h"
#include "utils/scheduler.h"

namespace app {

namespace {

namespace st = channels::startup_task;

// The service set by setInstance, not owned here; null makes instance() use its own.
AutoStartService*& Installed() {
    static AutoStartService* installed = nullptr;
    return installed;
}

// A platform error passed on to the caller, after its debug line.
class StartupTaskError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An exception_ptr gives its text only when rethrown. Anything that is not a std::exception
// carries no text and gets a fixed phrase.
QString errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// One value of a desktop entry's Exec key: always quoted; inside the quotes the characters
// the quoting reserves are escaped, then the string rule escapes every backslash again, and a
// percent sign is doubled so that it is not taken for a field code.
QString quoteExecArgument(const QString& argument) {
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        }
        quoted += c;
    }
    // Has to follow the loop, so that the backslashes added there are doubled too: a$b becomes
    // a\$b and then a\\$b, and a single backslash ends up as four.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace

// --- the desktop's autostart entry ---

QString XdgAutostartLauncher::defaultFolder() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG base directory rules call a relative path invalid, so it is treated like an unset
    // variable.
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) {
        config = QDir::homePath() + QStringLiteral("/.config");
    }
    return config + QStringLiteral("/autostart");
}

XdgAutostartLauncher::XdgAutostartLauncher(QString folder) : folder_(std::move(folder)) {}

QString XdgAutostartLauncher::entryPath() const {
    return folder_ + QLatin1Char('/') + QLatin1String(kEntryName);
}

// Only remembers the values; the file is not touched before enable(). The package name goes unused
// because the entry's file name is fixed.
void XdgAutostartLauncher::setup(const QString& appName, const QString& executablePath,
                                 const QStringList& arguments, const QString&) {
    appName_ = appName;
    executablePath_ = executablePath;
    arguments_ = arguments;
}

QString XdgAutostartLauncher::execLine(const QString& executablePath,
                                       const QStringList& arguments) {
    QStringList parts{quoteExecArgument(executablePath)};
    for (const QString& argument : arguments) {
        parts << quoteExecArgument(argument);
    }
    return parts.join(QLatin1Char(' '));
}

bool XdgAutostartLauncher::isEnabled() {
    QFile file(entryPath());
    if (!file.exists()) {
        return false;
    }
    // An entry that exists but cannot be opened leaves the state unknown, so it throws instead of
    // answering false.
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("the autostart entry cannot be read");
    }
    // An entry the user turned off in the desktop's settings stays as a file marked hidden.
    while (!file.atEnd()) {
        // readLine keeps the line break, which has to be trimmed off before the exact comparison.
        // The limit keeps one very long line from being loaded whole.
        const QByteArray line = file.readLine(4096).trimmed();
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") {
            return false;
        }
    }
    return true;
}

bool XdgAutostartLauncher::enable() {
    // A line break in a value would end its line, and the rest would be read as another key of the
    // entry. Such text is refused, not escaped.
    const auto unsafe = [](const QString& text) {
        return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
    };
    // The path is empty until setup() has run, so enabling before that fails here.
    if (executablePath_.isEmpty() || unsafe(executablePath_) || unsafe(appName_) ||
        std::any_of(arguments_.begin(), arguments_.end(), unsafe)) {
        return false;
    }
    if (!QDir().mkpath(folder_)) {
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the entry only in commit(), so a failed
    // write leaves the earlier entry whole. commit() also reports earlier write errors, which is
    // why the result of write() is not looked at.
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    const QString name =
        appName_.isEmpty() ? QString::fromLatin1(AutoStartService::kFallbackAppName) : appName_;
    // Both values go into one arg call, which fills the places in a single pass. With chained
    // calls, a "%2" inside the name would be taken for the second place.
    const QString text = QStringLiteral(
                             "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=%1\n"
                             "Exec=%2\n"
                             "Icon=org.brantholm.murelin-local\n"
                             "Terminal=false\n"
                             "X-GNOME-Autostart-enabled=true\n")
                             .arg(name, execLine(executablePath_, arguments_));
    file.write(text.toUtf8());
    return file.commit();
}

bool XdgAutostartLauncher::disable() {
    QFile file(entryPath());
    // A missing entry is already the wanted state and counts as success.
    return !file.exists() || file.remove();
}

// --- the service ---

AutoStartService& AutoStartService::instance() {
    if (AutoStartService* installed = Installed()) {
        return *installed;
    }
    // Never deleted, so its destructor does not run among the other statics at exit.
    static AutoStartService* const shared = new AutoStartService;
    return *shared;
}

void AutoStartService::setInstance(AutoStartService* service) {
    Installed() = service;
}

AutoStartService::AutoStartService(std::unique_ptr<SignInLauncher> launcher)
    : launcher_(launcher ? std::move(launcher) : std::make_unique<XdgAutostartLauncher>()) {}

AutoStartService::~AutoStartService() {
    // Without this, instance() would return a dangling reference once an installed service is
    // gone. Another installed service is left in place.
    if (Installed() == this) {
        Installed() = nullptr;
    }
}

void AutoStartService::setAppNameSource(std::function<QString()> source) {
    appName_ = std::move(source);
}

void AutoStartService::setExecutablePathSource(std::function<QString()> source) {
    executablePath_ = std::move(source);
}

// An empty result tells the caller to use the launcher: there is no messenger, no handler or no
// package. Other errors, a timeout and a success without a boolean throw instead. The parameters
// are taken by value because the coroutine is suspended while it waits.
QCoro::Task<std::optional<bool>> AutoStartService::invokeStartupTask(QString method,
                                                                     std::optional<bool> enabled) {
    engine::BinaryMessenger* messenger = AppBinding::messenger();
    if (!messenger) {
        co_return std::nullopt;
    }
    engine::EncodableValue arguments;
    if (enabled) {
        arguments = engine::EncodableMap{
            {engine::EncodableValue(st::kEnabled), engine::EncodableValue(*enabled)}};
    }
    OneShot<engine::MethodResponse> answer;
    engine::MethodChannel(messenger, st::kName)
        .InvokeMethod(
            method.toStdString(), arguments,
            [answer](const engine::MethodResponse& response) { answer.finish(response); });
    // Start-up awaits this: an answer that never comes must not hold the window back.
    const std::unique_ptr<Scheduler::Pending> deadline =
        Scheduler::instance().startOneShot(kStartupTaskTimeout, [answer]() {
            // The timeout arrives as an ordinary error response, so it is logged and thrown below
            // like a platform error.
            answer.finish(engine::MethodResponse::Error(
                "timed_out", std::string("The startup task did not answer in time")));
        });
    const engine::MethodResponse response = co_await answer;
    switch (response.kind) {
        case engine::MethodResponse::Kind::kNotImplemented:
            co_return std::nullopt;  // no handler on the native side
        case engine::MethodResponse::Kind::kSuccess:
            if (const bool* value = response.value.getIf<bool>()) {
                co_return *value;
            }
            // Reading this as false would pass an unknown state off as switched off.
            throw StartupTaskError("the startup task answered something other than a boolean");
        case engine::MethodResponse::Kind::kError:
            break;
    }
    // Here the channel works but has no startup task to switch, which is a reason to use the
    // launcher and not a failure.
    if (response.errorCode == st::kErrorNotPackaged) {
        co_return std::nullopt;
    }
    QString error = QString::fromStdString(response.errorCode);
    if (response.errorMessage && !response.errorMessage->empty()) {
        error += QStringLiteral(": ") + QString::fromStdString(*response.errorMessage);
    }
    logLine(QStringLiteral("AutoStartService StartupTask ") + method + QStringLiteral(" failed: ") +
            error);
    throw StartupTaskError(error.toStdString());
}

// Runs when the launcher is first needed, so sources have to be set before then; later changes
// have no effect. A name source that throws a std::exception only costs the name. If the path
// source or the launcher throws, the flag stays false and the next call tries again.
void AutoStartService::ensureSetup() {
    if (launcherSetUp_) {
        return;
    }
    QString name;
    try {
        name = appName_ ? appName_() : QString();
    } catch (const std::exception& e) {
        logLine(QStringLiteral("AutoStartService uses the fallback name: ") +
                QString::fromUtf8(e.what()));
    }
    if (name.isEmpty()) {
        name = QString::fromLatin1(kFallbackAppName);
    }
    const QString path =
        executablePath_ ? executablePath_() : QCoreApplication::applicationFilePath();
    launcher_->setup(name, path, {}, QStringLiteral("org.brantholm.murelin-local"));
    launcherSetUp_ = true;
}

void AutoStartService::setInForce(bool enabled) {
    const bool changed = enabled_ != enabled;
    // Changed before the signal goes out, so a slot that asks enabled() sees the new value.
    enabled_ = enabled;
    if (changed) {
        emit enabledChanged(enabled);
    }
}

QCoro::Task<> AutoStartService::initialize() {
    // The second flag is needed because other code runs while this coroutine is suspended, and a
    // second call could start the same work again. Such a call returns at once and does not wait
    // for the first. The guard below resets the flag on each way out.
    if (initialized_ || initializing_) {
        co_return;
    }
    initializing_ = true;
    const auto done = qScopeGuard([this]() { initializing_ = false; });

    bool wish = false;
    try {
        wish =
            PreferenceStore::instance().getBool(QString::fromLatin1(kEnabledKey)).value_or(false);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("AutoStartService failed to read stored preference: ") +
                QString::fromUtf8(e.what()));
    }

    // Starts as the wish because no branch below sets it when the startup task already agrees.
    bool inForce = wish;
    std::exception_ptr failure;
    try {
        const std::optional<bool> task =
            co_await invokeStartupTask(QString::fromLatin1(st::kIsEnabled), std::nullopt);
        if (!task) {
            ensureSetup();
            const bool current = launcher_->isEnabled();
            // The real state is noted before the change is tried, so a launcher that refuses
            // leaves the value it reported.
            inForce = current;
            if (current != wish) {
                const bool ok = wish ? launcher_->enable() : launcher_->disable();
                if (ok) {
                    inForce = wish;
                } else {
                    logLine(QStringLiteral("AutoStartService failed to sync OS state to ") +
                            boolText(wish) + QStringLiteral(" during init"));
                }
            }
        } else if (*task != wish) {
            inForce = *task;
            const std::optional<bool> changed =
                co_await invokeStartupTask(QString::fromLatin1(st::kSetEnabled), wish);
            // The answer says whether the change was applied, not what the new state is: with a
            // wish of false, true means launch at sign-in is now off. False or no value keeps the
            // state reported before.
            if (changed == std::optional<bool>(true)) {
                inForce = wish;
            } else {
                logLine(QStringLiteral("AutoStartService failed to sync StartupTask to ") +
                        boolText(wish) + QStringLiteral(" during init"));
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Nothing says the desktop starts the program, so the switch must not claim it does.
        logLine(QStringLiteral("AutoStartService OS sync failed during init: ") +
                errorText(failure));
        inForce = false;
    }

    setInForce(inForce);
    // Set after a failed sync too, so the user can still try the switch. It comes after
    // setInForce, so a slot of enabledChanged still sees initialized() as false here.
    initialized_ = true;
    logLine(QStringLiteral("AutoStartService initialized: enabled=") + boolText(enabled_));
}

QCoro::Task<bool> AutoStartService::setEnabled(bool enabled) {
    if (!initialized_) {
        co_return false;
    }
    std::exception_ptr failure;
    try {
        const std::optional<bool> task =
            co_await invokeStartupTask(QString::fromLatin1(st::kSetEnabled), enabled);
        bool applied = false;
        if (!task) {
            ensureSetup();
            applied = enabled ? launcher_->enable() : launcher_->disable();
        } else {
            // As in initialize(), true means the request was carried out, also when it was to
            // switch off.
            applied = *task;
        }
        // Leaves before the store is touched, so the old wish and enabled_ stay as they were.
        if (!applied) {
            co_return false;
        }
        // Comes before setInForce, so if storing throws, enabled_ keeps its value and no signal
        // goes out.
        PreferenceStore::instance().setBool(QString::fromLatin1(kEnabledKey), enabled);
        setInForce(enabled);
        logLine(QStringLiteral("AutoStartService.setEnabled: ") + boolText(enabled));
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    logLine(QStringLiteral("AutoStartService.setEnabled failed: ") + errorText(failure));
    co_return false;
}

}  // namespace app
