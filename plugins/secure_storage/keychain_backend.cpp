#include "secure_storage/keychain_backend.h"

#include <qt6keychain/keychain.h>

#include <QAbstractEventDispatcher>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QLoggingCategory>

namespace secure_storage {

namespace {

Q_LOGGING_CATEGORY(lcSecureStorage, "brantholm.secure_storage")

constexpr const char* kApplicationService = "Brantholm";
constexpr const char* kSecretServiceBusName = "org.freedesktop.secrets";
constexpr const char* kNoSecretService =
    "No secret service is available: start a keyring (for example gnome-keyring) so the "
    "program can keep its keys";
constexpr const char* kNoGlibEventLoop =
    "The secret service cannot be reached: the program runs without the GLib event loop "
    "(QT_NO_GLIB is set), so the keyring's answers would never arrive";

// QtKeychain reaches the Secret Service through libsecret, which answers on GLib's main
// context; only the GLib event dispatcher runs that context, and without it a job never ends.
bool EventLoopRunsGlib() {
    const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    return dispatcher && dispatcher->inherits("QEventDispatcherGlib");
}

bool SecretServiceOnBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) {
        return false;
    }
    const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(kSecretServiceBusName);
    return owned.isValid() && owned.value();
}

StoreResult ResultOf(QKeychain::Job& job) {
    switch (job.error()) {
        case QKeychain::NoError:
            if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(&job)) {
                return StoreResult::Ok(read->textData().toStdString());
            }
            return StoreResult::Ok();
        case QKeychain::EntryNotFound:
            return StoreResult::NotFound();
        case QKeychain::NoBackendAvailable:
        case QKeychain::NotImplemented:
            return StoreResult::Unavailable(kNoSecretService);
        default:
            break;
    }
    // A missing secret service comes back as a plain OtherError carrying D-Bus's own text
    // ("... was not provided by any .service files", "Cannot autolaunch D-Bus ..."), so ask the
    // bus whether anyone holds the service's name. Activation by the bus has had its chance by
    // now: a service that could be started would hold the name.
    if (!SecretServiceOnBus()) {
        return StoreResult::Unavailable(kNoSecretService);
    }
    return StoreResult::Failed(job.errorString().toStdString());
}

void Start(QKeychain::Job* job, const std::string& key, StoreCallback done) {
    job->setKey(QString::fromStdString(key));
    job->setAutoDelete(true);
    // Without a keychain QtKeychain could keep the secret in a plain settings file instead.
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [done = std::move(done)](QKeychain::Job* finished) {
                         try {
                             StoreResult result = ResultOf(*finished);
                             if (result.status == StoreResult::Status::kUnavailable ||
                                 result.status == StoreResult::Status::kFailed) {
                                 qCWarning(lcSecureStorage).noquote() << result.message.c_str();
                             }
                             done(std::move(result));
                         } catch (const std::exception& error) {
                             // Unanswered, the call is answered "not implemented" when the
                             // connection goes with the job.
                             qCWarning(lcSecureStorage) << "answering failed:" << error.what();
                         }
                     });
    job->start();
}

}  // namespace

QString SecureStorageServiceName(const QString& xdgDataHome, const QString& workingDirectory) {
    if (xdgDataHome.isEmpty()) {
        return kApplicationService;
    }
    return QString(kApplicationService) + QLatin1Char(':') +
           QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(xdgDataHome));
}

QString SecureStorageServiceNameFromEnvironment() {
    return SecureStorageServiceName(qEnvironmentVariable("XDG_DATA_HOME"), QDir::currentPath());
}

void KeychainBackend::Read(const std::string& key, StoreCallback done) {
    if (!EventLoopRunsGlib()) {
        done(StoreResult::Unavailable(kNoGlibEventLoop));
        return;
    }
    Start(new QKeychain::ReadPasswordJob(service_), key, std::move(done));
}

void KeychainBackend::Write(const std::string& key, const std::string& value, StoreCallback done) {
    if (!EventLoopRunsGlib()) {
        done(StoreResult::Unavailable(kNoGlibEventLoop));
        return;
    }
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setTextData(QString::fromStdString(value));
    Start(job, key, std::move(done));
}

void KeychainBackend::Delete(const std::string& key, StoreCallback done) {
    if (!EventLoopRunsGlib()) {
        done(StoreResult::Unavailable(kNoGlibEventLoop));
        return;
    }
    Start(new QKeychain::DeletePasswordJob(service_), key, std::move(done));
}

}  // namespace secure_storage
