// The startup-task channel on Linux: inside a Flatpak package the desktop's Background portal
// starts the program at sign-in; outside one every call answers "not_packaged".
#pragma once

#include "engine/binary_messenger.h"
#include "runner/core/startup_task_channel.h"

namespace runner {

class FlatpakStartupTask : public StartupTaskBackend {
public:
    bool IsPackaged() override;
    // The portal offers no query: the entry it writes for the package, when the sandbox can see
    // it, tells; otherwise the last state the portal granted in this run, else off.
    void QueryEnabled(StartupTaskCallback done) override;
    void RequestEnabled(bool enabled, StartupTaskCallback done) override;
    void StartDeadline(int ms, std::function<void()> fire) override;

private:
    std::optional<bool> granted_;
};

// Creates the channel on the messenger, replacing an earlier one; it lives until the process
// ends (or ReleaseStartupTaskChannel, before the engine goes).
void RegisterStartupTaskChannel(engine::BinaryMessenger* messenger);
void ReleaseStartupTaskChannel();

}  // namespace runner
