/*
 * Checks how TotpService turns imported text into account drafts: one key URI or bare secret,
 * pasted text with several links, and export links whose Base64 data holds a protocol-buffer
 * payload. Payload tests build their bytes with Proto, then either hand them straight to the
 * payload parser or wrap them with Link and go through the link and text parsers, which shows
 * where accounts are filtered. Expected drafts come from Draft and Unknown and are mostly compared
 * whole. Failures are compared by their exact exception text through ErrorOf, so rewording a
 * message in the service breaks these tests. The tests share constants only and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "services/totp_service.h"
#include "utils/base64.h"

// Stands in the global namespace, where QString lives, because GoogleTest finds PrintTo by
// argument-dependent lookup. Without it a failed comparison would not show the string as plain
// quoted text.
static void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

using app::TotpAccountDraft;
using app::TotpImportResult;
using app::TotpService;

namespace {

// "Hello!\xDE\xAD\xBE\xEF" in Base32.
constexpr char kSecretBytes[] = "Hello!\xDE\xAD\xBE\xEF";
// The text form of kSecretBytes: 10 bytes are 80 bits, exactly 16 Base32 characters, so no bits
// are left over. Payload tests put the bytes in and expect this text back.
const QString kSecret = QStringLiteral("JBFHX9CSUMMI2IFV");

// Writes the protocol-buffer wire format, including shapes a real encoder never makes.
struct Proto {
    // The message so far. The methods only append and never check what is already there, so field
    // order, repeats and broken values are up to the caller.
    std::string bytes;

    // Writes seven bits per byte, lowest first, with 0x80 set on each byte except the last: 300
    // becomes AC 02. UINT64_MAX takes ten bytes, nine FF and a final 01.
    Proto& varint(uint64_t value) {
        // The test comes after the body so that 0 still writes one byte, 00; a plain while loop
        // would write nothing and leave a tag without its value.
        do {
            uint8_t byte = value & 0x7F;
            value >>= 7;
            if (value != 0)
                byte |= 0x80;
            bytes += static_cast<char>(byte);
        } while (value != 0);
        return *this;
    }
    // The key is the field number shifted over three bits of wire type, so field 1 with type 2 is
    // 0A. No value follows, which lets a test add a wrong one, or none.
    Proto& tag(uint64_t field, int wireType) { return varint(field << 3 | wireType); }
    // Key, byte count, then the bytes. A plain C string passed as value ends at its first zero
    // byte; a secret that holds zeros needs a string_view with an explicit length, as in
    // MigrationLinks.
    Proto& text(uint64_t field, std::string_view value) {
        tag(field, 2).varint(value.size());
        bytes += value;
        return *this;
    }
    Proto& number(uint64_t field, uint64_t value) { return tag(field, 0).varint(value); }
    // Nests a finished message as outer field 1. The number means something else inside the
    // account, where field 1 is the secret.
    Proto& account(const Proto& message) { return text(1, message.bytes); }
    // Appends bytes with neither key nor length, for values that are cut short or belong to a
    // hand-written tag.
    Proto& raw(std::string_view more) {
        bytes += more;
        return *this;
    }
};

// Only a view: the string must outlive the span and must not change while a reader uses it.
std::span<const uint8_t> Span(const std::string& bytes) {
    return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// Enters below the link and Base64 layers. The result still holds counter-based accounts and
// accounts with unknown codes, which parseImportText takes out and counts.
QList<TotpAccountDraft> ParsePayload(const std::string& bytes) {
    return TotpService::parseMigrationPayload(Span(bytes));
}

// A link as the exporting app writes it: standard Base64, percent-encoded.
QString Link(const std::string& payload) {
    // The length is passed along because a payload may contain zero bytes.
    QString data =
        app::base64::encode(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
    // "+" has to be escaped, since a query reads it as a blank and the Base64 would then be
    // refused. The order of the three replacements does not matter: none inserts a character that
    // a later one looks for.
    data.replace("+", "%2B").replace("/", "%2F").replace("=", "%3D");
    return "otpauth-migration://offline?data=" + data;
}

// Returns the message of whatever standard exception the call throws. A call that succeeds gives
// "<no error>", so a missing failure shows up as a readable mismatch. Other exception types pass
// through and fail the test.
std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

// The defaults are what an import yields when the source names no algorithm, length or period. The
// secret comes last here because nearly all rows use kSecret.
TotpAccountDraft Draft(QString label, QString issuer, QString algorithm = "SHA1", int digits = 6,
                       int period = 30, bool isHotp = false, QString secret = kSecret) {
    // Filled by position, in the order of the struct's fields, which is not the order of the
    // parameters: secret is third here. Digits and period are both int, so swapping them would
    // still compile.
    return {label, issuer, secret, algorithm, digits, period, isHotp};
}

// An export account whose algorithm or code length the format does not define.
TotpAccountDraft Unknown(TotpAccountDraft draft) {
    // Only the flag changes. A code that was not understood leaves its field at the default, so
    // Unknown(Draft("", "", "SHA256")) is an account with a known hash and an unknown length.
    draft.unknownParameters = true;
    return draft;
}

}  // namespace

namespace app {
// Readable failures for drafts compared whole.
void PrintTo(const TotpAccountDraft& d, std::ostream* os) {
    *os << "{" << d.label.toStdString() << "|" << d.issuer.toStdString() << "|"
        << d.secret.toStdString() << "|" << d.algorithm.toStdString() << "|" << d.digits << "|"
        << d.period << "|" << d.isHotp << (d.unknownParameters ? "|unknown" : "") << "}";
}
}  // namespace app

namespace {

// ---- Key URIs and bare secrets ----

TEST(TotpImportTest, KeyUriLabelAndIssuer) {
    struct Case {
        const char* uri;
        const char* label;
        const char* issuer;
    };
    // The label splits at its first ":", so "a:b:c" gives issuer "a" and label "b:c". An issuer
    // parameter beats that prefix, and the blank after the colon is dropped. "+" stays a plus in
    // the path but is a blank in the query: "a+b" against "Big Corp". Text after "#" is no
    // parameter, and a URI without any path has an empty label.
    const Case cases[] = {
        {"otpauth://totp/Issuer:alice?secret=JBSWY3DP", "alice", "Issuer"},
        {"otpauth://totp/Issuer:alice?secret=JBSWY3DP&issuer=Other", "alice", "Other"},
        {"otpauth://totp/a:b:c?secret=JBSWY3DP", "b:c", "a"},
        {"otpauth://totp/ACME%20Co:%20john%40example.com?secret=JBSWY3DP", "john@example.com",
         "ACME Co"},
        {"otpauth://totp/a+b?secret=JBSWY3DP&issuer=Big+Corp", "a+b", "Big Corp"},
        {"otpauth://totp/%20alice%20?secret=JBSWY3DP", " alice ", ""},  // no ":", not trimmed
        {"otpauth://totp/Caf%C3%A9?issuer=%E2%82%AC&secret=JBSWY3DP", "Café", "€"},
        {"otpauth://totp?secret=JBSWY3DP&issuer=X", "", "X"},
        {"otpauth://totp/x?secret=JBSWY3DP#issuer=Fragment", "x", ""},
    };
    for (const Case& c : cases) {
        const TotpAccountDraft draft = TotpService::parseOtpAuthUri(c.uri);
        // The expected names are UTF-8 in this source, "Café" for one, and must be decoded before
        // they can equal the percent-decoded text.
        EXPECT_EQ(draft.label, QString::fromUtf8(c.label)) << c.uri;
        EXPECT_EQ(draft.issuer, QString::fromUtf8(c.issuer)) << c.uri;
    }
}

TEST(TotpImportTest, KeyUriParameters) {
    struct Case {
        const char* uri;
        TotpAccountDraft expected;
    };
    // Scheme, type and algorithm names ignore case, and blanks, hyphens and "=" vanish from the
    // secret. "%2B7" decodes to "+7" and is read as 7. Numbers that fit an int are kept as
    // written, even 0 digits or a period of -5: the fallback for those happens when a code is
    // generated. The largest int, 2147483647, is kept, while one more falls back to 30. User name
    // and port around the type are ignored.
    const Case cases[] = {
        {"otpauth://totp/a?secret=JBFHX9CSUMMI2IFV", Draft("a", "")},
        {"OTPAUTH://TOTP/a?secret=jbsw+y3dp-ehpk%203pxp%3D%3D", Draft("a", "")},
        {"otpauth://totp/a?secret=JBFHX9CSUMMI2IFV&algorithm=sha-512&digits=8&period=60",
         Draft("a", "", "SHA512", 8, 60)},
        {"otpauth://totp/a?algorithm=SHA256&secret=JBFHX9CSUMMI2IFV&digits=%2B7&period=-5",
         Draft("a", "", "SHA256", 7, -5)},
        {"otpauth://totp/a?secret=JBFHX9CSUMMI2IFV&digits=0&period=2147483647",
         Draft("a", "", "SHA1", 0, 2147483647)},
        // Not numbers: the defaults. Nor are numbers an int cannot hold.
        {"otpauth://totp/a?secret=JBFHX9CSUMMI2IFV&digits=eight&period=",
         Draft("a", "", "SHA1", 6, 30)},
        {"otpauth://totp/a?secret=JBFHX9CSUMMI2IFV&digits=4294967302&period=2147483648",
         Draft("a", "", "SHA1", 6, 30)},
        {"otpauth://totp/a?secret=JBFHX9CSUMMI2IFV&digits=0x8&period=3%200",
         Draft("a", "", "SHA1", 6, 30)},
        {"otpauth://totp/a?secret=JBFHX9CSUMMI2IFV&algorithm=HmacSHA256&digits=18",
         Draft("a", "", "SHA256", 18, 30)},
        {"otpauth://totp/a?secret=JBFHX9CSUMMI2IFV&algorithm=", Draft("a", "")},
        // A repeated parameter keeps its last value.
        {"otpauth://totp/a?secret=AAAA&secret=JBFHX9CSUMMI2IFV", Draft("a", "")},
        {"otpauth://hotp/a?secret=JBFHX9CSUMMI2IFV&counter=3", Draft("a", "", "SHA1", 6, 30, true)},
        {"otpauth://user@HOTP:99/a?secret=JBFHX9CSUMMI2IFV", Draft("a", "", "SHA1", 6, 30, true)},
    };
    for (const Case& c : cases) {
        // Compares whole drafts, so each row also proves that the secret came out as kSecret and
        // that no other field moved.
        EXPECT_EQ(TotpService::parseOtpAuthUri(c.uri), c.expected) << c.uri;
    }
}

TEST(TotpImportTest, BareSecretsAreAccountsWithoutNames) {
    // No text names the account, so label and issuer stay empty and the remaining fields take
    // their defaults.
    const TotpAccountDraft expected = Draft("", "");
    EXPECT_EQ(TotpService::parseOtpAuthUri("  jbsw y3dp ehpk 3pxp\n"), expected);
    // Text without any link takes the same route as a lone secret, blanks included, and yields one
    // draft.
    const TotpImportResult result = TotpService::parseImportText("JBSW Y3DP EHPK 3PXP");
    ASSERT_EQ(result.drafts.size(), 1);
    EXPECT_EQ(result.drafts[0], expected);
    EXPECT_EQ(result.skippedHotp, 0);
}

TEST(TotpImportTest, KeyUriFailures) {
    struct Case {
        QString text;
        const char* error;
    };
    // Apart from the fault under test the rows are well formed; JBSWY3DP is a valid secret. The
    // digits 1 and 8 are outside the Base32 alphabet, and FF can never begin a UTF-8 character. An
    // unsupported type is reported in lower case, so TOTPX appears as "totpx", and a URI with no
    // type ends its message after the blank.
    const Case cases[] = {
        {"", "Empty import text"},
        {" \n\t", "Empty import text"},
        {"otpauth-migration://offline?data=AAAA",
         "Use migration import for otpauth-migration URIs"},
        {"OTPAUTH-MIGRATION://x", "Use migration import for otpauth-migration URIs"},
        {"otpauth://steam/a?secret=JBSWY3DP", "Unsupported otpauth type: steam"},
        {"otpauth://TOTPX/a?secret=JBSWY3DP", "Unsupported otpauth type: totpx"},
        {"otpauth:///a?secret=JBSWY3DP", "Unsupported otpauth type: "},
        {"otpauth://totp/a?issuer=x", "Missing or invalid secret in otpauth URI"},
        {"otpauth://totp/a?secret=", "Missing or invalid secret in otpauth URI"},
        {"otpauth://totp/a?secret=JBSWY3DP1", "Missing or invalid secret in otpauth URI"},
        // Codes that the service would never accept, or none at all: refused, never stored.
        {"otpauth://totp/a?secret=JBSWY3DP&algorithm=MD5", "Unsupported algorithm in otpauth URI"},
        {"otpauth://totp/a?secret=JBSWY3DP&algorithm=SHA3-256",
         "Unsupported algorithm in otpauth URI"},
        {"otpauth://totp/a?secret=JBSWY3DP&digits=19", "Unsupported digits in otpauth URI"},
        {"otpauth://totp/a?secret=JBSW8Y3DP", "Missing or invalid secret in otpauth URI"},
        {"hello world!", "Invalid Base32 secret"},
        {"JBSWY3DP1", "Invalid Base32 secret"},
        {"otpauth://totp/a%zz?secret=JBSWY3DP", "Invalid percent-encoding in URI"},
        {"otpauth://totp/a?secret=JBSWY3DP&x=%4", "Invalid percent-encoding in URI"},
        {"otpauth://totp/%FF?secret=JBSWY3DP", "Invalid UTF-8 in percent-encoded URI text"},
        {"otpauth://totp/a\nb?secret=JBSWY3DP", "Invalid URI: control character"},
        {"otpauth://totp:80x/a?secret=JBSWY3DP", "Invalid URI: invalid port"},
        {"otpauth://[totp/a?secret=JBSWY3DP", "Invalid URI: unterminated IP literal"},
        {"otpauth://totp/a?secret=JBSWY3DP&image=" + QString(TotpService::kMaxKeyUriLength, 'x'),
         "Import text too long"},
    };
    for (const Case& c : cases) {
        // The label is cut to 80 characters because the last row is longer than kMaxKeyUriLength
        // and would flood the output.
        EXPECT_EQ(ErrorOf([&] { TotpService::parseOtpAuthUri(c.text); }), c.error)
            << c.text.left(80).toStdString();
    }
}

// ---- Pasted and file text ----

TEST(TotpImportTest, ImportTextFindsLinksInOrder) {
    // The three links share one secret and differ in name, so a wrong order shows. Issuer "A"
    // comes from the label prefix, "B" from the parameter.
    const QString a = "otpauth://totp/A:a?secret=JBFHX9CSUMMI2IFV";
    const QString b = "otpauth://totp/b?secret=JBFHX9CSUMMI2IFV&issuer=B";
    const QString hotp = "otpauth://hotp/h?secret=JBFHX9CSUMMI2IFV";
    struct Case {
        QString text;
        QList<TotpAccountDraft> drafts;
        int skippedHotp;
    };
    // The byte order mark that text files may start with. It is dropped wherever it occurs: one
    // row has it in the middle of a secret.
    const QString bom = QString(QChar(0xFEFF));
    // Prose, list marks and tags around the links are ignored, and drafts keep the order of the
    // text. Counter-based links are counted instead of imported. Text with nothing but such a link
    // is a success with an empty list and a count of 1, not an error.
    const Case cases[] = {
        {a, {Draft("a", "A")}, 0},
        {bom + a, {Draft("a", "A")}, 0},
        {"otpauth://totp/A:a?secret=JBSW" + bom + "Y3DPEHPK3PXP", {Draft("a", "A")}, 0},
        {a + "\r\n" + b + "\n", {Draft("a", "A"), Draft("b", "B")}, 0},
        {"Accounts:\n- " + b + "\n- " + hotp + "\n- " + a, {Draft("b", "B"), Draft("a", "A")}, 1},
        {"<a href=x>" + a + "</a><p>" + b + "</p>", {Draft("a", "A"), Draft("b", "B")}, 0},
        {hotp, {}, 1},
        {"OTPAUTH://TOTP/A:a?secret=JBFHX9CSUMMI2IFV", {Draft("a", "A")}, 0},
    };
    for (const Case& c : cases) {
        const TotpImportResult result = TotpService::parseImportText(c.text);
        EXPECT_EQ(result.drafts, c.drafts) << c.text.toStdString();
        EXPECT_EQ(result.skippedHotp, c.skippedHotp) << c.text.toStdString();
    }
}

TEST(TotpImportTest, ImportTextPrefersTheFirstExportLink) {
    // Same secret in both payloads; the names "one" and "two" reveal which link was read.
    const std::string first = Proto().account(Proto().text(1, kSecretBytes).text(2, "one")).bytes;
    const std::string second = Proto().account(Proto().text(1, kSecretBytes).text(2, "two")).bytes;
    // The key URI is valid and stands first, yet once the text holds an export link neither that
    // URI nor the second export link adds a draft.
    const TotpImportResult result = TotpService::parseImportText(
        "otpauth://totp/x?secret=JBSWY3DP\n" + Link(first) + " " + Link(second) + "\n");
    EXPECT_EQ(result.drafts, QList<TotpAccountDraft>{Draft("one", "")});
}

TEST(TotpImportTest, ImportTextFailsOnAnyBadLink) {
    const QString good = "otpauth://totp/a?secret=JBSWY3DP";
    struct Case {
        QString text;
        const char* error;
    };
    // One bad link fails the whole import even after a good one, so a caller never gets a partial
    // list. A byte order mark with blanks counts as empty text. The overlong row is made of Base32
    // letters, which leaves its length as the only ground for refusal.
    const Case cases[] = {
        {QString(QChar(0xFEFF)) + "  ", "Empty import text"},
        {good + "\notpauth://totp/b?secret=1111", "Missing or invalid secret in otpauth URI"},
        // A link ends only at white space, "<" or ">": the quote and comma belong to it.
        {"[\"" + good + "\", \"x\"]", "Missing or invalid secret in otpauth URI"},
        {good + "\notpauth://steam/b?secret=JBSWY3DP", "Unsupported otpauth type: steam"},
        {"see otpauth-migration://offline?data=%%", "Invalid percent-encoding in URI"},
        {"not-a-secret!", "Invalid Base32 secret"},
        {QString(TotpService::kMaxImportTextLength + 1, 'A'), "Import text too long"},
        // Many links fit in the text, but an import has a ceiling.
        {(good + "\n").repeated(TotpService::kMaxImportAccounts + 1),
         "Too many accounts to import"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorOf([&] { TotpService::parseImportText(c.text); }), c.error)
            << c.text.left(80).toStdString();
    }
    // Exactly the ceiling still passes. The links are identical, so the count also shows that
    // equal accounts are not merged.
    EXPECT_EQ(TotpService::parseImportText((good + "\n").repeated(TotpService::kMaxImportAccounts))
                  .drafts.size(),
              TotpService::kMaxImportAccounts);
}

// ---- Export links and their payload ----

TEST(TotpImportTest, MigrationAccountFields) {
    // Fields of the account message as the rows use them: 1 secret, 2 name, 3 issuer, 4 algorithm
    // (1 SHA-1, 2 SHA-256, 3 SHA-512), 5 length (1 is six digits, 2 is eight), 6 type (1
    // counter-based, 2 time-based). None of them sets a period, so 30 is expected throughout.
    struct Case {
        Proto account;
        TotpAccountDraft expected;
    };
    // Whether a code is unknown depends on its final value: length code 7 followed by 2 is simply
    // 8 digits. Type 2^32 + 1 would turn into 1, counter-based, if cut to 32 bits, so that row
    // expects isHotp to stay false. In the last row field 4 arrives as a one-byte string holding
    // 3; reading it as a number would give SHA512, skipping it leaves SHA1.
    const Case cases[] = {
        {Proto().text(1, kSecretBytes).text(2, "alice").text(3, "Issuer"),
         Draft("alice", "Issuer")},
        {Proto().text(1, kSecretBytes).number(4, 1).number(5, 1).number(6, 2), Draft("", "")},
        {Proto().text(1, kSecretBytes).number(4, 2).number(5, 2), Draft("", "", "SHA256", 8)},
        {Proto().text(1, kSecretBytes).number(4, 3), Draft("", "", "SHA512")},
        // 0 names neither an algorithm nor a length: the defaults hold.
        {Proto().text(1, kSecretBytes).number(4, 0).number(5, 0), Draft("", "")},
        // Codes outside the format's values (MD5 is 4) are flagged, never read as SHA-1 with
        // 6 digits.
        {Proto().text(1, kSecretBytes).number(4, 4), Unknown(Draft("", ""))},
        {Proto().text(1, kSecretBytes).number(4, 2).number(5, 3), Unknown(Draft("", "", "SHA256"))},
        {Proto().text(1, kSecretBytes).number(6, 1), Draft("", "", "SHA1", 6, 30, true)},
        // Codes are not cut to 32 bits: 2^32 + 2 is neither SHA-256 nor 8 digits.
        {Proto().text(1, kSecretBytes).number(4, (1ull << 32) + 2).number(5, (1ull << 32) + 2),
         Unknown(Draft("", ""))},
        {Proto().text(1, kSecretBytes).number(4, UINT64_MAX).number(6, (1ull << 32) + 1),
         Unknown(Draft("", ""))},
        // The last value of a repeated code counts.
        {Proto().text(1, kSecretBytes).number(5, 7).number(5, 2), Draft("", "", "SHA1", 8)},
        // A repeated field keeps its last value.
        {Proto()
             .text(1, "x")
             .text(1, kSecretBytes)
             .number(4, 3)
             .number(4, 2)
             .text(2, "a")
             .text(2, "b"),
         Draft("b", "", "SHA256")},
        // Listed fields with another wire type, and unknown fields of every wire type, are
        // skipped.
        {Proto()
             .tag(4, 2)
             .varint(1)
             .raw("\x03")
             .tag(2, 0)
             .varint(300)
             .tag(9, 1)
             .raw("12345678")
             .tag(10, 5)
             .raw("1234")
             .text(11, "unknown")
             .number(12, 7)
             .text(1, kSecretBytes)
             .text(2, "alice"),
         Draft("alice", "")},
    };
    for (const Case& c : cases) {
        const QList<TotpAccountDraft> drafts = ParsePayload(Proto().account(c.account).bytes);
        // Has to stop the test here, since drafts[0] on an empty list would be out of range.
        ASSERT_EQ(drafts.size(), 1);
        EXPECT_EQ(drafts[0], c.expected);
    }
}

TEST(TotpImportTest, MigrationIssuerAndName) {
    struct Case {
        const char* name;
        const char* issuer;
        const char* label;
        const char* expectedIssuer;
    };
    // The name is split at its first ":" and both parts are trimmed. With an empty issuer the
    // prefix becomes the issuer. With an issuer given, the prefix is removed only if the two match
    // without regard to case, and the issuer field's spelling wins: "ISSUER: alice " gives
    // "Issuer" and "alice". A prefix that differs, as in "Other:alice", stays in the label. The
    // last row pairs É with é, so the match must fold case beyond ASCII.
    const Case cases[] = {
        {"Issuer:alice", "", "alice", "Issuer"},
        {" Issuer : alice:x ", "", "alice:x", "Issuer"},
        {"issuer:alice", "Issuer", "alice", "Issuer"},
        {"ISSUER: alice ", "Issuer", "alice", "Issuer"},
        {"alice", "Issuer", "alice", "Issuer"},
        {"Other:alice", "Issuer", "Other:alice", "Issuer"},
        {"Issuer", "Issuer", "Issuer", "Issuer"},
        {"\xC3\x89quipe:bob", "\xC3\xA9quipe", "bob", "\xC3\xA9quipe"},
    };
    for (const Case& c : cases) {
        // An empty issuer is still written, as field 3 with length 0, and counts as no issuer.
        const QList<TotpAccountDraft> drafts = ParsePayload(
            Proto().account(Proto().text(1, kSecretBytes).text(2, c.name).text(3, c.issuer)).bytes);
        ASSERT_EQ(drafts.size(), 1);
        EXPECT_EQ(drafts[0].label, QString::fromUtf8(c.label)) << c.name;
        EXPECT_EQ(drafts[0].issuer, QString::fromUtf8(c.expectedIssuer)) << c.name;
    }
}

TEST(TotpImportTest, MigrationPayloadOrderAndSkippedAccounts) {
    // Seven entries carry field 1, and three become drafts. An account with a missing or empty
    // secret is dropped without failing the others, and a field 1 that is a number is skipped by
    // its wire type.
    const Proto payload = Proto()
                              .number(2, 1)  // version and other outer fields are not used
                              .account(Proto().text(1, kSecretBytes).text(2, "first"))
                              .account(Proto().text(2, "no secret"))
                              .account(Proto().text(1, "").text(2, "empty secret"))
                              .tag(1, 0)
                              .varint(5)  // field 1 with another wire type
                              .account(Proto().text(1, kSecretBytes).text(2, "hotp").number(6, 1))
                              .text(3, "batch id")
                              .account(Proto().text(1, "\x01").text(2, "last"));
    const QList<TotpAccountDraft> drafts = ParsePayload(payload.bytes);
    // The last secret is the single byte 01. Its bits 00000 001 are filled up with two zeros to
    // 00000 00100, which is "AE".
    const QList<TotpAccountDraft> expected = {Draft("first", ""),
                                              Draft("hotp", "", "SHA1", 6, 30, true),
                                              Draft("last", "", "SHA1", 6, 30, false, "AE")};
    EXPECT_EQ(drafts, expected);

    // The same bytes through the link: now the counter-based account is missing from the drafts
    // and counted. The two accounts without a secret appear in neither place.
    const TotpImportResult result = TotpService::parseImportText(Link(payload.bytes));
    EXPECT_EQ(result.drafts, (QList<TotpAccountDraft>{expected[0], expected[2]}));
    EXPECT_EQ(result.skippedHotp, 1);

    const Proto allHotp = Proto()
                              .account(Proto().text(1, kSecretBytes).number(6, 1))
                              .account(Proto().text(1, kSecretBytes).number(6, 1));
    // Only counter-based accounts is still a valid import. The "No accounts found" error is for
    // payloads that yield no account of either kind.
    const TotpImportResult hotpOnly = TotpService::parseImportText(Link(allHotp.bytes));
    EXPECT_TRUE(hotpOnly.drafts.isEmpty());
    EXPECT_EQ(hotpOnly.skippedHotp, 2);
    EXPECT_EQ(hotpOnly.skippedUnknownParameters, 0);

    // Unknown algorithm or digit codes are left out and counted on their own; a counter-based
    // account with one counts once, as counter-based.
    const Proto unknown = Proto()
                              .account(Proto().text(1, kSecretBytes).text(2, "md5").number(4, 4))
                              .account(Proto().text(1, kSecretBytes).text(2, "ok").number(4, 2))
                              .account(Proto().text(1, kSecretBytes).text(2, "7").number(5, 3))
                              .account(Proto().text(1, kSecretBytes).number(4, 9).number(6, 1));
    // The four accounts split into one draft, two unknown and one counter-based.
    const TotpImportResult mixed = TotpService::parseImportText(Link(unknown.bytes));
    EXPECT_EQ(mixed.drafts, QList<TotpAccountDraft>{Draft("ok", "", "SHA256")});
    EXPECT_EQ(mixed.skippedUnknownParameters, 2);
    EXPECT_EQ(mixed.skippedHotp, 1);
}

TEST(TotpImportTest, MalformedPayloads) {
    // Ten bytes that all announce another one. Ten groups of seven bits already cover 64 bits, so
    // an eleventh byte is refused whatever it holds. The rows use this once as a tag and once as
    // the value after tag 08.
    const std::string tenContinuations(10, '\x80');
    struct Case {
        std::string payload;
        std::string error;
    };
    // "\x0A\x05" is field 1 with a claimed length of 5 and only three bytes behind it. The "abc"
    // is a literal of its own because a, b and c are hex digits and would otherwise join the
    // escape. Lengths are checked for read and for skipped fields alike, and an account's inner
    // length of 40 is held to the bytes of that account. C3 28 lacks a continuation byte, and ED
    // A0 80 encodes a surrogate, which UTF-8 forbids.
    const Case cases[] = {
        {"", "No accounts found in migration payload"},
        {Proto().account(Proto().text(2, "x")).bytes, "No accounts found in migration payload"},
        {Proto().number(5, 1).bytes, "No accounts found in migration payload"},
        {"\x08", "Unexpected end of protobuf"},
        {"\x08\x80\x80", "Unexpected end of protobuf"},
        {tenContinuations + "\x01", "Invalid varint"},
        {"\x08" + tenContinuations, "Invalid varint"},
        // Ten bytes whose last holds more than the 64th bit: too large for any field.
        {"\x08" + std::string(9, '\xFF') + "\x02", "Invalid varint"},
        {"\x0A\x05"
         "abc",
         "Invalid length-delimited field"},
        {"\x12\x05"
         "abc",
         "Invalid length-delimited field"},  // skipped, same check
        {Proto().tag(1, 2).varint(UINT64_MAX).bytes, "Invalid length-delimited field"},
        {Proto().tag(7, 2).varint(UINT64_MAX).bytes, "Invalid length-delimited field"},
        {Proto().account(Proto().tag(1, 2).varint(40).raw("x")).bytes,
         "Invalid length-delimited field"},
        {Proto().tag(1, 3).bytes, "Unsupported wire type 3"},
        {Proto().tag(1, 4).bytes, "Unsupported wire type 4"},
        {Proto().tag(2, 6).bytes, "Unsupported wire type 6"},
        {Proto().account(Proto().text(1, kSecretBytes).tag(9, 7)).bytes, "Unsupported wire type 7"},
        {Proto().account(Proto().text(1, kSecretBytes).text(2, "\xC3\x28")).bytes,
         "Invalid UTF-8 in migration payload"},
        {Proto().account(Proto().text(1, kSecretBytes).text(3, "\xED\xA0\x80")).bytes,
         "Invalid UTF-8 in migration payload"},
        {std::string(TotpService::kMaxMigrationPayloadSize + 1, '\0'),
         "Migration payload too long"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorOf([&] { ParsePayload(c.payload); }), c.error);
    }

    // A fixed-size value cut short by the end is no error: reading just stops.
    const std::string account = Proto().text(1, kSecretBytes).tag(9, 1).raw("123").bytes;
    // Wire type 1 needs eight bytes and finds three, yet the account counts because its secret was
    // read before. The next check does the same in the outer message, where type 5 needs four
    // bytes and finds one. A string that runs past the end is an error instead.
    EXPECT_EQ(ParsePayload(Proto().account(Proto().raw(account)).bytes).size(), 1);
    EXPECT_EQ(ParsePayload(Proto().account(Proto().text(1, kSecretBytes)).tag(3, 5).raw("1").bytes)
                  .size(),
              1);
}

TEST(TotpImportTest, MigrationAccountCeiling) {
    Proto payload;
    // Runs up to and including the limit, so the payload holds one account too many. It goes
    // straight to the payload parser, which must enforce the ceiling without help from the text
    // import.
    for (int i = 0; i <= TotpService::kMaxImportAccounts; ++i) {
        payload.account(Proto().text(1, kSecretBytes));
    }
    EXPECT_EQ(ErrorOf([&] { ParsePayload(payload.bytes); }), "Too many accounts to import");
}

TEST(TotpImportTest, ReaderKeepsWithinItsBuffer) {
    // Ten-byte varints can be negative; lengths cannot.
    const std::string minusOne = Proto().varint(UINT64_MAX).bytes;
    app::ProtoReader reader(Span(minusOne));
    // All 64 bits set, read back as a signed number.
    EXPECT_EQ(reader.readVarint(), -1);
    EXPECT_TRUE(reader.atEnd());
    // Both ways to consume a string, reading and skipping, meet the length -1 and must refuse it
    // before moving. A fresh reader is needed for each, as the first one already stands at the
    // end.
    for (const auto& step : std::vector<std::function<void(app::ProtoReader&)>>{
             [](app::ProtoReader& r) { r.readBytes(); }, [](app::ProtoReader& r) { r.skip(2); }}) {
        app::ProtoReader fresh(Span(minusOne));
        EXPECT_EQ(ErrorOf([&] { step(fresh); }), "Invalid length-delimited field");
    }
    // The value is a view into the buffer, and the reader moves past it.
    const std::string field =
        "\x03"
        "abcd";
    // The buffer is the length 3, the value "abc" and one extra byte, "d", which must stay unread.
    app::ProtoReader bytes(Span(field));
    const std::span<const uint8_t> value = bytes.readBytes();
    // The same address, one past the length byte, proves that nothing was copied; the value is
    // valid only as long as the buffer is.
    EXPECT_EQ(value.data(), reinterpret_cast<const uint8_t*>(field.data()) + 1);
    EXPECT_EQ(value.size(), 3u);
    // One length byte and three value bytes.
    EXPECT_EQ(bytes.position(), 4u);
    bytes.skip(1);  // eight bytes asked, one left
    EXPECT_TRUE(bytes.atEnd());
    // Skipping stops at the end, 5, rather than at 4 + 8 = 12, which would put later reads outside
    // the buffer.
    EXPECT_EQ(bytes.position(), field.size());
}

TEST(TotpImportTest, MigrationLinks) {
    // Bytes whose standard Base64 holds "+", "/" and padding.
    const std::string payload =
        Proto().account(Proto().text(1, std::string_view("\xFF\xFE\0\0", 4)).text(2, "n")).bytes;
    const QString standard =
        app::base64::encode(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
    // Guards the test data: if the payload changed and its Base64 lost one of these characters,
    // the escaping and alphabet checks below would pass without testing anything.
    ASSERT_TRUE(standard.contains('+') && standard.contains('/') && standard.endsWith('='));
    QString urlSafe = standard;
    // The other common alphabet, "-" and "_" without padding, must decode to the same bytes.
    urlSafe.replace('+', '-').replace('/', '_').remove('=');

    // FF FE 00 00 is 32 bits, so seven characters: fifteen one-bits make "777", and the zeros that
    // follow, with three filler bits, make "AAAA".
    const QList<TotpAccountDraft> expected = {Draft("n", "", "SHA1", 6, 30, false, "777AAAA")};
    // Blanks around the link, an upper-case scheme, other parameters before data, a fragment and a
    // link without "//" must all make no difference.
    for (const QString& link : {Link(payload), "otpauth-migration://offline?data=" + urlSafe,
                                " OTPAUTH-MIGRATION://offline?x=1&data=" + urlSafe + "#f\n",
                                "otpauth-migration:?data=" + urlSafe}) {
        EXPECT_EQ(TotpService::parseGoogleMigrationUri(link), expected) << link.toStdString();
    }

    struct Case {
        QString link;
        std::string error;
    };
    QString rawPlus = standard;
    rawPlus.replace('/', "%2F").replace('=', "%3D");  // "+" left as is is a form-encoded blank
    // One character holds 6 bits and cannot fill a byte. "QR" holds 12 bits, 01000001 and a rest
    // of 0001, which must be zero. "AAAA" decodes to three zero bytes: a tag, its value, and a
    // second tag with no value behind it.
    const Case cases[] = {
        {"otpauth://totp/a?data=" + urlSafe, "Not an otpauth-migration URI"},
        {"offline?data=" + urlSafe, "Not an otpauth-migration URI"},
        {"otpauth-migration://offline", "Missing migration data"},
        {"otpauth-migration://offline?data=", "Missing migration data"},
        {"otpauth-migration://offline?data", "Missing migration data"},
        {"otpauth-migration://offline?data=" + rawPlus,
         "Invalid Base64: character outside the alphabet"},
        {"otpauth-migration://offline?data=A", "Invalid Base64: misplaced padding"},
        {"otpauth-migration://offline?data=QR", "Invalid Base64: non-zero padding bits"},
        {"otpauth-migration://offline?data=%ZZ", "Invalid percent-encoding in URI"},
        {"otpauth-migration://offline?data=AAAA", "Unexpected end of protobuf"},
        {"otpauth-migration://offline?data=" + QString(TotpService::kMaxImportTextLength, 'A'),
         "Import text too long"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorOf([&] { TotpService::parseGoogleMigrationUri(c.link); }), c.error)
            << c.link.left(80).toStdString();
    }
}

TEST(TotpImportTest, FileNames) {
    struct Case {
        const char* name;
        const char* extension;
        bool image;
    };
    // The extension is what follows the last dot, in lower case, and is empty without a dot or
    // when the dot ends the name. "png" is therefore no image but ".png" is. A known picture
    // format is not enough: tiff has an extension but is not accepted as an image.
    const Case cases[] = {
        {"codes.TXT", "txt", false}, {"shot.PNG", "png", true}, {"IMG_1.heic", "heic", true},
        {"a.b.JPEG", "jpeg", true},  {"x.heif", "heif", true},  {"y.webp", "webp", true},
        {"z.gif", "gif", true},      {"w.bmp", "bmp", true},    {"v.jpg", "jpg", true},
        {"README", "", false},       {"trailing.", "", false},  {"png", "", false},
        {".png", "png", true},       {"x.tiff", "tiff", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TotpService::fileExtension(c.name), c.extension) << c.name;
        EXPECT_EQ(TotpService::isImportImageFileName(c.name), c.image) << c.name;
    }
}

}  // namespace
