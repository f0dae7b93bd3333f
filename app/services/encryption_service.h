// Encrypted tokens: Base64 of a 12-byte nonce, the AES-256-GCM ciphertext and its 16-byte tag,
// no additional data. The empty text is the token of the empty secret. This is the only place
// where tokens are made and read.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <stdexcept>
#include <string_view>

#include "utils/secure_bytes.h"

namespace app {

// Carries the operation's message: "Encryption failed: " and the cause, and so on.
class CryptoError : public std::runtime_error {
public:
    explicit CryptoError(const std::string& message, bool deviceKeyMissing = false,
                         bool deviceKeyMismatch = false)
        : std::runtime_error(message),
          deviceKeyMissing_(deviceKeyMissing),
          deviceKeyMismatch_(deviceKeyMismatch) {}
    // The cause is DeviceKeyMissingError: the stored tokens need a key that is not stored
    // (also when another key is stored, which then opens none of them).
    bool deviceKeyMissing() const { return deviceKeyMissing_; }
    // The cause is DeviceKeyMismatchError: the key stored opens none of the stored tokens.
    bool deviceKeyMismatch() const { return deviceKeyMismatch_; }

private:
    bool deviceKeyMissing_;
    bool deviceKeyMismatch_;
};

class EncryptionService {
public:
    EncryptionService() = delete;

    static constexpr size_t kNonceSize = 12;
    static constexpr size_t kTagSize = 16;

    // Under the local vault key, one read of the secure store each. Encryption refuses a key
    // that opens none of the stored tokens (VaultAesKeyStorage::getSealingKey).
    static QCoro::Task<QString> encryptPassword(const QString& plaintext);
    static QCoro::Task<QString> encryptPasswordBytes(const SecretBuffer& plaintext);
    static QCoro::Task<SecretBuffer> decryptPassword(const QString& token);

    static QCoro::Task<QString> getOrCreateKeyString();
    static QCoro::Task<QString> getKeyString();

    // Under the SHA-256 of a key string's UTF-8 bytes.
    static QString encryptWithKey(const QString& plaintext, const QString& keyString);
    static QString decryptWithKey(const QString& token, const QString& keyString);

    // Under another installation's key: its key string is the Base64 of its key.
    static SecretBuffer decryptPasswordWithKeyString(const QString& token,
                                                     const QString& keyString);

    // Batches (a vault load, a scan, a merge) read the key once and use it for every token;
    // the key buffer is zeroed when the batch drops it. Errors carry the same messages as the
    // single operations.
    static QCoro::Task<SecretBuffer> loadVaultKey();
    // The key for a batch that seals new tokens (a merge, an import of accounts): refused with
    // DeviceKeyMismatchError as encryption refuses it.
    static QCoro::Task<SecretBuffer> loadSealingKey();
    static QString encryptWithVaultKey(const SecretBuffer& key, const SecretBuffer& plaintext);
    static SecretBuffer decryptWithVaultKey(const SecretBuffer& key, const QString& token);
};

// One key for many tokens: the key is checked and expanded once, and the cipher state is
// reused for every token. Errors carry the messages of the single operations.
class VaultCipher {
public:
    // Takes a copy of the key; a key of the wrong length fails at the first use.
    explicit VaultCipher(const SecretBuffer& key);
    ~VaultCipher();
    VaultCipher(const VaultCipher&) = delete;
    VaultCipher& operator=(const VaultCipher&) = delete;

    QString encrypt(const SecretBuffer& plaintext);
    SecretBuffer decrypt(const QString& token);
    // Whether `decrypt` would open the stored token (UTF-8), without keeping its plaintext
    // anywhere; never throws.
    bool opens(std::string_view token);

private:
    struct State;
    State* state_;
};

}  // namespace app
