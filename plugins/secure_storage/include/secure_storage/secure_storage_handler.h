// The native side of the secure storage channel.
#pragma once

#include <memory>

#include "engine/binary_messenger.h"
#include "engine/export.h"
#include "engine/method_channel.h"
#include "secure_storage/secure_storage_backend.h"

namespace secure_storage {

// Answers one call of the channel from `backend`; the answer may come later.
void HandleSecureStorageCall(const engine::MethodCall& call,
                             std::unique_ptr<engine::MethodResult> result,
                             SecureStorageBackend& backend);

// Serves the channel on `messenger` from `backend` until the messenger drops the handler.
BRANTHOLM_EXPORT void InstallSecureStorageChannel(engine::BinaryMessenger* messenger,
                                                  std::shared_ptr<SecureStorageBackend> backend);

}  // namespace secure_storage
