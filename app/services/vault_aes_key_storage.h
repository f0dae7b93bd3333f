// The local vault key: 32 random bytes, created once and kept in the secure store under
// "vault_aes_key" as Base64. Never cached: every use reads the store again.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <stdexcept>

#include "utils/secure_bytes.h"

namespace app {

// No key is stored, but the vault or the authenticator accounts hold tokens made under one: a
// new key would not open them, and whatever it sealed next would leave the stores mixed.
class DeviceKeyMissingError : public std::runtime_error {
public:
    DeviceKeyMissingError();
};

class VaultAesKeyStorage {
public:
    VaultAesKeyStorage() = delete;

    static constexpr const char* kStorageKey = "vault_aes_key";
    static constexpr size_t kKeySize = 32;

    // The key, created and stored when none is stored (absent or empty) and nothing stored is
    // sealed under a key yet; with tokens stored it fails with DeviceKeyMissingError instead.
    // Overlapping first requests create one key, not two: they run one after the other. A
    // failing store is an error, never a reason to make a new key. A malformed stored text
    // fails with its Base64 error and is left as it is.
    static QCoro::Task<SecretBuffer> getOrGenerateKey();
    // The user's choice to start over after the key went missing: a new key for what is saved
    // from now on; the tokens made under the old one stay as they are, unreadable. False when
    // a key is stored again by now (the keyring came back), which is then left as it is.
    static QCoro::Task<bool> replaceMissingKey();
    // Whether the stored values hold anything sealed under the device key: vault passwords or
    // authenticator secrets that can be read as such.
    static bool storedTokensExist();
    // The stored text, or the empty text; never creates a key.
    static QCoro::Task<QString> getKeyString();
};

}  // namespace app
