// Registration of the secure storage plugin. Free of Qt, so the program's toolkit-free core can
// list it with the other plugins.
#pragma once

#include "engine/export.h"
#include "engine/plugin_registrar.h"

// Serves the secure storage channel on the registrar's messenger, backed by the Secret Service.
// A registrar without a messenger gets nothing.
BRANTHOLM_EXPORT void SecureStoragePluginRegister(engine::PluginRegistrar* registrar);
