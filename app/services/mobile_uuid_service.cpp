#include "services/mobile_uuid_service.h"

#include <QUuid>

#include "services/device_info_service.h"
#include "services/secure_storage.h"

namespace app {

namespace {

QString& CachedUuid() {
    static QString uuid;
    return uuid;
}

std::optional<QString> ReadStableDeviceId() {
    try {
        const QString id = DeviceFacts::current().machineId().trimmed();
        if (id.isEmpty()) {
            return std::nullopt;
        }
        return id;
    } catch (...) {
        return std::nullopt;
    }
}

QString Canonical(const QUuid& uuid) {
    return uuid.toString(QUuid::WithoutBraces).toLower();
}

}  // namespace

std::optional<QString> MobileUuidService::uuidFromStableDeviceId(const QString& machineId) {
    const QString id = machineId.trimmed();
    if (id.isEmpty()) {
        return std::nullopt;
    }
    const QUuid dnsNamespace(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
    return Canonical(
        QUuid::createUuidV5(dnsNamespace, (QString::fromLatin1(kNamePrefix) + id).toUtf8()));
}

QCoro::Task<QString> MobileUuidService::getUuid() {
    if (!CachedUuid().isEmpty()) {
        co_return CachedUuid();
    }
    SecureStorage& storage = SecureStorage::instance();
    const QString key = QString::fromLatin1(kStorageKey);
    // The machine's own identifier wins over anything stored earlier.
    if (const std::optional<QString> id = ReadStableDeviceId()) {
        const QString uuid = *uuidFromStableDeviceId(*id);
        CachedUuid() = uuid;
        // Written once: at later starts the store already holds it, and a read costs the
        // secret service far less than a write, which it saves to disk before it answers.
        std::optional<QString> stored;
        try {
            stored = co_await storage.read(key);
        } catch (const SecureStorageError&) {
            // The write below tells the caller whether the store works.
        }
        if (stored != uuid) {
            co_await storage.write(key, uuid);
        }
        co_return uuid;
    }
    const std::optional<QString> stored = co_await storage.read(key);
    if (stored && !stored->isEmpty()) {
        CachedUuid() = *stored;
        co_return *stored;
    }
    const QString uuid = Canonical(QUuid::createUuid());
    co_await storage.write(key, uuid);
    CachedUuid() = uuid;
    co_return uuid;
}

QCoro::Task<> MobileUuidService::ensureInitialized() {
    co_await getUuid();
}

void MobileUuidService::resetForTesting() {
    CachedUuid().clear();
}

}  // namespace app
