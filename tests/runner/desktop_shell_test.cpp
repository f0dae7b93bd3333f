/*
 * Checks which channel call makes the process quit and in which order the plugins are registered.
 * The quit tests send each method name through a hub with a manual queue and count calls of a
 * callback, so nothing really exits. The registration test hands the runner a registry that notes
 * the requested names and compares them with a fixed list.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "runner/core/desktop_shell_channel.h"
#include "runner/core/plugin_registration.h"
#include "support/manual_poster.h"

using engine::EncodableValue;
using engine::MethodResponse;

namespace {

TEST(DesktopShellChannelTest, OnlyQuitProcessQuits) {
    struct Case {
        std::string method;
        EncodableValue args;
        bool quits;
    } cases[] = {
        {"quitProcess", EncodableValue(), true},
        {"quitProcess", EncodableValue(engine::EncodableList{EncodableValue("x")}), true},
        {"QuitProcess", EncodableValue(), false},
        {"quitprocess", EncodableValue(), false},
        {"quitProcess ", EncodableValue(), false},
        {"closeToTray", EncodableValue(), false},
        {"", EncodableValue(), false},
    };
    // The hub, queue and counter are new for each row, so a quit from one cannot be counted in the
    // next. Arguments do not matter, but the name has to match exactly: other capitals or a
    // trailing space give "not implemented" and no quit.
    for (const auto& c : cases) {
        testsupport::ManualPoster queue;
        engine::MessageHub hub(queue.poster());
        int quits = 0;
        engine::MethodChannel runnerSide(&hub.platform(), runner::kDesktopShellChannelName);
        runnerSide.SetMethodCallHandler(
            [&](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
                runner::HandleDesktopShellCall(call, std::move(result), [&] { ++quits; });
            });
        engine::MethodChannel moduleSide(&hub.module(), runner::kDesktopShellChannelName);
        std::optional<MethodResponse> response;
        moduleSide.InvokeMethod(c.method, c.args, [&](const MethodResponse& r) { response = r; });
        queue.runAll();
        // Stops the test when no answer came, since the response is dereferenced below.
        ASSERT_TRUE(response) << c.method;
        EXPECT_EQ(quits, c.quits ? 1 : 0) << c.method;
        EXPECT_EQ(*response, c.quits ? MethodResponse::Success() : MethodResponse::NotImplemented())
            << c.method;
    }
}

// Its registrars have no messenger and no window, so a plugin's registration that asks for either
// gets null here.
class RecordingRegistry : public engine::PluginRegistry {
public:
    class Registrar : public engine::PluginRegistrar {
    public:
        explicit Registrar(std::string name) : name_(std::move(name)) {}
        const std::string& pluginName() const override { return name_; }
        engine::BinaryMessenger* messenger() override { return nullptr; }
        QWidget* window() override { return nullptr; }
        int AddTopLevelWindowEventDelegate(engine::TopLevelWindowEventDelegate) override {
            return 0;
        }
        void RemoveTopLevelWindowEventDelegate(int) override {}

    private:
        std::string name_;
    };
    std::vector<std::string> requested;
    engine::PluginRegistrar* GetRegistrarForPlugin(const std::string& name) override {
        // Noted before the lookup, so a name asked for twice appears twice and fails the
        // comparison.
        requested.push_back(name);
        // The first request for a name creates its registrar and later ones return the same. The
        // map owns it through a pointer, so the address handed out stays valid for as long as the
        // registry lives.
        auto& slot = registrars_[name];
        if (!slot) {
            slot = std::make_unique<Registrar>(name);
        }
        return slot.get();
    }

private:
    std::map<std::string, std::unique_ptr<Registrar>> registrars_;
};

TEST(PluginRegistrationTest, RegistrarsAreRequestedInTheFixedOrder) {
    RecordingRegistry registry;
    runner::RegisterPlatformPlugins(&registry);
    // Compares the whole sequence: a missing, added, repeated or moved plugin fails.
    EXPECT_EQ(registry.requested,
              (std::vector<std::string>{"ble_peripheral", "web_view", "secure_storage", "hot_key",
                                        "local_auth", "permissions", "screen_info", "crash_reports",
                                        "system_tray", "url_launcher", "window_manager"}));
    for (const auto& plugin : runner::PlatformPlugins()) {
        // This name is in the list above too: its registrar is requested although there is no
        // function to call with it.
        if (std::string(plugin.registrationName) == "crash_reports") {
            EXPECT_EQ(plugin.registerFunction, nullptr) << "crash reports register nothing";
        }
    }
}

}  // namespace
