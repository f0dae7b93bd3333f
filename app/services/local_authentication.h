// The desktop's check of the user (polkit and fprintd on Linux, Windows Hello on Windows),
// reached over the local authentication plugin's channel.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <stdexcept>
#include <vector>

namespace app {

enum class BiometricKind { Fingerprint, Strong, Face, Weak, Iris };

struct AuthenticationOptions {
    bool useErrorDialogs = true;       // the system's own error dialogs
    bool stickyAuth = false;           // survives the program losing focus
    bool sensitiveTransaction = true;  // marked as a sensitive transaction
    bool biometricOnly = false;        // false: the device's other credentials count too
};

// The platform answered with an error (its code is one of channels/local_auth.h), or there is
// no plugin to ask.
class LocalAuthError : public std::runtime_error {
public:
    LocalAuthError(QString code, const QString& message)
        : std::runtime_error(message.toStdString()), code_(std::move(code)) {}
    const QString& code() const { return code_; }

private:
    QString code_;
};

class LocalAuthentication {
public:
    LocalAuthentication() = delete;

    // LocalAuthError when the platform fails or the plugin is not there; std::runtime_error
    // for an answer of the wrong shape.
    static QCoro::Task<bool> canCheckBiometrics();
    static QCoro::Task<bool> isDeviceSupported();
    // Kinds the channel does not know are left out.
    static QCoro::Task<std::vector<BiometricKind>> getAvailableBiometrics();
    // Shows the system's dialog with `reason`; true when the user passed it, false when they
    // refused or cancelled.
    static QCoro::Task<bool> authenticate(QString reason, AuthenticationOptions options);
};

}  // namespace app
