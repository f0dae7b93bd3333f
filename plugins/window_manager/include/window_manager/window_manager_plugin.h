// Registration of the window manager plugin. Free of Qt, so the program's toolkit-free core can
// list it with the other plugins.
#pragma once

#include "engine/export.h"
#include "engine/plugin_registrar.h"

// Serves the window manager channel for the program's top-level window: the prevent-close
// flag, the close and focus events, and taking the window from the screen at the end.
BRANTHOLM_EXPORT void WindowManagerPluginRegister(engine::PluginRegistrar* registrar);
