/*
 * Holds a page's vault in memory, works out what to show under the current search and turns edits
 * into stored vaults. An edit builds a changed copy of categories_ and hands it to commit, which
 * swaps it in after the repository has saved it, drops the caches and signals the page. The caches
 * hold pointers and positions into categories_, so they must go whenever it is replaced.
 * Authenticator links live in another store and go by category and title, so they are updated
 * after the commit. Coroutines that touch members after a wait first check that the model still
 * exists.
 */
#include "page_models/vault_page_model.h"

#include <QPointer>
#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <string_view>
#include <utility>

#include "config/app_config.h"
#include "services/account_store.h"
#include "services/clipboard_service.h"
#include "services/encryption_service.h"
#include "services/merge_password_service.h"
#include "services/preference_store.h"
#include "services/totp_store.h"
#include "services/vault_aes_key_storage.h"
#include "services/vault_repository.h"
#include "utils/clock.h"
#include "utils/detached_task.h"
#include "utils/log.h"
#include "utils/quick_search_query.h"
#include "utils/secure_bytes.h"

namespace app {

namespace {

using Kind = VaultOutcome::Kind;

VaultOutcome Outcome(Kind kind, QString text = QString()) {
    VaultOutcome outcome;
    outcome.kind = kind;
    outcome.text = std::move(text);
    return outcome;
}

QString Text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// The cast matters where char is signed: bytes from 0x80 up would be negative there and pass as
// below 0x80. An empty text counts as ASCII.
bool IsAscii(std::string_view utf8) {
    return std::all_of(utf8.begin(), utf8.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ASCII letters folded to lower case; every other byte as it is.
constexpr std::array<char, 256> kFoldAscii = [] {
    // Filled at compile time, one slot per byte value: 'K' is 75 and gives 75 - 65 + 97 = 107,
    // which is 'k', while '7' stays '7'.
    std::array<char, 256> fold{};
    for (int c = 0; c < 256; ++c) {
        fold[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return fold;
}();

// Without the cast a negative char would index in front of the table.
char FoldAscii(char c) {
    return kFoldAscii[static_cast<unsigned char>(c)];
}

// Whether the lowered term (UTF-8) occurs in plain ASCII text lowered by the search rule, which
// for ASCII lowers letter by letter: the text's letters are folded as they are compared. A term
// beyond ASCII never occurs in ASCII text.
bool ContainsInAscii(std::string_view text, std::string_view term) {
    // An empty term occurs in any text; returning here also keeps term[0] below from reading an
    // empty view.
    if (term.empty()) {
        return true;
    }
    // Also keeps the unsigned subtraction for the end of the search from wrapping around.
    if (term.size() > text.size()) {
        return false;
    }
    // The places of the first letter, in either case, come from the C library's fast search;
    // only there is the rest compared.
    const char first = term[0];
    // The term is already lower case, so just a first letter from a to z has a second form to look
    // for; for a digit or a sign both are equal and the second search is skipped.
    const char upper = first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first;
    const char* at = text.data();
    // In a text of 10 bytes a term of 3 can start at 0 to 7, so the end is 8 bytes in. A start
    // before it leaves room for the whole term.
    const char* const end = at + (text.size() - term.size()) + 1;  // where a match may start
    while (at < end) {
        const size_t room = static_cast<size_t>(end - at);
        const auto* lower = static_cast<const char*>(std::memchr(at, first, room));
        const char* hit = lower;
        if (upper != first) {
            // The capital is sought just in front of the lower-case find, so whichever comes first
            // becomes the hit and no possible start is passed over.
            const size_t before = lower ? static_cast<size_t>(lower - at) : room;
            if (const auto* capital = static_cast<const char*>(std::memchr(at, upper, before))) {
                hit = capital;
            }
        }
        if (!hit) {
            return false;
        }
        // The first byte has matched already. The index stays inside the text because the hit lies
        // before the end computed above.
        size_t i = 1;
        while (i < term.size() && FoldAscii(hit[i]) == term[i]) {
            ++i;
        }
        if (i == term.size()) {
            return true;
        }
        // Going on one byte further, not past the compared part, finds overlapping starts: "aab"
        // in "aaab" fails at 0 and matches at 1.
        at = hit + 1;
    }
    return false;
}

QString ErrorText(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// Ids are unique in the process, so an id never names an entry of another page's vault.
VaultEntryId NewEntryId() {
    // The first id handed out is 1, which leaves 0 free to mean no entry, as locate reads it.
    static VaultEntryId next = 0;
    return ++next;
}

// The first entry of the category titled `title`, if one is left.
const VaultEntry* FirstTitled(const VaultCategory& category, const std::string& title) {
    // Titles are compared exactly. Callers pass the category as it is after the change, so the
    // renamed, moved or deleted entry no longer answers to the old title itself.
    for (const VaultEntry& entry : category.entries) {
        if (entry.value(vault_keys::kTitle) == title) {
            return &entry;
        }
    }
    return nullptr;
}

// Moves the authenticator link of an entry that was known as (old category, old title) and is
// now (new category, new title). Links go by name, so when another entry still answers to the
// old name (two entries with one title), that entry keeps the name's link; only an account the
// moved entry carries itself, and the other does not, goes along with it.
QCoro::Task<> FollowLinks(QString newCategory, QString newTitle, QString oldCategory,
                          QString oldTitle, QString totpId, std::optional<QString> stayingTotpId) {
    // No value means that no entry is left under the old name, so the name's link moves as a
    // whole. An empty id is different: an entry stays there and has no account of its own.
    if (!stayingTotpId) {
        co_await TotpStore::updateVaultLinkTarget(newCategory, newTitle, oldCategory, oldTitle);
    } else if (!totpId.isEmpty() && *stayingTotpId != totpId) {
        // Example: two entries titled "Mail" carry accounts a and b, and the one with a moves. The
        // other keeps the old name, so a is linked to the new name by its id. If both carry a,
        // nothing is changed.
        co_await TotpStore::linkToVault(newCategory, newTitle, totpId);
    }
}

// Keeps two cases apart for the link rules: no entry at all gives no value, an entry without an
// account gives an empty text.
std::optional<QString> TotpIdOf(const VaultEntry* entry) {
    if (!entry) {
        return std::nullopt;
    }
    return Text(entry->value(vault_keys::kTotpId));
}

}  // namespace

// The model is the connection's context object, so Qt drops the connection together with it; a
// check that is already waiting guards itself with a QPointer.
VaultPageModel::VaultPageModel(QObject* parent) : QObject(parent) {
    // The header's sign-in and sign-out buttons and the status line follow the record at once.
    connect(&AccountStore::events(), &AccountEvents::changed, this,
            [this] { startDetached(checkLoginStatus(), QStringLiteral("Vault login check")); });
}

VaultPageModel::~VaultPageModel() = default;

// --- What the page shows ---

bool VaultPageModel::isSearchMode() const {
    // Blanks alone are not a search, so with two spaces in the field the categories can still be
    // reordered.
    return !searchQuery_.trimmed().isEmpty();
}

std::optional<VaultPageModel::Position> VaultPageModel::locate(VaultEntryId id) const {
    // NewEntryId does not hand out 0, so this is answered without building the map.
    if (id == 0) {
        return std::nullopt;
    }
    // Where every entry is, made once per change of the vault: rows ask for their entries often.
    if (!positions_) {
        // Positions are indexes into categories_ and hold until invalidate drops the map. A
        // coroutine that has waited must locate its entry again.
        std::unordered_map<VaultEntryId, Position> made;
        made.reserve(categories_.entryCount());
        for (size_t c = 0; c < categories_.categories.size(); ++c) {
            const auto& entries = categories_.categories[c].entries;
            for (size_t e = 0; e < entries.size(); ++e) {
                made.emplace(entries[e].id, Position{c, e});
            }
        }
        positions_ = std::move(made);
    }
    const auto found = positions_->find(id);
    if (found == positions_->end()) {
        return std::nullopt;
    }
    return found->second;
}

// The pointer leads into categories_ and ends with the next successful commit or load, so copy
// what is needed before waiting. Null for an unknown id.
const VaultEntry* VaultPageModel::entry(VaultEntryId id) const {
    const std::optional<Position> at = locate(id);
    return at ? &categories_.categories[at->category].entries[at->entry] : nullptr;
}

QString VaultPageModel::categoryOf(VaultEntryId id) const {
    const std::optional<Position> at = locate(id);
    return at ? Text(categories_.categories[at->category].name) : QString();
}

// Counts what is stored, including entries the current search hides; an unknown category gives 0.
int VaultPageModel::storedEntryCount(const QString& category) const {
    const VaultCategory* found = categories_.find(category.toStdString());
    return found ? static_cast<int>(found->entries.size()) : 0;
}

QStringList VaultPageModel::moveTargets(const QString& category) const {
    QStringList names;
    // The list is also empty when the given category is the only one there is.
    if (!canMoveEntries()) {
        return names;
    }
    const std::string own = category.toStdString();
    for (const VaultCategory& c : categories_.categories) {
        if (c.name != own) {
            names << Text(c.name);
        }
    }
    return names;
}

// Gives a category a number the first time it is asked for and the same one from then on.
// updateCategoryName carries the number over to the new name and deleteCategory drops it, so the
// number follows the category and not its text.
quint64 VaultPageModel::desktopCategoryKey(const QString& name) {
    auto it = desktopCategoryKeys_.find(name);
    if (it == desktopCategoryKeys_.end()) {
        it = desktopCategoryKeys_.insert(name, nextDesktopKey_++);
    }
    return it.value();
}

// Finds the first field with this key and packs its place into one byte for the search index.
// Places from kFarField on are all stored as kFarField, and FieldText then looks the field up by
// its key again.
std::uint8_t VaultPageModel::FieldIndex(const VaultEntry& entry, std::string_view key) {
    for (size_t i = 0; i < entry.fields.size(); ++i) {
        if (entry.fields[i].first == key) {
            return i < kFarField ? static_cast<std::uint8_t>(i) : kFarField;
        }
    }
    return kNoField;
}

std::string_view VaultPageModel::FieldText(const VaultEntry& entry, std::uint8_t index,
                                           std::string_view key) {
    // The index must come from FieldIndex for the same entry and key. The view borrows the entry's
    // own text, so it must not outlive the entry or a change of that field.
    if (index == kNoField) {
        return {};
    }
    return index == kFarField ? std::string_view(entry.value(key))
                              : std::string_view(entry.fields[index].second);
}

// Null means that both texts are plain ASCII and are compared byte by byte with ContainsInAscii.
// One text beyond ASCII is enough to lower both, since the search then uses this pair for the
// whole entry.
const VaultPageModel::Lowered* VaultPageModel::lowered(const VaultEntry& entry,
                                                       std::string_view title,
                                                       std::string_view description) const {
    if (IsAscii(title) && IsAscii(description)) {
        return nullptr;
    }
    // Looked up by id alone, not by the texts: whoever changes a title or description must drop
    // the pair, as updateEntry and adopt do, or a search would go on matching the old words.
    auto it = lowered_.find(entry.id);
    if (it == lowered_.end()) {
        auto lower = [](std::string_view utf8) {
            return QuickSearchQuery::lowerCase(
                QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
        };
        Lowered made{lower(title), lower(description)};
        // An unordered_map keeps its elements in place when it grows, so the pointers that the
        // search index holds to earlier pairs stay good while more are added.
        it = lowered_.emplace(entry.id, std::move(made)).first;
    }
    return &it->second;
}

const std::vector<std::vector<VaultPageModel::SearchItem>>& VaultPageModel::searchIndex() const {
    // Built on first use and parallel to categories_: index[c][e] describes entry e of category c.
    // Recent searches store such e values, so index and hits must be dropped together, which
    // invalidate does.
    if (!searchIndex_) {
        std::vector<std::vector<SearchItem>> index;
        index.reserve(categories_.categories.size());
        for (const VaultCategory& category : categories_.categories) {
            std::vector<SearchItem>& items = index.emplace_back();
            items.reserve(category.entries.size());
            for (const VaultEntry& e : category.entries) {
                const std::uint8_t titleField = FieldIndex(e, vault_keys::kTitle);
                const std::uint8_t descriptionField = FieldIndex(e, vault_keys::kDescription);
                const std::string_view description =
                    FieldText(e, descriptionField, vault_keys::kDescription);
                const Lowered* texts =
                    lowered(e, FieldText(e, titleField, vault_keys::kTitle), description);
                // For ASCII the byte count equals the count of UTF-16 units, so both branches
                // measure in the same unit.
                const int descriptionLength = static_cast<int>(
                    texts ? texts->description.size() : static_cast<qsizetype>(description.size()));
                items.push_back(SearchItem{&e, texts, descriptionLength, titleField,
                                           descriptionField,
                                           !e.value(vault_keys::kTotpId).empty()});
            }
        }
        searchIndex_ = std::move(index);
    }
    return *searchIndex_;
}

const VaultShownCategories& VaultPageModel::filteredCategories() const {
    // Good until the query or the vault changes: setSearchQuery and invalidate both drop it.
    if (shown_) {
        return *shown_;
    }
    const QStringList terms = QuickSearchQuery::tokenize(searchQuery_);
    VaultShownCategories shown;
    shown.reserve(categories_.categories.size());
    // Without terms even empty categories are shown, which a search leaves out (see ShownOf).
    if (terms.isEmpty()) {
        const std::vector<std::vector<SearchItem>>& index = searchIndex();
        for (size_t c = 0; c < categories_.categories.size(); ++c) {
            shown.push_back(Shown(categories_.categories[c], index[c]));
        }
        shown_ = std::move(shown);
        return *shown_;
    }

    // The lowered terms are what recent searches are compared by, so "Mail" and "mail" share one
    // result.
    QStringList lowered;
    lowered.reserve(terms.size());
    for (const QString& term : terms) {
        lowered << QuickSearchQuery::lowerCase(term);
    }
    // A search made a moment ago (typing on, then backspacing) answers again as it did. A search
    // whose every term lies within one of the new terms has all the new hits among its own, so
    // only those are tested (each key typed at the end of a query narrows it).
    const RecentSearch* base = nullptr;
    // An exact match may sit behind a merely covering search, so the loop goes on after a base has
    // been found.
    for (auto it = recent_.begin(); it != recent_.end(); ++it) {
        if (it->terms == lowered) {
            // Moves the search to the front, so the one dropped when the list is full is the one
            // unused for longest.
            std::rotate(recent_.begin(), it, std::next(it));
            return *(shown_ = ShownOf(recent_.front().hits));
        }
        // With the older terms "ma" and the new ones "mail" and "work", "ma" lies within "mail",
        // so the older hits suffice as a start. Going back from "mail" to "mai" is not covered,
        // because "mail" does not lie within "mai".
        const bool covered =
            std::all_of(it->terms.cbegin(), it->terms.cend(), [&](const QString& old) {
                return std::any_of(lowered.cbegin(), lowered.cend(),
                                   [&](const QString& term) { return term.contains(old); });
            });
        // The list runs from the latest search to the oldest, so the latest covering one is taken.
        if (covered && !base) {
            base = &*it;
        }
    }
    // The terms the older search had already held every one of its hits to need no test.
    QStringList toTest;
    // After a search for "mail", the terms "mail" and "wo" leave just "wo" to be tested on the
    // older hits.
    for (qsizetype i = 0; i < terms.size(); ++i) {
        if (!base || !base->terms.contains(lowered[i])) {
            toTest << terms[i];
        }
    }
    const std::vector<std::vector<SearchItem>>& index = searchIndex();
    RecentSearch made{lowered, {}};
    // One list per category, empty ones included, so that hits[c] lines up with categories_ and
    // with the index.
    made.hits.resize(categories_.categories.size());
    std::vector<std::uint32_t> every;
    for (size_t c = 0; c < categories_.categories.size(); ++c) {
        const std::vector<SearchItem>& items = index[c];
        if (!base) {
            // Without an older search to start from, all positions are candidates: three entries
            // give 0, 1, 2.
            every.resize(items.size());
            std::iota(every.begin(), every.end(), 0u);
        }
        const std::vector<std::uint32_t>& source = base ? base->hits[c] : every;
        // Nothing to test here; the category's hit list stays empty and ShownOf leaves the
        // category out.
        if (source.empty()) {
            continue;
        }
        // Happens when the new terms were all among the older ones: from "ma" and "mail" to "mail"
        // alone, the older hits are the answer as they stand.
        if (toTest.isEmpty()) {
            made.hits[c] = source;
            continue;
        }
        // The name counts for the entries inside it: a term found in the category's name is met by
        // all of that category's entries.
        const QString lowerName = QuickSearchQuery::lowerCase(Text(categories_.categories[c].name));
        // The password text handed to the rule stays empty: the stored value is an encrypted
        // token, and matching its Base64 would find entries by noise.
        // What depends only on the term (its UTF-8 form, whether the category's name holds it)
        // is worked out once per term, not once per entry.
        struct {
            // Remembers the last term alone and is worked out anew whenever a different one comes.
            // It is made per category, since inName depends on the category's name.
            bool made = false;
            QString term;
            std::string utf8;
            bool inName = false;
        } forTerm;
        auto matches = [&](const SearchItem& item, const QString& term) {
            if (!forTerm.made || term != forTerm.term) {
                forTerm.made = true;
                forTerm.term = term;
                forTerm.utf8 = term.toStdString();
                forTerm.inName =
                    QuickSearchQuery::matchesTerm(lowerName, QString(), term, QString());
            }
            if (forTerm.inName) {
                return true;
            }
            // The category name is left empty in this call because inName has already settled it
            // for this term.
            if (item.texts) {
                return QuickSearchQuery::matchesTerm(QString(), item.texts->description, term,
                                                     item.texts->title);
            }
            const std::string& utf8 = forTerm.utf8;
            return ContainsInAscii(FieldText(*item.entry, item.titleField, vault_keys::kTitle),
                                   utf8) ||
                   ContainsInAscii(
                       FieldText(*item.entry, item.descriptionField, vault_keys::kDescription),
                       utf8);
        };
        made.hits[c] = QuickSearchQuery::filterProgressive(
            source,
            [&](std::uint32_t position, const QString& term) {
                return matches(items[position], term);
            },
            toTest);
    }
    // The base points into this list and the insertion moves its elements, so it must come after
    // the last use of the base.
    recent_.insert(recent_.begin(), std::move(made));
    if (recent_.size() > kRecentSearches) {
        recent_.pop_back();
    }
    return *(shown_ = ShownOf(recent_.front().hits));
}

// Builds one section from the given positions, or from all items when positions is null. Entries
// and hints run in parallel, one hint per entry. The section borrows the category and its entries
// by pointer, so it lasts as long as categories_ is left alone.
VaultShownCategory VaultPageModel::Shown(const VaultCategory& category,
                                         const std::vector<SearchItem>& items,
                                         const std::vector<std::uint32_t>* positions) {
    VaultShownCategory section{Text(category.name), &category, {}, {}};
    const size_t count = positions ? positions->size() : items.size();
    section.entries.reserve(count);
    section.hints.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const SearchItem& item = items[positions ? (*positions)[i] : i];
        section.entries.push_back(item.entry);
        section.hints.push_back(VaultEntryHint{item.descriptionLength, item.linked});
    }
    return section;
}

// Turns stored positions back into entries through the current index. That works because recent
// searches are cleared whenever the vault changes; positions from an older vault would name other
// entries.
VaultShownCategories VaultPageModel::ShownOf(
    const std::vector<std::vector<std::uint32_t>>& hits) const {
    const std::vector<std::vector<SearchItem>>& index = searchIndex();
    VaultShownCategories shown;
    for (size_t c = 0; c < hits.size() && c < categories_.categories.size(); ++c) {
        if (!hits[c].empty()) {
            shown.push_back(Shown(categories_.categories[c], index[c], &hits[c]));
        }
    }
    return shown;
}

// Must run after any change of categories_: positions, hits and sections all refer to the vault as
// it was. The lowered texts stay, since they are kept by entry id and remain right for entries
// whose texts did not change.
void VaultPageModel::invalidate() {
    ++dataRevision_;
    positions_.reset();
    recent_.clear();
    shown_.reset();
    searchIndex_.reset();
}

// --- Storing ---

std::optional<VaultOutcome> VaultPageModel::blockedOutcome() const {
    // Both states mean that the screen does not show what is stored, so a save would overwrite it.
    // They last until a later loadCategories clears them.
    if (notice_.kind == VaultNotice::Kind::kUnreadable) {
        return Outcome(Kind::kVaultUnreadable);
    }
    if (blockedSaveError_) {
        return Outcome(Kind::kSaveFailed, *blockedSaveError_);
    }
    return std::nullopt;
}

// All or nothing: next is the whole new vault, and categories_ is left alone unless the save
// succeeded, so memory and store stay alike. The caller gets the reason back in the outcome and
// must check stored() before doing anything that builds on the change.
VaultOutcome VaultPageModel::commit(VaultData next) {
    if (const std::optional<VaultOutcome> blocked = blockedOutcome()) {
        emit changed();
        return *blocked;
    }
    const VaultSaveResult result = VaultRepository::instance().save(next);
    if (!result.ok()) {
        // The page may already show the change (a drag moves its tile itself): redraw from
        // what is stored.
        emit changed();
        return Outcome(Kind::kSaveFailed, result.error);
    }
    // The order matters: listeners read the model during the signal, so the new vault must be in
    // place and the caches gone by then. References and pointers into the old vault end at this
    // line.
    categories_ = std::move(next);
    invalidate();
    emit changed();
    return Outcome(Kind::kDone);
}

// Takes over a freshly loaded vault but keeps the ids of entries it recognizes by category and
// title, so rows, a pending focus and lowered texts survive a reload. An entry whose category or
// title changed elsewhere counts as new.
void VaultPageModel::adopt(VaultData loaded) {
    std::unordered_map<VaultEntryId, Lowered> keptLowered;
    for (VaultCategory& category : loaded.categories) {
        // The old entries of this category by title, in order, not yet taken.
        std::unordered_map<std::string_view, std::vector<const VaultEntry*>> byTitle;
        if (const VaultCategory* old = categories_.find(category.name)) {
            // Walked backwards so that taking from the back gives the old order: two old "Mail"
            // entries with ids 4 and 9 are pushed as 9, 4; the first loaded "Mail" takes 4, the
            // second 9, and a third gets a new id.
            for (auto it = old->entries.rbegin(); it != old->entries.rend(); ++it) {
                byTitle[it->value(vault_keys::kTitle)].push_back(&*it);
            }
        }
        for (VaultEntry& e : category.entries) {
            const auto found = byTitle.find(e.value(vault_keys::kTitle));
            if (found == byTitle.end() || found->second.empty()) {
                e.id = NewEntryId();
                continue;
            }
            const VaultEntry* old = found->second.back();
            found->second.pop_back();
            e.id = old->id;
            // The title is equal by the match above, so comparing the description is enough to
            // know that the lowered pair still fits.
            const auto cached = lowered_.find(old->id);
            if (cached != lowered_.end() &&
                old->value(vault_keys::kDescription) == e.value(vault_keys::kDescription)) {
                keptLowered.emplace(old->id, std::move(cached->second));
            }
        }
    }
    // Not before the loop is done: the keys and entry pointers of byTitle lead into the vault that
    // is replaced here.
    categories_ = std::move(loaded);
    lowered_ = std::move(keptLowered);
    if (pendingFocus_ && !locate(pendingFocus_->entry)) {
        pendingFocus_.reset();
    }
    invalidate();
    // The search's index now, while the load is under way anyway (with the lowered copies of
    // texts beyond ASCII), so the first keystroke of a search costs no more than the next ones.
    searchIndex();
}

// --- Loading ---

QCoro::Task<> VaultPageModel::checkLoginStatus() {
    // The model may be destroyed while this waits; the guard is then null and no member may be
    // touched.
    QPointer<VaultPageModel> self(this);
    // Stays false when the check throws, so a failed check shows the user as signed out.
    bool loggedIn = false;
    try {
        loggedIn = co_await AccountStore::isLoggedIn();
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[VaultPageModel] login check failed: ") + ErrorText(e));
    }
    if (!self || loggedIn == isLoggedIn_) {
        co_return;
    }
    isLoggedIn_ = loggedIn;
    emit changed();
}

QCoro::Task<VaultOutcome> VaultPageModel::loadCategories() {
    QPointer<VaultPageModel> self(this);
    co_await checkLoginStatus();
    if (!self) {
        co_return Outcome(Kind::kIgnored);
    }
    VaultLoadResult result;
    std::optional<QString> failure;
    try {
        result = co_await VaultRepository::instance().load();
    } catch (const std::exception& e) {
        failure = ErrorText(e);
    }
    if (!self) {
        co_return Outcome(Kind::kIgnored);
    }
    VaultOutcome outcome = Outcome(Kind::kDone);
    if (failure) {
        // Not even the sample vault could be made: keep what is shown, store nothing.
        logLine(QStringLiteral("[VaultPageModel] the vault could not be loaded: ") + *failure);
        // Blocks saving until a later load succeeds. The notice is left as it was, unlike after a
        // load that returned data.
        blockedSaveError_ = failure;
        outcome = Outcome(Kind::kLoadFailed, *failure);
    } else {
        adopt(std::move(result.data));
        // A load that came back starts with a clean slate; the branches below set a block or a
        // notice again if the trouble is still there. The first that fits decides, with store
        // troubles ahead of key troubles.
        blockedSaveError_.reset();
        notice_ = VaultNotice{};
        if (result.status == VaultLoadResult::Status::kStoreFailed) {
            // The data is shown all the same, but saves are refused until a later load clears
            // this.
            blockedSaveError_ = result.error;
            outcome = Outcome(Kind::kLoadFailed, result.error);
        } else if (result.status == VaultLoadResult::Status::kUnreadable) {
            // Like a failed store: the sample vault on screen must never be saved over the
            // stored text, which stays where it is (with a copy under the backup key).
            notice_.kind = VaultNotice::Kind::kUnreadable;
            notice_.backupKey = result.backupKey;
            notice_.error = result.error;
            try {
                notice_.location = PreferenceStore::instance().location();
            } catch (const std::exception&) {
                // The message then names the keys without the file.
            }
        } else if (result.status == VaultLoadResult::Status::kCreatedSample &&
                   !result.error.isEmpty()) {
            // The new sample vault could not be written. This is reported without a block, so the
            // next edit tries to save again.
            outcome = Outcome(Kind::kSaveFailed, result.error);
        } else if (result.keyStatus == VaultLoadResult::KeyStatus::kUnavailable) {
            // For this and the other key troubles the outcome stays kDone: the vault itself was
            // read, and the notice alone tells the page about the key.
            notice_.kind = VaultNotice::Kind::kKeyUnavailable;
            notice_.error = result.keyError;
        } else if (result.keyStatus == VaultLoadResult::KeyStatus::kMissing) {
            notice_.kind = VaultNotice::Kind::kKeyMissing;
            notice_.error = result.keyError;
        } else if (result.keyStatus == VaultLoadResult::KeyStatus::kLocked) {
            notice_.kind = VaultNotice::Kind::kKeyLocked;
            notice_.error = result.keyError;
        } else if (result.keyStatus == VaultLoadResult::KeyStatus::kMismatch) {
            notice_.kind = VaultNotice::Kind::kKeyMismatch;
            notice_.error = result.keyError;
        }
    }
    // Also after a failure, so the page leaves its loading state either way.
    isLoading_ = false;
    emit changed();
    co_return outcome;
}

QCoro::Task<VaultOutcome> VaultPageModel::startOver() {
    QPointer<VaultPageModel> self(this);
    // Without a key trouble that refuses new passwords there is nothing to start over, and the
    // stored key must not be touched.
    if (!notice_.refusesNewPasswords()) {
        co_return Outcome(Kind::kIgnored);
    }
    try {
        // A mismatch keeps the key that is stored now and accepts it; the other refusing notices
        // ask for a replacement of the missing key. An answer of false is just logged, because the
        // reload below finds out what really holds.
        if (notice_.kind == VaultNotice::Kind::kKeyMismatch) {
            if (!co_await VaultAesKeyStorage::acceptStoredKey()) {
                logLine(QStringLiteral("[VaultPageModel] no device key is stored now"));
            }
        } else if (!co_await VaultAesKeyStorage::replaceMissingKey()) {
            logLine(QStringLiteral("[VaultPageModel] the device key is back; nothing replaced"));
        }
    } catch (const std::exception& e) {
        co_return Outcome(Kind::kSaveFailed, ErrorText(e));
    }
    if (!self) {
        co_return Outcome(Kind::kIgnored);
    }
    // The reload is what takes the notice away, or sets the one that fits now.
    co_return co_await loadCategories();
}

QCoro::Task<VaultOutcome> VaultPageModel::onTabVisible() {
    if (!AppConfig::isSingleEdition()) {
        // Runs beside the load; the load makes its own check as well.
        [[maybe_unused]] QCoro::Task<> check = checkLoginStatus();
    }
    co_return co_await loadCategories();
}

// --- Search ---

void VaultPageModel::setSearchQuery(const QString& text) {
    if (text == searchQuery_) {
        return;
    }
    searchQuery_ = text;
    // The vault is the same, so the search index and the recent searches stay and help the next
    // query.
    shown_.reset();
    emit changed();
}

// --- Categories ---

VaultOutcome VaultPageModel::addNewCategory(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        return Outcome(Kind::kIgnored);
    }
    const std::string key = trimmed.toStdString();
    // Names serve as keys for lookups and links, so a second category of the same name is refused.
    if (categories_.find(key)) {
        return Outcome(Kind::kCategoryExists, trimmed);
    }
    VaultData next;
    next.categories.reserve(categories_.categories.size() + 1);
    // The new category goes first, which is why a stored one asks the page to scroll to the top.
    next.categories.push_back(VaultCategory{key, {}});
    for (const VaultCategory& c : categories_.categories) {
        next.categories.push_back(c);
    }
    VaultOutcome outcome = commit(std::move(next));
    outcome.scrollToTop = outcome.stored();
    return outcome;
}

QCoro::Task<VaultOutcome> VaultPageModel::updateCategoryName(QString name, QString newName) {
    const QString trimmed = newName.trimmed();
    // Both forms are compared: "Mail " for "Mail" is no rename once trimmed, and a stored name
    // that has blanks itself counts as unchanged when it comes back as it was.
    if (trimmed.isEmpty() || newName == name || trimmed == name) {
        co_return Outcome(Kind::kIgnored);
    }
    const std::string oldKey = name.toStdString();
    const std::string newKey = trimmed.toStdString();
    if (categories_.find(newKey)) {
        co_return Outcome(Kind::kCategoryExists, trimmed);
    }
    if (!categories_.find(oldKey)) {
        co_return Outcome(Kind::kIgnored);
    }
    VaultData next = categories_;
    VaultCategory* renamed = next.find(oldKey);
    renamed->name = newKey;
    // Collected before the commit, which takes the copy that renamed points into. Links go by
    // title, so entries with the same title need one update between them, and untitled entries
    // need none.
    QStringList titles;
    for (const VaultEntry& e : renamed->entries) {
        const QString title = Text(e.value(vault_keys::kTitle));
        if (!title.isEmpty() && !titles.contains(title)) {
            titles << title;
        }
    }
    VaultOutcome outcome = commit(std::move(next));
    if (!outcome.stored()) {
        co_return outcome;
    }
    // The number goes along to the new name. The insertion also replaces a number that the new
    // name may have been given while commit announced the change.
    if (const auto key = desktopCategoryKeys_.find(name); key != desktopCategoryKeys_.end()) {
        const quint64 value = key.value();
        desktopCategoryKeys_.erase(key);
        desktopCategoryKeys_.insert(trimmed, value);
    }

    // Only after the write, one after the other: each update reads the vault under its new name.
    try {
        // From here on just locals and parameters taken by value are used, so this needs no guard
        // against the model being destroyed during the waits.
        const QList<TotpItem> accounts = co_await TotpStore::loadAll();
        for (const QString& title : titles) {
            // The accounts are read once, and titles without a linked account are skipped instead
            // of costing an update each.
            const bool linked = std::any_of(accounts.begin(), accounts.end(), [&](const auto& a) {
                return a.linkedCategory == name && a.linkedTitle == title;
            });
            if (linked) {
                co_await TotpStore::updateVaultLinkTarget(trimmed, title, name, title);
            }
        }
    } catch (const std::exception& e) {
        // The new name is already stored at this point; this outcome says that the links alone did
        // not follow.
        co_return Outcome(Kind::kLinksFailed, ErrorText(e));
    }
    co_return outcome;
}

VaultOutcome VaultPageModel::deleteCategory(const QString& name) {
    const std::string key = name.toStdString();
    if (!categories_.find(key)) {
        return Outcome(Kind::kIgnored);
    }
    VaultData next = categories_;
    std::erase_if(next.categories, [&](const VaultCategory& c) { return c.name == key; });
    VaultOutcome outcome = commit(std::move(next));
    if (outcome.stored()) {
        // A category added later under the same name then gets a new number and is not taken for
        // the deleted one.
        desktopCategoryKeys_.remove(name);
    }
    return outcome;
}

VaultOutcome VaultPageModel::onReorderCategoriesList(int oldIndex, int newIndex) {
    // The indexes count the full list of categories, while a search shows a part of it.
    if (isSearchMode()) {
        return Outcome(Kind::kIgnored);
    }
    QStringList names;
    for (const VaultCategory& c : categories_.categories) {
        names << Text(c.name);
    }
    const int n = static_cast<int>(names.size());
    if (oldIndex < 0 || oldIndex >= n) {
        return Outcome(Kind::kIgnored);
    }
    // The new index is a gap counted with the moved item still in place. Moving item 1 of 5 to gap
    // 4 ends at index 3 once it is taken out, and gap 5, the end of the list, becomes 4.
    if (oldIndex < newIndex) {
        --newIndex;
    }
    if (newIndex < 0 || newIndex >= n) {
        return Outcome(Kind::kIgnored);
    }
    names.move(oldIndex, newIndex);
    return applyCategoryKeyOrder(names);
}

namespace {

// Deals the categories out in turn: A B C D E gives A C E on the left and B D on the right.
// applyCategoryKeyOrderFromEvenOdd puts them back together.
void SplitColumns(const VaultData& vault, QStringList& left, QStringList& right) {
    for (size_t i = 0; i < vault.categories.size(); ++i) {
        (i % 2 == 0 ? left : right) << Text(vault.categories[i].name);
    }
}

// Here the new index is the final place in the column, so it needs no correction for the removed
// item. False leaves the column unchanged.
bool MoveWithin(QStringList& column, int oldIndex, int newIndex) {
    const int n = static_cast<int>(column.size());
    if (oldIndex < 0 || oldIndex >= n || newIndex < 0 || newIndex >= n) {
        return false;
    }
    column.move(oldIndex, newIndex);
    return true;
}

}  // namespace

VaultOutcome VaultPageModel::onReorderDesktopEvenColumn(int oldIndex, int newIndex) {
    if (isSearchMode()) {
        return Outcome(Kind::kIgnored);
    }
    QStringList left;
    QStringList right;
    SplitColumns(categories_, left, right);
    // Example: with A C E and B D, moving left 0 to 1 gives C A E, and interleaving makes C B A D
    // E. The right column keeps its places.
    if (!MoveWithin(left, oldIndex, newIndex)) {
        return Outcome(Kind::kIgnored);
    }
    return applyCategoryKeyOrderFromEvenOdd(left, right);
}

VaultOutcome VaultPageModel::onReorderDesktopOddColumn(int oldIndex, int newIndex) {
    if (isSearchMode()) {
        return Outcome(Kind::kIgnored);
    }
    QStringList left;
    QStringList right;
    SplitColumns(categories_, left, right);
    // Example: with A C E and B D, moving right 0 to 1 gives D B, and interleaving makes A D C B
    // E.
    if (!MoveWithin(right, oldIndex, newIndex)) {
        return Outcome(Kind::kIgnored);
    }
    return applyCategoryKeyOrderFromEvenOdd(left, right);
}

VaultOutcome VaultPageModel::applyCategoryKeyOrderFromEvenOdd(const QStringList& left,
                                                              const QStringList& right) {
    // Interleaving needs the left column as long as the right one or one longer.
    if (left.size() != right.size() && left.size() != right.size() + 1) {
        return Outcome(Kind::kIgnored);
    }
    QStringList names;
    const qsizetype total = left.size() + right.size();
    for (qsizetype i = 0; i < total; ++i) {
        // Even places come from the left column and odd ones from the right, both at half the
        // index: place 3 is right[1], place 4 is left[2].
        names << (i % 2 == 1 ? right[i / 2] : left[i / 2]);
    }
    return applyCategoryKeyOrder(names);
}

// Expects an empty vault in next and names that all exist, since the result of find is used
// without a check; applyCategoryKeyOrder makes sure of that first.
void VaultPageModel::applyOrder(VaultData& next, const QStringList& names) const {
    next.categories.reserve(names.size());
    for (const QString& name : names) {
        next.categories.push_back(*categories_.find(name.toStdString()));
    }
}

VaultOutcome VaultPageModel::applyCategoryKeyOrder(const QStringList& names) {
    // Only a reordering of exactly the present categories.
    if (static_cast<size_t>(names.size()) != categories_.categories.size()) {
        return Outcome(Kind::kIgnored);
    }
    // With the counts equal, names that all exist and do not repeat can only be a permutation, so
    // the save can neither lose a category nor double one.
    QSet<QString> seen;
    bool same = true;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (!categories_.find(names[i].toStdString()) || seen.contains(names[i])) {
            return Outcome(Kind::kIgnored);
        }
        seen.insert(names[i]);
        same = same && categories_.categories[i].name == names[i].toStdString();
    }
    // The order is already as asked, so nothing is written.
    if (same) {
        return Outcome(Kind::kIgnored);
    }
    VaultData next;
    applyOrder(next, names);
    return commit(std::move(next));
}

VaultOutcome VaultPageModel::anchorCategory(const QString& name) {
    if (!categories_.find(name.toStdString())) {
        return Outcome(Kind::kIgnored);
    }
    // The first of two steps: the name is noted here and finishAnchorCategory does the move, so
    // the page can redraw without the search in between.
    pendingAnchorCategory_ = name;
    // Tests for any text, so a query of blanks is cleared as well. The extra signal tells the page
    // to empty its search field.
    if (!searchQuery_.isEmpty()) {
        setSearchQuery(QString());
        emit searchQueryChanged(searchQuery_);
    }
    return Outcome(Kind::kDone);
}

VaultOutcome VaultPageModel::finishAnchorCategory() {
    // Takes the name out at once, so a second call does nothing. The category is looked up again
    // because it may have been deleted or renamed since anchorCategory.
    const std::optional<QString> name = std::exchange(pendingAnchorCategory_, std::nullopt);
    if (!name || !categories_.find(name->toStdString())) {
        return Outcome(Kind::kIgnored);
    }
    VaultOutcome outcome = Outcome(Kind::kDone);
    // There is a first category, since find has just succeeded. Already in front means no write.
    if (categories_.categories.front().name != name->toStdString()) {
        QStringList names;
        names << *name;
        for (const VaultCategory& c : categories_.categories) {
            if (c.name != name->toStdString()) {
                names << Text(c.name);
            }
        }
        outcome = applyCategoryKeyOrder(names);
    }
    // Also when it was first already: the user asked to see it.
    outcome.scrollToTop = true;
    return outcome;
}

// --- Entries ---

VaultOutcome VaultPageModel::addEntry(const QString& category, const QString& newEntryTitle) {
    const std::string key = category.toStdString();
    const VaultCategory* found = categories_.find(key);
    if (!found) {
        return Outcome(Kind::kIgnored);
    }
    const std::string title = newEntryTitle.toStdString();
    // Checked before anything is built, since links find an entry by category and title.
    if (MergePasswordService::hasDuplicateTitle(found->entries, title)) {
        return Outcome(Kind::kDuplicateEntry);
    }
    VaultEntry added;
    added.set(vault_keys::kTitle, title);
    added.set(vault_keys::kPassword, std::string());  // the token of the empty password
    added.set(vault_keys::kDescription, std::string());
    added.set(vault_keys::kUpdatedTime, Clock::localIsoTimestamp().toStdString());
    added.id = NewEntryId();
    // Kept aside because the entry itself is moved into the new vault below.
    const VaultEntryId id = added.id;
    VaultData next = categories_;
    auto& entries = next.find(key)->entries;
    entries.insert(entries.begin(), std::move(added));
    // Pending before the redraw that commit asks for, so the new row opens its title.
    const std::optional<VaultPendingFocus> previous = pendingFocus_;
    pendingFocus_ = VaultPendingFocus{category, id};
    VaultOutcome outcome = commit(std::move(next));
    if (!outcome.stored()) {
        // The entry was not stored, so the focus that was waiting before is put back.
        pendingFocus_ = previous;
    }
    return outcome;
}

std::optional<int> VaultPageModel::autoFocusEntryIndexForCategory(
    const QString& category, const std::vector<const VaultEntry*>& shown) const {
    // The answer is an index into the shown entries, not the stored ones, so an entry hidden by
    // the search gives no value while its focus stays pending.
    if (!pendingFocus_ || pendingFocus_->category != category) {
        return std::nullopt;
    }
    for (size_t i = 0; i < shown.size(); ++i) {
        if (shown[i]->id == pendingFocus_->entry) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

void VaultPageModel::clearPendingFocus(VaultEntryId entry) {
    // Compares the id so that a late call for an older row cannot cancel the focus meant for a
    // newer entry.
    if (pendingFocus_ && pendingFocus_->entry == entry) {
        pendingFocus_.reset();
    }
}

QCoro::Task<VaultOutcome> VaultPageModel::updateEntry(VaultEntryId id, VaultEntryChanges changes,
                                                      PasswordChangeConsent consent) {
    QPointer<VaultPageModel> self(this);
    // Taken before the waits, so the entry carries the time of the edit and not that of its
    // encryption.
    const QString now = Clock::localIsoTimestamp();
    const VaultEntry* current = entry(id);
    if (!current) {
        co_return Outcome(Kind::kIgnored);
    }
    if (const std::optional<VaultOutcome> blocked = blockedOutcome()) {
        co_return *blocked;
    }
    // The lengths are counted in UTF-16 units, as QString does, and checked before the costlier
    // work on the password.
    if (changes.newTitle && changes.newTitle->size() > kMaxTitleLength) {
        co_return Outcome(Kind::kTitleTooLong);
    }
    if (changes.newPassword && changes.newPassword->size() > kMaxPasswordLength) {
        co_return Outcome(Kind::kPasswordTooLong);
    }
    if (changes.newDescription && changes.newDescription->size() > kMaxDescriptionLength) {
        co_return Outcome(Kind::kDescriptionTooLong);
    }

    std::optional<QString> newToken;
    // Refuses the whole call, so a new title or description that came with the password is not
    // stored either.
    if (changes.newPassword && notice_.refusesNewPasswords()) {
        co_return Outcome(Kind::kKeyMissing);
    }
    if (changes.newPassword) {
        // Without consent, a stored password that opens, is not empty and differs from the new one
        // asks for confirmation first. The page then calls again with kConfirmed, which skips this
        // part.
        if (consent != PasswordChangeConsent::kConfirmed) {
            // Copied before the wait: the entry that current points to may be gone once the
            // decryption returns.
            const QString storedToken = Text(current->value(vault_keys::kPassword));
            bool differs = false;
            if (!storedToken.isEmpty()) {
                try {
                    SecretBuffer plain = co_await EncryptionService::decryptPassword(storedToken);
                    differs =
                        !plain.empty() && !SecureBytes::equalsUtf8(plain, *changes.newPassword);
                    SecureBytes::clear(plain);
                } catch (const std::exception&) {
                    // A password that does not open here does not block the change.
                }
                if (!self) {
                    co_return Outcome(Kind::kIgnored);
                }
            }
            if (differs) {
                co_return Outcome(Kind::kConfirmPasswordChange);
            }
        }
        try {
            // Encrypted before the copy of the vault is made, so that no wait falls between
            // finding the entry and storing it.
            newToken = co_await EncryptionService::encryptPassword(*changes.newPassword);
        } catch (const CryptoError& e) {
            if (!e.deviceKeyMissing()) {
                co_return Outcome(Kind::kSaveFailed, ErrorText(e));
            }
            // The key went missing (or another one took its place) since the last load: say so
            // from now on.
            if (self && !notice_.refusesNewPasswords()) {
                // Once set, this notice refuses later password changes up front, until a load or
                // startOver clears it. The outcome is kKeyMissing for both kinds.
                notice_.kind = e.deviceKeyMismatch() ? VaultNotice::Kind::kKeyMismatch
                                                     : VaultNotice::Kind::kKeyMissing;
                notice_.error = ErrorText(e);
                emit changed();
            }
            co_return Outcome(Kind::kKeyMissing);
        } catch (const std::exception& e) {
            co_return Outcome(Kind::kSaveFailed, ErrorText(e));
        }
        if (!self) {
            co_return Outcome(Kind::kIgnored);
        }
    }

    // The vault may have been reloaded while waiting: find the entry again.
    const std::optional<Position> at = locate(id);
    if (!at) {
        co_return Outcome(Kind::kIgnored);
    }
    const VaultCategory& category = categories_.categories[at->category];
    // Checked after the waits, because a reload may have brought in another entry with this title.
    if (changes.newTitle && MergePasswordService::hasDuplicateTitle(
                                category.entries, changes.newTitle->toStdString(), at->entry)) {
        co_return Outcome(Kind::kDuplicateEntry);
    }
    // These are copies on purpose: the commit replaces the vault that category and before refer
    // to, and the link update needs the old values afterwards.
    const QString categoryName = Text(category.name);
    const VaultEntry& before = category.entries[at->entry];
    const QString oldTitle = Text(before.value(vault_keys::kTitle));
    const QString totpId = Text(before.value(vault_keys::kTotpId));

    VaultData next = categories_;
    VaultCategory& changedCategory = next.categories[at->category];
    VaultEntry& changed = changedCategory.entries[at->entry];
    if (changes.newTitle) {
        changed.set(vault_keys::kTitle, changes.newTitle->toStdString());
    }
    if (newToken) {
        changed.set(vault_keys::kPassword, newToken->toStdString());
        // The new token was just made with the present key, so the mark from the old one no longer
        // applies.
        changed.undecryptable = false;
    }
    if (changes.newDescription) {
        changed.set(vault_keys::kDescription, changes.newDescription->toStdString());
    }
    // Saves made while the user is still editing leave the time and the place in the list alone.
    // After the sort, changed refers to whichever entry stands at that place now, so it must not
    // be used below.
    if (changes.editingFinished) {
        changed.set(vault_keys::kUpdatedTime, now.toStdString());
        sortEntriesNewestFirst(changedCategory.entries);
    }
    const bool renamed = changes.newTitle && *changes.newTitle != oldTitle;
    std::optional<QString> stayingTotpId;
    if (renamed) {
        // Looked up in the changed copy, where this entry already has its new title, so just
        // another entry can still answer to the old one.
        stayingTotpId = TotpIdOf(FirstTitled(changedCategory, oldTitle.toStdString()));
    }
    if (changes.newTitle || changes.newDescription) {
        // The entry's lowered texts go, with the search index and the recent searches that
        // point at them, before the commit announces the change: the page searches again at
        // once, and would otherwise keep pointers to texts erased after it.
        lowered_.erase(id);
        invalidate();
    }
    VaultOutcome outcome = commit(std::move(next));
    if (!outcome.stored() || !renamed) {
        co_return outcome;
    }
    try {
        co_await FollowLinks(categoryName, *changes.newTitle, categoryName, oldTitle, totpId,
                             stayingTotpId);
    } catch (const std::exception& e) {
        co_return Outcome(Kind::kLinksFailed, ErrorText(e));
    }
    co_return outcome;
}

QCoro::Task<VaultOutcome> VaultPageModel::deleteEntry(VaultEntryId id) {
    const std::optional<Position> at = locate(id);
    if (!at) {
        co_return Outcome(Kind::kIgnored);
    }
    const VaultCategory& category = categories_.categories[at->category];
    // Name, title and account id are copied out because the commit ends the vault they come from.
    const QString categoryName = Text(category.name);
    const std::string title = category.entries[at->entry].value(vault_keys::kTitle);
    const QString totpId = Text(category.entries[at->entry].value(vault_keys::kTotpId));

    VaultData next = categories_;
    auto& entries = next.categories[at->category].entries;
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(at->entry));
    // An entry left with the same title still answers to the links made by that name.
    const std::optional<QString> stayingTotpId =
        TotpIdOf(FirstTitled(next.categories[at->category], title));
    VaultOutcome outcome = commit(std::move(next));
    if (!outcome.stored()) {
        co_return outcome;
    }
    try {
        if (!totpId.isEmpty()) {
            // An entry that stays and carries the same account keeps its link. With no such entry
            // the optional is empty, which differs from any id, so the account is unlinked.
            if (stayingTotpId != totpId) {
                co_await TotpStore::unlink(totpId);
            }
        } else if (!title.empty() && !stayingTotpId) {
            // The entry names no account itself, but one may be linked to it by name. That link
            // goes when the entry has a title and no other entry still answers to it.
            const std::optional<TotpItem> linked =
                co_await TotpStore::findByVaultLink(categoryName, Text(title));
            if (linked) {
                co_await TotpStore::unlink(linked->id);
            }
        }
    } catch (const std::exception& e) {
        co_return Outcome(Kind::kLinksFailed, ErrorText(e));
    }
    co_return outcome;
}

QCoro::Task<VaultOutcome> VaultPageModel::moveEntryToCategory(VaultEntryId id, QString target) {
    const std::optional<Position> at = locate(id);
    const std::string targetKey = target.toStdString();
    if (!at || categories_.categories[at->category].name == targetKey ||
        !categories_.find(targetKey)) {
        co_return Outcome(Kind::kIgnored);
    }
    const QString current = Text(categories_.categories[at->category].name);
    VaultEntry moved = categories_.categories[at->category].entries[at->entry];
    const std::string title = moved.value(vault_keys::kTitle);
    // The title must be free in the target, as it will name the entry and its link there.
    if (MergePasswordService::hasDuplicateTitle(categories_.find(targetKey)->entries, title)) {
        co_return Outcome(Kind::kDuplicateEntry);
    }
    // The move counts as an update, so the sort by newest below has a fresh time to go by.
    moved.set(vault_keys::kUpdatedTime, Clock::localIsoTimestamp().toStdString());
    const QString totpId = Text(moved.value(vault_keys::kTotpId));

    VaultData next = categories_;
    auto& from = next.categories[at->category].entries;
    from.erase(from.begin() + static_cast<std::ptrdiff_t>(at->entry));
    // Asked after the entry has been taken out, so it cannot find itself.
    const std::optional<QString> stayingTotpId =
        TotpIdOf(FirstTitled(next.categories[at->category], title));
    auto& into = next.find(targetKey)->entries;
    into.insert(into.begin(), std::move(moved));
    sortEntriesNewestFirst(into);
    VaultOutcome outcome = commit(std::move(next));
    if (!outcome.stored()) {
        co_return outcome;
    }
    // Links go by name, so an untitled entry has none that could follow.
    if (!title.empty()) {
        try {
            co_await FollowLinks(target, Text(title), current, Text(title), totpId, stayingTotpId);
        } catch (const std::exception& e) {
            co_return Outcome(Kind::kLinksFailed, ErrorText(e));
        }
    }
    // Carries the target's name for the page's message.
    co_return Outcome(Kind::kMoved, target);
}

// --- Authenticator links ---

std::optional<VaultTotpTarget> VaultPageModel::totpTarget(VaultEntryId id) const {
    const std::optional<Position> at = locate(id);
    if (!at) {
        return std::nullopt;
    }
    const VaultCategory& category = categories_.categories[at->category];
    const VaultEntry& e = category.entries[at->entry];
    // Texts are copied, so the target stays usable while the user picks an account, even if the
    // vault is reloaded meanwhile.
    return VaultTotpTarget{Text(category.name), Text(e.value(vault_keys::kTitle)),
                           Text(e.value(vault_keys::kTotpId))};
}

QCoro::Task<VaultAttachChoice> VaultPageModel::loadAttachChoice() {
    VaultAttachChoice choice;
    if (const std::optional<VaultOutcome> blocked = blockedOutcome()) {
        choice.outcome = *blocked;
        co_return choice;
    }
    // An exception from the store passes to the awaiting caller here, while the linking calls turn
    // one into an outcome.
    choice.accounts = co_await TotpStore::loadAll();
    choice.outcome = Outcome(choice.accounts.isEmpty() ? Kind::kNoTotpAccounts : Kind::kDone);
    co_return choice;
}

QCoro::Task<VaultOutcome> VaultPageModel::attachTotp(VaultTotpTarget target, QString accountId) {
    QPointer<VaultPageModel> self(this);
    if (const std::optional<VaultOutcome> blocked = blockedOutcome()) {
        co_return *blocked;
    }
    try {
        co_await TotpStore::linkToVault(target.category, target.title, accountId);
    } catch (const std::exception& e) {
        co_return Outcome(Kind::kLinksFailed, ErrorText(e));
    }
    if (!self) {
        // The link is stored even though the page has gone, so this is a success without a reload.
        co_return Outcome(Kind::kDone);
    }
    // The link was written past categories_, so the vault is read again to show it; the answer is
    // then the outcome of that load.
    co_return co_await loadCategories();
}

QCoro::Task<VaultCreateLinkTicket> VaultPageModel::beginCreateAndLink(VaultTotpTarget target) {
    VaultCreateLinkTicket ticket;
    ticket.target = std::move(target);
    // Notes which accounts exist before the editor opens. finishCreateAndLink compares against
    // this to find the one made in between.
    const QList<TotpItem> accounts = co_await TotpStore::loadAll();
    for (const TotpItem& account : accounts) {
        ticket.knownAccountIds.insert(account.id);
    }
    co_return ticket;
}

QCoro::Task<VaultOutcome> VaultPageModel::finishCreateAndLink(VaultCreateLinkTicket ticket) {
    QPointer<VaultPageModel> self(this);
    if (const std::optional<VaultOutcome> blocked = blockedOutcome()) {
        co_return *blocked;
    }
    const QList<TotpItem> accounts = co_await TotpStore::loadAll();
    if (accounts.isEmpty()) {
        co_return Outcome(Kind::kIgnored);
    }
    // Newest first: the first account that was not there before is the one just made.
    const auto created = std::find_if(accounts.begin(), accounts.end(), [&](const TotpItem& a) {
        return !ticket.knownAccountIds.contains(a.id);
    });
    // No new account means that the user made none, and one that is already linked keeps its link.
    // Example: known a and b, now c, a, b: c is linked to the target unless it has a link.
    if (created != accounts.end() && !created->isLinked()) {
        try {
            co_await TotpStore::linkToVault(ticket.target.category, ticket.target.title,
                                            created->id);
        } catch (const std::exception& e) {
            co_return Outcome(Kind::kLinksFailed, ErrorText(e));
        }
    }
    if (!self) {
        co_return Outcome(Kind::kDone);
    }
    co_return co_await loadCategories();
}

QCoro::Task<VaultOutcome> VaultPageModel::copyEntryTotpCode(VaultEntryId id) {
    const VaultEntry* found = entry(id);
    if (!found) {
        co_return Outcome(Kind::kIgnored);
    }
    // A copy, because the commit of another edit during the wait would end the entry that found
    // points to.
    const VaultEntry fields = *found;
    try {
        const std::optional<QString> code = co_await TotpStore::currentCodeFromVaultFields(fields);
        // No code for these fields is not an error: nothing reaches the clipboard and the page has
        // nothing to report.
        if (!code || code->isEmpty()) {
            co_return Outcome(Kind::kIgnored);
        }
        co_await ClipboardService::copyPassword(*code);
    } catch (const std::exception& e) {
        co_return Outcome(Kind::kTotpCodeFailed, ErrorText(e));
    }
    co_return Outcome(Kind::kTotpCodeCopied);
}

// A token that does not open throws through to the caller, which has to handle it.
QCoro::Task<SecretBuffer> VaultPageModel::decryptPassword(QString token) {
    co_return co_await EncryptionService::decryptPassword(token);
}

// Taken by value, so the bytes live in the coroutine for as long as the clipboard call waits.
QCoro::Task<bool> VaultPageModel::copyPassword(SecretBuffer plaintext) {
    co_return co_await ClipboardService::copyPasswordBytes(plaintext);
}

}  // namespace app
