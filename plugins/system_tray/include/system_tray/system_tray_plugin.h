// Registration of the system tray plugin. Free of Qt, so the program's toolkit-free core can
// list it with the other plugins.
#pragma once

#include "engine/export.h"
#include "engine/plugin_registrar.h"

// Serves the tray channel with the toolkit's tray icon (an XEmbed tray or a StatusNotifier
// host), and tells the program's window of clicks on the icon before the module hears of them.
BRANTHOLM_EXPORT void SystemTrayPluginRegister(engine::PluginRegistrar* registrar);
