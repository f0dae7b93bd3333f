// The digests' block functions are what a fast keyed hash is built on; OpenSSL 3 keeps them
// but marks them deprecated.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "services/totp_service.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <QByteArray>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string>

#include "engine/utf8.h"
#include "services/sha1_lanes.h"
#include "utils/base64.h"
#include "utils/clock.h"

namespace app {

namespace {

constexpr char kBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// Gives the five-bit value of a character: A to Z are 0 to 25, 2 to 7 are 26 to 31. Lower case
// gives -1, so text has to pass through cleanBase32() first.
int Base32Value(char16_t c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= '2' && c <= '7') {
        return c - '2' + 26;
    }
    return -1;
}

// The byte-order mark is named separately because Unicode does not class U+FEFF as white space.
bool IsTrimmed(QChar c) {
    return c.isSpace() || c.unicode() == 0xFEFF;
}

// White space and byte-order marks at both ends go; editors and QR apps leave both behind.
QString Trim(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsTrimmed(text.at(begin))) {
        ++begin;
    }
    // Stops at begin, so a text made up of nothing but white space ends as an empty range instead
    // of a negative length.
    while (end > begin && IsTrimmed(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin).toString();
}

// Letter case is ignored for ASCII only, so no look-alike character passes for a scheme.
bool StartsWithAsciiNoCase(const QString& text, QLatin1String prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    // Just the text is folded, so the prefix has to be given in lower case; an upper-case letter
    // in it could not match.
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

// Rounds down rather than towards zero: half a second before 1970 is -1, not 0, which keeps every
// second equally long across the epoch.
int64_t UnixSeconds() {
    return std::chrono::floor<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
}

// Rounds towards minus infinity, so that the counter and the seconds left agree also for a clock
// set before 1970.
int64_t FloorDiv(int64_t a, int64_t b) {
    // C++ division drops the fraction towards zero, so a negative inexact quotient is one too
    // high: -1 / 30 is 0 and becomes -1, while -30 / 30 is exact and stays -1. The correction
    // holds for a positive divisor, which the caller ensures.
    const int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// --- Generic URI syntax, percent and form decoding ---

struct UriParts {
    QString scheme;
    QString host;  // percent-decoded
    QString path;  // still encoded
    QString query;
};

bool IsAsciiAlpha(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}
bool IsAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Takes both letter cases, as escapes may be written %3a or %3A; -1 marks a character that is no
// hex digit.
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
    QByteArray bytes;
    ~WipedBytes() {
        if (!bytes.isEmpty()) {
            OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
        }
    }
};

// Works on UTF-8 bytes rather than characters, since one character may be spread over several
// escapes: "%C3%A9" is two bytes and one letter. Throws on a broken escape or when the decoded
// bytes are not UTF-8.
QString PercentDecode(QStringView text, bool plusIsSpace) {
    WipedBytes in{text.toUtf8()};
    WipedBytes out;
    // Decoding cannot lengthen the text, so this one reservation is enough. Growing the array
    // midway would release an older buffer that the destructor no longer reaches to wipe.
    out.bytes.reserve(in.bytes.size());
    const qsizetype n = in.bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = in.bytes.at(i);
        if (c == '%') {
            // Both digits have to lie inside the text: a "%" or "%4" at the very end yields -1
            // here and is refused below.
            const int high = i + 2 < n ? HexValue(in.bytes.at(i + 1)) : -1;
            const int low = i + 2 < n ? HexValue(in.bytes.at(i + 2)) : -1;
            if (high < 0 || low < 0) {
                throw TotpFormatError("Invalid percent-encoding in URI");
            }
            // "%3A" gives 3 * 16 + 10 = 58, a colon. The index then passes the two digits, and the
            // loop's own step passes the percent sign.
            out.bytes.append(static_cast<char>(high * 16 + low));
            i += 2;
        } else if (plusIsSpace && c == '+') {
            out.bytes.append(' ');
        } else {
            out.bytes.append(c);
        }
    }
    // Checked on the complete result, because a single escape may be just part of a character.
    // Without the check, fromUtf8() would put replacement characters in place of bad bytes and
    // silently change the text.
    if (!engine::IsValidUtf8(std::string_view(out.bytes.constData(), out.bytes.size()))) {
        throw Utf8Error("Invalid UTF-8 in percent-encoded URI text");
    }
    return QString::fromUtf8(out.bytes);
}

// scheme ":" ["//" authority] path ["?" query] ["#" fragment], as in RFC 3986. A text without
// a scheme is a relative reference with an empty scheme.
UriParts ParseUri(const QString& text) {
    // Looks through the whole text before splitting it, so a line break or tab inside a link is
    // refused in whichever part it stands.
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
        if (i < n && text.at(i) == QLatin1Char(':')) {
            parts.scheme = text.left(i);
            pos = i + 1;
        }
    }
    // The hierarchical part ends at the first "?" or "#". If "#" comes first, a later "?" belongs
    // to the fragment and the query stays empty.
    qsizetype hierEnd = pos;
    while (hierEnd < n && text.at(hierEnd) != QLatin1Char('?') &&
           text.at(hierEnd) != QLatin1Char('#')) {
        ++hierEnd;
    }
    if (hierEnd < n && text.at(hierEnd) == QLatin1Char('?')) {
        // The fragment is cut off and not kept; the query goes on without it.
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
    // Drops user information before the host. The last "@" is the one that counts, so an earlier
    // one is dropped with it.
    const qsizetype at = hostPort.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        hostPort = hostPort.mid(at + 1);
    }
    QStringView host;
    QStringView port;
    // The address in brackets contains colons of its own, so the port is looked for after the
    // closing bracket.
    if (hostPort.startsWith(QLatin1Char('['))) {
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
    // The port still has its leading colon here. It is checked for form and then discarded; a
    // colon with nothing after it passes.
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
    // Decoded after the split, so an escaped slash or colon in the host cannot move the boundaries
    // found above.
    parts.host = PercentDecode(host, false);
    return parts;
}

// An HTML form query: pairs split at "&", name and value at the first "=", "+" read as a blank.
// Every pair is decoded, so a broken escape anywhere refuses the link; a repeated name keeps its
// last value.
QHash<QString, QString> FormDecodeQuery(const QString& query) {
    QHash<QString, QString> parameters;
    for (QStringView pair : QStringView(query).split(QLatin1Char('&'))) {
        // Empty pairs, as in "a=1&&b=2" or an empty query, would otherwise add a parameter with an
        // empty name.
        if (pair.isEmpty()) {
            continue;
        }
        // Splitting comes before decoding, so "%26" and "%3D" remain part of a value. "a=b=c"
        // gives the value "b=c", and a name without "=" gets an empty value.
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        const QStringView name = equals < 0 ? pair : pair.left(equals);
        const QStringView value = equals < 0 ? QStringView() : pair.mid(equals + 1);
        parameters.insert(PercentDecode(name, true), PercentDecode(value, true));
    }
    return parameters;
}

// A link runs up to white space or an angle bracket. The Unicode option extends "\s" to non-ASCII
// spaces, such as the no-break space copied from web pages.
const QRegularExpression& MigrationUriPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("otpauth-migration://[^\\s<>]+"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Requires "://" right after "otpauth", so migration links do not match; parseImportText() still
// looks for those first.
const QRegularExpression& OtpauthUriPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("otpauth://[^\\s<>]+"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

QString Utf8Text(std::span<const uint8_t> bytes) {
    if (!engine::IsValidUtf8(bytes.data(), bytes.size())) {
        throw Utf8Error("Invalid UTF-8 in migration payload");
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()),
                             static_cast<qsizetype>(bytes.size()));
}

// Callers pass the number of accounts including the one about to be added, so a list of exactly
// the limit is accepted.
void CheckAccountCount(qsizetype count) {
    if (count > TotpService::kMaxImportAccounts) {
        throw TotpFormatError("Too many accounts to import");
    }
}

}  // namespace

// ===== Protocol-buffer reader =====

int64_t ProtoReader::readVarint() {
    // Each byte carries seven bits, the lowest group first, and its top bit says that another byte
    // follows. The bytes AC 02 give 0x2C + (2 << 7) = 44 + 256 = 300.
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
        // The cast to 64 bits has to come before the shift, which reaches 63 for the tenth byte. A
        // set 64th bit makes the returned number negative, so callers that need a size must check
        // the sign.
        result |= static_cast<uint64_t>(byte & 0x7F) << (7 * k);
        if ((byte & 0x80) == 0) {
            return static_cast<int64_t>(result);
        }
    }
    throw TotpFormatError("Invalid varint");
}

size_t ProtoReader::lengthDelimited() {
    const int64_t length = readVarint();
    // Compares with the bytes that are left instead of adding the length to the position, a sum
    // that could wrap around. The subtraction is sound because position_ does not pass the end.
    if (length < 0 || static_cast<uint64_t>(length) > bytes_.size() - position_) {
        throw TotpFormatError("Invalid length-delimited field");
    }
    return static_cast<size_t>(length);
}

std::span<const uint8_t> ProtoReader::readBytes() {
    // The length has to be read first, in its own statement, because that moves position_ from the
    // length prefix to the first byte of the value.
    const size_t length = lengthDelimited();
    // A view into the reader's input, not a copy: the buffer given to the reader must outlive it.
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
            // Reading is the way to skip a varint, since its length shows just in its bytes;
            // unlike a cut-off fixed-size value, a cut-off varint throws.
            readVarint();
            return;
        case 1:
            advance(8);
            return;
        case 2:
            // The right side of a compound assignment is evaluated first, so the length is added
            // to the position behind the length prefix, not in front of it.
            position_ += lengthDelimited();
            return;
        case 5:
            advance(4);
            return;
        default:
            // Wire types 3 and 4, the old group markers, end up here together with the undefined 6
            // and 7. Their extent is unknown, so reading cannot go on.
            throw TotpFormatError("Unsupported wire type " + std::to_string(wireType));
    }
}

// ===== Codes =====

QString TotpService::cleanBase32(const QString& text) {
    // Removes the blanks, dashes and padding that people and apps put into secrets: "jbsw y3dp=="
    // becomes "JBSWY3DP". Other characters are kept, so that isValidBase32() and decodeBase32()
    // can refuse them.
    const QString trimmed = Trim(text);
    QString cleaned;
    cleaned.reserve(trimmed.size());
    for (QChar c : trimmed) {
        const char16_t u = c.unicode();
        if (u == ' ' || u == '-' || u == '=') {
            continue;
        }
        // Only ASCII letters change case: full Unicode upper-casing would turn "ß" into "SS"
        // or a dotless "ı" into "I" and accept a mistyped secret as a different one.
        cleaned.append(u >= 'a' && u <= 'z' ? QChar(u - 'a' + 'A') : c);
    }
    return cleaned;
}

bool TotpService::isValidBase32(const QString& text) {
    const QString cleaned = cleanBase32(text);
    // Text made up of separators alone, such as "- =", is empty after cleaning and counts as
    // invalid.
    if (cleaned.isEmpty()) {
        return false;
    }
    for (QChar c : cleaned) {
        if (Base32Value(c.unicode()) < 0) {
            return false;
        }
    }
    return true;
}

SecretBuffer TotpService::decodeBase32(const QString& text) {
    const QString cleaned = cleanBase32(text);
    if (cleaned.isEmpty()) {
        throw TotpFormatError("Empty Base32 secret");
    }
    // Sized exactly up front: a SecretBuffer never grows.
    SecretBuffer key(static_cast<size_t>(cleaned.size()) * 5 / 8);
    uint32_t buffer = 0;
    int pending = 0;
    size_t written = 0;
    for (QChar c : cleaned) {
        const int value = Base32Value(c.unicode());
        if (value < 0) {
            throw TotpFormatError("Invalid Base32 character");
        }
        // Collects five bits per character and releases a byte once eight are there. For "ME" the
        // values 12 and 4 make 12 * 32 + 4 = 388 in ten bits; shifted right by two, that is the
        // byte 97, and two bits are left.
        buffer = (buffer << 5) | static_cast<uint32_t>(value);
        pending += 5;
        if (pending >= 8) {
            pending -= 8;
            key.data()[written++] = static_cast<uint8_t>(buffer >> pending);
        }
        // Keeps just the bits not yet written. At most seven remain, so the buffer stays below
        // twelve bits after the next character, however long the secret is.
        buffer &= (1u << pending) - 1;
    }
    // Left-over bits (fewer than 8) are dropped whatever they are.
    return key;
}

QString TotpService::encodeBase32(const uint8_t* data, size_t size) {
    QString out;
    // Rounds the character count up: 1 byte needs 2 characters, 20 bytes need exactly 32.
    out.reserve(static_cast<qsizetype>((size * 8 + 4) / 5));
    uint32_t buffer = 0;
    int pending = 0;
    for (size_t i = 0; i < size; ++i) {
        buffer = (buffer << 8) | data[i];
        pending += 8;
        // One byte can complete two characters, hence a loop: with 4 bits waiting, 8 more make 12,
        // which is two groups of five and 2 bits over.
        while (pending >= 5) {
            pending -= 5;
            out.append(QLatin1Char(kBase32Alphabet[(buffer >> pending) & 31]));
        }
        buffer &= (1u << pending) - 1;
    }
    // Fills the last group with zero bits on the right. The byte 97 gives "M" from its upper five
    // bits; the remaining three, value 1, become 1 << 2 = 4, "E". No "=" padding is written.
    if (pending > 0) {
        out.append(QLatin1Char(kBase32Alphabet[(buffer << (5 - pending)) & 31]));
    }
    return out;
}

QString TotpService::encodeBase32(const SecretBuffer& bytes) {
    return encodeBase32(bytes.data(), bytes.size());
}

QString TotpService::generateSecret() {
    // 20 bytes are 160 bits, which come out as 32 Base32 characters with no bits left over.
    SecretBuffer bytes(20);
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        // A secret from a failed source would be guessable; there is no fallback.
        throw std::runtime_error("Secure random source failed");
    }
    return encodeBase32(bytes);
}

// Reduces the many spellings to three names by looking for the number: "sha-256" and "HmacSHA256"
// both give "SHA256". A name with neither 256 nor 512 gives "SHA1", as does an empty one, so the
// result is usable without a further check.
QString TotpService::normalizeAlgoParam(const QString& algorithm) {
    if (algorithm.isEmpty()) {
        return QStringLiteral("SHA1");
    }
    QString name = algorithm.toUpper();
    name.remove(QLatin1Char('-'));
    name.remove(QLatin1Char('_'));
    if (name.contains(QLatin1String("256"))) {
        return QStringLiteral("SHA256");
    }
    if (name.contains(QLatin1String("512"))) {
        return QStringLiteral("SHA512");
    }
    return QStringLiteral("SHA1");
}

const EVP_MD* TotpService::digestFor(const QString& algorithm) {
    const QString name = normalizeAlgoParam(algorithm);
    if (name == QLatin1String("SHA256")) {
        return EVP_sha256();
    }
    if (name == QLatin1String("SHA512")) {
        return EVP_sha512();
    }
    return EVP_sha1();
}

int TotpService::blockLengthFor(const QString& algorithm) {
    // This is the size of the block a digest works on, not of its output: SHA-1 and SHA-256 both
    // use 64 bytes.
    return normalizeAlgoParam(algorithm) == QLatin1String("SHA512") ? 128 : 64;
}

int64_t TotpService::pow10(int64_t digits) {
    // Refused rather than capped: a code silently shorter than the account asks for would
    // never match the server's.
    if (digits < 0 || digits > kMaxDigits) {
        throw TotpFormatError("Unsupported digit count");
    }
    // Zero digits give 1. The limit checked above also keeps the product within 64 bits.
    int64_t power = 1;
    for (int64_t i = 0; i < digits; ++i) {
        power *= 10;
    }
    return power;
}

// The keyed hash is HMAC built on the digests' own block functions, with the inner and outer
// pads hashed once per key: a code then costs two short digest runs and no library dispatch,
// which is what makes a large batch of codes cheap.
struct HotpGenerator::State {
    // The constructor sets the kind and fills the one pair of contexts that belongs to it; the
    // other pairs stay zero. SHA-1 is the default, so its branch does not set the kind.
    enum class Kind { kSha1, kSha256, kSha512 } kind = Kind::kSha1;
    SHA_CTX inner1{}, outer1{};
    SHA256_CTX inner256{}, outer256{};
    SHA512_CTX inner512{}, outer512{};
    // The SHA-1 chaining words after the pads, for the eight-lane path.
    uint32_t innerWords[5]{}, outerWords[5]{};

    ~State() {
        // Whoever holds a pad state can compute codes without the key, so these are wiped like the
        // key itself. Unused pairs are wiped too, which spares a case distinction here.
        OPENSSL_cleanse(&inner1, sizeof(inner1));
        OPENSSL_cleanse(&outer1, sizeof(outer1));
        OPENSSL_cleanse(&inner256, sizeof(inner256));
        OPENSSL_cleanse(&outer256, sizeof(outer256));
        OPENSSL_cleanse(&inner512, sizeof(inner512));
        OPENSSL_cleanse(&outer512, sizeof(outer512));
        OPENSSL_cleanse(innerWords, sizeof(innerWords));
        OPENSSL_cleanse(outerWords, sizeof(outerWords));
    }
};

namespace {

// Pads the key to one block (hashing it first when it is longer), then hashes the inner and
// outer pads once.
template <size_t kBlock, typename Ctx, typename Init, typename Update, typename Final>
void KeyedPads(const SecretBuffer& key, Ctx& inner, Ctx& outer, Init init, Update update,
               Final final) {
    // Starts as zeros, so a short key is padded by copying it to the front, and an empty key
    // leaves a block of zeros.
    uint8_t block[kBlock] = {};
    // A key of exactly one block is used as it is; one byte more and its digest takes its place.
    // The digest is shorter than the block, so zeros follow it here too.
    if (key.size() > kBlock) {
        Ctx ctx;
        init(&ctx);
        update(&ctx, key.data(), key.size());
        final(block, &ctx);
        OPENSSL_cleanse(&ctx, sizeof(ctx));
    } else if (!key.empty()) {
        std::memcpy(block, key.data(), key.size());
    }
    uint8_t pad[kBlock];
    for (size_t i = 0; i < kBlock; ++i) {
        pad[i] = block[i] ^ 0x36;
    }
    // One whole block goes in, so the digest's internal buffer is empty afterwards and the
    // chaining words hold the full state. Sha1OneBlock() and the eight-lane path rely on this.
    init(&inner);
    update(&inner, pad, kBlock);
    for (size_t i = 0; i < kBlock; ++i) {
        pad[i] = block[i] ^ 0x5c;
    }
    init(&outer);
    update(&outer, pad, kBlock);
    OPENSSL_cleanse(block, sizeof(block));
    OPENSSL_cleanse(pad, sizeof(pad));
}

template <size_t kDigest, typename Ctx, typename Update, typename Final>
void Mac(const Ctx& innerPad, const Ctx& outerPad, const uint8_t* message, size_t size,
         uint8_t* out, Update update, Final final) {
    // Works on copies, so the keyed states stay as they were after the pads and serve for the next
    // counter. The inner digest becomes the message of the outer run.
    Ctx inner = innerPad;
    update(&inner, message, size);
    uint8_t innerDigest[kDigest];
    final(innerDigest, &inner);
    Ctx outer = outerPad;
    update(&outer, innerDigest, kDigest);
    final(out, &outer);
    // The final step wipes the data block; what stays in a context is its digest, no key
    // material. The inner digest is ours to wipe.
    OPENSSL_cleanse(innerDigest, sizeof(innerDigest));
}

// SHA-1 of the pad state followed by one short message, finished by hand: the message and its
// padding fit one block, so one block step does the work of an update and a final.
void Sha1OneBlock(const SHA_CTX& padState, const uint8_t* message, size_t size, uint8_t* out) {
    // The pad state has hashed exactly one 64-byte block.
    uint8_t block[SHA_CBLOCK] = {};
    // The message, the 0x80 byte and the eight length bytes must share 64 bytes, so size may be at
    // most 55. The callers pass 8 bytes for a counter and 20 for the inner digest.
    std::memcpy(block, message, size);
    block[size] = 0x80;
    // The length covers the pad block as well: for an 8-byte counter it is (64 + 8) * 8 = 576
    // bits, 0x240, so the last two bytes of the block become 02 and 40.
    const uint64_t bits = (SHA_CBLOCK + size) * 8;
    for (int i = 0; i < 8; ++i) {
        block[SHA_CBLOCK - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    }
    // The transform changes the context in place, so it gets a copy; the pad state is needed again
    // for the next code.
    SHA_CTX ctx = padState;
    SHA1_Transform(&ctx, block);
    // The words are written out with the high byte first, whatever the byte order of the machine,
    // since the truncation counts bytes in that order.
    const SHA_LONG h[5] = {ctx.h0, ctx.h1, ctx.h2, ctx.h3, ctx.h4};
    for (int i = 0; i < 5; ++i) {
        out[4 * i] = static_cast<uint8_t>(h[i] >> 24);
        out[4 * i + 1] = static_cast<uint8_t>(h[i] >> 16);
        out[4 * i + 2] = static_cast<uint8_t>(h[i] >> 8);
        out[4 * i + 3] = static_cast<uint8_t>(h[i]);
    }
    // Only the chaining words and the block carry anything derived from the key.
    OPENSSL_cleanse(&ctx, offsetof(SHA_CTX, Nl));
    OPENSSL_cleanse(block, size + 1);
}

// The dynamic truncation of a SHA-1 digest given as its five big-endian words: the four bytes
// at the offset the last byte's low half names, without the top bit.
uint32_t TruncatedWords(const uint32_t words[5]) {
    // The low byte of the fifth word is the last byte of the digest, so no byte array has to be
    // built for this.
    const unsigned offset = words[4] & 0x0F;
    const unsigned shift = 8 * (offset & 3);
    // Joins the word that holds the offset with the next one, then shifts the wanted four bytes
    // down. Offset 6 lies in word 1 with a shift of 16: the pair holds bytes 4 to 11, and moving
    // it right by 16 leaves bytes 6 to 9 at the bottom. Offset 15 uses words 3 and 4, so the index
    // stays in range.
    const uint64_t pair =
        (static_cast<uint64_t>(words[offset >> 2]) << 32) | words[(offset >> 2) + 1];
    return static_cast<uint32_t>(pair >> (32 - shift)) & 0x7FFFFFFFu;
}

// The last `digits` decimal digits of a code, zero-padded, into exactly `digits` characters.
void WriteDigits(uint32_t truncated, int64_t modulus, int64_t digits, char* out) {
    // The 31-bit number has at most ten digits; any beyond are leading zeros.
    uint32_t rest = modulus > INT32_MAX ? truncated : truncated % static_cast<uint32_t>(modulus);
    // Fills from the right, and once the number is used up the remaining places get zeros: 5000123
    // with six digits leaves 123 after the modulus and is written as "000123". No terminating zero
    // is added.
    for (int64_t i = digits - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
}

}  // namespace

HotpGenerator::HotpGenerator(const SecretBuffer& key, const QString& algorithm)
    : state_(new State) {
    if (key.size() > static_cast<size_t>(INT_MAX)) {
        // A destructor does not run for an object whose constructor throws, so the state has to be
        // freed by hand here.
        delete state_;
        throw TotpFormatError("Secret too long");
    }
    const QString name = TotpService::normalizeAlgoParam(algorithm);
    if (name == QLatin1String("SHA256")) {
        state_->kind = State::Kind::kSha256;
        KeyedPads<SHA256_CBLOCK>(key, state_->inner256, state_->outer256, SHA256_Init,
                                 SHA256_Update, SHA256_Final);
    } else if (name == QLatin1String("SHA512")) {
        state_->kind = State::Kind::kSha512;
        KeyedPads<SHA512_CBLOCK>(key, state_->inner512, state_->outer512, SHA512_Init,
                                 SHA512_Update, SHA512_Final);
    } else {
        // Also covers unknown algorithm names, which normalizeAlgoParam() has already turned into
        // "SHA1".
        KeyedPads<SHA_CBLOCK>(key, state_->inner1, state_->outer1, SHA1_Init, SHA1_Update,
                              SHA1_Final);
        const SHA_CTX& inner = state_->inner1;
        const SHA_CTX& outer = state_->outer1;
        const SHA_LONG innerWords[5] = {inner.h0, inner.h1, inner.h2, inner.h3, inner.h4};
        const SHA_LONG outerWords[5] = {outer.h0, outer.h1, outer.h2, outer.h3, outer.h4};
        // The lane code takes plain 32-bit words, not a library context, so the chaining words are
        // copied out once here.
        for (int i = 0; i < 5; ++i) {
            state_->innerWords[i] = innerWords[i];
            state_->outerWords[i] = outerWords[i];
        }
    }
}

HotpGenerator::~HotpGenerator() {
    delete state_;
}

uint32_t HotpGenerator::truncated(uint64_t counter) {
    uint8_t message[8];
    // The counter is hashed as eight bytes with the high byte first; counter 1 is seven zero bytes
    // and then 01.
    for (int i = 7; i >= 0; --i) {
        message[i] = static_cast<uint8_t>(counter & 0xFF);
        counter >>= 8;
    }
    // Large enough for the longest of the three digests; macLength says how much of it is in use.
    uint8_t mac[SHA512_DIGEST_LENGTH];
    size_t macLength = SHA_DIGEST_LENGTH;
    switch (state_->kind) {
        case State::Kind::kSha1: {
            uint8_t inner[SHA_DIGEST_LENGTH];
            Sha1OneBlock(state_->inner1, message, sizeof(message), inner);
            Sha1OneBlock(state_->outer1, inner, sizeof(inner), mac);
            OPENSSL_cleanse(inner, sizeof(inner));
            break;
        }
        case State::Kind::kSha256:
            Mac<SHA256_DIGEST_LENGTH>(state_->inner256, state_->outer256, message, sizeof(message),
                                      mac, SHA256_Update, SHA256_Final);
            macLength = SHA256_DIGEST_LENGTH;
            break;
        case State::Kind::kSha512:
            Mac<SHA512_DIGEST_LENGTH>(state_->inner512, state_->outer512, message, sizeof(message),
                                      mac, SHA512_Update, SHA512_Final);
            macLength = SHA512_DIGEST_LENGTH;
            break;
    }
    // The offset is 0 to 15, so the four bytes read end at index 18 at the latest, inside even the
    // 20-byte SHA-1 digest. Masking the top bit keeps the value below 2^31.
    const unsigned offset = mac[macLength - 1] & 0x0F;
    const uint32_t value = (static_cast<uint32_t>(mac[offset] & 0x7F) << 24) |
                           (static_cast<uint32_t>(mac[offset + 1]) << 16) |
                           (static_cast<uint32_t>(mac[offset + 2]) << 8) |
                           static_cast<uint32_t>(mac[offset + 3]);
    OPENSSL_cleanse(mac, sizeof(mac));
    return value;
}

QString HotpGenerator::code(int64_t counter, int64_t digits) {
    if (digits <= 0) {
        digits = 6;
    }
    // Has to run before the digits are written: it throws for more than kMaxDigits digits, which
    // is the size of the buffer below.
    const int64_t modulus = TotpService::pow10(digits);
    char text[TotpService::kMaxDigits];
    WriteDigits(truncated(static_cast<uint64_t>(counter)), modulus, digits, text);
    return QString::fromLatin1(text, static_cast<qsizetype>(digits));
}

// Writes the codes for count consecutive counters one after another, each exactly digits
// characters wide, with no separator or terminator. Code i starts at i * digits, and the text
// matches what code() returns for the same counter.
void HotpGenerator::codes(int64_t firstCounter, size_t count, int64_t digits, std::span<char> out) {
    if (digits <= 0) {
        digits = 6;
    }
    const int64_t modulus = TotpService::pow10(digits);
    const size_t width = static_cast<size_t>(digits);
    // Dividing the buffer size avoids count * width, which could wrap around for a huge count and
    // pass the test.
    if (count > out.size() / width) {
        throw std::invalid_argument("Code buffer too small");
    }
    // Adding to the counter in unsigned arithmetic wraps in a defined way, where a signed sum near
    // the upper limit would be undefined.
    const uint64_t first = static_cast<uint64_t>(firstCounter);
    char* cursor = out.data();
    size_t done = 0;
    if (state_->kind == State::Kind::kSha1 && sha1LanesUsable()) {
        uint32_t digests[5][kSha1Lanes];
        while (done < count) {
            hmacSha1Counters8(state_->innerWords, state_->outerWords, first + done, digests);
            // Each round computes all lanes, and the last one may need fewer: with eight lanes, 20
            // codes take rounds of 8, 8 and 4. The surplus results are not written, so the buffer
            // needs no spare room.
            const size_t lanes = std::min(kSha1Lanes, count - done);
            for (size_t lane = 0; lane < lanes; ++lane) {
                // The digests lie word by word, with the lanes side by side, so the five words of
                // one code are gathered from five rows.
                const uint32_t words[5] = {digests[0][lane], digests[1][lane], digests[2][lane],
                                           digests[3][lane], digests[4][lane]};
                WriteDigits(TruncatedWords(words), modulus, digits, cursor);
                cursor += width;
            }
            done += lanes;
        }
        OPENSSL_cleanse(digests, sizeof(digests));
    }
    // Does all the work for SHA-256 and SHA-512, or when the lanes cannot be used. After the lane
    // path done equals count, and the loop does not run.
    for (; done < count; ++done) {
        WriteDigits(truncated(first + done), modulus, digits, cursor);
        cursor += width;
    }
}

QString TotpService::hotp(const SecretBuffer& key, int64_t counter, const QString& algorithm,
                          int64_t digits) {
    if (digits <= 0) {
        digits = 6;
    }
    pow10(digits);  // refuses a digit count the arithmetic cannot hold before any work
    return HotpGenerator(key, algorithm).code(counter, digits);
}

QString TotpService::generateCode(const QString& secret, const QString& algorithm, int64_t digits,
                                  int64_t period) {
    // Decoding comes first, so a bad secret throws whatever the other arguments are.
    const SecretBuffer key = decodeBase32(secret);
    if (period <= 0) {
        period = 30;
    }
    if (digits <= 0) {
        digits = 6;
    }
    // The counter is the number of whole periods since 1970: with a period of 30, second 59 gives
    // counter 1 and second 60 gives counter 2.
    return hotp(key, FloorDiv(UnixSeconds(), period), algorithm, digits);
}

int64_t TotpService::remainingSeconds(int64_t period) {
    if (period <= 0) {
        period = 30;
    }
    // The result runs from period down to 1 and is not 0: second 59 of a 30-second period leaves
    // 1, and second 60 starts again at 30.
    int64_t remainder = UnixSeconds() % period;
    // The remainder of a negative time is negative in C++. One second before 1970 gives -1, then
    // 29, so 1 second is left, in step with FloorDiv().
    if (remainder < 0) {
        remainder += period;
    }
    return period - remainder;
}

// ===== Imports =====

std::optional<int> TotpService::parseWholeNumber(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text.at(0) == QLatin1Char('+') || text.at(0) == QLatin1Char('-'))) {
        negative = text.at(0) == QLatin1Char('-');
        i = 1;
    }
    // True for an empty text and for a sign standing alone.
    if (i == text.size()) {
        return std::nullopt;
    }
    // Accumulated in 64 bits and stopped as soon as it leaves the range of an int, so a long
    // run of digits is "not a number" instead of a wrapped one.
    int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        // Just the ASCII digits count; blanks, decimal points and digits of other scripts make the
        // text no number.
        if (!IsAsciiDigit(text.at(i))) {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + (text.at(i).unicode() - '0');
        // One more than INT_MAX is let through because the smallest int has that magnitude:
        // "-2147483648" is accepted, and "2147483648" is refused by the range check after the
        // loop.
        if (magnitude > static_cast<int64_t>(INT_MAX) + 1) {
            return std::nullopt;
        }
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > INT_MAX || value < INT_MIN) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// Reads one account from a key URI or a bare Base32 secret. The secret comes back cleaned, in
// upper case and without separators; whatever cannot be read throws TotpFormatError or Utf8Error.
TotpAccountDraft TotpService::parseOtpAuthUri(const QString& text) {
    if (text.size() > kMaxKeyUriLength) {
        throw TotpFormatError("Import text too long");
    }
    const QString trimmed = Trim(text);
    if (trimmed.isEmpty()) {
        throw TotpFormatError("Empty import text");
    }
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
    // The type stands where a URI has its host, and it is compared without regard to letter case.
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
    // Searches the decoded label, so "%3A" separates as well. "Ex: bob" without an issuer
    // parameter becomes issuer "Ex" and label "bob"; a given issuer is kept, and the prefix is
    // dropped all the same.
    const qsizetype colon = label.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        if (issuer.isEmpty()) {
            issuer = Trim(QStringView(label).left(colon));
        }
        label = Trim(QStringView(label).mid(colon + 1));
    }
    draft.label = label;
    draft.issuer = issuer;

    const auto secret = parameters.constFind(QStringLiteral("secret"));
    // The presence test comes first, because dereferencing the end iterator is not allowed.
    if (secret == parameters.constEnd() || !isValidBase32(*secret)) {
        throw TotpFormatError("Missing or invalid secret in otpauth URI");
    }
    draft.secret = cleanBase32(*secret);
    draft.algorithm = normalizeAlgoParam(parameters.value(QStringLiteral("algorithm")));
    // A missing or unreadable number falls back to the usual 6 digits and 30 seconds instead of
    // refusing the link.
    draft.digits = parseWholeNumber(parameters.value(QStringLiteral("digits"))).value_or(6);
    draft.period = parseWholeNumber(parameters.value(QStringLiteral("period"))).value_or(30);
    return draft;
}

// A migration link takes precedence over key URIs, and these over a bare secret. HOTP entries are
// counted rather than returned, so the drafts can be empty without an error.
TotpImportResult TotpService::parseImportText(const QString& text) {
    if (text.size() > kMaxImportTextLength) {
        throw TotpFormatError("Import text too long");
    }
    QString withoutMark = text;
    const qsizetype mark = withoutMark.indexOf(QChar(0xFEFF));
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
        // The temporary list lives until the loop ends, and its elements are taken by non-const
        // reference so that they can be moved out.
        for (TotpAccountDraft& draft : parseGoogleMigrationUri(migration.captured(0))) {
            if (draft.isHotp) {
                ++result.skippedHotp;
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
            // The limit applies to links found, HOTP included, and is tested before the link is
            // parsed.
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

    // Without a link the whole text has to be one secret; a list of several words that are not
    // Base32 throws.
    result.drafts.append(parseOtpAuthUri(trimmed));
    return result;
}

QList<TotpAccountDraft> TotpService::parseGoogleMigrationUri(const QString& text) {
    if (text.size() > kMaxImportTextLength) {
        throw TotpFormatError("Import text too long");
    }
    const UriParts uri = ParseUri(Trim(text));
    // ParseUri() keeps the scheme as written, hence the lower-casing. The host is not looked at.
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
    // Fills up to a multiple of four: ten characters get two "=", and a complete text gets none.
    while (data.size() % 4 != 0) {
        data.append(QLatin1Char('='));
    }
    // Has to stay alive during the parse, because the reader works on views into it. The drafts
    // returned hold strings of their own, so the payload can go afterwards.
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
        // A tag holds the field number above its three lowest bits and the wire type in them: 0x0A
        // is field 1 with wire type 2, one account. Other fields are skipped, so additions to the
        // format do no harm.
        if ((tag >> 3) == 1 && (tag & 7) == 2) {
            // An entry without a secret gives no draft and is passed over, without counting
            // towards the limit.
            if (std::optional<TotpAccountDraft> draft = parseOtpParameters(reader.readBytes())) {
                CheckAccountCount(drafts.size() + 1);
                drafts.append(std::move(*draft));
            }
        } else {
            reader.skip(tag & 7);
        }
    }
    // Also reached when the payload is empty or none of its entries had a secret, so a returned
    // list holds at least one draft.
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
    while (!reader.atEnd()) {
        const int64_t tag = reader.readVarint();
        const int64_t field = tag >> 3;
        const int64_t wireType = tag & 7;
        // Codes are compared as read, in 64 bits: a value such as 2^32 + 2 is not 2.
        if (field == 1 && wireType == 2) {
            // Still a view into the payload; it is turned into Base32 text at the end, while the
            // payload is alive.
            secret = reader.readBytes();
        } else if (field == 2 && wireType == 2) {
            name = Utf8Text(reader.readBytes());
        } else if (field == 3 && wireType == 2) {
            issuer = Utf8Text(reader.readBytes());
        } else if (field == 4 && wireType == 0) {
            const int64_t code = reader.readVarint();
            draft.algorithm = code == 2   ? QStringLiteral("SHA256")
                              : code == 3 ? QStringLiteral("SHA512")
                                          : QStringLiteral("SHA1");
        } else if (field == 5 && wireType == 0) {
            draft.digits = reader.readVarint() == 2 ? 8 : 6;
        } else if (field == 6 && wireType == 0) {
            draft.isHotp = reader.readVarint() == 1;
        } else {
            reader.skip(wireType);
        }
    }
    // Covers both a missing and an empty secret field.
    if (secret.empty()) {
        return std::nullopt;
    }

    // Separates an issuer written into the name. With no issuer, "Ex:bob" gives "Ex" and "bob".
    // With issuer "Ex", the name "ex:bob" becomes "bob", but "Example:bob" stays whole because its
    // third character is no colon. The length is tested before that character is read.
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
    // None of the fields read above carries a period, so the usual 30 seconds are set.
    draft.period = 30;
    return draft;
}

QString TotpService::fileExtension(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // For a dot at the very end, mid() starts behind the last character and gives an empty string,
    // the same as for a name without a dot.
    return dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
}

bool TotpService::isImportImageFileName(const QString& fileName) {
    static const QStringList kImageExtensions = {QStringLiteral("png"),  QStringLiteral("jpg"),
                                                 QStringLiteral("jpeg"), QStringLiteral("gif"),
                                                 QStringLiteral("webp"), QStringLiteral("bmp"),
                                                 QStringLiteral("heic"), QStringLiteral("heif")};
    // The extension is already in lower case, so the list holds lower-case names and "PHOTO.JPG"
    // is found.
    return kImageExtensions.contains(fileExtension(fileName));
}

}  // namespace app
