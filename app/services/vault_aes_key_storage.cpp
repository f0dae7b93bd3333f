#include "services/vault_aes_key_storage.h"

#include <openssl/rand.h>

#include <QCoro/QCoroSignal>
#include <QMetaObject>
#include <QObject>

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
    co_return true;
}

QCoro::Task<QString> VaultAesKeyStorage::getKeyString() {
    const std::optional<QString> stored =
        co_await SecureStorage::instance().read(QString::fromLatin1(kStorageKey));
    co_return stored.value_or(QString());
}

}  // namespace app

#include "vault_aes_key_storage.moc"
