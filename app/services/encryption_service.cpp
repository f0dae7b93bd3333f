/*
 * Seals secrets into Base64 tokens with AES-256-GCM through OpenSSL and opens them again.
 * KeyedCipher does the cipher work; VaultCipher keeps one for many tokens, while the single
 * operations build one per call. Keys come from the vault's key storage, from the hash of a key
 * string, or from a key string that is the Base64 of a key. The public operations answer empty
 * input before touching a key, and the sealing and opening ones turn a failure into a CryptoError
 * whose prefix names the operation.
 */
#include "services/encryption_service.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <openssl/crypto.h>

#include <array>
#include <cstring>
#include <memory>

#include "services/vault_aes_key_storage.h"
#include "utils/base64.h"

namespace app {

namespace {

constexpr const char* kEncryptionFailed = "Encryption failed: ";
constexpr const char* kDecryptionFailed = "Decryption failed: ";
constexpr const char* kEncryptWithKeyFailed = "Encryption with key failed: ";
constexpr const char* kDecryptWithKeyFailed = "Decryption with key failed: ";
constexpr const char* kDecryptWithKeyStringFailed = "Decryption with key string failed: ";

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// Fetched once: the implicit fetch behind EVP_aes_256_gcm() costs more than a short token.
const EVP_CIPHER* Aes256Gcm() {
    // The result is kept for the life of the process, a failed fetch included: the null stays, and
    // the constructor below then refuses every key.
    static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return cipher;
}

// OpenSSL takes the key as a bare pointer and reads as many bytes as the cipher needs, so a
// shorter buffer would be read past its end. The length is therefore checked before the pointer is
// passed on.
void CheckKey(size_t keySize) {
    if (keySize != VaultAesKeyStorage::kKeySize) {
        throw std::runtime_error("the key has " + std::to_string(keySize) + " bytes instead of " +
                                 std::to_string(VaultAesKeyStorage::kKeySize));
    }
}

// Two cipher states with the key already expanded; each token only sets its nonce.
class KeyedCipher {
public:
    KeyedCipher(const uint8_t* key, size_t keySize) {
        CheckKey(keySize);
        encrypt_.reset(EVP_CIPHER_CTX_new());
        decrypt_.reset(EVP_CIPHER_CTX_new());
        // The contexts are tested before they are used, left to right. The key goes in here
        // without a nonce; later calls pass a nonce without cipher or key, which OpenSSL takes as
        // keeping what is already set.
        if (!encrypt_ || !decrypt_ || !Aes256Gcm() ||
            EVP_EncryptInit_ex(encrypt_.get(), Aes256Gcm(), nullptr, key, nullptr) != 1 ||
            EVP_DecryptInit_ex(decrypt_.get(), Aes256Gcm(), nullptr, key, nullptr) != 1) {
            throw std::runtime_error("the cipher could not be set up");
        }
    }

    // nonce || ciphertext || tag, as Base64.
    QString seal(const uint8_t* plain, size_t plainSize) {
        constexpr size_t kNonce = EncryptionService::kNonceSize;
        constexpr size_t kTag = EncryptionService::kTagSize;
        // A secret of 5 bytes gives 12 + 5 + 16 = 33 bytes, which become 44 Base64 characters.
        std::vector<uint8_t> out(kNonce + plainSize + kTag);
        takeNonce(out.data());
        int length = 0;
        int finalLength = 0;
        // GCM adds no padding, so the ciphertext is as long as the plaintext and the tag starts at
        // kNonce + plainSize. The tag can be fetched only after the final step, which completes
        // it.
        if (EVP_EncryptInit_ex(encrypt_.get(), nullptr, nullptr, nullptr, out.data()) != 1 ||
            EVP_EncryptUpdate(encrypt_.get(), out.data() + kNonce, &length, plain,
                              static_cast<int>(plainSize)) != 1 ||
            EVP_EncryptFinal_ex(encrypt_.get(), out.data() + kNonce + length, &finalLength) != 1 ||
            EVP_CIPHER_CTX_ctrl(encrypt_.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTag),
                                out.data() + kNonce + plainSize) != 1) {
            throw std::runtime_error("the cipher failed");
        }
        return base64::encode(out.data(), out.size());
    }

    SecretBuffer open(const QString& token) {
        std::vector<uint8_t> sealed = base64::decode(token);
        // A nonce and a tag around an empty ciphertext make 28 bytes, the least a token can hold.
        // Below that the unsigned subtraction for the plaintext size would wrap around to a huge
        // number.
        if (sealed.size() < kNonce + kTag) {
            throw std::runtime_error("the token is too short (" + std::to_string(sealed.size()) +
                                     " bytes)");
        }
        SecretBuffer plain(sealed.size() - kNonce - kTag);
        // The buffer is handed out only after the tag has matched. On the other outcomes an
        // exception drops it together with the unauthenticated bytes already written into it.
        switch (openInto(sealed, plain.data())) {
            case Opened::kYes:
                return plain;
            case Opened::kCipherFailed:
                throw std::runtime_error("the cipher failed");
            case Opened::kNotAuthentic:
                break;
        }
        throw std::runtime_error("the token does not authenticate");
    }

    // Whether the token (as stored, UTF-8) opens, without handing its plaintext to anyone: a
    // short secret is opened on the stack and wiped there.
    bool opens(std::string_view token) {
        std::vector<uint8_t> sealed;
        // Text that is not Base64 is simply a token that does not open. In open() the same error
        // travels on to the caller as the cause.
        try {
            sealed = base64::decode(token);
        } catch (const Base64Error&) {
            return false;
        }
        if (sealed.size() < kNonce + kTag) {
            return false;
        }
        const size_t plainSize = sealed.size() - kNonce - kTag;
        // A plaintext of up to 512 bytes stays in this array; from 513 bytes on the heap buffer is
        // used, which otherwise has size zero.
        std::array<uint8_t, 512> small;
        SecretBuffer large(plainSize > small.size() ? plainSize : 0);
        uint8_t* plain = plainSize > small.size() ? large.data() : small.data();
        const bool opened = openInto(sealed, plain) == Opened::kYes;
        // The wipe runs whatever the outcome, because decryption writes the plaintext before the
        // tag is compared. OPENSSL_cleanse is not optimised away as a memset on a dying buffer
        // could be.
        OPENSSL_cleanse(plain, plainSize);
        return opened;
    }

private:
    static constexpr size_t kNonce = EncryptionService::kNonceSize;
    static constexpr size_t kTag = EncryptionService::kTagSize;

    // open() reports the two failures with different messages; opens() treats both as a token that
    // does not open.
    enum class Opened { kYes, kCipherFailed, kNotAuthentic };

    // `sealed` is nonce || ciphertext || tag, at least a nonce and a tag long; `plain` has room
    // for the ciphertext.
    Opened openInto(std::vector<uint8_t>& sealed, uint8_t* plain) {
        const size_t cipherSize = sealed.size() - kNonce - kTag;
        int length = 0;
        // The nonce restarts the decrypting state for this token while its key stays. The expected
        // tag must be set before the final step, which compares it.
        if (EVP_DecryptInit_ex(decrypt_.get(), nullptr, nullptr, nullptr, sealed.data()) != 1 ||
            EVP_DecryptUpdate(decrypt_.get(), plain, &length, sealed.data() + kNonce,
                              static_cast<int>(cipherSize)) != 1 ||
            EVP_CIPHER_CTX_ctrl(decrypt_.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTag),
                                sealed.data() + kNonce + cipherSize) != 1) {
            return Opened::kCipherFailed;
        }
        // Only here is the tag compared. A wrong key, a changed nonce and a changed ciphertext all
        // end in this branch and cannot be told apart.
        if (EVP_DecryptFinal_ex(decrypt_.get(), plain + length, &length) != 1) {
            return Opened::kNotAuthentic;
        }
        return Opened::kYes;
    }

    // Nonces come from the secure random source in blocks: one call per block instead of one
    // per token, which is most of the cost of sealing a short secret.
    void takeNonce(uint8_t* nonce) {
        constexpr size_t kNonce = EncryptionService::kNonceSize;
        // The pool holds 64 nonces of 12 bytes, 768 in all. After the 64th the position is 768, so
        // the next request refills it. If the random source fails, the position stays at the end
        // and the following call tries again.
        if (noncePos_ + kNonce > nonces_.size()) {
            if (RAND_bytes(nonces_.data(), static_cast<int>(nonces_.size())) != 1) {
                throw std::runtime_error("the secure random source failed");
            }
            noncePos_ = 0;
        }
        std::memcpy(nonce, nonces_.data() + noncePos_, kNonce);
        OPENSSL_cleanse(nonces_.data() + noncePos_, kNonce);  // each nonce is used once
        noncePos_ += kNonce;
    }

    // Each token changes these states, and sealing also moves the pool position. Nothing here
    // locks them, so calls on one object must not overlap.
    CipherContext encrypt_;
    CipherContext decrypt_;
    std::array<uint8_t, 64 * EncryptionService::kNonceSize> nonces_{};
    // Starting at the end marks the pool as used up, so the first seal draws random bytes.
    // Starting at 0 would hand out the array's initial zeros as the same nonce 64 times, and GCM
    // breaks down when a nonce repeats under one key.
    size_t noncePos_ = 64 * EncryptionService::kNonceSize;
};

// Keys both directions and fills a whole pool for a single token, so a loop over many tokens is
// better served by VaultCipher.
QString Seal(const uint8_t* key, size_t keySize, const uint8_t* plain, size_t plainSize) {
    return KeyedCipher(key, keySize).seal(plain, plainSize);
}

SecretBuffer Open(const uint8_t* key, size_t keySize, const QString& token) {
    return KeyedCipher(key, keySize).open(token);
}

// The casts look at the exception's dynamic type, so the missing-key and mismatch causes survive
// as flags although the type becomes CryptoError. The cause must still be the caught object, not a
// copy sliced to std::exception.
[[noreturn]] void Rethrow(const char* prefix, const std::exception& cause) {
    throw CryptoError(std::string(prefix) + cause.what(),
                      dynamic_cast<const DeviceKeyMissingError*>(&cause) != nullptr,
                      dynamic_cast<const DeviceKeyMismatchError*>(&cause) != nullptr);
}

// SHA-256 of the key string's UTF-8 bytes.
SecretBuffer KeyFromKeyString(const QString& keyString) {
    // The digest has 32 bytes for a text of any length, the empty one included, so every key
    // string yields a key of AES-256 size.
    SecretBuffer text = SecureBytes::fromUtf8(keyString);
    SecretBuffer key(SHA256_DIGEST_LENGTH);
    SHA256(text.data(), text.size(), key.data());
    return key;
}

}  // namespace

struct VaultCipher::State {
    SecretBuffer key;
    std::unique_ptr<KeyedCipher> cipher;  // made at the first use, so a bad key fails there

    // When the constructor throws, the pointer stays null, so the next call tries again and fails
    // the same way.
    KeyedCipher& get() {
        if (!cipher) {
            cipher = std::make_unique<KeyedCipher>(key.data(), key.size());
        }
        return *cipher;
    }
};

VaultCipher::VaultCipher(const SecretBuffer& key) : state_(new State{key.clone(), nullptr}) {}

VaultCipher::~VaultCipher() {
    // State is complete only in this file, so the destructor has to be defined here. Copying is
    // deleted, which keeps this the one owner.
    delete state_;
}

QString VaultCipher::encrypt(const SecretBuffer& plaintext) {
    if (plaintext.empty()) {
        return QString();
    }
    try {
        return state_->get().seal(plaintext.data(), plaintext.size());
    } catch (const std::exception& e) {
        Rethrow(kEncryptionFailed, e);
    }
}

bool VaultCipher::opens(std::string_view token) {
    // Agrees with decrypt(), which turns the empty token into an empty secret without looking at
    // the key, even one of the wrong length.
    if (token.empty()) {
        return true;
    }
    try {
        return state_->get().opens(token);
    } catch (const std::exception&) {
        return false;  // a key that cannot key the cipher opens nothing
    }
}

SecretBuffer VaultCipher::decrypt(const QString& token) {
    if (token.isEmpty()) {
        return SecretBuffer();
    }
    try {
        return state_->get().open(token);
    } catch (const std::exception& e) {
        Rethrow(kDecryptionFailed, e);
    }
}

// What the key storage throws passes through unchanged here and in loadSealingKey, without the
// prefix that encryptPassword and decryptPassword add.
QCoro::Task<SecretBuffer> EncryptionService::loadVaultKey() {
    co_return co_await VaultAesKeyStorage::getOrGenerateKey();
}

QCoro::Task<SecretBuffer> EncryptionService::loadSealingKey() {
    co_return co_await VaultAesKeyStorage::getSealingKey();
}

QString EncryptionService::encryptWithVaultKey(const SecretBuffer& key,
                                               const SecretBuffer& plaintext) {
    if (plaintext.empty()) {
        return QString();
    }
    try {
        return Seal(key.data(), key.size(), plaintext.data(), plaintext.size());
    } catch (const std::exception& e) {
        Rethrow(kEncryptionFailed, e);
    }
}

SecretBuffer EncryptionService::decryptWithVaultKey(const SecretBuffer& key, const QString& token) {
    if (token.isEmpty()) {
        return SecretBuffer();
    }
    try {
        return Open(key.data(), key.size(), token);
    } catch (const std::exception& e) {
        Rethrow(kDecryptionFailed, e);
    }
}

QCoro::Task<QString> EncryptionService::encryptPassword(const QString& plaintext) {
    if (plaintext.isEmpty()) {
        co_return QString();
    }
    SecretBuffer buffer = SecureBytes::fromUtf8(plaintext);  // zeroed on every path
    co_return co_await encryptPasswordBytes(buffer);
}

// The plaintext is a reference that is read again after the key has arrived, so the caller's
// buffer must outlive the task. encryptPassword meets this by awaiting the task while its own
// buffer is in scope.
QCoro::Task<QString> EncryptionService::encryptPasswordBytes(const SecretBuffer& plaintext) {
    if (plaintext.empty()) {
        co_return QString();
    }
    SecretBuffer key;
    try {
        key = co_await VaultAesKeyStorage::getSealingKey();
    } catch (const std::exception& e) {
        Rethrow(kEncryptionFailed, e);
    }
    // Outside the try block on purpose: encryptWithVaultKey adds the prefix itself, and a second
    // Rethrow would write "Encryption failed: " twice.
    co_return encryptWithVaultKey(key, plaintext);
}

QCoro::Task<SecretBuffer> EncryptionService::decryptPassword(const QString& token) {
    if (token.isEmpty()) {
        co_return SecretBuffer();
    }
    SecretBuffer key;
    try {
        // Reading skips the refusal that sealing has. A stored key that does not fit shows up
        // afterwards, as a token that does not authenticate.
        key = co_await VaultAesKeyStorage::getOrGenerateKey();
    } catch (const std::exception& e) {
        Rethrow(kDecryptionFailed, e);
    }
    co_return decryptWithVaultKey(key, token);
}

QCoro::Task<QString> EncryptionService::getOrCreateKeyString() {
    const SecretBuffer key = co_await VaultAesKeyStorage::getOrGenerateKey();
    // This is the form decryptPasswordWithKeyString decodes; decryptWithKey would hash the same
    // text into another key.
    co_return base64::encode(key);
}

QCoro::Task<QString> EncryptionService::getKeyString() {
    co_return co_await VaultAesKeyStorage::getKeyString();
}

QString EncryptionService::encryptWithKey(const QString& plaintext, const QString& keyString) {
    if (plaintext.isEmpty()) {
        return QString();
    }
    try {
        const SecretBuffer key = KeyFromKeyString(keyString);
        const SecretBuffer plain = SecureBytes::fromUtf8(plaintext);
        return Seal(key.data(), key.size(), plain.data(), plain.size());
    } catch (const std::exception& e) {
        Rethrow(kEncryptWithKeyFailed, e);
    }
}

QString EncryptionService::decryptWithKey(const QString& token, const QString& keyString) {
    if (token.isEmpty()) {
        return QString();
    }
    try {
        const SecretBuffer key = KeyFromKeyString(keyString);
        const SecretBuffer plain = Open(key.data(), key.size(), token);
        return SecureBytes::toUtf8(plain);
    } catch (const std::exception& e) {
        Rethrow(kDecryptWithKeyFailed, e);
    }
}

SecretBuffer EncryptionService::decryptPasswordWithKeyString(const QString& token,
                                                             const QString& keyString) {
    if (token.isEmpty()) {
        return SecretBuffer();
    }
    try {
        // The key string is decoded, not hashed. One that decodes to the wrong number of bytes is
        // refused by CheckKey, and the message gives both lengths.
        const SecretBuffer key = base64::decodeSecret(keyString);
        return Open(key.data(), key.size(), token);
    } catch (const std::exception& e) {
        Rethrow(kDecryptWithKeyStringFailed, e);
    }
}

}  // namespace app
