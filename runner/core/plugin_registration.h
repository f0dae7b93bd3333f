// Registration of the native plugins with the engine, in the program's fixed order.
#pragma once

#include <string>
#include <vector>

#include "engine/plugin_registrar.h"

namespace runner {

using PluginRegisterFunction = void (*)(engine::PluginRegistrar* registrar);

struct PlatformPlugin {
    const char* registrationName;
    // Null when the plugin only needs its registrar requested (crash reports), or while the
    // plugin is not part of this build.
    PluginRegisterFunction registerFunction;
};

// The plugins in registration order.
const std::vector<PlatformPlugin>& PlatformPlugins();

void RegisterPlatformPlugins(engine::PluginRegistry* registry);

}  // namespace runner
