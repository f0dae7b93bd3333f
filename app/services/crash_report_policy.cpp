/*
 * Decides whether crash reports may run and takes personal data out of an event's JSON in place.
 * scrubEvent() drops whole members first, then sends the texts that remain through RedactMember()
 * to redact(), which applies the three patterns in a fixed order. No state is kept apart from the
 * patterns, each compiled on first use and shared from then on.
 */
#include "services/crash_report_policy.h"

namespace app {

namespace {

constexpr auto kOptions = QRegularExpression::CaseInsensitiveOption;

void RedactMember(nlohmann::ordered_json& object, const char* name) {
    // An absent member, or one that is not text, is left alone. This lets scrubEvent() try
    // "message" first as plain text and then again as an object holding texts.
    auto found = object.find(name);
    if (found != object.end() && found->is_string()) {
        *found = CrashReportPolicy::redact(QString::fromStdString(found->get<std::string>()))
                     .toStdString();
    }
}

}  // namespace

bool CrashReportPolicy::shouldEnable(bool analyticsEnabled, const std::optional<QString>& dsn) {
    return analyticsEnabled && dsn && !dsn->trimmed().isEmpty();
}

const QRegularExpression& CrashReportPolicy::emailPattern() {
    static const QRegularExpression pattern(QStringLiteral("[A-Z0-9._%+-]+@[A-Z0-9.-]+"), kOptions);
    return pattern;
}

const QRegularExpression& CrashReportPolicy::secretAssignmentPattern() {
    // The leading \b keeps "key" from matching inside "monkey", while "the key is abc" becomes
    // "the [redacted-secret]".
    static const QRegularExpression pattern(
        QStringLiteral("\\b(?:password|secret|token|otp|clipboard|credential|authorization|"
                       "bearer|api[_-]?key|key)(?:\\s*[:=]\\s*|\\s+is\\s+)\\S+"),
        kOptions);
    return pattern;
}

const QRegularExpression& CrashReportPolicy::schemeCredentialPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("\\bauthorization\\s*[:=]\\s*[A-Za-z][\\w.-]*\\s+\\S+|\\bbearer\\s+\\S+"),
        kOptions);
    return pattern;
}

QString CrashReportPolicy::redact(const QString& text) {
    QString out = text;
    out.replace(emailPattern(), QStringLiteral("[redacted-email]"));
    // The header form first: the assignment pattern alone would take "Authorization: Bearer"
    // and leave the token.
    out.replace(schemeCredentialPattern(), QStringLiteral("[redacted-secret]"));
    out.replace(secretAssignmentPattern(), QStringLiteral("[redacted-secret]"));
    return out;
}

void CrashReportPolicy::scrubEvent(nlohmann::ordered_json& event) {
    // erase() by key throws on JSON that is not an object, so the type is checked here and again
    // before each deeper erase.
    if (!event.is_object()) {
        return;
    }
    event.erase("user");
    event.erase("request");
    event.erase("transaction");
    // Replaced by an empty list instead of erased, so the member is present even if the event had
    // none.
    event["breadcrumbs"] = nlohmann::ordered_json::array();
    event.erase("extra");
    // The message forms of an event carry the same texts as an exception's value.
    RedactMember(event, "message");
    for (const char* name : {"message", "logentry"}) {
        auto found = event.find(name);
        if (found != event.end() && found->is_object()) {
            RedactMember(*found, "message");
            RedactMember(*found, "formatted");
            found->erase("params");
        }
    }
    auto exception = event.find("exception");
    if (exception == event.end() || !exception->is_object()) {
        return;
    }
    auto values = exception->find("values");
    if (values == exception->end() || !values->is_array()) {
        return;
    }
    for (auto& value : *values) {
        if (!value.is_object()) {
            continue;
        }
        RedactMember(value, "value");
        auto stack = value.find("stacktrace");
        if (stack == value.end() || !stack->is_object()) {
            continue;
        }
        auto frames = stack->find("frames");
        if (frames == stack->end() || !frames->is_array()) {
            continue;
        }
        for (auto& frame : *frames) {
            if (frame.is_object()) {
                frame.erase("context_line");
            }
        }
    }
}

}  // namespace app
