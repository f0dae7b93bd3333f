// Feeds arbitrary bytes to the migration payload reader, directly and wrapped in an export
// link (percent-encoded standard Base64, and URL-safe Base64 without padding). All three paths
// must agree: the same accounts, or the same error. Accepted accounts carry a secret that
// decodes back to bytes and only the values the payload can express.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "services/totp_service.h"
#include "utils/base64.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

template <typename Parse>
QList<app::TotpAccountDraft> Run(Parse parse, std::string& error) {
    try {
        return parse();
    } catch (const app::TotpFormatError& e) {
        error = e.what();
    } catch (const app::Utf8Error& e) {
        error = e.what();
    } catch (const app::Base64Error& e) {
        error = e.what();
    }
    // Any other exception escapes and counts as a crash.
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using app::TotpService;
    std::string directError;
    const QList<app::TotpAccountDraft> drafts = Run(
        [&] { return TotpService::parseMigrationPayload(std::span<const uint8_t>(data, size)); },
        directError);
    for (const app::TotpAccountDraft& draft : drafts) {
        Check(TotpService::isValidBase32(draft.secret));
        Check(TotpService::encodeBase32(TotpService::decodeBase32(draft.secret)) == draft.secret);
        Check(draft.period == 30);
        Check(draft.digits == 6 || draft.digits == 8);
        Check(draft.algorithm == QLatin1String("SHA1") ||
              draft.algorithm == QLatin1String("SHA256") ||
              draft.algorithm == QLatin1String("SHA512"));
    }
    Check(drafts.size() <= TotpService::kMaxImportAccounts);
    Check(drafts.isEmpty() != directError.empty());

    if (size > 64 * 1024) {
        return 0;  // the link would pass the text ceiling; the payload alone was checked
    }
    QString standard = app::base64::encode(data, size);
    QString urlSafe = standard;
    urlSafe.replace(QLatin1Char('+'), QLatin1Char('-'));
    urlSafe.replace(QLatin1Char('/'), QLatin1Char('_'));
    urlSafe.remove(QLatin1Char('='));
    standard.replace(QLatin1String("+"), QLatin1String("%2B"));
    standard.replace(QLatin1String("/"), QLatin1String("%2F"));
    standard.replace(QLatin1String("="), QLatin1String("%3D"));
    for (const QString& data64 : {standard, urlSafe}) {
        if (data64.isEmpty()) {
            continue;  // an empty payload is a link without data
        }
        const QString link = QStringLiteral("otpauth-migration://offline?data=") + data64;
        std::string linkError;
        const QList<app::TotpAccountDraft> fromLink =
            Run([&] { return TotpService::parseGoogleMigrationUri(link); }, linkError);
        Check(fromLink == drafts);
        Check(linkError == directError);
    }
    return 0;
}
