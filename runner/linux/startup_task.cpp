/*
 * Answers start-at-sign-in calls from a method channel by way of the desktop's Background portal
 * over the session bus. The channel's handler passes each call with one long-lived backend to
 * HandleStartupTaskCall. Turning the setting on or off is asynchronous: the request is sent, and
 * its outcome arrives later as a signal caught by a short-lived receiver object. That outcome is
 * kept in the backend, where a later query falls back on it.
 */
#include "runner/linux/startup_task.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QVariantMap>
#include <memory>

namespace runner {

namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kBackgroundInterface = "org.freedesktop.portal.Background";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";

// Receives the portal's one Response for a request and hands it on.
class PortalResponse : public QObject {
    Q_OBJECT
public:
    explicit PortalResponse(std::function<void(uint, QVariantMap)> done) : done_(std::move(done)) {}

public slots:
    void onResponse(uint response, const QVariantMap& results) {
        if (done_) {
            // The callback is taken out before it runs, so a second signal arriving before the
            // deferred deletion finds none and done runs once at most.
            auto done = std::move(done_);
            done_ = nullptr;
            done(response, results);
        }
        deleteLater();
    }

private:
    std::function<void(uint, QVariantMap)> done_;
};

std::unique_ptr<engine::MethodChannel>& ChannelSlot() {
    static std::unique_ptr<engine::MethodChannel> channel;
    return channel;
}

// Static, so the remembered grant survives a channel being replaced, and the pointer a pending
// response captured stays valid.
FlatpakStartupTask& Backend() {
    static FlatpakStartupTask backend;
    return backend;
}

}  // namespace

bool FlatpakStartupTask::IsPackaged() {
    return QFile::exists(QStringLiteral("/.flatpak-info"));
}

void FlatpakStartupTask::QueryEnabled(StartupTaskCallback done) {
    const QString id = qEnvironmentVariable("FLATPAK_ID");
    const QString entry =
        QDir::homePath() + QStringLiteral("/.config/autostart/") + id + QStringLiteral(".desktop");
    if (!id.isEmpty() && QFile::exists(entry)) {
        done(StartupTaskAnswer{true, {}});
        return;
    }
    // Without a visible entry the last outcome counts; before any request has finished, granted_
    // is empty and the answer is off.
    done(StartupTaskAnswer{granted_.value_or(false), {}});
}

void FlatpakStartupTask::RequestEnabled(bool enabled, StartupTaskCallback done) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        done(StartupTaskAnswer{std::nullopt, "No session bus to reach the desktop portal"});
        return;
    }
    // The request's object path is known before the call, so its answer cannot be missed.
    const QString token =
        QStringLiteral("brantholm") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    // The portal builds the path from the caller's unique bus name without its colon and with dots
    // as underscores: ":1.42" becomes "1_42", giving a path that ends in request/1_42/ and the
    // token.
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString requestPath =
        QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    auto* response = new PortalResponse([this, enabled, done](uint code, QVariantMap results) {
        if (code != 0) {
            // Refused by the user or the desktop: the state stays off.
            granted_ = false;
            done(StartupTaskAnswer{false, {}});
            return;
        }
        // Success does not mean the wish was met: asked for true, a result holding autostart false
        // is answered and remembered as false. Only a result without the key falls back on the
        // requested value.
        const bool autostart = results.value(QStringLiteral("autostart"), enabled).toBool();
        granted_ = autostart;
        done(StartupTaskAnswer{autostart, {}});
    });
    bus.connect(kPortalService, requestPath, kRequestInterface, QStringLiteral("Response"),
                response, SLOT(onResponse(uint, QVariantMap)));

    QDBusMessage call = QDBusMessage::createMethodCall(
        kPortalService, kPortalPath, kBackgroundInterface, QStringLiteral("RequestBackground"));
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("reason"),
                   QStringLiteral("Start Murelin Local when you sign in"));
    options.insert(QStringLiteral("autostart"), enabled);
    call << QString() << options;
    // The method reply carries just the request's handle, so success does nothing here and the
    // signal decides. On an error no signal is to be expected, so this path answers and removes
    // the receiver. As the receiver's child, the watcher goes with it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), response);
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, response,
        [response, done](QDBusPendingCallWatcher* w) {
            QDBusPendingReply<QDBusObjectPath> reply = *w;
            w->deleteLater();
            if (reply.isError()) {
                done(StartupTaskAnswer{std::nullopt, reply.error().message().toStdString()});
                response->deleteLater();
            }
        });
}

void FlatpakStartupTask::StartDeadline(int ms, std::function<void()> fire) {
    // With the application object as context, the callback runs on that object's thread and is
    // dropped once it is destroyed.
    QTimer::singleShot(ms, QCoreApplication::instance(), std::move(fire));
}

void RegisterStartupTaskChannel(engine::BinaryMessenger* messenger) {
    ChannelSlot().reset();
    auto channel = std::make_unique<engine::MethodChannel>(messenger, kStartupTaskChannelName);
    channel->SetMethodCallHandler(
        [](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
            HandleStartupTaskCall(call, std::move(result), Backend());
        });
    ChannelSlot() = std::move(channel);
}

void ReleaseStartupTaskChannel() {
    ChannelSlot().reset();
}

}  // namespace runner

#include "startup_task.moc"
