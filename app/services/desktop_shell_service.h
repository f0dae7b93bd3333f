// The program's place on the desktop: one shared object that talks to the runner over the
// desktop shell channel. For now it holds the quit sequence, the only way the process ends.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>

#include "channels/desktop_shell.h"

namespace app {

class DesktopShellService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kChannel = channels::desktop_shell::kName;
    static constexpr const char* kQuitProcessMethod = channels::desktop_shell::kQuitProcess;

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

    // Ends the program: removes a copied secret that is still on the clipboard, then asks the
    // runner to end its event loop. When the runner cannot be asked, the process ends here with
    // exit code 0.
    QCoro::Task<> quitApp();

    // How the process ends when the runner does not answer "quitProcess"; empty goes back to
    // leaving at once with the exit code.
    void setProcessExit(ProcessExit exit);

private:
    void endProcess(int exitCode);

    bool quitting_ = false;
    ProcessExit processExit_;
};

}  // namespace app
