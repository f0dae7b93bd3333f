// The desktop's check of the user on Linux: polkit's authority checks the user with the
// program's own action (auth_self: the user's own password or whatever the session's
// authentication agent accepts, a fingerprint through PAM included) and fprintd tells whether a
// reader is there and which fingers are enrolled. Both live on the system bus; where either is
// missing the questions answer no, never an error the user would see.
#pragma once

#include <QDBusConnection>
#include <QString>

#include "engine/export.h"
#include "local_auth/local_auth_backend.h"

namespace local_auth {

// The action the program's polkit file declares (installed with the program).
inline constexpr const char* kUnlockActionId = "org.brantholm.murelin-local.unlock";

class BRANTHOLM_EXPORT DBusBackend : public LocalAuthBackend {
public:
    // How long the user may take in the agent's dialog before the check counts as timed out,
    // and how long the plain questions may take.
    static constexpr int kInteractiveTimeoutMs = 10 * 60 * 1000;
    static constexpr int kQueryTimeoutMs = 5000;

    // `bus` is the system bus in the program; tests give a private one and shorter waits.
    explicit DBusBackend(QDBusConnection bus,
                         QString actionId = QString::fromLatin1(kUnlockActionId),
                         int interactiveTimeoutMs = kInteractiveTimeoutMs,
                         int queryTimeoutMs = kQueryTimeoutMs);

    void CanCheckBiometrics(AnswerCallback done) override;
    void IsDeviceSupported(AnswerCallback done) override;
    void GetEnrolledBiometrics(AnswerCallback done) override;
    void Authenticate(const std::string& reason, AnswerCallback done) override;

private:
    QDBusConnection bus_;
    QString actionId_;
    int interactiveTimeoutMs_;
    int queryTimeoutMs_;
};

}  // namespace local_auth
