/*
 * Connects the program to the desktop: the global hot key, the tray icon and its menu, hiding the
 * main window on close, the quick-search window and the quit sequence. Plugin events come in
 * through the channels that listenToPlugins() and listenToRunner() set up, and are turned into
 * detached coroutines or queued signals. initialize() has to run first; each of its parts may fail
 * alone and is only logged. trayAvailable_ decides whether a close hides or quits, and quitting_
 * holds back hiding and retries once quitApp() has begun. Since coroutines interleave at every
 * co_await, flags guard those that must not overlap.
 */
#include "services/desktop_shell_service.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QMetaMethod>
#include <QScopeGuard>
#include <QUuid>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "channels/hot_key.h"
#include "channels/system_tray.h"
#include "channels/window_manager.h"
#include "engine/method_channel.h"
#include "services/app_binding.h"
#include "services/auto_start_service.h"
#include "services/clipboard_service.h"
#include "services/preference_store.h"
#include "services/windows_window_restorer.h"
#include "utils/channel_call.h"
#include "utils/clock.h"
#include "utils/detached_task.h"
#include "utils/log.h"
#include "utils/one_shot.h"
#include "utils/scheduler.h"

namespace app {

namespace {

namespace hk = channels::hot_key;
namespace tray = channels::system_tray;
namespace wm = channels::window_manager;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

// Empty unless setInstance() has put a service here; instance() then falls back to the shared one.
DesktopShellService*& Installed() {
    static DesktopShellService* installed = nullptr;
    return installed;
}

// Used for thrown errors as well as for log lines. Code "busy" with message "try later" gives
// "busy: try later"; without a message only the code is left.
QString describe(const engine::MethodResponse& response) {
    switch (response.kind) {
        case engine::MethodResponse::Kind::kSuccess:
            return QStringLiteral("success");
        case engine::MethodResponse::Kind::kNotImplemented:
            return QStringLiteral("not implemented");
        case engine::MethodResponse::Kind::kError:
            break;
    }
    QString text = QString::fromStdString(response.errorCode);
    if (response.errorMessage && !response.errorMessage->empty()) {
        text += QStringLiteral(": ") + QString::fromStdString(*response.errorMessage);
    }
    return text;
}

// Rethrowing is the way to get at the type behind an exception_ptr. The pointer must not be null,
// so callers test it first.
QString errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// One call to a plugin; anything but success throws with what came back.
QCoro::Task<EncodableValue> callPlugin(const char* channel, const char* method,
                                       EncodableValue arguments = EncodableValue()) {
    // Only the pointers to the channel and method names are kept while the call is suspended, so
    // those texts must outlive it.
    const engine::MethodResponse response = co_await MethodCallAwaitable(
        AppBinding::messenger(), channel, method, std::move(arguments));
    if (response.kind != engine::MethodResponse::Kind::kSuccess) {
        throw std::runtime_error(describe(response).toStdString());
    }
    co_return response.value;
}

EncodableValue mapOf(std::initializer_list<std::pair<const char*, EncodableValue>> members) {
    EncodableMap map;
    for (const auto& [key, value] : members) {
        map.emplace(EncodableValue(key), value);
    }
    return EncodableValue(std::move(map));
}

// An absent member, a member of another type and arguments that are no map all give "", so a
// caller for whom "" could match has to rule it out.
std::string memberText(const EncodableValue& arguments, const char* key) {
    if (const auto* map = arguments.getIf<EncodableMap>()) {
        const auto it = map->find(EncodableValue(key));
        if (it != map->end()) {
            if (const auto* text = it->second.getIf<std::string>()) {
                return *text;
            }
        }
    }
    return {};
}

// Unlike memberText(), a missing number stays distinct from a real one: nullopt is not 0.
std::optional<int64_t> memberInt(const EncodableValue& arguments, const char* key) {
    if (const auto* map = arguments.getIf<EncodableMap>()) {
        const auto it = map->find(EncodableValue(key));
        int64_t value = 0;
        if (it != map->end() && it->second.TryLong(&value)) {
            return value;
        }
    }
    return std::nullopt;
}

// The order is fixed, because trayMenu() reads the labels by index: 0 show, 1 quick search, 2
// quit, 3 auto-start, 4 the text for a key held elsewhere. updateTrayLabels() takes its list in
// the same order.
QStringList defaultTrayLabels() {
    return {QStringLiteral("Show Murelin Local"), QStringLiteral("Quick Search"),
            QStringLiteral("Quit"), QStringLiteral("Launch at Startup"),
            QString::fromLatin1(DesktopShellService::kHotkeyTakenText)};
}

}  // namespace

// The running wait for the tip dialog: the first of the dialog's answer and the time-out.
struct DesktopShellService::TipWait {
    OneShot<bool> shot;
    bool finished = false;
    // The first answer wins and later ones are ignored. acknowledgeHideToBackgroundTip() also
    // reads `finished`, to tell a dialog closed in time from one closed after the time-out.
    void finish(bool shown) {
        if (!finished) {
            finished = true;
            shot.finish(shown);
        }
    }
};

DesktopShellService& DesktopShellService::instance() {
    if (DesktopShellService* installed = Installed()) {
        return *installed;
    }
    // Never destroyed: the quit sequence may still run while the program goes down.
    static DesktopShellService* const shared = new DesktopShellService;
    return *shared;
}

// The service is not owned here: the caller keeps it alive, and null brings the shared one back.
void DesktopShellService::setInstance(DesktopShellService* service) {
    Installed() = service;
}

// One showing of the quick-search window: whether its ready signal came, and who waits for it.
struct DesktopShellService::Showing {
    bool ready = false;
    std::vector<OneShot<WindowWait>> waiting;

    void finish(WindowWait how) {
        for (const OneShot<WindowWait>& wait : waiting) {
            wait.finish(how);
        }
        waiting.clear();
    }
};

DesktopShellService::DesktopShellService() : trayLabels_(defaultTrayLabels()) {}

DesktopShellService::~DesktopShellService() {
    // Only its own entry is cleared, so destroying one service does not remove another that was
    // installed after it.
    if (Installed() == this) {
        Installed() = nullptr;
    }
}

void DesktopShellService::setQuickSearchWindowActive(bool active) {
    // Whoever waits on the old showing is answered before it is replaced; otherwise they would sit
    // there until their time-out. This holds for switching off and for starting a new showing
    // alike.
    if (showing_) {
        showing_->finish(WindowWait::Ended);
    }
    quickSearchWindowActive_ = active;
    showing_ = active ? std::make_shared<Showing>() : nullptr;
}

void DesktopShellService::notifyQuickSearchWindowReady() {
    // Only the first ready signal of a showing counts. `ready` is set before the waiters are
    // answered, so anyone who asks from then on gets Ready at once.
    if (showing_ && !showing_->ready) {
        showing_->ready = true;
        showing_->finish(WindowWait::Ready);
    }
}

QCoro::Task<DesktopShellService::WindowWait> DesktopShellService::waitForQuickSearchWindowReady(
    std::chrono::milliseconds timeout) {
    if (!showing_) {
        co_return WindowWait::Ended;
    }
    if (showing_->ready) {
        co_return WindowWait::Ready;
    }
    // Copies of a OneShot stand for the same wait: the showing's list, the timer and this
    // coroutine each hold one, and an answer through either of the first two ends the co_await
    // below.
    OneShot<WindowWait> wait;
    showing_->waiting.push_back(wait);
    // The timer's handle is kept in a named variable so that it lives until the wait has been
    // answered.
    const std::unique_ptr<Scheduler::Pending> timer = Scheduler::instance().startOneShot(
        timeout, [wait]() { wait.finish(WindowWait::TimedOut); });
    const WindowWait how = co_await wait;
    co_return how;
}

void DesktopShellService::setProcessExit(ProcessExit exit) {
    processExit_ = std::move(exit);
}

void DesktopShellService::endProcess(int exitCode) {
    // With a replacement set this function returns, so code after a call to it can still run.
    if (processExit_) {
        processExit_(exitCode);
        return;
    }
    // Nothing is left to tear down in order: the stores commit every write as it happens, so
    // the process leaves at once instead of running the destructors of a half-dismantled UI.
    std::fflush(nullptr);
    // _Exit runs neither atexit handlers nor static destructors and need not flush open streams,
    // which is why they are flushed just before.
    std::_Exit(exitCode);
}

// Steps run at quit in the order they were added, each only while its owner lives; a null owner
// therefore means the step never runs. Steps of dead owners are dropped on each call, so the list
// does not grow with every page opened and closed.
void DesktopShellService::addQuitStep(QObject* owner, std::function<QCoro::Task<>()> step) {
    std::erase_if(quitSteps_, [](const QuitStep& s) { return !s.owner; });
    quitSteps_.push_back(QuitStep{QPointer<QObject>(owner), std::move(step)});
}

void DesktopShellService::listenToRunner() {
    engine::BinaryMessenger* messenger = AppBinding::messenger();
    // The old channel goes first. Without a messenger the pointer stays null, which initialize()
    // takes as the sign to try again.
    runnerChannel_.reset();
    if (!messenger) {
        return;
    }
    runnerChannel_ = std::make_unique<engine::MethodChannel>(messenger, kChannel);
    runnerChannel_->SetMethodCallHandler(
        [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
            if (call.method == kCloseToTrayMethod) {
                // Answered once the whole hide has finished; the runner does not wait for it.
                auto hide = [](DesktopShellService* self,
                               std::unique_ptr<engine::MethodResult> reply) -> QCoro::Task<> {
                    // `self` and `reply` are parameters and not captures on purpose: a coroutine
                    // copies its parameters into its own frame, while captures live in the lambda
                    // object, which is gone as soon as this handler returns.
                    co_await self->hideToBackgroundWithOptionalTip();
                    reply->Success();
                };
                startDetached(hide(this, std::move(result)),
                              QStringLiteral("DesktopShellService.closeToTray"));
                return;
            }
            if (call.method != kRequestQuitMethod) {
                result->NotImplemented();
                return;
            }
            // Answered at once: the sequence ends with "quitProcess", which the runner waits for.
            result->Success();
            logLine(QStringLiteral("DesktopShellService: the program was asked to end"));
            startDetached(quitApp(), QStringLiteral("DesktopShellService.quitApp"));
        });
}

QCoro::Task<> DesktopShellService::quitApp() {
    // Set before the check below and not cleared again in this function, so from the first request
    // on, closes no longer hide the window and the hot key is not retried. quitRunning_ only
    // covers the run itself: a second call during it returns at once, without waiting for the
    // first to finish.
    quitting_ = true;
    if (quitRunning_) {
        co_return;
    }
    quitRunning_ = true;
    const auto done = qScopeGuard([this]() { quitRunning_ = false; });

    // What the user was doing is finished first (an open edit is saved), while every store
    // and channel still works.
    std::erase_if(quitSteps_, [](const QuitStep& s) { return !s.owner; });
    // A copy is walked because a step may suspend, and addQuitStep() could then change the member
    // list under the loop. For the same reason the owner is tested again before each step: an
    // earlier one may have destroyed it.
    const std::vector<QuitStep> steps = quitSteps_;
    for (const QuitStep& step : steps) {
        if (!step.owner) {
            continue;
        }
        try {
            co_await step.run();
        } catch (const std::exception& e) {
            logLine(QStringLiteral("Error finishing work on quit: ") + QString::fromUtf8(e.what()));
        } catch (...) {
            logLine(QStringLiteral("Error finishing work on quit: unknown error"));
        }
    }

    // Each step below catches its own error, logs it and goes on, so a failing plugin cannot keep
    // the program from ending. `failure` is emptied after each log line, or the next check would
    // report the old error again.
    std::exception_ptr failure;
    try {
        co_await callPlugin(hk::kName, hk::kUnregisterAll);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logLine(QStringLiteral("Error unregistering hotkeys on quit: ") + errorText(failure));
        failure = nullptr;
    }

    // Switched off before the call, since tray events can still arrive while it is awaited; the
    // handler and rebuildTrayMenu() both return early from here on.
    listeningToTray_ = false;
    trayAvailable_ = false;
    try {
        co_await callPlugin(tray::kName, tray::kDestroy);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logLine(QStringLiteral("Error destroying tray on quit: ") + errorText(failure));
        failure = nullptr;
    }

    // Comes before prevent-close is lifted, so a close event arriving from now on is no longer
    // handled here.
    listeningToWindow_ = false;
    try {
        const EncodableValue arguments1 =
            mapOf({{wm::kIsPreventCloseArgument, EncodableValue(false)}});
        co_await callPlugin(wm::kName, wm::kSetPreventClose, arguments1);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logLine(QStringLiteral("Error turning prevent-close off on quit: ") + errorText(failure));
        failure = nullptr;
    }

    // A secret this program copied must not outlive it on the clipboard: its clear is only a
    // timer in this process and would be lost.
    try {
        co_await ClipboardService::clearIfOwned();
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Error clearing clipboard on quit: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        logLine(QStringLiteral("Error clearing clipboard on quit: unknown error"));
    }

    // The program registers no web view, so there is nothing to prepare for the exit.
    logLine(QStringLiteral("prepareForProcessExit failed: no web view plugin is registered"));

    // After the last write: the database runs its final checkpoint instead of leaving its log
    // for the next start.
    try {
        PreferenceStore::closeInstance();
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Error closing the preference store on quit: ") +
                QString::fromUtf8(e.what()));
    }

    // Called directly and not through callPlugin(), because a refusal is no error to throw here
    // but the start of the fallback below.
    const engine::MethodResponse response =
        co_await MethodCallAwaitable(AppBinding::messenger(), kChannel, kQuitProcessMethod);
    if (response.kind == engine::MethodResponse::Kind::kSuccess) {
        // The runner ends its event loop, closes the window and exits with 0.
        co_return;
    }
    logLine(QStringLiteral("quitProcess failed: ") + describe(response));
    try {
        co_await callPlugin(wm::kName, wm::kDestroy);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logLine(QStringLiteral("Error destroying window on quit: ") + errorText(failure));
    }
    // Reached only when the runner did not accept quitProcess, and then whether or not destroying
    // the window worked.
    endProcess(0);
}

// --- start ---

QCoro::Task<> DesktopShellService::initialize() {
    // Two flags are needed: initializing_ turns away a second call while the first is suspended,
    // initialized_ one that comes later. The latter is set at the end even if parts have failed,
    // so those are not tried again from here.
    if (initialized_ || initializing_) {
        co_return;
    }
    initializing_ = true;
    const auto done = qScopeGuard([this]() { initializing_ = false; });

    std::exception_ptr failure;
    try {
        co_await callPlugin(wm::kName, wm::kEnsureInitialized);
        const EncodableValue arguments2 =
            mapOf({{wm::kIsPreventCloseArgument, EncodableValue(true)}});
        co_await callPlugin(wm::kName, wm::kSetPreventClose, arguments2);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logLine(QStringLiteral("DesktopShellService window manager init failed: ") +
                errorText(failure));
        failure = nullptr;
    }
    listeningToWindow_ = true;
    // The handlers are in place before the hot key and the tray are set up, so their first events
    // already find a receiver.
    listenToPlugins();
    if (!runnerChannel_) {
        listenToRunner();
    }

    co_await loadHideTipShownState();

    try {
        // Earlier registrations are dropped first: registerHotkey() makes a new identifier, and
        // the handler would ignore a press reported under an old one.
        co_await callPlugin(hk::kName, hk::kUnregisterAll);
        co_await registerHotkey();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logLine(QStringLiteral("DesktopShellService hotkey init failed: ") + errorText(failure));
        failure = nullptr;
    }

    try {
        co_await setUpTray();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logLine(QStringLiteral("DesktopShellService tray init failed: ") + errorText(failure));
        failure = nullptr;
    }
    // Without a tray a close must reach the module, which then ends the program.
    syncWindowsDeferForTip();

    // The menu's check mark shows the auto-start state, so a change from anywhere has to rebuild
    // it. Passing `this` as context ends the connection with this object, and the guard at the top
    // keeps it from being made twice.
    connect(&AutoStartService::instance(), &AutoStartService::enabledChanged, this, [this]() {
        startDetached(rebuildTrayMenu(), QStringLiteral("DesktopShellService tray menu"));
    });
    initialized_ = true;
}

void DesktopShellService::listenToPlugins() {
    engine::BinaryMessenger* messenger = AppBinding::messenger();
    if (!messenger) {
        return;
    }
    // Every event is answered with success before it is looked at, so the plugin does not wait for
    // the work that follows, nor learn that an event was ignored.
    const auto answer = [](std::unique_ptr<engine::MethodResult>& result) { result->Success(); };

    hotkeyChannel_ = std::make_unique<engine::MethodChannel>(messenger, hk::kName);
    hotkeyChannel_->SetMethodCallHandler(
        [this, answer](const engine::MethodCall& call,
                       std::unique_ptr<engine::MethodResult> result) {
            answer(result);
            // A press counts only under the identifier of the latest registration. The test for an
            // empty one matters because memberText() gives "" for a missing member, which would
            // equal the identifier before any registration.
            if (call.method == hk::kOnKeyDown &&
                QString::fromStdString(memberText(call.arguments, hk::kIdentifier)) ==
                    hotkeyIdentifier_ &&
                !hotkeyIdentifier_.isEmpty()) {
                onHotkeyPressed();
            }
        });

    trayChannel_ = std::make_unique<engine::MethodChannel>(messenger, tray::kName);
    trayChannel_->SetMethodCallHandler([this, answer](
                                           const engine::MethodCall& call,
                                           std::unique_ptr<engine::MethodResult> result) {
        answer(result);
        if (!listeningToTray_) {
            return;
        }
        if (call.method == tray::kOnMouseDown) {
            startDetached(showMainWindow(), QStringLiteral("DesktopShellService.showMainWindow"));
        } else if (call.method == tray::kOnRightMouseDown) {
            startDetached(
                []() -> QCoro::Task<> {
                    try {
                        co_await callPlugin(tray::kName, tray::kPopUpContextMenu);
                    } catch (const std::exception& e) {
                        logLine(QStringLiteral("DesktopShellService tray menu failed: ") +
                                QString::fromUtf8(e.what()));
                    }
                }(),
                QStringLiteral("DesktopShellService tray menu"));
        } else if (call.method == tray::kOnMenuItemClick) {
            // The click carries only the number, which is looked up in a freshly built menu: 6
            // leads to kMenuQuitApp. Separators have an empty key and are passed over, as is a
            // click without a number.
            const std::optional<int64_t> id = memberInt(call.arguments, tray::kId);
            for (const TrayMenuItem& item : trayMenu()) {
                if (id && item.id == *id && !item.key.isEmpty()) {
                    onTrayMenuItemClick(item.key);
                    break;
                }
            }
        } else if (call.method == tray::kOnAvailabilityChanged) {
            // The event's arguments are not read; followTrayHost() asks the plugin for the present
            // state itself.
            startDetached(followTrayHost(), QStringLiteral("DesktopShellService tray host"));
        }
    });

    windowChannel_ = std::make_unique<engine::MethodChannel>(messenger, wm::kName);
    windowChannel_->SetMethodCallHandler(
        [this, answer](const engine::MethodCall& call,
                       std::unique_ptr<engine::MethodResult> result) {
            answer(result);
            if (!listeningToWindow_ || call.method != wm::kOnEvent) {
                return;
            }
            const std::string event = memberText(call.arguments, wm::kEventName);
            if (event == wm::kEventClose) {
                onWindowClose();
            } else if (event == wm::kEventFocus) {
                onWindowFocus();
            }
        });
}

// --- the main window and quick search ---

void DesktopShellService::post(void (DesktopShellService::*signal)()) {
    // Queued, so the slots run from the event loop after the caller has gone on, not in the middle
    // of a state change or a plugin's callback. If this object is destroyed first, Qt discards the
    // call.
    QMetaObject::invokeMethod(
        this, [this, signal]() { (this->*signal)(); }, Qt::QueuedConnection);
}

QCoro::Task<> DesktopShellService::showMainWindow() {
    // The day may have changed since the last close, and with it whether the tip is due again.
    syncWindowsDeferForTip();
    restoreWindowsMainWindow();
    if (quickSearchWindowActive_) {
        // The show export alone takes the window out of quick-search mode.
        setQuickSearchWindowActive(false);
        post(&DesktopShellService::forceCloseQuickSearchRequested);
    }
    co_return;
}

void DesktopShellService::requestQuickSearch() {
    // The flag is set even when nobody is connected yet, so a page created later can fetch the
    // request with consumePendingQuickSearch(). It is also set when the signal goes out, so
    // whoever handles that has to consume or clear it, or the same request would be found again.
    pendingQuickSearch_ = true;
    if (isSignalConnected(QMetaMethod::fromSignal(&DesktopShellService::quickSearchRequested))) {
        post(&DesktopShellService::quickSearchRequested);
    }
}

bool DesktopShellService::consumePendingQuickSearch() {
    const bool pending = pendingQuickSearch_;
    pendingQuickSearch_ = false;
    return pending;
}

void DesktopShellService::clearPendingQuickSearch() {
    pendingQuickSearch_ = false;
}

QCoro::Task<> DesktopShellService::presentQuickSearchWindow() {
    // Visibility is read only on entering quick search, as a second call would find the window
    // already in that mode. dismissQuickSearchWindow() later passes this value on to restore what
    // was there. A showing that is not ready yet is kept on a repeated call, so those waiting on
    // it still get their answer.
    if (!quickSearchWindowActive_) {
        mainWindowWasVisible_ = isWindowsMainWindowVisible();
        setQuickSearchWindowActive(true);
    } else if (!showing_ || showing_->ready) {
        // Presented again: a new showing whose ready signal is still to come.
        showing_ = std::make_shared<Showing>();
    }
    try {
        presentWindowsQuickSearch(kQuickSearchWidth, kQuickSearchHeight);
    } catch (...) {
        // Waiters are released before the error goes on to the caller; they would otherwise wait
        // for a ready signal that this attempt no longer sends.
        if (showing_) {
            showing_->finish(WindowWait::Ended);
        }
        throw;
    }
    notifyQuickSearchWindowReady();
    logLine(QStringLiteral("DesktopShellService: the quick-search window is presented"));
    co_return;
}

QCoro::Task<> DesktopShellService::dismissQuickSearchWindow() {
    if (!quickSearchWindowActive_) {
        co_return;
    }
    setQuickSearchWindowActive(false);
    dismissWindowsQuickSearch(mainWindowWasVisible_);
}

// Differs from dismissQuickSearchWindow() in two ways: the main window is not brought back even if
// it was visible before, and the quick-search page is asked to close, since here the wish to leave
// did not come from it.
QCoro::Task<> DesktopShellService::endQuickSearchHidden() {
    if (!quickSearchWindowActive_) {
        co_return;
    }
    setQuickSearchWindowActive(false);
    dismissWindowsQuickSearch(false);
    post(&DesktopShellService::forceCloseQuickSearchRequested);
}

// --- hot key ---

QCoro::Task<> DesktopShellService::registerHotkey() {
    // A new identifier for each registration, stored before the request, so that a press arriving
    // right after the plugin's answer is recognised and a late one from an earlier registration is
    // not.
    hotkeyIdentifier_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const EncodableValue arguments3 =
        mapOf({{hk::kIdentifier, EncodableValue(hotkeyIdentifier_.toStdString())},
               {hk::kKey, EncodableValue(hk::kKeyP)},
               {hk::kModifiers, EncodableValue(EncodableList{EncodableValue(hk::kModifierControl),
                                                             EncodableValue(hk::kModifierAlt)})},
               {hk::kScope, EncodableValue(hk::kScopeSystem)}});
    // Called without callPlugin(), which would turn the answer into mere text: the error code is
    // needed to tell a key held by another program from other failures.
    const engine::MethodResponse response =
        co_await MethodCallAwaitable(AppBinding::messenger(), hk::kName, hk::kRegister, arguments3);
    // Any other outcome clears the flag, success and unrelated errors alike. It is updated before
    // the throw below, so the state is right on failure too.
    setHotkeyTaken(response.kind == engine::MethodResponse::Kind::kError &&
                   response.errorCode == hk::kErrorKeyTaken);
    if (response.kind != engine::MethodResponse::Kind::kSuccess) {
        throw std::runtime_error(describe(response).toStdString());
    }
}

void DesktopShellService::setHotkeyTaken(bool taken) {
    // Without a change there is no signal and no rebuild. During initialize() the rebuild does
    // nothing, as the tray is not listened to yet; setUpTray() then builds the menu with the flag
    // already set.
    if (taken == hotkeyTaken_) {
        return;
    }
    hotkeyTaken_ = taken;
    emit hotkeyTakenChanged(taken);
    startDetached(rebuildTrayMenu(), QStringLiteral("DesktopShellService tray menu"));
}

void DesktopShellService::onWindowFocus() {
    // The other program may have let the key go since: asked again each time the user comes
    // back to the window, one request at a time.
    if (!hotkeyTaken_ || quitting_ || hotkeyRetrying_) {
        return;
    }
    hotkeyRetrying_ = true;
    startDetached(
        [](DesktopShellService* self) -> QCoro::Task<> {
            // The guard sits inside the coroutine, so the flag falls only when the attempt has
            // ended, not at its first suspension.
            const auto done = qScopeGuard([self]() { self->hotkeyRetrying_ = false; });
            co_await self->ensureHotkeyRegistered();
        }(this),
        QStringLiteral("DesktopShellService hot key again"));
}

// Errors end in the log and not with the caller, so this can run detached. The flag hotkeyTaken_
// then tells whether the key is still held elsewhere.
QCoro::Task<> DesktopShellService::ensureHotkeyRegistered() {
    std::exception_ptr failure;
    try {
        co_await callPlugin(hk::kName, hk::kUnregisterAll);
        co_await registerHotkey();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logLine(QStringLiteral("DesktopShellService.ensureHotkeyRegistered failed: ") +
                errorText(failure));
    }
}

void DesktopShellService::onHotkeyPressed() {
    // Measured on the monotonic clock: a held key repeats, and a change of the wall clock
    // must neither drop nor double a press.
    const std::chrono::nanoseconds now = Clock::monotonicNow();
    // A dropped press does not move the stored time. With a guard of, say, 500 ms, presses at 0,
    // 200, 400 and 600 ms let the first and the last through, since 600 is measured from 0; a key
    // held down is thus slowed, not silenced.
    if (lastHotkeyTime_ && now - *lastHotkeyTime_ < kHotkeyRepeatGuard) {
        return;
    }
    lastHotkeyTime_ = now;
    logLine(QStringLiteral("DesktopShellService: the hot key was pressed"));
    requestQuickSearch();
}

// --- tray ---

std::vector<DesktopShellService::TrayMenuItem> DesktopShellService::trayMenu() const {
    // value() gives an empty text instead of failing when a label is missing. The numbers 1 to 6
    // are what a click sends back, so they must stay unique; the last two values of an entry are
    // its checked and enabled states.
    const QStringList& l = trayLabels_;
    return {
        {1, tray::kKindNormal, kMenuShowWindow, l.value(0)},
        // The keys column names the key, or says that another program holds it.
        {2, tray::kKindNormal, kMenuQuickSearch,
         l.value(1) + QLatin1Char('\t') +
             (hotkeyTaken_ ? l.value(4, QString::fromLatin1(kHotkeyTakenText))
                           : QString::fromLatin1(kHotkeyText))},
        {3, tray::kKindSeparator, QString(), QString(), false, false},
        {4, tray::kKindCheckbox, kMenuAutoStart, l.value(3),
         AutoStartService::instance().enabled()},
        {5, tray::kKindSeparator, QString(), QString(), false, false},
        {6, tray::kKindNormal, kMenuQuitApp, l.value(2)},
    };
}

QCoro::Task<> DesktopShellService::rebuildTrayMenu() {
    // Callers need not check for a tray: before setUpTray() and after quitApp() has let go of it,
    // this does nothing. Otherwise the whole menu is sent again, as there is no update of single
    // entries.
    if (!listeningToTray_) {
        co_return;
    }
    EncodableList items;
    for (const TrayMenuItem& item : trayMenu()) {
        items.push_back(mapOf({{tray::kId, EncodableValue(static_cast<int32_t>(item.id))},
                               {tray::kKind, EncodableValue(item.kind.toStdString())},
                               {tray::kLabel, EncodableValue(item.label.toStdString())},
                               {tray::kChecked, EncodableValue(item.checked)},
                               {tray::kEnabled, EncodableValue(item.enabled)}}));
    }
    std::exception_ptr failure;
    try {
        const EncodableValue arguments4 = mapOf({{tray::kItems, EncodableValue(std::move(items))}});
        co_await callPlugin(tray::kName, tray::kSetContextMenu, arguments4);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logLine(QStringLiteral("DesktopShellService tray menu failed: ") + errorText(failure));
    }
}

QCoro::Task<> DesktopShellService::setUpTray() {
    // Set before the question and left on when it throws: the handler drops all tray events while
    // this is off, including the one that announces a tray appearing later.
    listeningToTray_ = true;
    const EncodableValue available = co_await callPlugin(tray::kName, tray::kIsAvailable);
    // An answer that is not a bool counts as no tray.
    if (!available.is<bool>() || !available.get<bool>()) {
        throw std::runtime_error("no tray is shown on this desktop");
    }
    const QString icon = QCoreApplication::applicationDirPath() + QStringLiteral("/data/") +
                         QLatin1String(kTrayIconPath);
    const EncodableValue arguments5 = mapOf({{tray::kPath, EncodableValue(icon.toStdString())}});
    co_await callPlugin(tray::kName, tray::kSetIcon, arguments5);
    // Set only once the icon is in place, because from here on a close may hide the window and the
    // icon has to be there to bring it back.
    trayAvailable_ = true;
    const EncodableValue arguments6 = mapOf({{tray::kToolTip, EncodableValue(kTrayToolTip)}});
    co_await callPlugin(tray::kName, tray::kSetToolTip, arguments6);
    co_await rebuildTrayMenu();
}

QCoro::Task<> DesktopShellService::followTrayHost() {
    if (followingTray_) {
        // The tray changed again while the last change was being followed: once more after it.
        followTrayAgain_ = true;
        co_return;
    }
    followingTray_ = true;
    const auto done = qScopeGuard([this]() { followingTray_ = false; });
    // Changes that arrive during a pass are merged: three of them cause one more pass, not three.
    // The flag is cleared at the start of a pass, not at its end, so a change during any of the
    // awaits below is kept.
    do {
        followTrayAgain_ = false;
        // Until the icon is back in a tray, a close ends the program.
        trayAvailable_ = false;
        std::exception_ptr failure;
        try {
            co_await setUpTray();
        } catch (...) {
            failure = std::current_exception();
        }
        // quitApp() may have begun during the await and has taken over the tray state, so nothing
        // more is logged or synchronised.
        if (quitting_) {
            co_return;
        }
        if (failure) {
            trayAvailable_ = false;
            logLine(QStringLiteral("DesktopShellService: no tray on this desktop any more, "
                                   "closing quits: ") +
                    errorText(failure));
        } else {
            logLine(
                QStringLiteral("DesktopShellService: a tray is on the desktop, the icon is "
                               "in it"));
        }
        syncWindowsDeferForTip();
    } while (followTrayAgain_ && !quitting_);
}

QCoro::Task<> DesktopShellService::updateTrayLabels(QStringList labels) {
    // Four labels are completed with the built-in text for a held key, five are taken as they are;
    // any other number leaves the present labels untouched, as does a call before initialize() has
    // finished.
    if (!initialized_ || labels.size() < 4 || labels.size() > 5) {
        co_return;
    }
    if (labels.size() == 4) {
        labels.append(QString::fromLatin1(kHotkeyTakenText));
    }
    trayLabels_ = std::move(labels);
    co_await rebuildTrayMenu();
}

void DesktopShellService::onTrayMenuItemClick(const QString& key) {
    logLine(QStringLiteral("DesktopShellService.onTrayMenuItemClick key=") + key);
    if (key == QLatin1String(kMenuShowWindow)) {
        startDetached(showMainWindow(), QStringLiteral("DesktopShellService.showMainWindow"));
    } else if (key == QLatin1String(kMenuQuickSearch)) {
        requestQuickSearch();
    } else if (key == QLatin1String(kMenuAutoStart)) {
        startDetached(toggleAutoStart(), QStringLiteral("DesktopShellService._toggleAutoStart"));
    } else if (key == QLatin1String(kMenuQuitApp)) {
        startDetached(quitApp(), QStringLiteral("DesktopShellService.quitApp"));
    }
}

QCoro::Task<> DesktopShellService::toggleAutoStart() {
    // The menu is not rebuilt here. Its check mark follows enabledChanged, which initialize()
    // connects to rebuildTrayMenu().
    const bool wanted = !AutoStartService::instance().enabled();
    const bool ok = co_await AutoStartService::instance().setEnabled(wanted);
    const QString value = wanted ? QStringLiteral("true") : QStringLiteral("false");
    logLine(ok ? QStringLiteral("DesktopShellService._toggleAutoStart \u2192 success: ") + value
               : QStringLiteral(
                     "DesktopShellService._toggleAutoStart \u2192 failed to set auto-start to ") +
                     value);
}

// --- hide to background and the tip ---

QString DesktopShellService::todayKey() {
    // The day in local time, so the tip is due again after the user's own midnight. Zero padding
    // gives each day one fixed spelling: month 3 and day 7 end in "-03-07".
    const QDate today = QDateTime::fromMSecsSinceEpoch(Clock::nowMs()).date();
    return QStringLiteral("%1-%2-%3")
        .arg(today.year(), 4, 10, QLatin1Char('0'))
        .arg(today.month(), 2, 10, QLatin1Char('0'))
        .arg(today.day(), 2, 10, QLatin1Char('0'));
}

bool DesktopShellService::tipShownToday() const {
    // Compared for equality only, so a stored day that lies ahead, after the clock was set back,
    // also counts as not shown today.
    return hideTipDay_ && *hideTipDay_ == todayKey();
}

bool DesktopShellService::hasTipListener() const {
    return isSignalConnected(
        QMetaMethod::fromSignal(&DesktopShellService::hideToBackgroundTipRequested));
}

// The deferral is off only when there is a tray and the tip was already shown today. Nothing
// watches these two values, so this has to be called after each change of trayAvailable_ or
// hideTipDay_, and again when a new day may have begun.
void DesktopShellService::syncWindowsDeferForTip() {
    // Without a tray every close comes here, so that it ends the program.
    setWindowsDeferCloseForTip(!trayAvailable_ || !tipShownToday());
}

QCoro::Task<> DesktopShellService::loadHideTipShownState() {
    try {
        PreferenceStore& store = PreferenceStore::instance();
        if (store.kindOf(QString::fromLatin1(kLegacyHideTipShownKey))) {
            store.remove(QString::fromLatin1(kLegacyHideTipShownKey));
        }
        hideTipDay_ = store.getString(QString::fromLatin1(kHideTipDayKey));
    } catch (const std::exception& e) {
        logLine(QStringLiteral("DesktopShellService tip pref read failed: ") +
                QString::fromUtf8(e.what()));
    }
    // Runs after a failed read as well; hideTipDay_ is then usually still empty, which makes the
    // tip due.
    syncWindowsDeferForTip();
    co_return;
}

// Unlike loadHideTipShownState(), an absent stored day does not erase the one in memory, so a day
// whose first write failed is still remembered while the program runs.
void DesktopShellService::refreshTipDay() {
    try {
        PreferenceStore& store = PreferenceStore::instance();
        if (store.kindOf(QString::fromLatin1(kLegacyHideTipShownKey))) {
            store.remove(QString::fromLatin1(kLegacyHideTipShownKey));
        }
        if (std::optional<QString> day = store.getString(QString::fromLatin1(kHideTipDayKey))) {
            hideTipDay_ = std::move(day);
        }
    } catch (const std::exception& e) {
        logLine(QStringLiteral("DesktopShellService tip pref read failed: ") +
                QString::fromUtf8(e.what()));
    }
}

void DesktopShellService::persistHideTipShownToday() {
    // Memory comes before the store: if writing fails, the tip still counts as shown for this run.
    hideTipDay_ = todayKey();
    syncWindowsDeferForTip();
    try {
        PreferenceStore& store = PreferenceStore::instance();
        store.setString(QString::fromLatin1(kHideTipDayKey), *hideTipDay_);
        store.remove(QString::fromLatin1(kLegacyHideTipShownKey));
    } catch (const std::exception& e) {
        logLine(QStringLiteral("DesktopShellService tip pref write failed: ") +
                QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> DesktopShellService::maybeShowHideTip() {
    // With nobody connected to show the tip, the window is hidden without waiting and the day is
    // not marked.
    if (!hasTipListener()) {
        co_return;
    }
    refreshTipDay();
    if (tipShownToday()) {
        syncWindowsDeferForTip();
        co_return;
    }
    auto wait = std::make_shared<TipWait>();
    // Stored before the request is posted, so the dialog's answer finds the wait. The member, the
    // timer and this coroutine share it, so it stays valid whichever lets go first.
    hideTipWait_ = wait;
    post(&DesktopShellService::hideToBackgroundTipRequested);
    const std::unique_ptr<Scheduler::Pending> timer =
        Scheduler::instance().startOneShot(kHideTipWait, [wait]() { wait->finish(false); });
    const bool shown = co_await wait->shot;
    // Cleared only if it is still this wait, so a newer one would not be lost.
    if (hideTipWait_ == wait) {
        hideTipWait_.reset();
    }
    // False stands for the time-out as well as for a tip that was not shown. The day then stays
    // open and the next close asks again, while the window is hidden in either case.
    if (shown) {
        persistHideTipShownToday();
    }
}

void DesktopShellService::acknowledgeHideToBackgroundTip(bool shown) {
    // While a wait is running the answer goes to it, and maybeShowHideTip() does the storing. A
    // wait that has already timed out may still be held here, hence the second test.
    if (hideTipWait_ && !hideTipWait_->finished) {
        hideTipWait_->finish(shown);
        return;
    }
    if (shown) {
        // A dialog closed after its wait ran out still counts for the day.
        persistHideTipShownToday();
    }
}

QCoro::Task<> DesktopShellService::hideMainWindow() {
    // In quick-search mode hiding goes through endQuickSearchHidden(), which also ends that mode;
    // hiding the window alone would leave it marked as active.
    if (quickSearchWindowActive_) {
        co_await endQuickSearchHidden();
        co_return;
    }
    hideWindowsMainWindow();
}

QCoro::Task<> DesktopShellService::hideToBackgroundWithOptionalTip() {
    // Further closes while the tip is still open are ignored, so only one tip is waited for at a
    // time.
    if (quitting_ || hideInProgress_) {
        co_return;
    }
    // Until initialize() has finished, trayAvailable_ may be false merely because the tray has not
    // been asked yet; without the first test an early close would end the program.
    if (initialized_ && !trayAvailable_) {
        // Nothing on this desktop could bring a hidden window back: a close ends the program.
        logLine(QStringLiteral("DesktopShellService: no tray on this desktop, closing quits"));
        co_await quitApp();
        co_return;
    }
    hideInProgress_ = true;
    const auto done = qScopeGuard([this]() { hideInProgress_ = false; });
    // The window stays up until the tip is answered or its wait runs out, and only then goes.
    co_await maybeShowHideTip();
    co_await hideMainWindow();
}

void DesktopShellService::onWindowClose() {
    if (!quitting_) {
        startDetached(hideToBackgroundWithOptionalTip(),
                      QStringLiteral("DesktopShellService.hideToBackground"));
    }
}

QCoro::Task<> DesktopShellService::ensurePreventClose() {
    if (quitting_) {
        co_return;
    }
    std::exception_ptr failure;
    QString value;
    try {
        const EncodableValue arguments7 =
            mapOf({{wm::kIsPreventCloseArgument, EncodableValue(true)}});
        co_await callPlugin(wm::kName, wm::kSetPreventClose, arguments7);
        // The setting is read back after being set, and the log line carries what the plugin
        // reports, not what was asked for. An answer that is no bool is logged as "false", an
        // error as its text.
        const EncodableValue read = co_await callPlugin(wm::kName, wm::kIsPreventClose);
        value = (read.is<bool>() && read.get<bool>()) ? QStringLiteral("true")
                                                      : QStringLiteral("false");
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        value = errorText(failure);
    }
    logLine(QStringLiteral("DesktopShellService.ensurePreventClose \u2192 ") + value);
}

QCoro::Task<bool> DesktopShellService::onExitRequested() {
    if (quitting_) {
        co_return true;
    }
    co_await hideToBackgroundWithOptionalTip();
    // Read again after the await: without a tray the call above has run quitApp(), and the exit is
    // then allowed. In the usual case the window was only hidden and the answer is no.
    co_return quitting_;
}

}  // namespace app
