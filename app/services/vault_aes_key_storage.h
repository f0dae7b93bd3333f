// The local vault key: 32 random bytes, created once and kept in the secure store under
// "vault_aes_key" as Base64. Never cached: every use reads the store again.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include "utils/secure_bytes.h"

namespace app {

class VaultAesKeyStorage {
public:
    VaultAesKeyStorage() = delete;

    static constexpr const char* kStorageKey = "vault_aes_key";
    static constexpr size_t kKeySize = 32;

    // The key, created and stored when none is stored (absent or empty). Overlapping first
    // requests create one key, not two: they run one after the other. A failing store is an
    // error, never a reason to make a new key. A malformed stored text fails with its Base64
    // error and is left as it is.
    static QCoro::Task<SecretBuffer> getOrGenerateKey();
    // The stored text, or the empty text; never creates a key.
    static QCoro::Task<QString> getKeyString();
};

}  // namespace app
