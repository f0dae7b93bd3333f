#include "services/vault_aes_key_storage.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QCoro/QCoroSignal>
#include <QMetaObject>
#include <QObject>
#include <array>
#include <optional>

#include "services/encryption_service.h"
#include "services/preference_store.h"
#include "services/secure_storage.h"
#include "services/totp_store.h"
#include "services/vault_repository.h"
#include "utils/base64.h"

namespace app {

namespace {

// Lets one key request at a time past: between reading "nothing stored" and storing a new key,
// a second request must not draw a key of its own.
class KeyGate : public QObject {
    Q_OBJECT
public:
    bool busy = false;
signals:
    void opened();
};

KeyGate& Gate() {
    static KeyGate* gate = new KeyGate();  // lives as long as the process
    return *gate;
}

class GatePass {
public:
    GatePass() { Gate().busy = true; }
    ~GatePass() {
        Gate().busy = false;
        // Wake the waiters from the event loop, not from inside this unwinding coroutine.
        QMetaObject::invokeMethod(
            &Gate(), [] { emit Gate().opened(); }, Qt::QueuedConnection);
    }
    GatePass(const GatePass&) = delete;
    GatePass& operator=(const GatePass&) = delete;
};

// The key check's plaintext: what it says does not matter, only that it opens.
constexpr const char* kCheckText = "device key check";

// A digest of the key found to open the stored tokens (never the key itself): sealing under
// the same key again need not look through the stores.
using KeyDigest = std::array<unsigned char, 32>;

std::optional<KeyDigest>& MatchedKey() {
    static std::optional<KeyDigest> digest;
    return digest;
}

std::optional<KeyDigest> DigestOf(const SecretBuffer& key) {
    static constexpr unsigned char kLabel[] = "brantholm device key match";
    KeyDigest digest{};
    unsigned int size = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const bool made = context && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1 &&
                      EVP_DigestUpdate(context, kLabel, sizeof kLabel) == 1 &&
                      EVP_DigestUpdate(context, key.data(), key.size()) == 1 &&
                      EVP_DigestFinal_ex(context, digest.data(), &size) == 1 &&
                      size == digest.size();
    EVP_MD_CTX_free(context);
    if (!made) {
        return std::nullopt;
    }
    return digest;
}

QString CheckKey() {
    return QString::fromLatin1(VaultAesKeyStorage::kCheckKey);
}

void WriteKeyCheck(const SecretBuffer& key) {
    VaultCipher cipher(key);
    const QString token = cipher.encrypt(SecureBytes::fromUtf8(QString::fromLatin1(kCheckText)));
    PreferenceStore::instance().setString(CheckKey(), token);
    VaultAesKeyStorage::noteOpensStoredTokens(key);
}

// Whether a token beside the vault's passwords opens under `cipher`; `any` tells whether there
// was one to try.
bool OpensBesideVault(VaultCipher& cipher, bool& any) {
    const std::optional<QString> check = PreferenceStore::instance().getString(CheckKey());
    if (check && !check->isEmpty()) {
        any = true;
        if (cipher.opens(check->toStdString())) {
            return true;
        }
    }
    for (const QString& secret : TotpStore::storedSecretTokens()) {
        any = true;
        if (cipher.opens(secret.toStdString())) {
            return true;
        }
    }
    return false;
}

bool OpensVault(VaultCipher& cipher, bool& any) {
    std::optional<VaultData> vault;
    try {
        vault = VaultRepository::instance().readStored();
    } catch (const VaultFormatError&) {
        return false;  // what cannot be read holds nothing that could be opened
    }
    if (!vault) {
        return false;
    }
    for (const VaultCategory& category : vault->categories) {
        for (const VaultEntry& entry : category.entries) {
            const std::string& token = entry.value(vault_keys::kPassword);
            if (token.empty()) {
                continue;
            }
            any = true;
            if (cipher.opens(token)) {
                return true;
            }
        }
    }
    return false;
}

SecretBuffer NewKey() {
    SecretBuffer key(VaultAesKeyStorage::kKeySize);
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
        throw std::runtime_error("The secure random source failed");
    }
    return key;
}

}  // namespace

DeviceKeyMissingError::DeviceKeyMissingError()
    : std::runtime_error(
          "the key that encrypts the stored secrets is missing from the secure store") {}

DeviceKeyMismatchError::DeviceKeyMismatchError()
    : DeviceKeyMissingError(
          "the key in the secure store does not match the stored secrets: none of them opens "
          "under it") {}

void VaultAesKeyStorage::noteOpensStoredTokens(const SecretBuffer& key) {
    MatchedKey() = DigestOf(key);
}

bool VaultAesKeyStorage::opensTokenBesideVault(const SecretBuffer& key) {
    VaultCipher cipher(key);
    bool any = false;
    return OpensBesideVault(cipher, any);
}

bool VaultAesKeyStorage::opensStoredTokens(const SecretBuffer& key) {
    VaultCipher cipher(key);
    bool any = false;
    return OpensBesideVault(cipher, any) || OpensVault(cipher, any) || !any;
}

QCoro::Task<SecretBuffer> VaultAesKeyStorage::getSealingKey() {
    SecretBuffer key = co_await getOrGenerateKey();
    const std::optional<KeyDigest> digest = DigestOf(key);
    if (digest && MatchedKey() == digest) {
        co_return key;
    }
    VaultCipher cipher(key);
    bool any = false;
    if (OpensBesideVault(cipher, any) || OpensVault(cipher, any)) {
        MatchedKey() = digest;
    } else if (any) {
        throw DeviceKeyMismatchError();
    }
    // With nothing stored yet, the next seal looks again: what is stored by then decides.
    co_return key;
}

QCoro::Task<bool> VaultAesKeyStorage::acceptStoredKey() {
    while (Gate().busy) {
        co_await qCoro(&Gate(), &KeyGate::opened);
    }
    GatePass pass;
    std::optional<QString> stored =
        co_await SecureStorage::instance().read(QString::fromLatin1(kStorageKey));
    if (!stored || stored->isEmpty()) {
        co_return false;
    }
    const SecretBuffer key = base64::decodeSecret(*stored);
    if (stored->isDetached()) {
        stored->fill(QChar(u'\0'));
    }
    WriteKeyCheck(key);
    co_return true;
}

bool VaultAesKeyStorage::storedTokensExist() {
    return VaultRepository::holdsTokens() || TotpStore::holdsSecrets();
}

QCoro::Task<SecretBuffer> VaultAesKeyStorage::getOrGenerateKey() {
    while (Gate().busy) {
        co_await qCoro(&Gate(), &KeyGate::opened);
    }
    GatePass pass;
    SecureStorage& storage = SecureStorage::instance();
    std::optional<QString> stored = co_await storage.read(QString::fromLatin1(kStorageKey));
    if (stored && !stored->isEmpty()) {
        SecretBuffer key = base64::decodeSecret(*stored);
        // The toolkit frees its strings without the wiping delete: the key's text goes here.
        if (stored->isDetached()) {
            stored->fill(QChar(u'\0'));
        }
        co_return key;
    }
    // Only a first use makes a key. A key that went missing later (a keyring deleted or not
    // restored) is not replaced behind the user's back.
    if (storedTokensExist()) {
        throw DeviceKeyMissingError();
    }
    SecretBuffer key = NewKey();
    co_await storage.write(QString::fromLatin1(kStorageKey), base64::encode(key));
    co_return key;
}

QCoro::Task<bool> VaultAesKeyStorage::replaceMissingKey() {
    while (Gate().busy) {
        co_await qCoro(&Gate(), &KeyGate::opened);
    }
    GatePass pass;
    SecureStorage& storage = SecureStorage::instance();
    const std::optional<QString> stored = co_await storage.read(QString::fromLatin1(kStorageKey));
    if (stored && !stored->isEmpty()) {
        co_return false;
    }
    const SecretBuffer key = NewKey();
    co_await storage.write(QString::fromLatin1(kStorageKey), base64::encode(key));
    // Every older token stays unreadable under the new key: without the check, the next start
    // would take the new key for one made for other data.
    WriteKeyCheck(key);
    co_return true;
}

QCoro::Task<QString> VaultAesKeyStorage::getKeyString() {
    const std::optional<QString> stored =
        co_await SecureStorage::instance().read(QString::fromLatin1(kStorageKey));
    co_return stored.value_or(QString());
}

}  // namespace app

#include "vault_aes_key_storage.moc"
