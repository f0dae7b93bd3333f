/*
 * Opens, edits and removes the one vault entry that a password finding points to, using a
 * VaultPageModel of its own. open() has to succeed first: it locates the entry and keeps its id
 * together with a snapshot of its texts and update time. The other operations look the entry up by
 * that id, and finish() compares it with the snapshot to decide whether another update call is
 * due. Operations that may change the entry hold a Busy object, and the release of the last one
 * emits idle().
 */
#include "page_models/security_entry_editor.h"

#include <QPointer>

#include "services/vault_repository.h"

namespace app {

namespace {

using Kind = VaultOutcome::Kind;

// Keeps an entry without a time apart from one whose time is an empty text; two entries without a
// time compare equal.
std::optional<std::string> TimeOf(const VaultEntry& entry) {
    const std::string* time = entry.find(vault_keys::kUpdatedTime);
    return time ? std::optional(*time) : std::nullopt;
}

}  // namespace

// Counts an operation under way for as long as it runs, also when the editor goes first.
class SecurityEntryEditor::Busy {
public:
    // The editor must not be null here; it is used directly to raise the count.
    explicit Busy(SecurityEntryEditor* editor) : editor_(editor) { ++editor->busy_; }
    ~Busy() {
        // The pointer is null when the editor was destroyed during the operation. With two
        // operations under way the first to end lowers the count to 1 silently, and the second
        // emits idle().
        if (editor_ && --editor_->busy_ == 0) {
            emit editor_->idle();
        }
    }
    // A copy would lower the count twice for a single increase.
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    QPointer<SecurityEntryEditor> editor_;
};

// The vault model is a child of the editor and is destroyed with it; its changes are passed on as
// the editor's own.
SecurityEntryEditor::SecurityEntryEditor(QObject* parent)
    : QObject(parent), vault_(new VaultPageModel(this)) {
    connect(vault_, &VaultPageModel::changed, this, &SecurityEntryEditor::changed);
}

QString SecurityEntryEditor::openingError(Opening opening) {
    switch (opening) {
        case Opening::kNoVault:
            return QStringLiteral("Could not load vault data");
        case Opening::kNoCategory:
            return QStringLiteral("Could not find category");
        case Opening::kNoEntry:
            return QStringLiteral("Could not find entry");
        // Both give an empty text, so a caller has to tell them apart by the value itself.
        case Opening::kOpened:
        case Opening::kUnreadable:
            break;
    }
    return {};
}

int SecurityEntryEditor::findEntryIndexForIssue(const std::vector<VaultEntry>& entries,
                                                const PasswordIssue& issue) {
    // Titles and times compare as exact texts; an entry without a title never matches the
    // "Untitled" its finding was listed under.
    if (issue.updatedTime) {
        for (size_t i = 0; i < entries.size(); ++i) {
            const VaultEntry& e = entries[i];
            if (e.value(vault_keys::kTitle) == issue.title && TimeOf(e) == issue.updatedTime) {
                return static_cast<int>(i);
            }
        }
    }
    // Second pass for a finding without a time or whose time matches no entry: the first entry
    // with the title wins. With two entries "Mail" and a finding that carries the second one's
    // time, the first pass gives 1, while this one alone would give 0.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].value(vault_keys::kTitle) == issue.title) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

QCoro::Task<SecurityEntryEditor::Opening> SecurityEntryEditor::open(PasswordIssue issue) {
    QPointer<SecurityEntryEditor> self(this);
    issue_ = std::move(issue);
    // The vault tab's load would make the sample vault where nothing is stored, and show the
    // sample over a value it cannot read: neither is something to edit here.
    try {
        if (!VaultRepository::instance().readStored()) {
            co_return Opening::kNoVault;
        }
    } catch (const VaultFormatError&) {
        // Handled ahead of the general case so that a stored value that does not read is reported
        // differently from a missing vault.
        co_return Opening::kUnreadable;
    } catch (const std::exception&) {
        co_return Opening::kNoVault;
    }
    const VaultOutcome loaded = co_await vault_->loadCategories();
    if (!self) {
        co_return Opening::kNoVault;
    }
    if (loaded.kind == Kind::kLoadFailed) {
        co_return Opening::kNoVault;
    }
    const VaultCategory* category = vault_->categories().find(issue_.category);
    if (!category) {
        co_return Opening::kNoCategory;
    }
    const int index = findEntryIndexForIssue(category->entries, issue_);
    if (index < 0) {
        co_return Opening::kNoEntry;
    }
    // A reference into the vault model's categories, used only until the return; what must last is
    // copied into the members below.
    const VaultEntry& found = category->entries[static_cast<size_t>(index)];
    category_ = QString::fromStdString(category->name);
    entryId_ = found.id;
    // The state before any edit, which finish() compares against.
    remembered_ = Remembered{found.value(vault_keys::kTitle), found.value(vault_keys::kPassword),
                             found.value(vault_keys::kDescription), TimeOf(found)};
    co_return Opening::kOpened;
}

// Looked up on each call instead of keeping a pointer, which a change to the vault could leave
// dangling. Callers check for null.
const VaultEntry* SecurityEntryEditor::entry() const {
    return vault_->entry(entryId_);
}

QString SecurityEntryEditor::dialogTitle() const {
    const VaultEntry* e = entry();
    const std::string* title = e ? e->find(vault_keys::kTitle) : nullptr;
    // Falls back to the finding's title when the entry is gone or its title is missing or empty.
    return QString::fromStdString(title && !title->empty() ? *title : issue_.title);
}

QCoro::Task<VaultOutcome> SecurityEntryEditor::update(VaultEntryChanges changes,
                                                      PasswordChangeConsent consent) {
    // Lives in the coroutine, so the count stays raised across the wait and is lowered on an
    // exception as well.
    const Busy busy(this);
    co_return co_await vault_->updateEntry(entryId_, std::move(changes), consent);
}

QCoro::Task<VaultOutcome> SecurityEntryEditor::remove() {
    const Busy busy(this);
    co_return co_await vault_->deleteEntry(entryId_);
}

QCoro::Task<VaultOutcome> SecurityEntryEditor::finish() {
    const VaultEntry* e = entry();
    if (!e) {
        co_return VaultOutcome{Kind::kIgnored, {}, false};
    }
    const bool changed = e->value(vault_keys::kTitle) != remembered_.title ||
                         e->value(vault_keys::kPassword) != remembered_.password ||
                         e->value(vault_keys::kDescription) != remembered_.description;
    // Goes on only when a text differs while the update time is still the remembered one. A
    // changed password with the old time passes; the same change with a new time is ignored, as is
    // an entry with the same three texts.
    if (!changed || TimeOf(*e) != remembered_.updatedTime) {
        co_return VaultOutcome{Kind::kIgnored, {}, false};
    }
    const Busy busy(this);
    // The set of changes is empty: the call hands over the id alone, with the texts already in
    // place.
    co_return co_await vault_->updateEntry(entryId_, VaultEntryChanges{});
}

}  // namespace app
