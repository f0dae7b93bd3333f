// A small module for the engine and window tests: answers on "test/state" with what it was
// started with and how often it was asked to close to the tray, and shows a plain root view.
#include <QLabel>
#include <cstdlib>
#include <memory>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "engine/module_entry.h"

namespace {

struct ModuleState {
    std::vector<std::string> arguments;
    int64_t closeToTray = 0;
    std::unique_ptr<engine::MethodChannel> stateChannel;
    std::unique_ptr<engine::MethodChannel> shellChannel;
};

// A function-local static, built on the first call. The channel handlers capture nothing and come
// here instead, so they read the state as it is when a message arrives.
ModuleState& State() {
    static ModuleState state;
    return state;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) bool BrantholmModuleMain(
    engine::ModuleContext* context) {
    // Checked before the state is touched, so a refused start makes no channels and leaves the
    // last start's values alone.
    if (std::getenv("TEST_MODULE_FAIL")) {
        return false;
    }
    ModuleState& state = State();
    state.arguments = context->arguments;
    // The state outlives a shutdown within the process, so a second start has to count from 0
    // again.
    state.closeToTray = 0;
    state.stateChannel = std::make_unique<engine::MethodChannel>(context->messenger, "test/state");
    state.stateChannel->SetMethodCallHandler([](const engine::MethodCall&,
                                                std::unique_ptr<engine::MethodResult> result) {
        engine::EncodableList args;
        for (const auto& a : State().arguments) {
            args.emplace_back(a);
        }
        result->Success(engine::EncodableMap{
            {engine::EncodableValue("arguments"), engine::EncodableValue(args)},
            {engine::EncodableValue("closeToTray"), engine::EncodableValue(State().closeToTray)},
        });
    });
    state.shellChannel =
        std::make_unique<engine::MethodChannel>(context->messenger, "korvane/desktop_shell");
    state.shellChannel->SetMethodCallHandler(
        [](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
            // Only this method is counted, but any method on the channel gets a plain success as
            // its answer.
            if (call.method == "closeToTray") {
                ++State().closeToTray;
            }
            result->Success();
        });
    if (!std::getenv("TEST_MODULE_NO_ROOT")) {
        context->setRootView(new QLabel("test module"));
    }
    return true;
}

extern "C" __attribute__((visibility("default"))) void BrantholmModuleShutdown() {
    // The static would keep the channels until the process ends. Only they are dropped here; the
    // arguments and the count stay until the next start.
    State().stateChannel.reset();
    State().shellChannel.reset();
}
