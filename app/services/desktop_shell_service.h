// The program's place on the desktop: one shared object that talks to the runner over the
// desktop shell channel. For now it holds the quit sequence, the only way the process ends.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "channels/desktop_shell.h"

namespace engine {
class MethodChannel;
}

namespace app {

class DesktopShellService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kChannel = channels::desktop_shell::kName;
    static constexpr const char* kQuitProcessMethod = channels::desktop_shell::kQuitProcess;
    static constexpr const char* kRequestQuitMethod = channels::desktop_shell::kRequestQuit;

    // Ends the process with the given exit code; never returns in the program.
    using ProcessExit = std::function<void(int exitCode)>;

    // The shared service: the one installed with setInstance, else the program's own, created
    // on first use and never destroyed. setInstance(nullptr) goes back to the program's own.
    static DesktopShellService& instance();
    static void setInstance(DesktopShellService* service);

    // A service of its own (tests); the program uses instance().
    DesktopShellService();
    ~DesktopShellService() override;

    // The quit sequence has begun; it is never reset.
    bool quitting() const { return quitting_; }

    // Ends the program: finishes the work registered with addQuitStep (an open edit is saved
    // as a loss of focus would save it), removes a copied secret that is still on the
    // clipboard, closes the preference store after its last write, then asks the runner to end
    // its event loop. When the runner cannot be asked, the process ends here with exit code 0.
    // A call while one is under way does nothing more.
    QCoro::Task<> quitApp();

    // Work that must be done before the process ends. Steps run in the order added, each
    // awaited; one whose owner is gone is dropped, and one that throws is logged and passed.
    void addQuitStep(QObject* owner, std::function<QCoro::Task<>()> step);

    // Serves the runner's side of the desktop shell channel: "requestQuit" (the program was
    // asked to end by a signal) runs the quit sequence. Called when the engine is bound.
    void listenToRunner();

    // How the process ends when the runner does not answer "quitProcess"; empty goes back to
    // leaving at once with the exit code.
    void setProcessExit(ProcessExit exit);

    // --- the quick-search window, as the panels inside it see it ---
    // Set while the quick-search window is on screen. Setting it begins a new showing, whose
    // ready signal has not come yet; clearing it ends every wait for that signal.
    bool quickSearchWindowActive() const { return quickSearchWindowActive_; }
    void setQuickSearchWindowActive(bool active);
    // The window of the current showing is drawn and has the focus; given once per showing.
    void notifyQuickSearchWindowReady();
    enum class WindowWait { Ready, TimedOut, Ended };
    // Resumes once the current showing's ready signal has come (at once when it already has),
    // when `timeout` has passed, or when the window goes (or is not there) before either.
    QCoro::Task<WindowWait> waitForQuickSearchWindowReady(std::chrono::milliseconds timeout);

private:
    struct Showing;

    void endProcess(int exitCode);

    struct QuitStep {
        QPointer<QObject> owner;
        std::function<QCoro::Task<>()> run;
    };

    bool quitting_ = false;
    bool quitRunning_ = false;
    ProcessExit processExit_;
    bool quickSearchWindowActive_ = false;
    std::shared_ptr<Showing> showing_;
    std::vector<QuitStep> quitSteps_;
    std::unique_ptr<engine::MethodChannel> runnerChannel_;
};

}  // namespace app
