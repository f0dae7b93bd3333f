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

protected:
    explicit DeviceKeyMissingError(const char* message) : std::runtime_error(message) {}
};

// A key is stored, but none of the stored tokens opens under it: it was made for other data (a
// data folder copied onto a machine whose keyring already held a key for its path). Handled as
// a missing key: whatever it sealed now would be the one thing that does not open once the key
// the stored tokens need is back.
class DeviceKeyMismatchError : public DeviceKeyMissingError {
public:
    DeviceKeyMismatchError();
};

class VaultAesKeyStorage {
public:
    VaultAesKeyStorage() = delete;

    static constexpr const char* kStorageKey = "vault_aes_key";
    static constexpr size_t kKeySize = 32;
    // Preference key of a token sealed under the key the user chose to start over with: one more
    // stored token that opens under it, so that a key taken on while every older token stays
    // unreadable is not refused again at the next start.
    static constexpr const char* kCheckKey = "vault_aes_key_check";

    // The key, created and stored when none is stored (absent or empty) and nothing stored is
    // sealed under a key yet; with tokens stored it fails with DeviceKeyMissingError instead.
    // Overlapping first requests create one key, not two: they run one after the other. A
    // failing store is an error, never a reason to make a new key. A malformed stored text
    // fails with its Base64 error and is left as it is.
    static QCoro::Task<SecretBuffer> getOrGenerateKey();
    // The key to seal new tokens with: the key of getOrGenerateKey, refused with
    // DeviceKeyMismatchError when stored tokens exist and none of them opens under it. A key
    // found to open one is not checked again in this run.
    static QCoro::Task<SecretBuffer> getSealingKey();
    // The user's choice to start over after the key went missing: a new key for what is saved
    // from now on; the tokens made under the old one stay as they are, unreadable. False when
    // a key is stored again by now (the keyring came back), which is then left as it is.
    static QCoro::Task<bool> replaceMissingKey();
    // The user's choice to start over with the key stored now although it opens none of the
    // stored tokens: it seals what is saved from now on, and the older tokens stay as they
    // are, unreadable. The key itself is never replaced (it may be the one other data needs).
    // False when no key is stored now.
    static QCoro::Task<bool> acceptStoredKey();
    // Whether `key` opens a stored token (a vault password, an authenticator secret, the key
    // check), or none is stored. PreferenceStoreError when the store fails.
    static bool opensStoredTokens(const SecretBuffer& key);
    // Whether `key` opens a stored token beside the vault's passwords (an authenticator secret,
    // the key check), for a load that has found none of the passwords to open.
    static bool opensTokenBesideVault(const SecretBuffer& key);
    // A load found `key` to open a stored token: sealing under it checks nothing more.
    static void noteOpensStoredTokens(const SecretBuffer& key);
    // Whether the stored values hold anything sealed under the device key: vault passwords or
    // authenticator secrets that can be read as such.
    static bool storedTokensExist();
    // The stored text, or the empty text; never creates a key.
    static QCoro::Task<QString> getKeyString();
};

}  // namespace app
