// Feeds arbitrary text to the key URI and bare-secret reader. Whatever it accepts must be an
// account the code engine can serve: a cleaned, valid secret, a known algorithm, and either a
// code of the right length or the one refusal the engine has for too many digits.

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
    app::TotpAccountDraft draft;
    try {
        draft = TotpService::parseOtpAuthUri(text);
    } catch (const app::TotpFormatError&) {
        return 0;
    } catch (const app::Utf8Error&) {
        return 0;
    }
    // Any other exception escapes and counts as a crash.
    Check(TotpService::isValidBase32(draft.secret));
    Check(TotpService::cleanBase32(draft.secret) == draft.secret);
    Check(draft.algorithm == QLatin1String("SHA1") || draft.algorithm == QLatin1String("SHA256") ||
          draft.algorithm == QLatin1String("SHA512"));
    try {
        const QString code =
            TotpService::generateCode(draft.secret, draft.algorithm, draft.digits, draft.period);
        Check(code.size() == (draft.digits <= 0 ? 6 : draft.digits));
    } catch (const app::TotpFormatError&) {
        Check(draft.digits > TotpService::kMaxDigits);
    }
    return 0;
}
