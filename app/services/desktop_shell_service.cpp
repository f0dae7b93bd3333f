#include "services/desktop_shell_service.h"

#include <QScopeGuard>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "engine/method_channel.h"
#include "services/app_binding.h"
#include "services/clipboard_service.h"
#include "services/preference_store.h"
#include "utils/channel_call.h"
#include "utils/detached_task.h"
#include "utils/log.h"
#include "utils/one_shot.h"
#include "utils/scheduler.h"

namespace app {

namespace {

DesktopShellService*& Installed() {
    static DesktopShellService* installed = nullptr;
    return installed;
}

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

}  // namespace

DesktopShellService& DesktopShellService::instance() {
    if (DesktopShellService* installed = Installed()) {
        return *installed;
    }
    // Never destroyed: the quit sequence may still run while the program goes down.
    static DesktopShellService* const shared = new DesktopShellService;
    return *shared;
}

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

DesktopShellService::DesktopShellService() = default;

DesktopShellService::~DesktopShellService() {
    if (Installed() == this) {
        Installed() = nullptr;
    }
}

void DesktopShellService::setQuickSearchWindowActive(bool active) {
    if (showing_) {
        showing_->finish(WindowWait::Ended);
    }
    quickSearchWindowActive_ = active;
    showing_ = active ? std::make_shared<Showing>() : nullptr;
}

void DesktopShellService::notifyQuickSearchWindowReady() {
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
    OneShot<WindowWait> wait;
    showing_->waiting.push_back(wait);
    const std::unique_ptr<Scheduler::Pending> timer = Scheduler::instance().startOneShot(
        timeout, [wait]() { wait.finish(WindowWait::TimedOut); });
    const WindowWait how = co_await wait;
    co_return how;
}

void DesktopShellService::setProcessExit(ProcessExit exit) {
    processExit_ = std::move(exit);
}

void DesktopShellService::endProcess(int exitCode) {
    if (processExit_) {
        processExit_(exitCode);
        return;
    }
    // Nothing is left to tear down in order: the stores commit every write as it happens, so
    // the process leaves at once instead of running the destructors of a half-dismantled UI.
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

void DesktopShellService::addQuitStep(QObject* owner, std::function<QCoro::Task<>()> step) {
    std::erase_if(quitSteps_, [](const QuitStep& s) { return !s.owner; });
    quitSteps_.push_back(QuitStep{QPointer<QObject>(owner), std::move(step)});
}

void DesktopShellService::listenToRunner() {
    engine::BinaryMessenger* messenger = AppBinding::messenger();
    runnerChannel_.reset();
    if (!messenger) {
        return;
    }
    runnerChannel_ = std::make_unique<engine::MethodChannel>(messenger, kChannel);
    runnerChannel_->SetMethodCallHandler(
        [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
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
    quitting_ = true;
    if (quitRunning_) {
        co_return;
    }
    quitRunning_ = true;
    const auto done = qScopeGuard([this]() { quitRunning_ = false; });

    // What the user was doing is finished first (an open edit is saved), while every store
    // and channel still works.
    std::erase_if(quitSteps_, [](const QuitStep& s) { return !s.owner; });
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

    const engine::MethodResponse response =
        co_await MethodCallAwaitable(AppBinding::messenger(), kChannel, kQuitProcessMethod);
    if (response.kind == engine::MethodResponse::Kind::kSuccess) {
        // The runner ends its event loop, closes the window and exits with 0.
        co_return;
    }
    logLine(QStringLiteral("quitProcess failed: ") + describe(response));
    endProcess(0);
}

}  // namespace app
