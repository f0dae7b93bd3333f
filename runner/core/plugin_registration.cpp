#include "runner/core/plugin_registration.h"

#include "hot_key/hot_key_plugin.h"
#include "local_auth/local_auth_plugin.h"
#include "secure_storage/secure_storage_plugin.h"
#include "system_tray/system_tray_plugin.h"
#include "window_manager/window_manager_plugin.h"

namespace runner {

const std::vector<PlatformPlugin>& PlatformPlugins() {
    // The order is part of the program's behaviour: later plugins may rely on earlier ones
    // having registered their channels.
    static const std::vector<PlatformPlugin> plugins = {
        {"ble_peripheral", nullptr},
        {"web_view", nullptr},
        {"secure_storage", SecureStoragePluginRegister},
        {"hot_key", HotKeyPluginRegister},
        {"local_auth", LocalAuthPluginRegister},
        {"permissions", nullptr},
        {"screen_info", nullptr},
        {"crash_reports", nullptr},  // only its registrar is requested
        {"system_tray", SystemTrayPluginRegister},
        {"url_launcher", nullptr},
        {"window_manager", WindowManagerPluginRegister},
    };
    return plugins;
}

void RegisterPlatformPlugins(engine::PluginRegistry* registry) {
    for (const auto& plugin : PlatformPlugins()) {
        engine::PluginRegistrar* registrar =
            registry->GetRegistrarForPlugin(plugin.registrationName);
        if (plugin.registerFunction && registrar) {
            plugin.registerFunction(registrar);
        }
    }
}

}  // namespace runner
