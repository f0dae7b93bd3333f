// The startup-task channel: its decisions without the desktop. The package's start at sign-in
// is behind `StartupTaskBackend`, whose answers come later and at most once; a request whose
// answer never comes is answered by the guard when the deadline passes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "channels/startup_task.h"
#include "engine/method_channel.h"

namespace runner {

inline constexpr const char* kStartupTaskChannelName = channels::startup_task::kName;

// What a backend hands back: the enabled state, or an error message (empty for none given).
struct StartupTaskAnswer {
    std::optional<bool> enabled;
    std::string errorMessage;
};
using StartupTaskCallback = std::function<void(const StartupTaskAnswer&)>;

class StartupTaskBackend {
public:
    virtual ~StartupTaskBackend() = default;
    // Runs from a package whose start at sign-in the desktop manages.
    virtual bool IsPackaged() = 0;
    virtual void QueryEnabled(StartupTaskCallback done) = 0;
    // `done` receives the state after the change.
    virtual void RequestEnabled(bool enabled, StartupTaskCallback done) = 0;
    // Runs `fire` once after `ms` milliseconds on the channel's thread.
    virtual void StartDeadline(int ms, std::function<void()> fire) = 0;
};

// The boolean under `key` when the arguments are a map holding it as a boolean; else `fallback`.
bool ReadBoolArgument(const engine::EncodableValue* arguments, const std::string& key,
                      bool fallback);

// Method names are compared exactly. Replies exactly once per call.
void HandleStartupTaskCall(const engine::MethodCall& call,
                           std::unique_ptr<engine::MethodResult> result,
                           StartupTaskBackend& backend);

}  // namespace runner
