// The security tab's edit dialog without widgets: one vault entry named by a finding, fixed in
// place through the same entry operations as the vault tab, on a copy of the vault loaded when
// the dialog opens.
//
// The entry is found by its finding's category, title and time (the first entry of that title
// whose time matches, else the first of that title). Every accepted change is written as the
// whole vault value before it becomes the copy's state, with the vault tab's checks in the same
// order (title, password and description lengths, the confirmation of a password change, the
// title unique in its category). Unlike the dialog this replaces, a rename or a delete here
// keeps the authenticator links in step as the vault tab does, and a save that fails is
// reported (kSaveFailed, nothing changed) instead of being answered as stored.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>
#include <string>

#include "page_models/vault_page_model.h"
#include "services/security_analyzer.h"

namespace app {

class SecurityEntryEditor : public QObject {
    Q_OBJECT
public:
    enum class Opening {
        kOpened,
        kNoVault,     // genericError("Could not load vault data"): nothing stored, or no store
        kNoCategory,  // genericError("Could not find category")
        kNoEntry,     // genericError("Could not find entry")
        kUnreadable,  // the stored value is not a vault: the flow ends without a word
    };

    explicit SecurityEntryEditor(QObject* parent = nullptr);

    // Loads the copy and finds the finding's entry.
    QCoro::Task<Opening> open(PasswordIssue issue);
    // The text handed to genericError for an opening that failed (the same in every language),
    // empty for none.
    static QString openingError(Opening opening);
    // The position in `entries` of the entry a finding names, or -1.
    static int findEntryIndexForIssue(const std::vector<VaultEntry>& entries,
                                      const PasswordIssue& issue);

    // The entry as it stands in the copy; null once deleted.
    const VaultEntry* entry() const;
    VaultEntryId entryId() const { return entryId_; }
    const QString& category() const { return category_; }
    // The dialog's title: the entry's title, or the finding's when the entry has none.
    QString dialogTitle() const;

    // The entry row's edit (the vault tab's rules and outcomes, VaultPageModel::updateEntry).
    QCoro::Task<VaultOutcome> update(
        VaultEntryChanges changes,
        PasswordChangeConsent consent = PasswordChangeConsent::kNotAsked);
    // After the user confirmed the delete; the account linked to the entry loses its link.
    QCoro::Task<VaultOutcome> remove();
    // The dialog closed: changes accepted while the session was still open (the entry differs
    // from when the dialog opened, its time does not) get the time now and the entry moves to
    // the top of its category. Nothing is written otherwise.
    QCoro::Task<VaultOutcome> finish();

    // An edit or a delete is being stored; the dialog waits for it before it closes.
    bool isBusy() const { return busy_ > 0; }
    VaultPageModel& vault() { return *vault_; }

signals:
    void changed();
    // The last edit or delete under way has ended.
    void idle();

private:
    struct Remembered {
        std::string title, password, description;
        std::optional<std::string> updatedTime;
    };
    class Busy;

    VaultPageModel* vault_;
    PasswordIssue issue_;
    QString category_;
    VaultEntryId entryId_ = 0;
    Remembered remembered_;
    int busy_ = 0;
};

}  // namespace app
