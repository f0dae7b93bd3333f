// What an authenticator screen tells the user after an operation: a plain snack bar, named here
// by its message and the count or text it carries. The screens turn it into the localized text.
#pragma once

#include <QString>
#include <utility>

namespace app {

struct TotpNotice {
    enum class Kind {
        kCodeCopied,                      // totpCodeCopied
        kSecretCopied,                    // totpSecretCopied
        kPasteLooksLikeCode,              // totpPasteLooksLikeCode
        kInvalidSecret,                   // totpInvalidSecret
        kInvalidQr,                       // totpInvalidQr
        kImportDone,                      // totpImportDone(count)
        kImportHotpSkipped,               // totpImportHotpSkipped(count)
        kImportUnknownParametersSkipped,  // totpImportUnknownParametersSkipped(count)
        kImportNone,                      // totpImportNone
        kAlreadyImported,                 // totpAlreadyImported
        kImportManyFromFile,              // totpImportManyFromFile(count)
        kNoVaultEntries,                  // totpNoVaultEntries
        kFailed,                          // genericError(text): a clipboard or storage failure
        kSaveFailed,                      // totpSaveFailed(text): nothing was stored
        kStoreUnreadable,                 // totpUnreadableNotice(location, text): nothing was
                                          // stored over accounts that cannot be read
    };
    TotpNotice(Kind kind, int count = 0, QString text = {}, QString location = {})
        : kind(kind), count(count), text(std::move(text)), location(std::move(location)) {}

    Kind kind;
    int count;
    QString text;
    QString location;  // kStoreUnreadable: the preference store's file

    bool operator==(const TotpNotice&) const = default;
};

}  // namespace app
