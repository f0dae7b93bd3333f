/*
 * Puts the questions about the desktop's user check to the plugin's channel and turns its replies
 * into C++ values. Each public method goes through Call, which suspends until the reply arrives
 * and throws LocalAuthError unless the call succeeded. The reply is then checked for its type:
 * Flag takes the booleans, and getAvailableBiometrics walks a list. Nothing is remembered between
 * calls, so no method depends on another having run first.
 */
#include "services/local_authentication.h"

#include "channels/local_auth.h"
#include "services/app_binding.h"
#include "utils/channel_call.h"

namespace app {

namespace {

namespace ch = channels::local_auth;

// The arguments are taken by value so that the coroutine owns them while it is suspended. The
// method name is only a pointer, so it must outlive the call; the callers here pass the channel's
// constants.
QCoro::Task<engine::EncodableValue> Call(const char* method,
                                         engine::EncodableValue arguments = {}) {
    const engine::MethodResponse response = co_await MethodCallAwaitable(
        AppBinding::messenger(), ch::kName, method, std::move(arguments));
    switch (response.kind) {
        case engine::MethodResponse::Kind::kSuccess:
            co_return response.value;
        case engine::MethodResponse::Kind::kNotImplemented:
            throw LocalAuthError(QString::fromLatin1(ch::kErrorNotAvailable),
                                 QStringLiteral("The local authentication plugin is not there"));
        // Leaves the switch for the throw below, which keeps the platform's error code for the
        // catcher and supplies a text when the reply has no message.
        case engine::MethodResponse::Kind::kError:
            break;
    }
    throw LocalAuthError(
        QString::fromStdString(response.errorCode),
        QString::fromStdString(response.errorMessage.value_or("The local authentication failed")));
}

// A null or a number is not read as false. It throws a plain std::runtime_error, which a handler
// for LocalAuthError does not catch.
bool Flag(const engine::EncodableValue& value, const char* method) {
    if (const bool* flag = value.getIf<bool>()) {
        return *flag;
    }
    throw std::runtime_error(std::string("local authentication: ") + method +
                             " did not answer with a boolean");
}

}  // namespace

QCoro::Task<bool> LocalAuthentication::canCheckBiometrics() {
    const engine::EncodableValue value = co_await Call(ch::kCanCheckBiometrics);
    co_return Flag(value, ch::kCanCheckBiometrics);
}

QCoro::Task<bool> LocalAuthentication::isDeviceSupported() {
    const engine::EncodableValue value = co_await Call(ch::kIsDeviceSupported);
    co_return Flag(value, ch::kIsDeviceSupported);
}

QCoro::Task<std::vector<BiometricKind>> LocalAuthentication::getAvailableBiometrics() {
    const engine::EncodableValue value = co_await Call(ch::kGetEnrolledBiometrics);
    const auto* list = value.getIf<engine::EncodableList>();
    if (!list) {
        throw std::runtime_error("local authentication: the enrolled kinds are not a list");
    }
    static const std::pair<const char*, BiometricKind> kKinds[] = {
        {ch::kKindFingerprint, BiometricKind::Fingerprint},
        {ch::kKindStrong, BiometricKind::Strong},
        {ch::kKindFace, BiometricKind::Face},
        {ch::kKindWeak, BiometricKind::Weak},
        {ch::kKindIris, BiometricKind::Iris},
    };
    std::vector<BiometricKind> kinds;
    // Keeps the reply's order and its duplicates. An item that is not a string leaves `name` null
    // and matches no row, so face, 7, face gives Face, Face.
    for (const engine::EncodableValue& item : *list) {
        const auto* name = item.getIf<std::string>();
        for (const auto& [text, kind] : kKinds) {
            if (name && *name == text) {
                kinds.push_back(kind);
            }
        }
    }
    co_return kinds;
}

QCoro::Task<bool> LocalAuthentication::authenticate(QString reason, AuthenticationOptions options) {
    engine::EncodableMap arguments;
    arguments.emplace(engine::EncodableValue(ch::kLocalizedReason), reason.toStdString());
    arguments.emplace(engine::EncodableValue(ch::kUseErrorDialogs), options.useErrorDialogs);
    arguments.emplace(engine::EncodableValue(ch::kStickyAuth), options.stickyAuth);
    arguments.emplace(engine::EncodableValue(ch::kSensitiveTransaction),
                      options.sensitiveTransaction);
    arguments.emplace(engine::EncodableValue(ch::kBiometricOnly), options.biometricOnly);
    const engine::EncodableValue value = co_await Call(ch::kAuthenticate, std::move(arguments));
    co_return Flag(value, ch::kAuthenticate);
}

}  // namespace app
