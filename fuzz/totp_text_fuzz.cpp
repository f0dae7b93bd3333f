// Feeds arbitrary pasted or file text to the import reader. Accepted imports hold only
// time-based accounts with valid secrets, never more than the import ceiling.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "services/totp_service.h"
#include "utils/base64.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using app::TotpService;
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    app::TotpImportResult result;
    try {
        result = TotpService::parseImportText(text);
    } catch (const app::TotpFormatError&) {
        return 0;
    } catch (const app::Utf8Error&) {
        return 0;
    } catch (const app::Base64Error&) {
        return 0;
    }
    // Any other exception escapes and counts as a crash.
    // Left-out accounts are counted by reason: counter-based, and an unknown algorithm or code
    // length. An accepted import holds an account or says why it holds none.
    Check(result.skippedHotp >= 0 && result.skippedUnknownParameters >= 0);
    const qsizetype skipped = result.skippedHotp + result.skippedUnknownParameters;
    Check(result.drafts.size() + skipped <= TotpService::kMaxImportAccounts);
    Check(!result.drafts.isEmpty() || skipped > 0);
    for (const app::TotpAccountDraft& draft : result.drafts) {
        Check(!draft.isHotp);
        Check(TotpService::isValidBase32(draft.secret));
        Check(TotpService::cleanBase32(draft.secret) == draft.secret);
    }
    return 0;
}
