// The authenticator accounts under "vault_totp", as far as the vault needs them: which
// accounts exist, so that entry links to accounts that are gone can be dropped.
#pragma once

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <optional>

namespace app {

class TotpStore {
public:
    TotpStore() = delete;

    static constexpr const char* kStorageKey = "vault_totp";

    // The ids of the stored accounts (records with a non-empty id and secret). Nothing stored
    // gives the empty set; a value that cannot be read gives nothing.
    static std::optional<QSet<QString>> storedAccountIds();

    // Removes "totpId" and the legacy authenticator keys from every vault entry whose link
    // names no stored account. Writes only when it removed something, and never when the
    // accounts could not be read (every link would look dangling). A failed write throws.
    static QCoro::Task<> removeInvalidVaultTotpLinks();
};

}  // namespace app
