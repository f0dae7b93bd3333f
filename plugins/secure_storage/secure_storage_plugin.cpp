/*
 * Creates the keychain backend and hands it to the channel's handler, which keeps it alive.
 */
#include "secure_storage/secure_storage_plugin.h"

#include <memory>

#include "secure_storage/keychain_backend.h"
#include "secure_storage/secure_storage_handler.h"

void SecureStoragePluginRegister(engine::PluginRegistrar* registrar) {
    if (!registrar || !registrar->messenger()) {
        return;
    }
    // XDG_DATA_HOME is read at registration only; later changes leave this backend's service name
    // as it was.
    secure_storage::InstallSecureStorageChannel(
        registrar->messenger(), std::make_shared<secure_storage::KeychainBackend>(
                                    secure_storage::SecureStorageServiceNameFromEnvironment()));
}
