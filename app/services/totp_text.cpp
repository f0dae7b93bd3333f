/*
 * Cuts a link into pieces first and decodes them afterwards, so an escaped delimiter such as %26
 * stays part of a value. ParseUri decodes the host on the spot but returns path and query as
 * written, the query in the form FormDecodeQuery takes. PercentDecode does the decoding for both
 * and throws on a broken escape or bad UTF-8. No state is shared between calls, and malformed
 * input ends in an exception, not a partial result.
 */
#include "services/totp_text.h"

#include <openssl/crypto.h>

#include <QByteArray>
#include <string_view>

#include "engine/utf8.h"
#include "services/totp_service.h"

namespace app::totp_text {

namespace {

// Qt does not count U+FEFF, the byte-order mark, as white space, so it needs its own test.
bool IsTrimmed(QChar c) {
    return c.isSpace() || c.unicode() == 0xFEFF;
}

bool IsAsciiAlpha(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}
// -1 marks a character that is no hex digit, since 0 is a valid digit value.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Key URIs carry the secret, so the scratch copies of decoded text are zeroed when they go.
struct WipedBytes {
    // Must not be shared with another QByteArray: data() would then detach, and the wipe would hit
    // the new copy.
    QByteArray bytes;
    ~WipedBytes() {
        if (!bytes.isEmpty()) {
            OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
        }
    }
};

}  // namespace

QString Trim(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsTrimmed(text.at(begin))) {
        ++begin;
    }
    while (end > begin && IsTrimmed(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin).toString();
}

// The text is lowered but the prefix is not, so the prefix must be given in lower case.
bool StartsWithAsciiNoCase(const QString& text, QLatin1String prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        char16_t c = text.at(i).unicode();
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char16_t>(c - 'A' + 'a');
        }
        if (c != static_cast<unsigned char>(prefix.at(i).toLatin1())) {
            return false;
        }
    }
    return true;
}

bool IsAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

QString PercentDecode(QStringView text, bool plusIsSpace) {
    WipedBytes in{text.toUtf8()};
    WipedBytes out;
    // Decoding never lengthens the text, so this one allocation is enough; growing would free an
    // older buffer unwiped.
    out.bytes.reserve(in.bytes.size());
    const qsizetype n = in.bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = in.bytes.at(i);
        if (c == '%') {
            // Both digits must lie inside the text: "%4" has n = 2, so i + 2 < n fails and it is
            // refused. "%2B" gives 2 * 16 + 11 = 43, a plus sign that is not turned into a blank.
            const int high = i + 2 < n ? HexValue(in.bytes.at(i + 1)) : -1;
            const int low = i + 2 < n ? HexValue(in.bytes.at(i + 2)) : -1;
            if (high < 0 || low < 0) {
                throw TotpFormatError("Invalid percent-encoding in URI");
            }
            out.bytes.append(static_cast<char>(high * 16 + low));
            i += 2;
        } else if (plusIsSpace && c == '+') {
            out.bytes.append(' ');
        } else {
            out.bytes.append(c);
        }
    }
    // Checked on the whole result, since one character can span several escapes, as in %C3%A9.
    // fromUtf8 would replace bad bytes without reporting them.
    if (!engine::IsValidUtf8(std::string_view(out.bytes.constData(), out.bytes.size()))) {
        throw Utf8Error("Invalid UTF-8 in percent-encoded URI text");
    }
    return QString::fromUtf8(out.bytes);
}

UriParts ParseUri(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            throw TotpFormatError("Invalid URI: control character");
        }
    }
    UriParts parts;
    const qsizetype n = text.size();
    qsizetype pos = 0;
    if (n > 0 && IsAsciiAlpha(text.at(0))) {
        qsizetype i = 1;
        while (i < n && (IsAsciiAlpha(text.at(i)) || IsAsciiDigit(text.at(i)) ||
                         text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-') ||
                         text.at(i) == QLatin1Char('.'))) {
            ++i;
        }
        // Without a colon right after the run, pos stays 0 and the letters belong to the path.
        if (i < n && text.at(i) == QLatin1Char(':')) {
            parts.scheme = text.left(i);
            pos = i + 1;
        }
    }
    qsizetype hierEnd = pos;
    while (hierEnd < n && text.at(hierEnd) != QLatin1Char('?') &&
           text.at(hierEnd) != QLatin1Char('#')) {
        ++hierEnd;
    }
    // If the scan stopped at "#", a later "?" belongs to the fragment, which is not kept.
    if (hierEnd < n && text.at(hierEnd) == QLatin1Char('?')) {
        qsizetype queryEnd = text.indexOf(QLatin1Char('#'), hierEnd + 1);
        if (queryEnd < 0) {
            queryEnd = n;
        }
        parts.query = text.mid(hierEnd + 1, queryEnd - hierEnd - 1);
    }
    QStringView hier = QStringView(text).mid(pos, hierEnd - pos);
    if (!hier.startsWith(QLatin1String("//"))) {
        parts.path = hier.toString();
        return parts;
    }
    hier = hier.mid(2);
    qsizetype authorityEnd = hier.indexOf(QLatin1Char('/'));
    if (authorityEnd < 0) {
        authorityEnd = hier.size();
    }
    QStringView hostPort = hier.left(authorityEnd);
    parts.path = hier.mid(authorityEnd).toString();
    // User information goes before the port is looked for, as it may hold a colon too:
    // "a:b@host:80" leaves "host:80".
    const qsizetype at = hostPort.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        hostPort = hostPort.mid(at + 1);
    }
    QStringView host;
    QStringView port;
    if (hostPort.startsWith(QLatin1Char('['))) {
        // An IPv6 literal has colons of its own, so the port starts after the bracket: "[::1]:80"
        // gives "[::1]" and ":80".
        const qsizetype close = hostPort.indexOf(QLatin1Char(']'));
        if (close < 0) {
            throw TotpFormatError("Invalid URI: unterminated IP literal");
        }
        host = hostPort.left(close + 1);
        port = hostPort.mid(close + 1);
    } else {
        const qsizetype colon = hostPort.indexOf(QLatin1Char(':'));
        host = colon < 0 ? hostPort : hostPort.left(colon);
        port = colon < 0 ? QStringView() : hostPort.mid(colon);
    }
    // The port still has its colon here, which exposes stray text as in "[::1]x". A lone colon
    // passes; the digits are checked but not returned.
    if (!port.isEmpty()) {
        if (port.at(0) != QLatin1Char(':')) {
            throw TotpFormatError("Invalid URI: text after the host");
        }
        for (QChar c : port.mid(1)) {
            if (!IsAsciiDigit(c)) {
                throw TotpFormatError("Invalid URI: invalid port");
            }
        }
    }
    parts.host = PercentDecode(host, false);
    return parts;
}

QHash<QString, QString> FormDecodeQuery(const QString& query) {
    QHash<QString, QString> parameters;
    // An empty query splits into one empty piece, which is skipped. "a=1&&b" gives a = "1" and b =
    // "".
    for (QStringView pair : QStringView(query).split(QLatin1Char('&'))) {
        if (pair.isEmpty()) {
            continue;
        }
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        const QStringView name = equals < 0 ? pair : pair.left(equals);
        const QStringView value = equals < 0 ? QStringView() : pair.mid(equals + 1);
        parameters.insert(PercentDecode(name, true), PercentDecode(value, true));
    }
    return parameters;
}

void CheckAccountCount(qsizetype count) {
    if (count > TotpService::kMaxImportAccounts) {
        throw TotpFormatError("Too many accounts to import");
    }
}

}  // namespace app::totp_text
