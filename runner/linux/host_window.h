// The program's one top-level window: hosts the engine's view, registers the plugins and the
// program's channels, shows itself at the first frame and turns every close into hiding.
#pragma once

#include <memory>

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "runner/core/main_window_state.h"
#include "runner/linux/top_level_window.h"

namespace runner {

class HostWindow : public TopLevelWindow {
public:
    explicit HostWindow(const engine::Project& project);
    ~HostWindow() override;

    std::optional<bool> HandleEvent(QEvent* event) override;

    engine::Engine* engine() { return controller_ ? controller_->engine() : nullptr; }

    // Why OnCreate failed, for the one line the program prints before it exits.
    const std::string& failure() const { return failure_; }

protected:
    bool OnCreate() override;
    void OnDestroyWindow() override;

private:
    class WindowOps;
    engine::Project project_;
    std::unique_ptr<engine::ViewController> controller_;
    std::unique_ptr<WindowOps> ops_;
    std::string failure_;
};

// The desktop shell channel while the main window exists.
engine::MethodChannel* DesktopShellChannel();

// The program was asked to end (SIGTERM, SIGINT): the module runs its quit sequence first, so
// an open edit is saved and the stores are closed, and ends the loop with "quitProcess". A
// module that does not take the request, a second request, or a sequence still running after
// kQuitDeadlineMs ends the loop at once.
void RequestQuit();
inline constexpr int kQuitDeadlineMs = 5000;

}  // namespace runner
