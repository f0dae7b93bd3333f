// Registration of the local authentication plugin. Free of Qt, so the program's toolkit-free
// core can list it with the other plugins.
#pragma once

#include "engine/export.h"
#include "engine/plugin_registrar.h"

// Serves the local authentication channel on the registrar's messenger: polkit checks the user,
// fprintd tells which fingers are enrolled, both on the system bus. A registrar without a
// messenger gets nothing.
BRANTHOLM_EXPORT void LocalAuthPluginRegister(engine::PluginRegistrar* registrar);
