// Key URIs (otpauth://totp/..., otpauth://hotp/...) and bare Base32 secrets.
#include <QHash>
#include <QRegularExpression>

#include "services/totp_service.h"
#include "services/totp_text.h"
#include "utils/whole_number.h"

namespace app {

using totp_text::FormDecodeQuery;
using totp_text::ParseUri;
using totp_text::PercentDecode;
using totp_text::StartsWithAsciiNoCase;
using totp_text::Trim;
using totp_text::UriParts;

// Accepts a key URI or a bare secret. A bare secret returns early with the draft's default
// settings; a URI goes through splitting, label, query and checks, and the first bad part throws.
TotpAccountDraft TotpService::parseOtpAuthUri(const QString& text) {
    if (text.size() > kMaxKeyUriLength) {
        throw TotpFormatError("Import text too long");
    }
    const QString trimmed = Trim(text);
    if (trimmed.isEmpty()) {
        throw TotpFormatError("Empty import text");
    }
    // Without this test a migration link would fall through to the bare-secret branch and be
    // reported as bad Base32.
    if (StartsWithAsciiNoCase(trimmed, QLatin1String("otpauth-migration://"))) {
        throw TotpFormatError("Use migration import for otpauth-migration URIs");
    }
    TotpAccountDraft draft;
    if (!StartsWithAsciiNoCase(trimmed, QLatin1String("otpauth://"))) {
        if (!isValidBase32(trimmed)) {
            throw TotpFormatError("Invalid Base32 secret");
        }
        draft.secret = cleanBase32(trimmed);
        return draft;
    }

    const UriParts uri = ParseUri(trimmed);
    const QString type = uri.host.toLower();
    if (type != QLatin1String("totp") && type != QLatin1String("hotp")) {
        throw TotpFormatError("Unsupported otpauth type: " + type.toStdString());
    }
    draft.isHotp = type == QLatin1String("hotp");

    // The label is a path segment, where "+" is a plus; only the query is form-encoded.
    QString label = PercentDecode(
        QStringView(uri.path).mid(uri.path.startsWith(QLatin1Char('/')) ? 1 : 0), false);
    const QHash<QString, QString> parameters = FormDecodeQuery(uri.query);
    QString issuer = parameters.value(QStringLiteral("issuer"));
    // The label is already decoded, so an escaped colon (%3A) separates too. "Ex:bob" without an
    // issuer parameter gives issuer "Ex" and label "bob"; with one, the parameter wins and the
    // prefix is still cut off.
    const qsizetype colon = label.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        if (issuer.isEmpty()) {
            issuer = Trim(QStringView(label).left(colon));
        }
        label = Trim(QStringView(label).mid(colon + 1));
    }
    draft.label = label;
    draft.issuer = issuer;

    // Parameter names are matched with their letter case, so "Secret=" does not count as a secret.
    const auto secret = parameters.constFind(QStringLiteral("secret"));
    if (secret == parameters.constEnd() || !isValidBase32(*secret)) {
        throw TotpFormatError("Missing or invalid secret in otpauth URI");
    }
    draft.secret = cleanBase32(*secret);
    const QString algorithm = parameters.value(QStringLiteral("algorithm"));
    // A named algorithm that is none of the three would be computed as SHA-1 and give codes
    // the service never accepts; a digit count beyond what a code can hold gives no code at all.
    static const QRegularExpression kKnownAlgorithm(QStringLiteral("^(HMAC)?SHA(1|256|512)$"),
                                                    QRegularExpression::CaseInsensitiveOption);
    // "HMAC-SHA-256" is tested as "HMACSHA256" and passes, while "MD5" is refused. A missing or
    // empty name skips the test and becomes SHA1 below.
    if (!algorithm.isEmpty() &&
        !kKnownAlgorithm.match(QString(algorithm).remove(QLatin1Char('-')).remove(QLatin1Char('_')))
             .hasMatch()) {
        throw TotpFormatError("Unsupported algorithm in otpauth URI");
    }
    draft.algorithm = normalizeAlgoParam(algorithm);
    // Text that is no whole number counts as 6, like a missing parameter. Zero and negative
    // numbers pass the check below; HotpGenerator::code() reads them as 6.
    draft.digits = parseWholeNumber(parameters.value(QStringLiteral("digits"))).value_or(6);
    if (draft.digits > kMaxDigits) {
        throw TotpFormatError("Unsupported digits in otpauth URI");
    }
    // Zero or a negative period is kept in the draft; generateCode() and remainingSeconds()
    // replace it with 30.
    draft.period = parseWholeNumber(parameters.value(QStringLiteral("period"))).value_or(30);
    return draft;
}

}  // namespace app
