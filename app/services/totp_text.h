// Text steps the authenticator's readers share: trimming what editors and QR apps leave around
// a secret or a link, and the generic URI syntax with its percent and form decoding.
#pragma once

#include <QHash>
#include <QString>
#include <QStringView>

namespace app::totp_text {

// White space and byte-order marks at both ends go; editors and QR apps leave both behind.
QString Trim(QStringView text);

// Letter case is ignored for ASCII only, so no look-alike character passes for a scheme.
bool StartsWithAsciiNoCase(const QString& text, QLatin1String prefix);

bool IsAsciiDigit(QChar c);

struct UriParts {
    QString scheme;
    QString host;  // percent-decoded
    QString path;  // still encoded
    QString query;
};

// Percent escapes decoded to UTF-8 text; a broken escape is a TotpFormatError, text that is not
// UTF-8 a Utf8Error. The scratch copies are zeroed, since key URIs carry the secret.
QString PercentDecode(QStringView text, bool plusIsSpace);

// scheme ":" ["//" authority] path ["?" query] ["#" fragment], as in RFC 3986. A text without
// a scheme is a relative reference with an empty scheme.
UriParts ParseUri(const QString& text);

// An HTML form query: pairs split at "&", name and value at the first "=", "+" read as a blank.
// Every pair is decoded, so a broken escape anywhere refuses the link; a repeated name keeps its
// last value.
QHash<QString, QString> FormDecodeQuery(const QString& query);

// More than TotpService::kMaxImportAccounts is a TotpFormatError.
void CheckAccountCount(qsizetype count);

}  // namespace app::totp_text
