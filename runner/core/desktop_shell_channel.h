// The channel over which the module asks the program to end and the program passes on close
// requests.
#pragma once

#include <functional>
#include <memory>

#include "channels/desktop_shell.h"
#include "engine/method_channel.h"

namespace runner {

inline constexpr const char* kDesktopShellChannelName = channels::desktop_shell::kName;

// "quitProcess" (exactly; any arguments are ignored) posts the quit to the event loop and then
// answers success with null. Every other method is not implemented.
void HandleDesktopShellCall(const engine::MethodCall& call,
                            std::unique_ptr<engine::MethodResult> result,
                            const std::function<void()>& postQuit);

}  // namespace runner
