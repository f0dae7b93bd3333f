// The authenticator accounts, kept as one JSON array under "vault_totp", and their links to
// vault entries, held on both sides: the account names the entry by category and title, the
// entry carries the account's id under "totpId". Nothing is cached: every operation reads the
// stored values afresh and rewrites them whole, so callers run one operation at a time.
#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "models/totp_account_draft.h"
#include "models/totp_item.h"
#include "models/vault_data.h"
#include "services/totp_notice.h"

namespace app {

// The stored accounts cannot be read, so nothing is written over them (a copy of their text is
// kept under a backup key).
class TotpStoreUnreadableError : public std::runtime_error {
public:
    explicit TotpStoreUnreadableError(QString backupKey);
    const QString& backupKey() const { return backupKey_; }

private:
    QString backupKey_;
};

// What the authenticator page's load found.
struct TotpLoadResult {
    enum class Status {
        kLoaded,       // the stored accounts (none when nothing is stored)
        kUnreadable,   // the stored text is not a list of accounts: no account, and no write
        kStoreFailed,  // the preference store failed
    };
    Status status = Status::kLoaded;
    QList<TotpItem> items;
    QString backupKey;  // kUnreadable: where a copy of the stored text is kept
    QString error;
};

class TotpStore {
public:
    TotpStore() = delete;

    static constexpr const char* kStorageKey = "vault_totp";
    // A stored value that cannot be read is kept under this prefix and the time before anything
    // replaces it.
    static constexpr const char* kBackupKeyPrefix = "vault_totp_unreadable_";

    // --- Accounts ---

    // The stored accounts with an id and a secret, newest first. Nothing stored, a value that
    // cannot be read and a failing store all give the empty list.
    static QCoro::Task<QList<TotpItem>> loadAll();
    // The same for the page, which must tell those apart: a value that cannot be read is
    // kUnreadable, and a copy of it is kept under a backup key.
    static QCoro::Task<TotpLoadResult> load();
    // What the page says about accounts that cannot be read: where they are, and their copy.
    static TotpNotice unreadableNotice(const QString& backupKey);
    // Replaces the whole value. A stored text that cannot be read is never replaced: it is kept
    // under a backup key and TotpStoreUnreadableError is thrown, so no writer (which all read
    // the accounts as none first) puts its few accounts in place of the stored ones. A failing
    // store throws PreferenceStoreError.
    static QCoro::Task<> saveAll(QList<TotpItem> items);

    // Encrypts the secret as it is and stores the new account first.
    static QCoro::Task<TotpItem> addFromDraft(TotpAccountDraft draft);
    // Passes over counter-based drafts, secrets already stored (upper-cased text) and, for
    // drafts with a label, names already stored; repeats inside the batch count too. Writes
    // only when something was added; gives the added accounts in draft order.
    static QCoro::Task<QList<TotpItem>> addFromDrafts(QList<TotpAccountDraft> drafts);
    // Replaces the stored account with the same id, stamped now; an unknown id writes nothing.
    static QCoro::Task<> update(TotpItem item);
    static QCoro::Task<std::optional<TotpItem>> findById(QString id);

    // The account's code now. Decryption and code errors pass through; the plain secret is
    // zeroed on every path.
    static QCoro::Task<QString> currentCodeForItem(TotpItem item);
    // The code of the account a vault entry's "totpId" names; none when it names none.
    static QCoro::Task<std::optional<QString>> currentCodeFromVaultFields(VaultEntry entry);
    // The current codes of many accounts (a page refresh) with one read of the device key:
    // id -> code; an account whose secret does not decrypt or whose code cannot be made is
    // left out.
    static QCoro::Task<QHash<QString, QString>> currentCodes(QList<TotpItem> items);

    // The stored map form of every account, newest first.
    static QCoro::Task<QList<nlohmann::ordered_json>> exportForSync();
    // New ids are appended; a known id is replaced in place only by a readable, strictly later
    // time (a stored time that does not read loses). Always writes.
    static QCoro::Task<> mergeItems(QList<TotpItem> incoming);
    // The "totp" array of a transfer: every secret moved from the sender's key (when given) to
    // this device's key, or, without a sender key, proved to open here. All or nothing: any
    // element that is not an object, has no secret or does not decrypt gives none. Stores
    // nothing.
    static QCoro::Task<std::optional<QList<TotpItem>>> reencryptImportedItems(
        nlohmann::ordered_json items, std::optional<QString> senderKeyString);

    // --- Links to vault entries ---

    // Links the account to the first entry titled `title` in `category`: its former entry is
    // cleared, any other account linked there loses its link, and the entry gets its id. A
    // missing category or title still records the link on the account.
    static QCoro::Task<> linkToVault(QString category, QString title, QString id);
    // Removes the account's link on both sides.
    static QCoro::Task<> unlink(QString id);
    // Removes the account and clears the entry it was linked to.
    static QCoro::Task<> remove(QString id);
    // Moves the links of the entry that was at (old category, old title) to its new place.
    static QCoro::Task<> updateVaultLinkTarget(QString newCategory, QString newTitle,
                                               QString oldCategory, QString oldTitle);
    static QCoro::Task<std::optional<TotpItem>> findByVaultLink(QString category, QString title);
    // Writes each linked account's id into its entry; clears nothing.
    static QCoro::Task<> applyLinksToVaultEntries();

    // Whether an account with a secret is stored; a value that cannot be read holds none that
    // could be opened. PreferenceStoreError when the store fails.
    static bool holdsSecrets();
    // The encrypted secrets of the stored accounts; none when the value cannot be read.
    // PreferenceStoreError when the store fails.
    static QList<QString> storedSecretTokens();

    // The ids of the stored accounts. Nothing stored gives the empty set; a value that cannot
    // be read gives nothing.
    static std::optional<QSet<QString>> storedAccountIds();

    // Removes "totpId" and the legacy authenticator keys from every vault entry whose link
    // names no stored account. Writes only when it removed something, and never when the
    // accounts could not be read (every link would look dangling). A failed write throws.
    static QCoro::Task<> removeInvalidVaultTotpLinks();
};

}  // namespace app
