// Registration of the global hot-key plugin. Free of Qt, so the program's toolkit-free core can
// list it with the other plugins.
#pragma once

#include "engine/export.h"
#include "engine/plugin_registrar.h"

// Serves the hot-key channel: keys grabbed on the X root window, so they reach the program
// whichever window has the focus.
BRANTHOLM_EXPORT void HotKeyPluginRegister(engine::PluginRegistrar* registrar);
