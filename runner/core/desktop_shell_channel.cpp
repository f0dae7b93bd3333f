/*
 * Answers the quit call by running the supplied callback first and then reporting success, even
 * when the callback is empty; other methods are refused.
 */
#include "runner/core/desktop_shell_channel.h"

namespace runner {

void HandleDesktopShellCall(const engine::MethodCall& call,
                            std::unique_ptr<engine::MethodResult> result,
                            const std::function<void()>& postQuit) {
    if (call.method == channels::desktop_shell::kQuitProcess) {
        if (postQuit) {
            postQuit();
        }
        result->Success();
        return;
    }
    result->NotImplemented();
}

}  // namespace runner
