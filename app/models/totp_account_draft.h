// An authenticator account as an import parser read it, before the store encrypts and keeps it.
// The secret is plain Base32 text here, so a draft should live no longer than the import that
// made it.
#pragma once

#include <QList>
#include <QString>

namespace app {

struct TotpAccountDraft {
    QString label;
    QString issuer;
    QString secret;  // cleaned Base32
    QString algorithm = QStringLiteral("SHA1");
    // Kept exactly as the source wrote them; the code engine decides what it can compute.
    int digits = 6;
    int period = 30;
    bool isHotp = false;
    // The source named an algorithm or a code length outside the values its format defines:
    // any code computed from a guess would be wrong, so such an account is never stored.
    bool unknownParameters = false;

    bool operator==(const TotpAccountDraft&) const = default;
};

// One import: the time-based accounts in source order, and how many were recognised and left
// out, counter-based ones and those with an unknown algorithm or code length each on their own.
struct TotpImportResult {
    QList<TotpAccountDraft> drafts;
    int skippedHotp = 0;
    int skippedUnknownParameters = 0;
};

}  // namespace app
