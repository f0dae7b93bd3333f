/*
 * Puts the local auth channel on the registrar's messenger, answered over the system D-Bus.
 */
#include "local_auth/local_auth_plugin.h"

#include <memory>

#include "local_auth/dbus_backend.h"
#include "local_auth/local_auth_handler.h"

void LocalAuthPluginRegister(engine::PluginRegistrar* registrar) {
    // Without a messenger no backend is made.
    if (!registrar || !registrar->messenger()) {
        return;
    }
    local_auth::InstallLocalAuthChannel(
        registrar->messenger(),
        std::make_shared<local_auth::DBusBackend>(QDBusConnection::systemBus()));
}
