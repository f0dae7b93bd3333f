// The vault page's state and operations, without widgets: the in-memory vault, the search text,
// the loading and login flags, the pending focus and pin requests, and every change the page
// makes to categories, entries and authenticator links. Operations answer an outcome that the
// page turns into a snack bar, a dialog or a scroll; nothing here shows anything. Where the user
// must be asked first (deleting, changing a password), the page asks and calls with the answer.
//
// Rows reach their entries by an id that each in-memory entry gets when it is loaded or added
// (never stored), so two entries that look the same are still two entries. Every change is
// written as the whole vault value before it becomes the page's state: when the write fails the
// page keeps showing what is stored and the outcome carries the error.
#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "models/totp_item.h"
#include "models/vault_data.h"
#include "utils/secure_bytes.h"

namespace app {

using VaultEntryId = std::uint64_t;

// What an operation came to. The message key the page shows is named beside each kind; kinds
// without one show nothing.
struct VaultOutcome {
    enum class Kind {
        kDone,                   // stored, or nothing needed storing
        kIgnored,                // the request named nothing that exists, or changes nothing
        kCategoryExists,         // vaultCategoryExists(text)
        kDuplicateEntry,         // vaultDuplicateEntry
        kTitleTooLong,           // vaultTitleMaxLength
        kPasswordTooLong,        // vaultPasswordMaxLength
        kDescriptionTooLong,     // vaultDescriptionMaxLength
        kConfirmPasswordChange,  // ask with vaultConfirmPasswordChangeTitle/Message; on yes call
                                 // updateEntry again with PasswordChangeConsent::kConfirmed
        kMoved,                  // vaultMoveEntrySnackbar(text)
        kNoTotpAccounts,         // totpEmptyTitle, default duration
        kTotpCodeCopied,         // totpCodeCopied, default duration
        kTotpCodeFailed,         // vaultDecryptPasswordError(text), default duration
        kSaveFailed,             // genericError(text): nothing was stored or changed
        kLoadFailed,       // genericError(text): the stored vault could not be read; the page shows
                           // the sample vault and stores no change until a load succeeds
        kLinksFailed,      // genericError(text): the change is stored, the authenticator links did
                           // not follow it
        kVaultUnreadable,  // the notice's own message: the stored vault could not be read, so
                           // nothing is stored over it
        kKeyMissing,       // the notice's own message: a password would be sealed under a key
                           // other than the one the stored passwords need
    };
    Kind kind = Kind::kDone;
    // The name, category or error text the message carries.
    QString text;
    // After the next frame the page scrolls the current layout to the top.
    bool scrollToTop = false;

    // The change is stored: the entry row's onUpdate answers this.
    bool stored() const {
        return kind == Kind::kDone || kind == Kind::kMoved || kind == Kind::kLinksFailed;
    }
};

// A lasting state of the whole vault that the page states once, above the categories, until a
// load ends it.
struct VaultNotice {
    enum class Kind {
        kNone,
        // vaultUnreadableNotice(location, backupKey): the stored text is not a vault. The page
        // shows the sample vault and every change answers kVaultUnreadable, so nothing is ever
        // written over the stored text.
        kUnreadable,
        // vaultKeyUnavailableNotice: the secure store did not give the device key, so no
        // password can be shown or copied.
        kKeyUnavailable,
        // vaultKeyMissingNotice, with the start-over action: no device key is stored while
        // stored tokens need one. No key is made and no password is changed until the user
        // chooses to start over (startOver).
        kKeyMissing,
        // vaultKeyLockedNotice: the keyring holding the device key is locked and was not
        // unlocked, so no password can be shown, copied or changed until it is.
        kKeyLocked,
        // vaultKeyMismatchNotice, with the start-over action: a device key is stored, but none
        // of the stored tokens opens under it. Nothing is sealed under it until the user
        // chooses to start over with it (startOver), as for a missing key.
        kKeyMismatch,
    };
    Kind kind = Kind::kNone;
    QString backupKey;  // kUnreadable: the key holding a copy of the stored text
    QString location;   // kUnreadable: the preference store's file
    QString error;      // why, for the log and for tests; never shown as the message itself

    bool operator==(const VaultNotice&) const = default;

    // No password may be sealed until the user starts over: the key the stored tokens need is
    // not the one stored.
    bool refusesNewPasswords() const {
        return kind == Kind::kKeyMissing || kind == Kind::kKeyMismatch;
    }
};

// What a card needs of an entry whose row it does not build: the room the row takes.
struct VaultEntryHint {
    qsizetype descriptionLength = 0;  // UTF-16 code units
    bool linked = false;              // linked to an authenticator account
};

// One category as the page shows it: the stored category and the entries to show (all of them,
// or its hits while searching), in stored order, each with its hint. The pointers hold until the
// next `changed`.
struct VaultShownCategory {
    QString name;
    const VaultCategory* category = nullptr;
    std::vector<const VaultEntry*> entries;
    std::vector<VaultEntryHint> hints;  // one per entry
};
using VaultShownCategories = std::vector<VaultShownCategory>;

// An entry row's edit: only the changed values are given.
struct VaultEntryChanges {
    std::optional<QString> newTitle = std::nullopt;        // trimmed, not empty
    std::optional<QString> newPassword = std::nullopt;     // plaintext exactly as typed
    std::optional<QString> newDescription = std::nullopt;  // exactly as typed
    bool editingFinished = true;
};

enum class PasswordChangeConsent {
    kNotAsked,
    kConfirmed,  // the user confirmed the change after kConfirmPasswordChange
};

// An entry as the authenticator store names it.
struct VaultTotpTarget {
    QString category;
    QString title;
    QString totpId;  // empty while not linked
    bool isLinked() const { return !totpId.isEmpty(); }
};

// The accounts the attach picker offers; with none, the outcome is kNoTotpAccounts.
struct VaultAttachChoice {
    VaultOutcome outcome;
    QList<TotpItem> accounts;
};

// What "Create & link" knew before the authenticator page opened.
struct VaultCreateLinkTicket {
    VaultTotpTarget target;
    QSet<QString> knownAccountIds;
};

// The entry whose row starts editing its title when next built (a freshly added entry).
struct VaultPendingFocus {
    QString category;
    VaultEntryId entry = 0;
};

class VaultPageModel : public QObject {
    Q_OBJECT
public:
    // Limits in UTF-16 code units.
    static constexpr qsizetype kMaxTitleLength = 255;
    static constexpr qsizetype kMaxPasswordLength = 128;
    static constexpr qsizetype kMaxDescriptionLength = 256;

    explicit VaultPageModel(QObject* parent = nullptr);
    ~VaultPageModel() override;

    // --- What the page shows ---

    const VaultData& categories() const { return categories_; }
    // Changes with every change of the vault in memory (not with the search): what a view
    // derived from the entries stays valid for.
    quint64 dataRevision() const { return dataRevision_; }
    bool isLoading() const { return isLoading_; }
    bool isLoggedIn() const { return isLoggedIn_; }
    const VaultNotice& notice() const { return notice_; }
    const QString& searchQuery() const { return searchQuery_; }
    // The trimmed search text is not empty.
    bool isSearchMode() const;
    bool canReorderCategories() const { return !isSearchMode(); }
    // Entries can move while there are at least two categories.
    bool canMoveEntries() const { return categories_.categories.size() > 1; }

    const VaultEntry* entry(VaultEntryId id) const;
    // The category holding the entry; empty when there is none.
    QString categoryOf(VaultEntryId id) const;
    // Entries stored in the category, whatever the search shows.
    int storedEntryCount(const QString& category) const;
    // The move picker's choices: every other category in stored order.
    QStringList moveTargets(const QString& category) const;
    // A stable identity for a category's tile in the wide layout: made on first use, moved by a
    // rename, dropped with the category.
    quint64 desktopCategoryKey(const QString& name);

    // The categories to show: the whole vault without search terms; while searching, only the
    // categories with hits, each with its hits. A term matches an entry when it occurs in the
    // lower-cased category name, title or description; password tokens never take part.
    const VaultShownCategories& filteredCategories() const;

    // --- Loading ---

    // Refreshes the login flag, then loads the stored vault (repairing, sorting, creating the
    // sample vault on first use) and ends the loading state.
    QCoro::Task<VaultOutcome> loadCategories();
    // After the user confirmed (vaultStartOverTitle/Message) while the notice is kKeyMissing:
    // a new device key for what is saved from now on, then a reload. The passwords sealed
    // under the missing key stay as they are, unreadable. While it is kKeyMismatch (confirmed
    // with vaultStartOverStoredKeyTitle/Message): the key stored seals what is saved from now
    // on; it is not replaced.
    QCoro::Task<VaultOutcome> startOver();
    // The vault tab was selected: a login check in the account edition, then a reload.
    QCoro::Task<VaultOutcome> onTabVisible();
    QCoro::Task<> checkLoginStatus();

    // --- Search ---

    // The search field's text as typed.
    void setSearchQuery(const QString& text);

    // --- Categories ---

    // The add dialog's name (trimmed here again): first in the vault; scrolls to the top.
    VaultOutcome addNewCategory(const QString& name);
    // A section's rename; authenticator links follow the category's entries.
    QCoro::Task<VaultOutcome> updateCategoryName(QString name, QString newName);
    // After the user confirmed (vaultDeleteCategoryMessage with storedEntryCount). Linked
    // authenticator accounts keep their links.
    VaultOutcome deleteCategory(const QString& name);

    // The narrow list's drag: the new position counts the dragged item still in place.
    VaultOutcome onReorderCategoriesList(int oldIndex, int newIndex);
    // A wide column's drag (left: positions 0, 2, 4, ...; right: 1, 3, 5, ...), final positions
    // within that column.
    VaultOutcome onReorderDesktopEvenColumn(int oldIndex, int newIndex);
    VaultOutcome onReorderDesktopOddColumn(int oldIndex, int newIndex);
    VaultOutcome applyCategoryKeyOrderFromEvenOdd(const QStringList& left,
                                                  const QStringList& right);
    // Every category name exactly once, in the new order.
    VaultOutcome applyCategoryKeyOrder(const QStringList& names);

    // A section's pin while searching: clears the search (searchQueryChanged) and keeps the
    // name until finishAnchorCategory, which the page calls after the next frame.
    VaultOutcome anchorCategory(const QString& name);
    // Moves the pinned category first; scrollToTop when it still exists.
    VaultOutcome finishAnchorCategory();
    const std::optional<QString>& pendingAnchorCategory() const { return pendingAnchorCategory_; }

    // --- Entries ---

    // A new entry titled `newEntryTitle` (the localized vaultNewEntryTitle) at the top of the
    // category, with an empty password and description; its row is to edit its title at once.
    VaultOutcome addEntry(const QString& category, const QString& newEntryTitle);
    const std::optional<VaultPendingFocus>& pendingFocus() const { return pendingFocus_; }
    // The position among `shown` of the entry to focus in this category, if any.
    std::optional<int> autoFocusEntryIndexForCategory(
        const QString& category, const std::vector<const VaultEntry*>& shown) const;
    // After the frame that handed the focus to its section; only while it is still pending.
    void clearPendingFocus(VaultEntryId entry);

    // The entry row's onUpdate. Checks in this order, the first failing one answering: title
    // length, password length, description length, the password change (a different non-empty
    // stored password asks for consent, answering kConfirmPasswordChange and changing nothing),
    // the title unique in its category. With editingFinished the entry is stamped and its
    // category re-sorted. A new title takes the entry's authenticator link along.
    QCoro::Task<VaultOutcome> updateEntry(
        VaultEntryId id, VaultEntryChanges changes,
        PasswordChangeConsent consent = PasswordChangeConsent::kNotAsked);
    // After the user confirmed (vaultDeleteEntryMessage with the entry's title). The account
    // linked to the entry loses its link.
    QCoro::Task<VaultOutcome> deleteEntry(VaultEntryId id);
    // To the top of `target`, stamped now; its authenticator link follows. kMoved on success.
    QCoro::Task<VaultOutcome> moveEntryToCategory(VaultEntryId id, QString target);

    // --- Authenticator links ---

    // The entry's name and link for the authenticator button. A linked entry opens the
    // authenticator on its account, after which the page reloads (loadCategories).
    std::optional<VaultTotpTarget> totpTarget(VaultEntryId id) const;
    // "Attach": every account, linked ones too, newest first.
    QCoro::Task<VaultAttachChoice> loadAttachChoice();
    // Links the chosen account to the entry (moving it from any other entry) and reloads.
    QCoro::Task<VaultOutcome> attachTotp(VaultTotpTarget target, QString accountId);
    // "Create & link": before the authenticator page opens ...
    QCoro::Task<VaultCreateLinkTicket> beginCreateAndLink(VaultTotpTarget target);
    // ... and after the user left it: links the newest account made meanwhile, if it is not
    // linked yet, and reloads. An account that existed before is never linked here.
    QCoro::Task<VaultOutcome> finishCreateAndLink(VaultCreateLinkTicket ticket);
    // The linked account's current code to the clipboard, cleared 30 seconds later.
    QCoro::Task<VaultOutcome> copyEntryTotpCode(VaultEntryId id);

    // --- Passwords of the entry rows ---
    // Plain functions, so a row's task never reaches a page that went away meanwhile.

    // The plaintext of a stored token (the empty token is the empty password).
    static QCoro::Task<SecretBuffer> decryptPassword(QString token);
    // To the clipboard marked as a secret, zeroing `plaintext` before the first wait; true when
    // the clipboard will be cleared later.
    static QCoro::Task<bool> copyPassword(SecretBuffer plaintext);

signals:
    // Anything the page shows changed: the vault, the search, a flag.
    void changed();
    // The model changed the search text itself (a pin clears it); the field follows.
    void searchQueryChanged(const QString& text);

private:
    struct Position {
        size_t category = 0;
        size_t entry = 0;
    };
    // The title and description lowered by the search rule, kept only for an entry where
    // either goes beyond ASCII: plain ASCII, most of what a vault holds, is compared with the
    // stored bytes, its letters folded as they are read.
    struct Lowered {
        QString title;
        QString description;
    };
    struct SearchItem {
        const VaultEntry* entry;
        const Lowered* texts;   // null: title and description are plain ASCII
        int descriptionLength;  // UTF-16 code units of the lowered description
        // Where the title and the description stand in the entry's fields (kNoField: not
        // there; kFarField: further than this counts, so looked up).
        std::uint8_t titleField;
        std::uint8_t descriptionField;
        bool linked;
    };
    static constexpr std::uint8_t kNoField = 255;
    static constexpr std::uint8_t kFarField = 254;
    static std::uint8_t FieldIndex(const VaultEntry& entry, std::string_view key);
    static std::string_view FieldText(const VaultEntry& entry, std::uint8_t index,
                                      std::string_view key);

    // The hits of a search: per category (in stored order), where the entries that match every
    // term stand in the search index (a position, not a copy of the item: a short query's hits
    // are most of the vault, and several searches are kept).
    struct RecentSearch {
        QStringList terms;  // lowered
        std::vector<std::vector<std::uint32_t>> hits;
    };
    static constexpr size_t kRecentSearches = 8;

    std::optional<Position> locate(VaultEntryId id) const;
    VaultShownCategories ShownOf(const std::vector<std::vector<std::uint32_t>>& hits) const;
    // The items at `positions`, or all of them without.
    static VaultShownCategory Shown(const VaultCategory& category,
                                    const std::vector<SearchItem>& items,
                                    const std::vector<std::uint32_t>* positions = nullptr);
    // The answer of every change while the last load found nothing it may store over.
    std::optional<VaultOutcome> blockedOutcome() const;
    // Stores `next` as the whole vault and makes it the page's state; on failure the state
    // stays what is stored.
    VaultOutcome commit(VaultData next);
    // A freshly loaded vault: entries keep the ids of the entries they replace (same category,
    // same title, in order), new ones get new ids.
    void adopt(VaultData loaded);
    void invalidate();
    void applyOrder(VaultData& next, const QStringList& names) const;
    // Null for an entry whose title and description (its texts, given) are plain ASCII.
    const Lowered* lowered(const VaultEntry& entry, std::string_view title,
                           std::string_view description) const;
    // Per category, each entry with its lowered texts; made again after every change.
    const std::vector<std::vector<SearchItem>>& searchIndex() const;

    VaultData categories_;
    QString searchQuery_;
    bool isLoading_ = true;
    bool isLoggedIn_ = false;
    std::optional<VaultPendingFocus> pendingFocus_;
    std::optional<QString> pendingAnchorCategory_;
    QHash<QString, quint64> desktopCategoryKeys_;
    quint64 nextDesktopKey_ = 1;
    // Set while the store could not be read at the last load: the page shows the sample vault,
    // and storing it would replace a vault nobody has seen.
    std::optional<QString> blockedSaveError_;
    VaultNotice notice_;

    quint64 dataRevision_ = 1;
    mutable std::optional<std::unordered_map<VaultEntryId, Position>> positions_;
    // The last searches' hits, newest first, for as long as the vault does not change.
    mutable std::vector<RecentSearch> recent_;
    mutable std::optional<VaultShownCategories> shown_;
    mutable std::optional<std::vector<std::vector<SearchItem>>> searchIndex_;
    mutable std::unordered_map<VaultEntryId, Lowered> lowered_;
};

}  // namespace app
