// Pasted or file text: a migration link, a list of key URIs or one key URI or secret; and which
// files are images to scan for a code.
#include <QRegularExpression>
#include <QStringList>

#include "services/totp_service.h"
#include "services/totp_text.h"

namespace app {

namespace {

// The match ends at white space or an angle bracket, so a link wrapped in angle brackets comes out
// without them.
const QRegularExpression& MigrationUriPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("otpauth-migration://[^\\s<>]+"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// A migration link cannot match here, because the pattern wants "://" straight after "otpauth".
const QRegularExpression& OtpauthUriPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("otpauth://[^\\s<>]+"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

}  // namespace

using totp_text::CheckAccountCount;
using totp_text::Trim;

// Tries a migration link first, then a list of key URIs, then the whole text as one entry. A
// parser that throws on one link abandons the whole import, so the caller gets no partial result.
TotpImportResult TotpService::parseImportText(const QString& text) {
    if (text.size() > kMaxImportTextLength) {
        throw TotpFormatError("Import text too long");
    }
    QString withoutMark = text;
    const qsizetype mark = withoutMark.indexOf(QChar(0xFEFF));
    // Takes out the first mark wherever it stands, not just at the start; a second one stays in
    // the text.
    if (mark >= 0) {
        withoutMark.remove(mark, 1);
    }
    const QString trimmed = Trim(withoutMark);
    if (trimmed.isEmpty()) {
        throw TotpFormatError("Empty import text");
    }

    TotpImportResult result;
    // One export link is one whole export; whatever else the text holds is ignored.
    const QRegularExpressionMatch migration = MigrationUriPattern().match(trimmed);
    if (migration.hasMatch()) {
        for (TotpAccountDraft& draft : parseGoogleMigrationUri(migration.captured(0))) {
            // HOTP is tested first, so an entry that is both HOTP and unknown in its parameters is
            // counted once, as HOTP.
            if (draft.isHotp) {
                ++result.skippedHotp;
            } else if (draft.unknownParameters) {
                ++result.skippedUnknownParameters;
            } else {
                result.drafts.append(std::move(draft));
            }
        }
        return result;
    }

    QRegularExpressionMatchIterator links = OtpauthUriPattern().globalMatch(trimmed);
    if (links.hasNext()) {
        qsizetype count = 0;
        while (links.hasNext()) {
            // Counted before parsing and with HOTP links included, so the limit bounds the work as
            // well as the result.
            CheckAccountCount(++count);
            TotpAccountDraft draft = parseOtpAuthUri(links.next().captured(0));
            if (draft.isHotp) {
                ++result.skippedHotp;
            } else {
                result.drafts.append(std::move(draft));
            }
        }
        return result;
    }

    result.drafts.append(parseOtpAuthUri(trimmed));
    return result;
}

QString TotpService::fileExtension(const QString& fileName) {
    // "a.b.PNG" gives "png"; "scan" and "scan." both give an empty string.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
}

bool TotpService::isImportImageFileName(const QString& fileName) {
    static const QStringList kImageExtensions = {QStringLiteral("png"),  QStringLiteral("jpg"),
                                                 QStringLiteral("jpeg"), QStringLiteral("gif"),
                                                 QStringLiteral("webp"), QStringLiteral("bmp"),
                                                 QStringLiteral("heic"), QStringLiteral("heif")};
    // Judges by the name alone, without opening the file; a name without an extension is no image.
    return kImageExtensions.contains(fileExtension(fileName));
}

}  // namespace app
