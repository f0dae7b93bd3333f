#include "secure_storage/keychain_backend.h"

#include <qt6keychain/keychain.h>

#include <QAbstractEventDispatcher>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <functional>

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

// How long the bus may take to say that the secret service runs, or to start it. A call to a
// name that nobody holds and that the bus cannot start (or whose start never finishes) would
// otherwise wait D-Bus's default 25 seconds, and the window would say nothing meanwhile.
constexpr int kServiceStartTimeoutMs = 1000;

// Calls `then` with true once the secret service holds its name on the session bus (asked to
// start when the bus can start it), with false when there is no bus, nothing can take the
// name, or the start does not finish in time.
void WhenSecretServiceRuns(std::function<void(bool)> then) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        then(false);
        return;
    }
    // StartServiceByName answers at once for a name that is held ("already running") or that
    // no service file offers (an error), and after the start for one that the bus can start.
    QDBusMessage start = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("StartServiceByName"));
    start << QString::fromLatin1(kSecretServiceBusName) << 0u;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(start, kServiceStartTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [then = std::move(then)](QDBusPendingCallWatcher* answered) {
                         answered->deleteLater();
                         then(!answered->isError());
                     });
}

// --- Whether an operation would have to unlock the keyring ---
//
// Asked over the Secret Service's own interface, which answers without a prompt: QtKeychain
// (through libsecret) reads a value in a locked keyring by unlocking it first, and a dismissed
// prompt comes back from it as "not found".

constexpr const char* kSecretServicePath = "/org/freedesktop/secrets";
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
constexpr const char* kCollectionInterface = "org.freedesktop.Secret.Collection";
// Where QtKeychain stores a new value.
constexpr const char* kDefaultCollectionPath = "/org/freedesktop/secrets/aliases/default";
// The keyring answers these at once; a keyring that does not, counts as open.
constexpr int kLockQueryTimeoutMs = 5000;

using Paths = QList<QDBusObjectPath>;

void AskSecretService(QDBusMessage message, std::function<void(const QDBusPendingCall&)> then) {
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(message, kLockQueryTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [then = std::move(then)](QDBusPendingCallWatcher* answered) {
                         answered->deleteLater();
                         then(*answered);
                     });
}

void DefaultCollectionLocked(std::function<void(bool)> done) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        QString::fromLatin1(kSecretServiceBusName), QString::fromLatin1(kDefaultCollectionPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QString::fromLatin1(kCollectionInterface) << QStringLiteral("Locked");
    AskSecretService(get, [done = std::move(done)](const QDBusPendingCall& call) {
        const QDBusPendingReply<QDBusVariant> reply = call;
        done(!reply.isError() && reply.value().variant().toBool());
    });
}

// The entry is QtKeychain's: its "user" attribute is the key, its "server" the service.
void EntryLocked(const QString& service, const std::string& key, bool writing,
                 std::function<void(bool)> done) {
    static const QMetaType registered = qDBusRegisterMetaType<QMap<QString, QString>>();
    (void)registered;
    QMap<QString, QString> attributes;
    attributes.insert(QStringLiteral("user"), QString::fromStdString(key));
    attributes.insert(QStringLiteral("server"), service);
    QDBusMessage search = QDBusMessage::createMethodCall(
        QString::fromLatin1(kSecretServiceBusName), QString::fromLatin1(kSecretServicePath),
        QString::fromLatin1(kServiceInterface), QStringLiteral("SearchItems"));
    search << QVariant::fromValue(attributes);
    AskSecretService(search, [writing, done = std::move(done)](const QDBusPendingCall& call) {
        const QDBusPendingReply<Paths, Paths> found = call;
        if (found.isError()) {
            done(false);
            return;
        }
        if (!found.argumentAt<0>().isEmpty() || !found.argumentAt<1>().isEmpty()) {
            // An entry stored in a locked keyring and in an open one opens without a prompt.
            done(found.argumentAt<0>().isEmpty());
            return;
        }
        // Nothing stored: reading or deleting it asks nothing; a write goes into the default
        // keyring, which it unlocks first.
        if (!writing) {
            done(false);
            return;
        }
        DefaultCollectionLocked(done);
    });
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

void Run(QKeychain::Job* job, const std::string& key, StoreCallback done) {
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

// Runs the job made by `makeJob` once the secret service is there, by the rule of
// UnlockPrompts for a locked keyring; without a secret service the answer is "unavailable"
// within the short wait above, and no job is made.
void KeychainBackend::Start(std::function<QKeychain::Job*()> makeJob, const std::string& key,
                            bool writing, StoreCallback done) {
    if (!EventLoopRunsGlib()) {
        done(StoreResult::Unavailable(kNoGlibEventLoop));
        return;
    }
    std::shared_ptr<UnlockPrompts> prompts = prompts_;
    WhenSecretServiceRuns([prompts, service = service_, makeJob = std::move(makeJob), key, writing,
                           done = std::move(done)](bool runs) mutable {
        if (!runs) {
            qCWarning(lcSecureStorage).noquote() << kNoSecretService;
            done(StoreResult::Unavailable(kNoSecretService));
            return;
        }
        prompts->Run(
            [service, key, writing](std::function<void(bool)> answer) {
                EntryLocked(service, key, writing, std::move(answer));
            },
            [makeJob = std::move(makeJob), key](StoreCallback finished) {
                Run(makeJob(), key, std::move(finished));
            },
            [done = std::move(done)](StoreResult result) {
                if (result.status == StoreResult::Status::kLocked) {
                    qCWarning(lcSecureStorage).noquote() << result.message.c_str();
                }
                done(std::move(result));
            });
    });
}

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

KeychainBackend::KeychainBackend(QString service)
    : service_(std::move(service)), prompts_(std::make_shared<UnlockPrompts>()) {}

void KeychainBackend::Read(const std::string& key, StoreCallback done) {
    Start([service = service_]() { return new QKeychain::ReadPasswordJob(service); }, key,
          /*writing=*/false, std::move(done));
}

void KeychainBackend::Write(const std::string& key, const std::string& value, StoreCallback done) {
    Start(
        [service = service_, text = QString::fromStdString(value)]() {
            auto* job = new QKeychain::WritePasswordJob(service);
            job->setTextData(text);
            return job;
        },
        key, /*writing=*/true, std::move(done));
}

void KeychainBackend::Delete(const std::string& key, StoreCallback done) {
    Start([service = service_]() { return new QKeychain::DeletePasswordJob(service); }, key,
          /*writing=*/false, std::move(done));
}

}  // namespace secure_storage
