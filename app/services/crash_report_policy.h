// When crash reports may be sent, and what is taken out of them before they leave the program.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace app {

class CrashReportPolicy {
public:
    CrashReportPolicy() = delete;

    // The user allows reports and a destination is configured (not blank).
    static bool shouldEnable(bool analyticsEnabled, const std::optional<QString>& dsn);

    // E-mail addresses become "[redacted-email]"; a secret keyword with its value ("token: x",
    // "password=x", "key is x", "Bearer x", "Authorization: Basic x") becomes
    // "[redacted-secret]". Letter case does not matter.
    static QString redact(const QString& text);

    // The event without the user, the request, the transaction name, breadcrumbs and extra
    // data; the message and every exception text redacted, and no frame's source line.
    static void scrubEvent(nlohmann::ordered_json& event);

    static const QRegularExpression& emailPattern();
    static const QRegularExpression& secretAssignmentPattern();
    // A credential that follows its scheme without a separator: "Bearer x", and the header form
    // "Authorization: <scheme> <token>", whose token the assignment pattern would leave behind.
    static const QRegularExpression& schemeCredentialPattern();
};

}  // namespace app
