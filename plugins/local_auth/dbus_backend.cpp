/*
 * Answers questions about checking the user with asynchronous calls on the system bus: polkit for
 * the check itself and for whether it is supported, fprintd for readers and enrolled fingers. Each
 * method builds a message, gives it to Send with a time limit, and turns the reply into an
 * AuthAnswer in a callback. Those callbacks hold copies of what they need and not the backend, so
 * a reply may arrive after the backend is gone. The biometric questions treat errors as a plain no
 * or an empty list; Authenticate sorts them into kinds of failure.
 */
#include "local_auth/dbus_backend.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QMap>
#include <functional>

#include "channels/local_auth.h"

namespace local_auth {

namespace {

const QString kPolkitService = QStringLiteral("org.freedesktop.PolicyKit1");
const QString kPolkitPath = QStringLiteral("/org/freedesktop/PolicyKit1/Authority");
const QString kPolkitInterface = QStringLiteral("org.freedesktop.PolicyKit1.Authority");
const QString kFprintService = QStringLiteral("net.reactivated.Fprint");
const QString kFprintManagerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
const QString kFprintManager = QStringLiteral("net.reactivated.Fprint.Manager");
const QString kFprintDevice = QStringLiteral("net.reactivated.Fprint.Device");

// polkit's flag that lets the authority ask the user through the session's agent.
constexpr uint kAllowUserInteraction = 1;

using ReplyHandler = std::function<void(const QDBusMessage& reply)>;

// Sends `call` and hands the reply (or the error) to `handle`, once, on the UI thread.
void Send(QDBusConnection& bus, const QDBusMessage& call, int timeoutMs, ReplyHandler handle) {
    // Here `handle` runs before Send returns, with an error that NoService recognises. Callers
    // must have their state ready before they call.
    if (!bus.isConnected()) {
        handle(
            QDBusMessage::createError(QDBusError::Disconnected, QStringLiteral("no system bus")));
        return;
    }
    // The watcher has no parent, so it has to free itself. It does so with deleteLater because it
    // is still emitting its signal when the handler runs.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, timeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [handle = std::move(handle)](QDBusPendingCallWatcher* finished) {
                         handle(finished->reply());
                         finished->deleteLater();
                     });
}

// Counts everything but a proper reply as an error, an invalid message included.
bool IsError(const QDBusMessage& reply) {
    return reply.type() != QDBusMessage::ReplyMessage;
}

// Errors that mean nobody is there to answer, as opposed to a service that answered with a
// refusal. Authenticate reports them as not available.
bool NoService(const QDBusMessage& reply) {
    const QString name = reply.errorName();
    return name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
           name == QLatin1String("org.freedesktop.DBus.Error.Disconnected") ||
           name == QLatin1String("org.freedesktop.DBus.Error.NoServer");
}

// The two names under which a wait that ran out is reported.
bool TimedOut(const QDBusMessage& reply) {
    const QString name = reply.errorName();
    return name == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
           name == QLatin1String("org.freedesktop.DBus.Error.Timeout");
}

std::string Describe(const QDBusMessage& reply) {
    return (reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString();
}

// polkit's CheckAuthorization for this process (as the bus name it holds) and `actionId`.
QDBusMessage CheckAuthorization(const QDBusConnection& bus, const QString& actionId, uint flags) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kPolkitService, kPolkitPath, kPolkitInterface, QStringLiteral("CheckAuthorization"));
    // polkit's subject is a structure of a kind and a map from text to variant. The begin and end
    // calls must nest exactly, as they produce the type signature the service checks.
    QDBusArgument subject;
    subject.beginStructure();
    subject << QStringLiteral("system-bus-name");
    subject.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QDBusVariant>());
    subject.beginMapEntry();
    // The connection's unique name identifies this process to polkit. QDBusVariant makes the value
    // a D-Bus variant; a bare string would not fit the map's declared type.
    subject << QStringLiteral("name") << QDBusVariant(bus.baseService());
    subject.endMapEntry();
    subject.endMap();
    subject.endStructure();
    // No details: polkit refuses them from callers that are not root, and the dialog's text
    // comes from the action file, in the session's language.
    QDBusArgument details;
    // Even an empty map has to be opened with its types, or the message would lack the
    // text-to-text map that the call's signature asks for.
    details.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
    details.endMap();
    // The order is fixed by polkit's method: subject, action, details, flags, cancellation id.
    // `flags` is a uint because the method takes an unsigned number.
    call << QVariant::fromValue(subject) << actionId << QVariant::fromValue(details) << flags
         << QString();
    return call;
}

// What polkit said. `challenge` means the user could still gain the authorization by
// authenticating; `dismissed` is read from the details.
struct AuthorizationResult {
    bool authorized = false;
    bool challenge = false;
    bool dismissed = false;
};

// Empty when the reply carries no structure, which callers must keep apart from a refusal.
std::optional<AuthorizationResult> ReadAuthorization(const QDBusMessage& reply) {
    if (reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    const QVariant first = reply.arguments().constFirst();
    if (!first.canConvert<QDBusArgument>()) {
        return std::nullopt;
    }
    // Has to be const: on a non-const QDBusArgument, beginStructure picks the overload that writes
    // instead of the one that reads.
    const QDBusArgument argument = first.value<QDBusArgument>();
    AuthorizationResult result;
    QMap<QString, QString> details;
    argument.beginStructure();
    // Read in the order they are sent: two booleans, then the map of details.
    argument >> result.authorized >> result.challenge >> details;
    argument.endStructure();
    // A missing key yields an empty string and so counts as not dismissed.
    result.dismissed = details.value(QStringLiteral("polkit.dismissed")) == QLatin1String("true");
    return result;
}

}  // namespace

DBusBackend::DBusBackend(QDBusConnection bus, QString actionId, int interactiveTimeoutMs,
                         int queryTimeoutMs)
    : bus_(std::move(bus)),
      actionId_(std::move(actionId)),
      interactiveTimeoutMs_(interactiveTimeoutMs),
      queryTimeoutMs_(queryTimeoutMs) {}

void DBusBackend::CanCheckBiometrics(AnswerCallback done) {
    const QDBusMessage call = QDBusMessage::createMethodCall(
        kFprintService, kFprintManagerPath, kFprintManager, QStringLiteral("GetDevices"));
    Send(bus_, call, queryTimeoutMs_, [done = std::move(done)](const QDBusMessage& reply) {
        if (IsError(reply) || reply.arguments().isEmpty()) {
            done(AuthAnswer::Yes(false));  // no fprintd, no reader
            return;
        }
        // The array of object paths arrives still packed in a QDBusArgument and is unpacked by the
        // stream operator. An empty array means fprintd runs but has no reader.
        const QDBusArgument devices = reply.arguments().constFirst().value<QDBusArgument>();
        QList<QDBusObjectPath> paths;
        devices >> paths;
        done(AuthAnswer::Yes(!paths.isEmpty()));
    });
}

void DBusBackend::IsDeviceSupported(AnswerCallback done) {
    // Without asking the user: the authority answers (with a challenge) only for an action it
    // knows, so this also tells that the program's action file is installed.
    Send(bus_, CheckAuthorization(bus_, actionId_, 0), queryTimeoutMs_,
         [done = std::move(done)](const QDBusMessage& reply) {
             // The content of the result does not matter here: a refusal or a challenge is also a
             // yes, as long as it can be read.
             done(AuthAnswer::Yes(!IsError(reply) && ReadAuthorization(reply).has_value()));
         });
}

// Takes two calls in a row: the default reader first, then the fingers enrolled on it. Each has
// the full query limit, so the answer may take up to twice that, 10 seconds by default.
void DBusBackend::GetEnrolledBiometrics(AnswerCallback done) {
    const QDBusMessage call = QDBusMessage::createMethodCall(
        kFprintService, kFprintManagerPath, kFprintManager, QStringLiteral("GetDefaultDevice"));
    // Copied for the second call, which is sent when `this` may no longer exist. The lambda is
    // mutable because Send takes the connection by non-const reference.
    QDBusConnection bus = bus_;
    const int timeoutMs = queryTimeoutMs_;
    Send(bus_, call, queryTimeoutMs_,
         [bus, timeoutMs, done = std::move(done)](const QDBusMessage& reply) mutable {
             if (IsError(reply) || reply.arguments().isEmpty()) {
                 done(AuthAnswer::Kinds({}));
                 return;
             }
             const QString device = reply.arguments().constFirst().value<QDBusObjectPath>().path();
             QDBusMessage list = QDBusMessage::createMethodCall(
                 kFprintService, device, kFprintDevice, QStringLiteral("ListEnrolledFingers"));
             list << QString();  // the empty name stands for the user who asks
             Send(bus, list, timeoutMs, [done](const QDBusMessage& fingers) {
                 // The order of the tests matters: the first argument may be read only once the
                 // reply is known to have one. An error counts as no fingers.
                 const bool any = !IsError(fingers) && !fingers.arguments().isEmpty() &&
                                  !fingers.arguments().constFirst().toStringList().isEmpty();
                 done(AuthAnswer::Kinds(
                     any ? std::vector<std::string>{channels::local_auth::kKindFingerprint}
                         : std::vector<std::string>{}));
             });
         });
}

// The reason is left unused, since the dialog takes its text from the action file. This call gets
// the long limit because it stays open while the user types.
void DBusBackend::Authenticate(const std::string&, AnswerCallback done) {
    Send(bus_, CheckAuthorization(bus_, actionId_, kAllowUserInteraction), interactiveTimeoutMs_,
         [done = std::move(done)](const QDBusMessage& reply) {
             // Cancelling is the user's no, so it is an answer and not a failure. The rest are
             // told apart by name, with kFailed for whatever is not recognised.
             if (IsError(reply)) {
                 if (reply.errorName() ==
                     QLatin1String("org.freedesktop.PolicyKit1.Error.Cancelled")) {
                     done(AuthAnswer::Yes(false));
                 } else if (TimedOut(reply)) {
                     done(AuthAnswer::Fail(AuthAnswer::Status::kTimedOut, Describe(reply)));
                 } else if (NoService(reply) ||
                            reply.errorName() ==
                                QLatin1String("org.freedesktop.PolicyKit1.Error.Failed")) {
                     // No authority, or it does not know the program's action.
                     done(AuthAnswer::Fail(AuthAnswer::Status::kNotAvailable, Describe(reply)));
                 } else {
                     done(AuthAnswer::Fail(AuthAnswer::Status::kFailed, Describe(reply)));
                 }
                 return;
             }
             // Authorized wins over the other fields. Not authorized with a challenge and no
             // dismissal means nobody was asked; the same with "polkit.dismissed" set to "true" is
             // the user's no, given with status kOk.
             const std::optional<AuthorizationResult> result = ReadAuthorization(reply);
             if (!result) {
                 done(AuthAnswer::Fail(AuthAnswer::Status::kFailed,
                                       "polkit answered without a result"));
             } else if (result->authorized) {
                 done(AuthAnswer::Yes(true));
             } else if (result->challenge && !result->dismissed) {
                 // The user could have been asked, but no agent of the session took the dialog.
                 done(AuthAnswer::Fail(AuthAnswer::Status::kNotAvailable,
                                       "no authentication agent answered"));
             } else {
                 done(AuthAnswer::Yes(false));  // failed or dismissed by the user
             }
         });
}

}  // namespace local_auth
