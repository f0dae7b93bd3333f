// Migration links (otpauth-migration://offline?data=...) and the protocol-buffer payload they
// carry.
#include <string>

#include "engine/utf8.h"
#include "services/totp_service.h"
#include "services/totp_text.h"
#include "utils/base64.h"

namespace app {

namespace {

QString Utf8Text(std::span<const uint8_t> bytes) {
    if (!engine::IsValidUtf8(bytes.data(), bytes.size())) {
        throw Utf8Error("Invalid UTF-8 in migration payload");
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()),
                             static_cast<qsizetype>(bytes.size()));
}

}  // namespace

using totp_text::CheckAccountCount;
using totp_text::FormDecodeQuery;
using totp_text::ParseUri;
using totp_text::Trim;
using totp_text::UriParts;

// ===== Protocol-buffer reader =====

int64_t ProtoReader::readVarint() {
    uint64_t result = 0;
    for (int k = 0; k < 10; ++k) {
        if (position_ >= bytes_.size()) {
            throw TotpFormatError("Unexpected end of protobuf");
        }
        const uint8_t byte = bytes_[position_++];
        // The tenth byte holds only the 64th bit; more would be a number no field can hold,
        // and dropping the extra bits would quietly turn it into another one.
        if (k == 9 && (byte & 0x7F) > 1) {
            throw TotpFormatError("Invalid varint");
        }
        result |= static_cast<uint64_t>(byte & 0x7F) << (7 * k);
        if ((byte & 0x80) == 0) {
            return static_cast<int64_t>(result);
        }
    }
    throw TotpFormatError("Invalid varint");
}

size_t ProtoReader::lengthDelimited() {
    const int64_t length = readVarint();
    if (length < 0 || static_cast<uint64_t>(length) > bytes_.size() - position_) {
        throw TotpFormatError("Invalid length-delimited field");
    }
    return static_cast<size_t>(length);
}

std::span<const uint8_t> ProtoReader::readBytes() {
    const size_t length = lengthDelimited();
    const std::span<const uint8_t> value = bytes_.subspan(position_, length);
    position_ += length;
    return value;
}

void ProtoReader::skip(int64_t wireType) {
    // A fixed-size value cut short by the end just ends the reading loop; the position never
    // goes beyond the end.
    const auto advance = [this](size_t count) {
        position_ = bytes_.size() - position_ < count ? bytes_.size() : position_ + count;
    };
    switch (wireType) {
        case 0:
            readVarint();
            return;
        case 1:
            advance(8);
            return;
        case 2:
            position_ += lengthDelimited();
            return;
        case 5:
            advance(4);
            return;
        default:
            throw TotpFormatError("Unsupported wire type " + std::to_string(wireType));
    }
}

// ===== Migration payloads =====

QList<TotpAccountDraft> TotpService::parseGoogleMigrationUri(const QString& text) {
    if (text.size() > kMaxImportTextLength) {
        throw TotpFormatError("Import text too long");
    }
    const UriParts uri = ParseUri(Trim(text));
    if (uri.scheme.toLower() != QLatin1String("otpauth-migration")) {
        throw TotpFormatError("Not an otpauth-migration URI");
    }
    QString data = FormDecodeQuery(uri.query).value(QStringLiteral("data"));
    if (data.isEmpty()) {
        throw TotpFormatError("Missing migration data");
    }
    // URL-safe letters and missing padding are tolerated; the rest is strict standard Base64.
    data.replace(QLatin1Char('-'), QLatin1Char('+'));
    data.replace(QLatin1Char('_'), QLatin1Char('/'));
    while (data.size() % 4 != 0) {
        data.append(QLatin1Char('='));
    }
    const SecretBuffer payload = base64::decodeSecret(data);
    return parseMigrationPayload(std::span<const uint8_t>(payload.data(), payload.size()));
}

QList<TotpAccountDraft> TotpService::parseMigrationPayload(std::span<const uint8_t> bytes) {
    if (bytes.size() > kMaxMigrationPayloadSize) {
        throw TotpFormatError("Migration payload too long");
    }
    QList<TotpAccountDraft> drafts;
    ProtoReader reader(bytes);
    while (!reader.atEnd()) {
        const int64_t tag = reader.readVarint();
        if ((tag >> 3) == 1 && (tag & 7) == 2) {
            if (std::optional<TotpAccountDraft> draft = parseOtpParameters(reader.readBytes())) {
                CheckAccountCount(drafts.size() + 1);
                drafts.append(std::move(*draft));
            }
        } else {
            reader.skip(tag & 7);
        }
    }
    if (drafts.isEmpty()) {
        throw TotpFormatError("No accounts found in migration payload");
    }
    return drafts;
}

std::optional<TotpAccountDraft> TotpService::parseOtpParameters(std::span<const uint8_t> bytes) {
    ProtoReader reader(bytes);
    std::span<const uint8_t> secret;
    TotpAccountDraft draft;
    QString name;
    QString issuer;
    // A field that occurs twice counts with its last value.
    bool unknownAlgorithm = false;
    bool unknownDigits = false;
    while (!reader.atEnd()) {
        const int64_t tag = reader.readVarint();
        const int64_t field = tag >> 3;
        const int64_t wireType = tag & 7;
        // Codes are compared as read, in 64 bits: a value such as 2^32 + 2 is not 2.
        if (field == 1 && wireType == 2) {
            secret = reader.readBytes();
        } else if (field == 2 && wireType == 2) {
            name = Utf8Text(reader.readBytes());
        } else if (field == 3 && wireType == 2) {
            issuer = Utf8Text(reader.readBytes());
        } else if (field == 4 && wireType == 0) {
            // 0 leaves the algorithm unnamed (SHA-1), 1 to 3 name SHA-1, SHA-256 and SHA-512;
            // anything else (MD5 is 4) is nothing the codes could be computed with.
            const int64_t code = reader.readVarint();
            draft.algorithm = code == 2   ? QStringLiteral("SHA256")
                              : code == 3 ? QStringLiteral("SHA512")
                                          : QStringLiteral("SHA1");
            unknownAlgorithm = code < 0 || code > 3;
        } else if (field == 5 && wireType == 0) {
            // 0 leaves the length unnamed (6), 1 is 6 digits and 2 is 8.
            const int64_t code = reader.readVarint();
            draft.digits = code == 2 ? 8 : 6;
            unknownDigits = code < 0 || code > 2;
        } else if (field == 6 && wireType == 0) {
            draft.isHotp = reader.readVarint() == 1;
        } else {
            reader.skip(wireType);
        }
    }
    if (secret.empty()) {
        return std::nullopt;
    }
    draft.unknownParameters = unknownAlgorithm || unknownDigits;

    if (issuer.isEmpty() && name.contains(QLatin1Char(':'))) {
        const qsizetype colon = name.indexOf(QLatin1Char(':'));
        issuer = Trim(QStringView(name).left(colon));
        name = Trim(QStringView(name).mid(colon + 1));
    } else if (!issuer.isEmpty() && name.size() > issuer.size() &&
               name.at(issuer.size()) == QLatin1Char(':') &&
               QStringView(name).left(issuer.size()).compare(issuer, Qt::CaseInsensitive) == 0) {
        // Compared letter by letter rather than on lower-cased copies, whose lengths can differ
        // from the originals.
        name = Trim(QStringView(name).mid(issuer.size() + 1));
    }
    draft.label = name;
    draft.issuer = issuer;
    draft.secret = encodeBase32(secret.data(), secret.size());
    draft.period = 30;
    return draft;
}

}  // namespace app
