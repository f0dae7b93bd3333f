// The secure key-value store for secrets (the device key, the device identity, the lock PIN,
// the sign-in record), kept by the desktop's secret service through the native plugin.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>
#include <stdexcept>

namespace app {

// The store failed or is not there. Never the same as "nothing stored": callers must not treat
// a failure as an absent value (a new device key would make every stored secret unreadable).
class SecureStorageError : public std::runtime_error {
public:
    SecureStorageError(QString code, const QString& message)
        : std::runtime_error(message.toStdString()), code_(std::move(code)) {}
    const QString& code() const { return code_; }
    // No secret service answered at all.
    bool unavailable() const;
    // The value lies in a locked keyring that was not unlocked: the user dismissed its prompt,
    // or has not acted on the program since the last dismissal (the keyring asks once per
    // action of the user). Something may well be stored.
    bool locked() const;

private:
    QString code_;
};

class SecureStorage {
public:
    virtual ~SecureStorage() = default;
    // Nothing when the key holds no value; SecureStorageError when the store fails or is
    // locked (never nothing for a locked keyring).
    virtual QCoro::Task<std::optional<QString>> read(const QString& key) = 0;
    virtual QCoro::Task<> write(const QString& key, const QString& value) = 0;
    virtual QCoro::Task<> remove(const QString& key) = 0;

    // The store the program uses (over the engine's channel); tests install their own.
    static SecureStorage& instance();
    static void setInstance(SecureStorage* storage);
};

// The store behind the native plugin's channel.
class ChannelSecureStorage : public SecureStorage {
public:
    QCoro::Task<std::optional<QString>> read(const QString& key) override;
    QCoro::Task<> write(const QString& key, const QString& value) override;
    QCoro::Task<> remove(const QString& key) override;
};

}  // namespace app
