/*
 * Drives the vault page model over a preference store and a keyring in memory, with real
 * encryption and a clock that stands still. A test writes a vault as JSON, has a fresh model load
 * it, calls the model's operations and compares the outcome returned, what the model shows and
 * what the store holds. Entries are addressed by ids that the model gives out, so an id has to be
 * read from the model that will use it. Authenticator accounts are stored apart from the vault,
 * and the tests on links check both sides. The failure tests make a store refuse or take away the
 * key, and expect the stored vault to stay as it was.
 */
#include "page_models/vault_page_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <chrono>

#include "services/clipboard_service.h"
#include "services/encryption_service.h"
#include "services/totp_store.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"
#include "utils/clock.h"

using app::PasswordChangeConsent;
using app::TotpItem;
using app::TotpStore;
using app::VaultData;
using app::VaultEntry;
using app::VaultEntryChanges;
using app::VaultEntryId;
using app::VaultOutcome;
using app::VaultPageModel;
using testsupport::runTask;
using Kind = app::VaultOutcome::Kind;

namespace {

const QString kSecret = QStringLiteral("JBFHX9CSUMMI2IFV");

// One entry of a vault as a test writes it down. open() turns it into a stored entry and encrypts
// the password on the way.
struct E {
    std::string title;
    std::string password;  // plaintext; encrypted when stored
    // Entries that leave the time out are equally old, and older than those that give a later one.
    std::string time = "2024-01-01T00:00:00.000";
    std::string description = "";
    // The id of the linked account. When it is empty, open() leaves the field out instead of
    // storing it blank.
    std::string totpId = "";
};
using Layout = std::vector<std::pair<std::string, std::vector<E>>>;

// Holds the stores, the model under test and helpers that build a vault, read it back and name
// entries by category and position. The helpers that start with the stored value look past the
// model, so a test can tell a change that was only shown from one that was saved.
class VaultPageModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secure);
        // Because the clock is ahead of the stored times, an entry stamped during a test becomes
        // the newest of its category.
        setSeconds(1800000000);  // 2027: later than every stored time
    }
    void TearDown() override {
        // The model goes first, while the stores it works on are still installed. The pointers
        // below are then cleared before the members they refer to are destroyed.
        model.reset();
        app::PreferenceStore::setInstance(nullptr);
        app::SecureStorage::setInstance(nullptr);
        app::Clock::setSource({});
    }
    // Freezes the clock, so a test can compare a stamp with the exact text for the current time.
    // Two edits in one test therefore get the same stamp unless the clock is set again.
    static void setSeconds(int64_t seconds) {
        app::Clock::setSource([seconds] {
            return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
        });
    }

    // Encrypts a password as the app would. An empty password gives an empty token, which the
    // tests on missing keys rely on when they expect "" for an entry that was never sealed.
    QString token(const std::string& plain) {
        return runTask(app::EncryptionService::encryptPassword(QString::fromStdString(plain)));
    }
    // Stores the vault and loads a fresh page model on it.
    void open(const Layout& layout) {
        // Writes the vault straight into the preferences, past the model, so that the new model
        // meets it like data left by an earlier run. Calling it again in the same test replaces
        // both the vault and the model.
        VaultData vault;
        for (const auto& [name, entries] : layout) {
            app::VaultCategory category{name, {}};
            for (const E& e : entries) {
                VaultEntry entry;
                entry.set("title", e.title);
                entry.set("password", token(e.password).toStdString());
                entry.set("description", e.description);
                entry.set("updatedTime", e.time);
                if (!e.totpId.empty())
                    entry.set("totpId", e.totpId);
                category.entries.push_back(entry);
            }
            vault.categories.push_back(category);
        }
        prefs.setString("vault_categories", QString::fromStdString(vault.encode()));
        reopen();
    }
    void reopen() {
        // Replaces the model, so signal spies, references and connections made on the old one are
        // of no use afterwards and have to be made after this call.
        model = std::make_unique<VaultPageModel>();
        runTask(model->loadCategories());
        // A fatal check in a helper ends only the helper; the test that called it goes on.
        ASSERT_FALSE(model->isLoading());
    }
    // Decodes the stored value afresh on each call. The value has to exist, since the optional is
    // dereferenced without a check.
    VaultData stored() {
        return VaultData::decode(prefs.getString("vault_categories")->toStdString());
    }
    static QStringList names(const VaultData& vault) {
        QStringList out;
        for (const auto& c : vault.categories)
            out << QString::fromStdString(c.name);
        return out;
    }
    // "Category:title" of every shown entry, in order.
    QStringList shown() {
        QStringList out;
        for (const auto& section : model->filteredCategories()) {
            for (const VaultEntry* e : section.entries)
                out << section.name + ":" + QString::fromStdString(e->value("title"));
        }
        return out;
    }
    // The position counts in the whole category and not in the search results, so an entry can be
    // named while the current query hides it. The category has to exist, and at() throws for a
    // position past the end.
    VaultEntryId id(const std::string& category, size_t position) {
        return model->categories().find(category)->entries.at(position).id;
    }
    // Returns a reference into stored_, which the next call overwrites. Finish with one entry, or
    // copy it, before asking for another.
    const VaultEntry& storedEntry(const std::string& category, size_t position) {
        stored_ = stored();
        return stored_.find(category)->entries.at(position);
    }
    // Decrypts the entry's token with the key now in the keyring, so it also shows that the
    // password was sealed under that key.
    QString plain(const VaultEntry& entry) {
        app::SecretBuffer bytes = runTask(app::EncryptionService::decryptPassword(
            QString::fromStdString(entry.value("password"))));
        return app::SecureBytes::toUtf8(bytes);
    }
    // Without the last argument the user counts as not asked yet, and replacing a password that
    // can be read then ends in a request for confirmation and not in a save.
    VaultOutcome update(VaultEntryId entry, VaultEntryChanges changes,
                        PasswordChangeConsent consent = PasswordChangeConsent::kNotAsked) {
        return runTask(model->updateEntry(entry, std::move(changes), consent));
    }

    // Authenticator accounts.
    TotpItem account(const QString& id, const QString& time, std::optional<QString> category = {},
                     std::optional<QString> title = {}) {
        // Builds an account but does not store it; the tests pass it to TotpStore::saveAll(). A
        // category and title given here make only the account's side of a link. The entry's side
        // is the totpId in the layout.
        TotpItem item;
        item.id = id;
        item.label = id;
        item.encryptedSecret = runTask(app::EncryptionService::encryptPassword(kSecret));
        item.updatedTime = time;
        item.linkedCategory = category;
        item.linkedTitle = title;
        return item;
    }
    TotpItem byId(const QString& id) {
        // An unknown id gives a blank account, so a check on its fields fails in the ordinary way
        // instead of reading an empty optional.
        return runTask(TotpStore::findById(id)).value_or(TotpItem{});
    }

    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
    std::unique_ptr<VaultPageModel> model;
    // Backs the reference that storedEntry() returns.
    VaultData stored_;
};

// --- Search ---

TEST_F(VaultPageModelTest, SearchFiltersByNameTitleAndDescriptionButNeverByPassword) {
    open({{"Work",
           {{"GitHub", "hunter2", "2024-01-02T00:00:00.000", "code hosting"},
            {"Mail server", "", "2024-01-01T00:00:00.000"}}},
          {"Home",
           {{"Netflix", "", "2024-01-02T00:00:00.000", "family plan"},
            {"Router", "", "2024-01-01T00:00:00.000", "admin panel"}}},
          {"Bank", {{"Visa", "s3cret-visa"}}}});
    const std::string visaToken = model->categories().find("Bank")->entries[0].value("password");
    // The length is checked first because twelve characters from position 4 of the token are used
    // as a query below.
    ASSERT_GT(visaToken.size(), 20u);
    const QStringList all = {"Work:GitHub", "Work:Mail server", "Home:Netflix", "Home:Router",
                             "Bank:Visa"};

    struct Case {
        QString query;
        QStringList expected;
        bool searchMode;
    };
    // A query is split at blanks, and each term must be found in the category's name, the title or
    // the description. For "home plan" the category supplies "home" to both entries, but only
    // Netflix has "plan" in its description. Quotes keep a blank inside a term.
    const Case cases[] = {
        {"", all, false},
        {"   ", all, false},
        {"git", {"Work:GitHub"}, true},
        {"GIT", {"Work:GitHub"}, true},
        {"hosting", {"Work:GitHub"}, true},
        {"work mail", {"Work:Mail server"}, true},        // category and title
        {"home", {"Home:Netflix", "Home:Router"}, true},  // a category's name shows all of it
        {"home plan", {"Home:Netflix"}, true},
        {"\"mail server\"", {"Work:Mail server"}, true},
        {"mail zzz", {}, true},
        {"hunter2", {}, true},  // plaintext passwords are not searched
        {QString::fromStdString(visaToken.substr(4, 12)), {}, true},  // nor tokens
    };
    for (const Case& c : cases) {
        model->setSearchQuery(c.query);
        EXPECT_EQ(shown(), c.expected) << c.query.toStdString();
        EXPECT_EQ(model->isSearchMode(), c.searchMode) << c.query.toStdString();
        // Reordering is off during a search, because positions among the hits are not positions in
        // the stored order. A query of blanks does not count as a search.
        EXPECT_EQ(model->canReorderCategories(), !c.searchMode);
    }

    // A hit follows an edit: the lowered texts of a changed entry are made again.
    model->setSearchQuery("gitea");
    EXPECT_TRUE(shown().isEmpty());
    // The entry is addressed although the current query hides it. The query stays set, so the hit
    // below appears through the edit alone.
    ASSERT_EQ(update(id("Work", 0), {.newTitle = "Gitea"}).kind, Kind::kDone);
    EXPECT_EQ(shown(), QStringList{"Work:Gitea"});
}

// A search typed key by key, backspaced, reordered, quoted and made again after an edit answers
// every time as a search made from nothing would: the model's answers from recent searches
// (reused, or narrowed when each old term lies within a new one) never show what does not match
// or hide what does.
TEST_F(VaultPageModelTest, KeyByKeySearchesAnswerAsAFreshSearchWould) {
    const Layout layout = {{"Work",
                            {{"GitHub", "", "2024-01-03T00:00:00.000", "code hosting"},
                             {"Mail server", "", "2024-01-02T00:00:00.000", "smtp and imap"},
                             {"Jira", "", "2024-01-01T00:00:00.000", "tickets, mail digests"}}},
                           {"Mail", {{"Webmail", "", "2024-01-01T00:00:00.000", "personal"}}},
                           {"Home",
                            {{"Netflix", "", "2024-01-02T00:00:00.000", "family plan"},
                             {"Router", "", "2024-01-01T00:00:00.000", "admin panel, plain"}}}};
    open(layout);
    // The yardstick: a second model loads the same stored vault and runs just this one query, so
    // it has no earlier results to draw on.
    auto fresh = [&](const QString& query) {
        VaultPageModel other;
        runTask(other.loadCategories());
        other.setSearchQuery(query);
        QStringList out;
        for (const auto& section : other.filteredCategories()) {
            for (const VaultEntry* e : section.entries)
                out << section.name + ":" + QString::fromStdString(e->value("title"));
        }
        return out;
    };
    // The order of the queries is the point. They grow letter by letter, shrink again, jump to
    // "am", which does not extend "ma", swap their terms and open a quote that is closed only in
    // the next query. "mail" after "mail zzz" must bring the hits back although the query before
    // it had none.
    const QStringList queries = {
        "m",        "ma",       "mai",      "mail",        "mail ", "mail s",   "mail se", "mail s",
        "mail",     "ma",       "am",       "a",           "",      "pla",      "plan",    "pla",
        "home pla", "pla home", "\"mail s", "\"mail se\"", "mail",  "mail zzz", "mail",    "git",
        "gi",       "g",        "",
    };
    for (const QString& query : queries) {
        model->setSearchQuery(query);
        EXPECT_EQ(shown(), fresh(query)) << query.toStdString();
    }
    // After an edit nothing of the searches before it answers, also when the page searched
    // again while the edit was being announced (as it redraws at once).
    QObject::connect(model.get(), &VaultPageModel::changed, model.get(),
                     [this] { (void)model->filteredCategories(); });
    // "git" and then "gite" are searched before the edit, so there are earlier answers to both,
    // one with a hit and one without. Renaming GitHub to Gitea turns the second answer round.
    model->setSearchQuery("git");
    ASSERT_EQ(shown(), QStringList{"Work:GitHub"});
    model->setSearchQuery("gite");
    EXPECT_TRUE(shown().isEmpty());
    ASSERT_EQ(update(id("Work", 0), {.newTitle = "Gitea"}).kind, Kind::kDone);
    // "gite" and "gitea" must now find the entry and "github" must not, since neither the new
    // title nor the description contains it.
    for (const QString query : {"gite", "git", "gitea", "github"}) {
        model->setSearchQuery(query);
        EXPECT_EQ(shown(), fresh(query)) << query.toStdString() << " after the edit";
    }
}

// Plain ASCII texts are matched with their letters folded as they are read, texts beyond ASCII
// through their lowered copies: either way a term matches as the lowering rule says, also where
// only one of an entry's texts goes beyond ASCII, and the cards' hints hold the descriptions'
// lengths.
TEST_F(VaultPageModelTest, SearchFoldsAsciiAndTextsBeyondItAlike) {
    open({{"Work",
           {{"GitHub", "", "2024-01-04T00:00:00.000", "Code Hosting"},
            {"Zürich Bank", "", "2024-01-03T00:00:00.000", "Savings"},
            {"Mail", "", "2024-01-02T00:00:00.000", "Überweisung"},
            {"\u212Aeys", "", "2024-01-01T00:00:00.000"}}},  // KELVIN SIGN lowers to "k"
          {"Büro", {{"Printer", "", "2024-01-01T00:00:00.000", "floor 2"}}}});
    struct Case {
        QString query;
        QStringList expected;
    };
    // "KEY" finds the last entry of Work because its first character is outside ASCII but lowers
    // to a plain "k". "NG" runs through both ways of matching at once: it lies in "Hosting", in
    // "Savings" and in "Überweisung".
    const Case cases[] = {
        {"hosting", {"Work:GitHub"}},
        {"CODE HOST", {"Work:GitHub"}},
        {"ZÜRICH", {"Work:Zürich Bank"}},
        {"zürich sav", {"Work:Zürich Bank"}},  // the ASCII description of a non-ASCII entry
        {"über", {"Work:Mail"}},
        {"mail ÜBER", {"Work:Mail"}},  // the ASCII title of an entry with a non-ASCII description
        {"KEY", {"Work:\u212Aeys"}},   // lowered beyond ASCII to ASCII
        {"gïthub", {}},                // a term beyond ASCII in ASCII text
        {"büro print", {"Büro:Printer"}},
        {"BÜRO", {"Büro:Printer"}},
        {"NG", {"Work:GitHub", "Work:Zürich Bank", "Work:Mail"}},
    };
    for (const Case& c : cases) {
        model->setSearchQuery(c.query);
        EXPECT_EQ(shown(), c.expected) << c.query.toStdString();
    }
    // The query is cleared so that the hints of every entry can be looked at, not just those of
    // the last hits.
    model->setSearchQuery("");
    for (const auto& section : model->filteredCategories()) {
        for (size_t i = 0; i < section.entries.size(); ++i) {
            const QString description =
                QString::fromStdString(section.entries[i]->value("description"));
            // hints runs parallel to entries, so the same index names the same entry. The length
            // counts UTF-16 units and not UTF-8 bytes: "Überweisung" has 11 units but takes 12
            // bytes in the stored string.
            EXPECT_EQ(section.hints[i].descriptionLength, description.size())
                << description.toStdString();
        }
    }
}

TEST_F(VaultPageModelTest, SearchOnAnEmptyVaultShowsNothing) {
    // An empty object is a readable vault with no categories. The model shows it as empty and does
    // not fall back to the sample categories it shows for a vault it cannot read.
    prefs.setString("vault_categories", "{}");
    reopen();
    EXPECT_TRUE(model->filteredCategories().empty());
    model->setSearchQuery("x");
    EXPECT_TRUE(model->filteredCategories().empty());
}

// --- Category order ---

TEST_F(VaultPageModelTest, NarrowListReorder) {
    struct Case {
        int from, to;
        QStringList expected;
    };
    // The target is a gap counted before the moved category is taken out. From 0 to 3, A lands in
    // front of D, which gives B, C, A, D; 4 is the gap after the last of four. From 1 to 2 is the
    // gap right behind B itself and changes nothing. Positions outside the list leave the order
    // alone.
    const Case cases[] = {
        {0, 3, {"B", "C", "A", "D"}},  {3, 0, {"D", "A", "B", "C"}}, {0, 4, {"B", "C", "D", "A"}},
        {1, 2, {"A", "B", "C", "D"}},  // dropped where it was
        {-1, 0, {"A", "B", "C", "D"}}, {4, 0, {"A", "B", "C", "D"}}, {0, 5, {"A", "B", "C", "D"}},
    };
    for (const Case& c : cases) {
        // Each case starts from A, B, C, D again, so its result does not depend on the moves
        // before it.
        open({{"A", {}}, {"B", {}}, {"C", {}}, {"D", {}}});
        model->onReorderCategoriesList(c.from, c.to);
        EXPECT_EQ(names(model->categories()), c.expected) << c.from << "->" << c.to;
        EXPECT_EQ(names(stored()), c.expected) << c.from << "->" << c.to;
    }
    model->setSearchQuery("a");
    EXPECT_EQ(model->onReorderCategoriesList(0, 3).kind, Kind::kIgnored) << "not while searching";
}

TEST_F(VaultPageModelTest, WideColumnsReorderWithinTheirSlots) {
    struct Case {
        bool left;
        int from, to;
        QStringList expected;
    };
    const QStringList unchanged = {"A", "B", "C", "D", "E"};
    // Categories alternate between the columns: A, C, E on the left and B, D on the right. Here
    // the target is the final place within the column. Moving left 2 to 0 makes that column E, A,
    // C, and putting it back into slots 0, 2 and 4 gives E, B, A, D, C. The other column does not
    // move. Places beyond the column's own length change nothing.
    const Case cases[] = {
        {true, 2, 0, {"E", "B", "A", "D", "C"}},
        {true, 0, 1, {"C", "B", "A", "D", "E"}},
        {false, 0, 1, {"A", "D", "C", "B", "E"}},
        {true, 0, 3, unchanged},
        {false, 2, 0, unchanged},
        {false, 0, -1, unchanged},
    };
    for (const Case& c : cases) {
        open({{"A", {}}, {"B", {}}, {"C", {}}, {"D", {}}, {"E", {}}});
        if (c.left)
            model->onReorderDesktopEvenColumn(c.from, c.to);
        else
            model->onReorderDesktopOddColumn(c.from, c.to);
        EXPECT_EQ(names(stored()), c.expected) << c.left << " " << c.from << "->" << c.to;
    }
    // A new order must name each category exactly once. The first list lacks E, and the second has
    // the right length but repeats A.
    EXPECT_EQ(model->applyCategoryKeyOrder({"A", "B", "C", "D"}).kind, Kind::kIgnored);
    EXPECT_EQ(model->applyCategoryKeyOrder({"A", "A", "C", "D", "E"}).kind, Kind::kIgnored);
    // All five names are there once, but five categories split into three on the left and two on
    // the right, so columns of one and four do not fit together.
    EXPECT_EQ(model->applyCategoryKeyOrderFromEvenOdd({"A"}, {"B", "C", "D", "E"}).kind,
              Kind::kIgnored);
}

// --- Categories ---

TEST_F(VaultPageModelTest, AddRenameAndDeleteCategories) {
    open({{"Home", {{"Router", ""}}}});

    // The name is trimmed before it is stored, and the new category goes to the front. That is why
    // the outcome also asks the page to scroll to the top.
    VaultOutcome added = model->addNewCategory("  Work ");
    EXPECT_EQ(added.kind, Kind::kDone);
    EXPECT_TRUE(added.scrollToTop);
    EXPECT_EQ(model->addNewCategory("work").kind, Kind::kDone) << "names are case-sensitive";
    EXPECT_EQ(names(stored()), (QStringList{"work", "Work", "Home"}));
    const VaultOutcome exists = model->addNewCategory("Work");
    EXPECT_EQ(exists.kind, Kind::kCategoryExists);
    EXPECT_EQ(exists.text, "Work");
    EXPECT_EQ(model->addNewCategory("   ").kind, Kind::kIgnored);

    // The key is taken before the rename, to be compared with the key under the new name.
    const quint64 key = model->desktopCategoryKey("work");
    // Counts from here on, so the check below sees only what the two ignored renames write.
    prefs.resetWriteCount();
    // Trimmed, this is the name the category already has, so there is nothing to change; a blank
    // name is turned down as well.
    EXPECT_EQ(runTask(model->updateCategoryName("Work", "Work ")).kind, Kind::kIgnored);
    EXPECT_EQ(runTask(model->updateCategoryName("Work", "  ")).kind, Kind::kIgnored);
    EXPECT_EQ(prefs.writeCount(), 0);
    // The new name is trimmed before the check for duplicates. Otherwise " Home" would slip past
    // "Home" and end up as a second category of that name.
    const VaultOutcome taken = runTask(model->updateCategoryName("work", " Home"));
    EXPECT_EQ(taken.kind, Kind::kCategoryExists);
    EXPECT_EQ(taken.text, "Home");
    EXPECT_EQ(runTask(model->updateCategoryName("work", " Office ")).kind, Kind::kDone);
    EXPECT_EQ(names(stored()), (QStringList{"Office", "Work", "Home"})) << "renamed in place";
    EXPECT_EQ(model->desktopCategoryKey("Office"), key) << "the tile keeps its identity";

    EXPECT_EQ(model->storedEntryCount("Home"), 1);
    model->setSearchQuery("nothing matches");
    EXPECT_EQ(model->storedEntryCount("Home"), 1) << "the stored count, whatever is shown";
    // Deletes while the search still hides the category: the operation goes by name and not by
    // what is shown.
    EXPECT_EQ(model->deleteCategory("Home").kind, Kind::kDone);
    EXPECT_EQ(names(stored()), (QStringList{"Office", "Work"}));
    // The category is already gone, so the second delete changes nothing and is not an error.
    EXPECT_EQ(model->deleteCategory("Home").kind, Kind::kIgnored);
}

TEST_F(VaultPageModelTest, RenamingACategoryTakesItsAuthenticatorLinksAlong) {
    // The link is set up from both sides: the account names Work and GitHub, and the entry below
    // carries the id "a". A rename has to change the category on the account, or that side would
    // point to a category that no longer exists.
    runTask(TotpStore::saveAll({account("a", "2024-01-01T00:00:00.000", "Work", "GitHub")}));
    open({{"Work", {{"GitHub", "", "2024-01-01T00:00:00.000", "", "a"}, {"Mail", ""}}}});
    EXPECT_EQ(runTask(model->updateCategoryName("Work", "Office")).kind, Kind::kDone);
    EXPECT_EQ(byId("a").linkedCategory, "Office");
    EXPECT_EQ(byId("a").linkedTitle, "GitHub");
    EXPECT_EQ(storedEntry("Office", 0).value("totpId"), "a");
}

TEST_F(VaultPageModelTest, PinningMovesTheCategoryFirstAfterTheSearchIsCleared) {
    open({{"A", {{"x", ""}}}, {"B", {{"y", ""}}}, {"C", {{"z", ""}}}});
    // The spy is there before the first query is set and still counts one signal. Setting a query
    // does not announce itself; only the clearing done by the model does.
    QSignalSpy cleared(model.get(), &VaultPageModel::searchQueryChanged);

    model->setSearchQuery("c");
    // Pinning takes two steps. This one clears the search and remembers the category, and
    // finishAnchorCategory() moves it once the page has drawn the full list. Until then the stored
    // order is unchanged.
    EXPECT_EQ(model->anchorCategory("C").kind, Kind::kDone);
    EXPECT_EQ(model->searchQuery(), "");
    ASSERT_EQ(cleared.size(), 1);
    EXPECT_EQ(cleared[0][0].toString(), "");
    EXPECT_EQ(names(stored()), (QStringList{"A", "B", "C"})) << "not before the next frame";
    VaultOutcome finished = model->finishAnchorCategory();
    EXPECT_EQ(finished.kind, Kind::kDone);
    EXPECT_TRUE(finished.scrollToTop);
    EXPECT_EQ(names(stored()), (QStringList{"C", "A", "B"}));

    // Already first: no write, but still a scroll to the top.
    model->setSearchQuery("c");
    model->anchorCategory("C");
    // Reset after the first step, so only what finishing writes is counted.
    prefs.resetWriteCount();
    EXPECT_TRUE(model->finishAnchorCategory().scrollToTop);
    EXPECT_EQ(prefs.writeCount(), 0);

    // Deleted before the next frame: only the search was cleared.
    model->setSearchQuery("b");
    // The category is deleted between the two steps. Finishing finds nothing to move and must not
    // ask for a scroll either.
    model->anchorCategory("B");
    model->deleteCategory("B");
    finished = model->finishAnchorCategory();
    EXPECT_EQ(finished.kind, Kind::kIgnored);
    EXPECT_FALSE(finished.scrollToTop);

    model->setSearchQuery("a");
    // An unknown category is turned down before anything happens, so the search the user typed
    // stays.
    EXPECT_EQ(model->anchorCategory("Nope").kind, Kind::kIgnored);
    EXPECT_EQ(model->searchQuery(), "a");
}

// --- Entries ---

TEST_F(VaultPageModelTest, AddedEntryGoesFirstAndOpensItsTitle) {
    open({{"C", {{"Old", "pw"}}}, {"D", {}}});
    EXPECT_EQ(model->addEntry("C", "New Entry").kind, Kind::kDone);
    const VaultEntry& added = storedEntry("C", 0);
    // Compares names, values and order of the fields at once. The password is stored empty and not
    // as a token, there is no totpId, and the stamp can be checked exactly because the clock
    // stands still.
    EXPECT_EQ(added.fields, (std::vector<std::pair<std::string, std::string>>{
                                {"title", "New Entry"},
                                {"password", ""},
                                {"description", ""},
                                {"updatedTime", app::Clock::localIsoTimestamp().toStdString()}}));
    const auto& section = model->filteredCategories()[0];
    // The index counts within the entries passed in, and only the category that got the new entry
    // has one to open.
    EXPECT_EQ(model->autoFocusEntryIndexForCategory("C", section.entries), 0);
    EXPECT_FALSE(
        model->autoFocusEntryIndexForCategory("D", model->filteredCategories()[1].entries));
    // The page calls this once the title field has the focus; without it the row would ask for the
    // focus again on the next draw.
    model->clearPendingFocus(id("C", 0));
    EXPECT_FALSE(model->pendingFocus());

    // The title given to new entries is still taken by the first one, so a second add is refused
    // until that entry is renamed.
    EXPECT_EQ(model->addEntry("C", "New Entry").kind, Kind::kDuplicateEntry);
    ASSERT_EQ(update(id("C", 0), {.newTitle = "Renamed"}).kind, Kind::kDone);
    EXPECT_EQ(model->addEntry("C", "New Entry").kind, Kind::kDone);
}

TEST_F(VaultPageModelTest, EntryUpdateChecksRunInOrder) {
    // Starts with 64 letters and replaces each with an emoji, which takes two UTF-16 units. The
    // result is 128 units long, exactly the limit for a password.
    const QString nonBmp64 = QString(64, QChar(u'x')).replace(u'x', QString::fromUtf8("😀"));
    struct Case {
        const char* name;
        VaultEntryChanges changes;
        PasswordChangeConsent consent;
        Kind expected;
    };
    const auto consent = PasswordChangeConsent::kConfirmed;
    const auto ask = PasswordChangeConsent::kNotAsked;
    // Lengths are checked before the password confirmation, and the confirmation before the
    // duplicate title. Where a case breaks two rules, the outcome shows which check came first.
    // The longest accepted lengths are 255 for a title, 128 for a password and 256 for a
    // description. An entry's own title is no duplicate of itself.
    const Case cases[] = {
        {"title 256 before password 129",
         {QString(256, u'a'), QString(129, u'p')},
         consent,
         Kind::kTitleTooLong},
        {"title 255", {QString(255, u'a')}, ask, Kind::kDone},
        {"password 129 before duplicate",
         {"Other", QString(129, u'p')},
         consent,
         Kind::kPasswordTooLong},
        {"password 128 differs: asks",
         {std::nullopt, QString(128, u'p')},
         ask,
         Kind::kConfirmPasswordChange},
        {"password 128 confirmed", {std::nullopt, QString(128, u'p')}, consent, Kind::kDone},
        {"64 emoji are 128 units", {std::nullopt, nonBmp64}, consent, Kind::kDone},
        {"65 emoji are 130 units",
         {std::nullopt, nonBmp64 + QString::fromUtf8("😀")},
         consent,
         Kind::kPasswordTooLong},
        {"description 257",
         {std::nullopt, std::nullopt, QString(257, u'd')},
         ask,
         Kind::kDescriptionTooLong},
        {"description 256", {std::nullopt, std::nullopt, QString(256, u'd')}, ask, Kind::kDone},
        {"confirmation before duplicate", {"Other", "new"}, ask, Kind::kConfirmPasswordChange},
        {"duplicate after confirmation", {"Other", "new"}, consent, Kind::kDuplicateEntry},
        {"same password asks nothing", {std::nullopt, "old"}, ask, Kind::kDone},
        {"duplicate title", {"Other"}, ask, Kind::kDuplicateEntry},
        {"own title", {"Mine"}, ask, Kind::kDone},
    };
    for (const Case& c : cases) {
        open({{"C", {{"Mine", "old", "2024-01-02T00:00:00.000"}, {"Other", "x"}}}});
        // The raw text is kept, so that a refused update can be shown to have left the stored
        // value untouched to the last character.
        const QString before = *prefs.getString("vault_categories");
        const VaultOutcome outcome = update(id("C", 0), c.changes, c.consent);
        EXPECT_EQ(outcome.kind, c.expected) << c.name;
        EXPECT_EQ(outcome.stored(), c.expected == Kind::kDone) << c.name;
        if (!outcome.stored()) {
            EXPECT_EQ(*prefs.getString("vault_categories"), before) << c.name;
        } else if (c.changes.newPassword) {
            // A password that was accepted is decrypted again, which shows that the long and the
            // emoji passwords were stored uncut.
            EXPECT_EQ(plain(storedEntry("C", 0)), *c.changes.newPassword) << c.name;
        }
    }
}

TEST_F(VaultPageModelTest, PasswordsThatAreEmptyOrDoNotOpenAskNothing) {
    // "Own" opens here: were it gone, no stored token would open, and nothing could be sealed.
    open({{"C", {{"Empty", ""}, {"Foreign", "x"}, {"Own", "mine"}}}});
    // A token made under another installation's key.
    const QString foreign = app::EncryptionService::encryptWithKey("theirs", "another key");
    // The foreign token is put in through the store, and the page is opened again so that the
    // model loads it like any other.
    VaultData vault = stored();
    vault.categories[0].entries[1].set("password", foreign.toStdString());
    prefs.setString("vault_categories", QString::fromStdString(vault.encode()));
    reopen();
    // The user is not asked although consent was not given: an empty password loses nothing when
    // it is replaced, and neither does one that cannot be read on this device, as in the next
    // line.
    EXPECT_EQ(update(id("C", 0), {.newPassword = "new"}).kind, Kind::kDone);
    EXPECT_EQ(update(id("C", 1), {.newPassword = "mine now"}).kind, Kind::kDone);
    EXPECT_EQ(plain(storedEntry("C", 1)), "mine now");
}

TEST_F(VaultPageModelTest, OnlyAFinishedEditStampsAndResorts) {
    open({{"C", {{"Newer", "", "2024-01-02T00:00:00.000"}, {"Older", ""}}}});
    // The id is taken before the edits, since the entry's position changes when the edit is
    // finished.
    const VaultEntryId older = id("C", 1);
    // While the user is still typing, the text is saved but the time is not, so the row does not
    // jump away under the cursor.
    ASSERT_EQ(update(older, {.newDescription = "note", .editingFinished = false}).kind,
              Kind::kDone);
    EXPECT_EQ(storedEntry("C", 1).value("description"), "note");
    EXPECT_EQ(storedEntry("C", 1).value("updatedTime"), "2024-01-01T00:00:00.000");

    // An update without changes still finishes the edit: it stamps the entry with the current
    // time, and the sort by time then brings it to the front.
    ASSERT_EQ(update(older, {}).kind, Kind::kDone) << "the call that only finishes the edit";
    EXPECT_EQ(storedEntry("C", 0).value("title"), "Older");
    EXPECT_EQ(storedEntry("C", 0).value("updatedTime"),
              app::Clock::localIsoTimestamp().toStdString());
    EXPECT_EQ(id("C", 0), older) << "the row keeps its entry across the re-sort";
}

TEST_F(VaultPageModelTest, RenamingALinkedEntryKeepsItsLink) {
    runTask(TotpStore::saveAll({account("a", "2024-01-01T00:00:00.000", "C", "Mine")}));
    open({{"C", {{"Mine", "", "2024-01-01T00:00:00.000", "", "a"}}}});
    // The account finds its entry by title, so the rename has to write the new title to the
    // account too.
    ASSERT_EQ(update(id("C", 0), {.newTitle = "Yours"}).kind, Kind::kDone);
    EXPECT_EQ(byId("a").linkedTitle, "Yours");
    EXPECT_EQ(storedEntry("C", 0).value("totpId"), "a");
}

TEST_F(VaultPageModelTest, MoveAndDeleteKeepAuthenticatorLinksInStep) {
    // Two kinds of link: "a" is held from both sides, whereas "b" only names its entry, which does
    // not carry the id. The deletions below have to deal with both.
    runTask(TotpStore::saveAll({account("a", "2024-01-02T00:00:00.000", "A", "x"),
                                account("b", "2024-01-01T00:00:00.000", "A", "y")}));
    open({{"A",
           {{"x", "", "2024-01-03T00:00:00.000", "", "a"},
            {"y", "", "2024-01-02T00:00:00.000"},  // named by "b", not carrying its id
            {"z", ""}}},
          {"B", {{"z", ""}, {"w", "", "2024-06-01T00:00:00.000"}}}});
    EXPECT_EQ(model->moveTargets("A"), QStringList{"B"});

    // B already has an entry called "z", so the move is refused before either category is changed.
    EXPECT_EQ(runTask(model->moveEntryToCategory(id("A", 2), "B")).kind, Kind::kDuplicateEntry);
    EXPECT_EQ(runTask(model->moveEntryToCategory(id("A", 0), "A")).kind, Kind::kIgnored);
    const VaultOutcome moved = runTask(model->moveEntryToCategory(id("A", 0), "B"));
    EXPECT_EQ(moved.kind, Kind::kMoved);
    EXPECT_EQ(moved.text, "B");
    // The move stamps the entry with the current time of 2027, which puts it ahead of "w" from
    // June 2024.
    EXPECT_EQ(storedEntry("B", 0).value("title"), "x") << "stamped now: the newest of B";
    EXPECT_EQ(storedEntry("B", 0).value("totpId"), "a");
    EXPECT_EQ(byId("a").linkedCategory, "B");

    // Deleting a linked entry unlinks its account; so does deleting one an account names.
    ASSERT_EQ(runTask(model->deleteEntry(id("B", 0))).kind, Kind::kDone);
    EXPECT_FALSE(byId("a").isLinked());
    // With "x" gone, position 0 of A is now "y", the entry that only the account "b" names.
    ASSERT_EQ(runTask(model->deleteEntry(id("A", 0))).kind, Kind::kDone);
    EXPECT_FALSE(byId("b").isLinked());
    EXPECT_EQ(names(stored()), (QStringList{"A", "B"}));
    // Left over are "z" in A, and "z" and "w" in B.
    EXPECT_EQ(stored().entryCount(), 3u);

    model->deleteCategory("B");
    EXPECT_TRUE(model->moveTargets("A").isEmpty());
    // With one category left there is nowhere to move an entry to.
    EXPECT_FALSE(model->canMoveEntries());
}

// Stored entries with the same title and the same token: each row reaches its own, and the
// authenticator link made by that name stays with the entry that carries it.
TEST_F(VaultPageModelTest, LookAlikeRowsReachTheEntryTheUserTouched) {
    runTask(TotpStore::saveAll({account("a", "2024-01-01T00:00:00.000", "C", "Twin")}));
    open({{"C",
           {{"Twin", "pw", "2024-01-01T00:00:00.000", "one"},
            {"Twin", "pw", "2024-01-01T00:00:00.000", "two", "a"},
            {"Twin", "pw", "2024-01-01T00:00:00.000", "three"}}}});
    // One token for all three, as a copied entry would have.
    VaultData vault = stored();
    // Gives the first entry's token to all three, so title, token and time are the same and only
    // the descriptions tell them apart. A model that looked an entry up by its contents would
    // reach the wrong twin here.
    for (VaultEntry& e : vault.categories[0].entries)
        e.set("password", vault.categories[0].entries[0].value("password"));
    prefs.setString("vault_categories", QString::fromStdString(vault.encode()));
    reopen();
    // Looks the entry up afresh in the store and returns a copy, so that later edits cannot pull
    // it away. When there is no match it returns a blank entry, whose title reads as "".
    const auto byDescription = [&](const std::string& description) -> VaultEntry {
        const VaultData now = stored();
        for (const VaultEntry& e : now.categories[0].entries)
            if (e.value("description") == description)
                return e;
        return VaultEntry{};
    };

    model->setSearchQuery("twin");
    const auto& hits = model->filteredCategories().at(0).entries;
    ASSERT_EQ(hits.size(), 3u);
    // The first and third ids are copied out before the first edit, because hits refers to the
    // model's own search result and that changes with an edit.
    const VaultEntryId first = hits[0]->id;
    const VaultEntryId third = hits[2]->id;
    // With the edit unfinished the entry is not stamped, so it stays in line with its twins.
    ASSERT_EQ(update(hits[1]->id, {.newDescription = "second", .editingFinished = false}).kind,
              Kind::kDone);
    EXPECT_EQ(byDescription("second").value("totpId"), "a") << "the second row's own entry";
    EXPECT_EQ(byDescription("one").value("title"), "Twin");

    // Renaming and deleting unlinked twins leave the linked one's account alone.
    ASSERT_EQ(update(first, {.newTitle = "Solo"}).kind, Kind::kDone);
    // The new title is on the entry described as "one", so the rename reached the twin that was
    // meant.
    EXPECT_EQ(byDescription("one").value("title"), "Solo");
    ASSERT_EQ(runTask(model->deleteEntry(third)).kind, Kind::kDone);
    EXPECT_EQ(byDescription("three").value("title"), "") << "deleted";
    EXPECT_EQ(stored().entryCount(), 2u);
    EXPECT_EQ(byDescription("second").value("totpId"), "a");
    // The account names its entry by title only, and a twin with that title was renamed and
    // another deleted. It must still say "Twin", because the entry that carries its id kept that
    // name.
    EXPECT_EQ(byId("a").linkedTitle, "Twin");
}

TEST_F(VaultPageModelTest, ReloadKeepsEachEntrysIdentity) {
    open({{"C", {{"a", ""}, {"b", ""}}}});
    const VaultEntryId a = id("C", 0);
    const VaultEntryId b = id("C", 1);
    // Loads again on the same model, as the page does after a change elsewhere. Ids held by rows
    // must still name the same entries afterwards.
    runTask(model->loadCategories());
    EXPECT_EQ(id("C", 0), a);
    EXPECT_EQ(id("C", 1), b);
}

// --- Save failures ---

TEST_F(VaultPageModelTest, AFailedSaveIsReportedAndShowsWhatIsStored) {
    using Op = std::function<VaultOutcome(VaultPageModel&)>;
    struct Case {
        const char* name;
        Op op;
    };
    // Reads the id from the model it is given, because each case opens a new one and an id taken
    // earlier would belong to the old.
    const auto first = [](VaultPageModel& m) { return m.categories().categories[0].entries[0].id; };
    const Case cases[] = {
        {"add category", [](VaultPageModel& m) { return m.addNewCategory("New"); }},
        {"rename category",
         [](VaultPageModel& m) { return runTask(m.updateCategoryName("A", "Z")); }},
        {"delete category", [](VaultPageModel& m) { return m.deleteCategory("A"); }},
        {"reorder", [](VaultPageModel& m) { return m.onReorderCategoriesList(0, 2); }},
        {"add entry", [](VaultPageModel& m) { return m.addEntry("A", "New Entry"); }},
        {"update entry",
         [&](VaultPageModel& m) { return runTask(m.updateEntry(first(m), {.newTitle = "t"})); }},
        {"delete entry", [&](VaultPageModel& m) { return runTask(m.deleteEntry(first(m))); }},
        {"move entry",
         [&](VaultPageModel& m) { return runTask(m.moveEntryToCategory(first(m), "B")); }},
    };
    for (const Case& c : cases) {
        open({{"A", {{"x", "pw"}}}, {"B", {}}});
        const VaultData before = stored();
        // Made after open(), which replaces the model.
        QSignalSpy redraws(model.get(), &VaultPageModel::changed);
        // Writes fail only for the operation itself: the vault before it was stored normally, and
        // the comparisons after it read a working store.
        prefs.failWrites(true);
        const VaultOutcome failed = c.op(*model);
        prefs.failWrites(false);
        EXPECT_EQ(failed.kind, Kind::kSaveFailed) << c.name;
        EXPECT_FALSE(failed.text.isEmpty()) << c.name;
        EXPECT_FALSE(failed.stored()) << c.name;
        EXPECT_EQ(stored(), before) << c.name;
        // The change is taken back in memory too. Otherwise the page would go on showing something
        // that is gone at the next start.
        EXPECT_EQ(model->categories(), before) << c.name << ": the page shows what is stored";
        EXPECT_GE(redraws.size(), 1) << c.name;
        // Adding an entry normally marks its title for the focus. When the save fails the entry is
        // not there, so the mark must not stay behind.
        EXPECT_FALSE(model->pendingFocus()) << c.name;
        // The same operation is run again on the same model, which shows that a failure leaves it
        // fit for use and not stuck halfway.
        EXPECT_TRUE(c.op(*model).stored()) << c.name << ": works once the store does";
    }
}

TEST_F(VaultPageModelTest, AVaultThatCouldNotBeReadIsNeverOverwritten) {
    open({{"Mine", {{"x", "pw"}}}});
    const QString mine = *prefs.getString("vault_categories");
    prefs.failReads(true);
    const VaultOutcome loaded = runTask(model->loadCategories());
    prefs.failReads(false);
    EXPECT_EQ(loaded.kind, Kind::kLoadFailed);
    // When reading fails the page shows its sample categories, which are not the user's data.
    EXPECT_EQ(names(model->categories()), (QStringList{"Email", "Social Media"}));

    // The store works again by now, but the model still holds the samples from the failed load.
    // Saving them with a new category would replace the user's vault, so the save is refused until
    // a load succeeds.
    EXPECT_EQ(model->addNewCategory("New").kind, Kind::kSaveFailed);
    EXPECT_EQ(*prefs.getString("vault_categories"), mine);

    EXPECT_EQ(runTask(model->loadCategories()).kind, Kind::kDone);
    EXPECT_EQ(model->addNewCategory("New").kind, Kind::kDone);
    EXPECT_EQ(names(stored()), (QStringList{"New", "Mine"}));
}

TEST_F(VaultPageModelTest, AnUnreadableVaultIsNeverSavedOverAndEveryChangeSaysWhy) {
    using Op = std::function<VaultOutcome(VaultPageModel&)>;
    const auto first = [](VaultPageModel& m) { return m.categories().categories[0].entries[0].id; };
    // The operations name Email and Social Media because those are the sample categories on show.
    // Each would be valid on a normal vault, so a refusal can only come from the unreadable one.
    const std::pair<const char*, Op> ops[] = {
        {"add category", [](VaultPageModel& m) { return m.addNewCategory("New"); }},
        {"rename category",
         [](VaultPageModel& m) { return runTask(m.updateCategoryName("Email", "Z")); }},
        {"delete category", [](VaultPageModel& m) { return m.deleteCategory("Email"); }},
        {"reorder", [](VaultPageModel& m) { return m.onReorderCategoriesList(0, 2); }},
        {"add entry", [](VaultPageModel& m) { return m.addEntry("Email", "New Entry"); }},
        {"update title",
         [&](VaultPageModel& m) { return runTask(m.updateEntry(first(m), {.newTitle = "t"})); }},
        {"update password",
         [&](VaultPageModel& m) {
             return runTask(m.updateEntry(first(m), {.newPassword = "secret"}));
         }},
        {"delete entry", [&](VaultPageModel& m) { return runTask(m.deleteEntry(first(m))); }},
        {"move entry",
         [&](VaultPageModel& m) {
             return runTask(m.moveEntryToCategory(first(m), "Social Media"));
         }},
        {"attach", [](VaultPageModel& m) { return runTask(m.loadAttachChoice()).outcome; }},
    };
    // This is valid JSON, but the password is a number where text is needed. The value as a whole
    // then counts as unreadable.
    const QString damaged = QStringLiteral(R"({"Mine":[{"title":"x","password":5}]})");
    prefs.setString("vault_categories", damaged);
    reopen();
    const app::VaultNotice& notice = model->notice();
    ASSERT_EQ(notice.kind, app::VaultNotice::Kind::kUnreadable);
    EXPECT_EQ(prefs.getString(notice.backupKey), damaged) << "the notice names the copy";
    EXPECT_FALSE(notice.error.isEmpty());
    EXPECT_EQ(names(model->categories()), (QStringList{"Email", "Social Media"}))
        << "the sample vault is shown, never stored";
    for (const auto& [name, op] : ops) {
        SCOPED_TRACE(name);
        const VaultOutcome outcome = op(*model);
        EXPECT_EQ(outcome.kind, Kind::kVaultUnreadable);
        EXPECT_FALSE(outcome.stored());
        // Compared after each operation and not once at the end, so the trace names the one that
        // wrote.
        EXPECT_EQ(prefs.getString("vault_categories"), damaged);
    }
    // The refused changes left no mark on what is shown either: nothing was added, renamed,
    // deleted or moved.
    EXPECT_EQ(names(model->categories()), (QStringList{"Email", "Social Media"}));

    // Once the value reads again, the notice goes and changes are stored.
    prefs.setString("vault_categories", R"({"Mine":[]})");
    EXPECT_EQ(runTask(model->loadCategories()).kind, Kind::kDone);
    EXPECT_EQ(model->notice().kind, app::VaultNotice::Kind::kNone);
    EXPECT_EQ(model->addNewCategory("New").kind, Kind::kDone);
    EXPECT_EQ(names(stored()), (QStringList{"New", "Mine"}));
}

TEST_F(VaultPageModelTest, AnUnavailableKeyIsOneNoticeForTheWholeVault) {
    open({{"A", {{"x", "pw"}, {"y", "pw2"}}}, {"B", {{"z", ""}}}});
    EXPECT_EQ(model->notice().kind, app::VaultNotice::Kind::kNone);
    // From here on the keyring answers with an error, which is not the same as having no key.
    secure.failWith = QStringLiteral("unavailable");
    // The vault itself was read, so the load succeeds. The trouble with the key is told by the
    // notice, once, and not entry by entry.
    EXPECT_EQ(runTask(model->loadCategories()).kind, Kind::kDone);
    EXPECT_EQ(model->notice().kind, app::VaultNotice::Kind::kKeyUnavailable);
    EXPECT_FALSE(model->notice().error.isEmpty());
    EXPECT_EQ(shown(), (QStringList{"A:x", "A:y", "B:z"})) << "the entries are still shown";
    secure.failWith.clear();
    runTask(model->loadCategories());
    EXPECT_EQ(model->notice().kind, app::VaultNotice::Kind::kNone) << "gone once the key reads";
}

TEST_F(VaultPageModelTest, ALockedKeyringIsSaidAsLockedAndNeverTakenForAMissingKey) {
    open({{"A", {{"x", "pw"}, {"y", ""}}}});
    // Kept to show at the end that the key is still the same one.
    const QString key = secure.values.value("vault_aes_key");
    const std::string token = storedEntry("A", 0).value("password");
    secure.failWith = QStringLiteral("locked");  // its prompt was dismissed
    // Reset after the vault was sealed, so that only an attempt to make a key now would count.
    secure.writes = 0;
    EXPECT_EQ(runTask(model->loadCategories()).kind, Kind::kDone);
    EXPECT_EQ(model->notice().kind, app::VaultNotice::Kind::kKeyLocked);
    // Entry "y" has an empty password, so no confirmation comes first and the update gets as far
    // as the key. The answer is a failed save and not a missing key, since the latter would invite
    // the user to start over while the key is merely locked.
    EXPECT_EQ(update(id("A", 1), {.newPassword = "new-pw"}).kind, Kind::kSaveFailed);
    EXPECT_EQ(model->notice().kind, app::VaultNotice::Kind::kKeyLocked) << "not a missing key";
    EXPECT_EQ(secure.writes, 0) << "no key was made";
    EXPECT_EQ(storedEntry("A", 0).value("password"), token);

    secure.failWith.clear();  // unlocked
    runTask(model->loadCategories());
    EXPECT_EQ(model->notice().kind, app::VaultNotice::Kind::kNone);
    EXPECT_EQ(secure.values.value("vault_aes_key"), key);
}

TEST_F(VaultPageModelTest, AMissingDeviceKeyRefusesPasswordsUntilTheUserStartsOver) {
    open({{"A", {{"x", "old-pw"}, {"y", ""}}}});
    const std::string oldToken = storedEntry("A", 0).value("password");
    secure.values.remove("vault_aes_key");  // the keyring lost the key
    EXPECT_EQ(runTask(model->loadCategories()).kind, Kind::kDone);
    EXPECT_EQ(model->notice().kind, app::VaultNotice::Kind::kKeyMissing);
    EXPECT_EQ(shown(), (QStringList{"A:x", "A:y"})) << "the entries are shown";
    // The mark is set on loading, by trying the token, so the page can tell which passwords it
    // cannot open.
    EXPECT_TRUE(model->categories().categories[0].entries[0].undecryptable);

    // No password is sealed under a key of its own making; other changes are stored.
    EXPECT_EQ(update(id("A", 1), {.newPassword = "new-pw"}).kind, Kind::kKeyMissing);
    // No confirmation is asked for "x" either, because its old password cannot be read. Both
    // updates end at the missing key.
    EXPECT_EQ(update(id("A", 0), {.newPassword = "new-pw"}).kind, Kind::kKeyMissing);
    // A new title needs no encryption, so it is stored. The token beside it is carried over
    // unchanged, as the check below shows.
    EXPECT_EQ(update(id("A", 0), {.newTitle = "renamed"}).kind, Kind::kDone);
    EXPECT_FALSE(secure.values.contains("vault_aes_key"));
    EXPECT_EQ(storedEntry("A", 0).value("password"), oldToken);

    // Starting over: a new key, the old token kept as it is and still unreadable.
    EXPECT_EQ(runTask(model->startOver()).kind, Kind::kDone);
    EXPECT_TRUE(secure.values.contains("vault_aes_key"));
    EXPECT_EQ(model->notice().kind, app::VaultNotice::Kind::kNone);
    // The old token is neither dropped nor sealed again. If the lost key comes back one day, it is
    // still there to be opened.
    EXPECT_EQ(storedEntry("A", 0).value("password"), oldToken);
    EXPECT_TRUE(model->categories().categories[0].entries[0].undecryptable);
    const VaultEntryId y = id("A", 1);
    EXPECT_EQ(update(y, {.newPassword = "new-pw"}).kind, Kind::kDone);
    EXPECT_EQ(plain(*model->entry(y)), "new-pw") << "sealed under the new key";
    // After the whole sequence the page and the store agree.
    EXPECT_EQ(stored(), model->categories());
}

TEST_F(VaultPageModelTest, AKeyMadeForOtherDataIsSaidAndSealsNothingUntilTheUserStartsOver) {
    // A data folder copied onto a machine whose keyring already holds a key for its path; and,
    // beside it, a key that went missing: both end the same way once the user starts over.
    struct Case {
        const char* name;
        bool otherKey;  // else the key is gone
        app::VaultNotice::Kind notice;
    } cases[] = {
        {"another key in the keyring", true, app::VaultNotice::Kind::kKeyMismatch},
        {"no key in the keyring", false, app::VaultNotice::Kind::kKeyMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both stores are emptied, since the case before leaves its vault and its key behind.
        // open() then seals the passwords under a key made anew.
        prefs.clear();
        secure.values.clear();
        open({{"A", {{"x", "old-pw"}, {"y", ""}}}});
        EXPECT_EQ(model->notice().kind, app::VaultNotice::Kind::kNone);
        const std::string oldToken = storedEntry("A", 0).value("password");
        const QString otherKey = QStringLiteral("b3RoZXIta2V5LW9mLTMyLWJ5dGVzLWZvci10ZXN0cyE=");
        // Changes the keyring behind the model's back after the vault was sealed: either a
        // different key is put in or the key is taken out. The load below is the first to meet it.
        if (c.otherKey)
            secure.values.insert("vault_aes_key", otherKey);
        else
            secure.values.remove("vault_aes_key");

        EXPECT_EQ(runTask(model->loadCategories()).kind, Kind::kDone);
        EXPECT_EQ(model->notice().kind, c.notice);
        EXPECT_TRUE(model->categories().categories[0].entries[0].undecryptable);
        // The answer is the same in both cases, although the notices differ: a key that does not
        // fit the stored passwords is not used to seal a new one beside them.
        EXPECT_EQ(update(id("A", 1), {.newPassword = "typed-now"}).kind, Kind::kKeyMissing);
        EXPECT_EQ(update(id("A", 0), {.newTitle = "renamed"}).kind, Kind::kDone)
            << "what needs no key is still stored";
        EXPECT_EQ(storedEntry("A", 0).value("password"), oldToken);
        EXPECT_EQ(storedEntry("A", 1).value("password"), "") << "nothing sealed under it";

        EXPECT_EQ(runTask(model->startOver()).kind, Kind::kDone);
        if (c.otherKey) {
            // Starting over accepts the key that is already there. Replacing it could cost
            // whatever else was sealed with it.
            EXPECT_EQ(secure.values.value("vault_aes_key"), otherKey) << "never replaced";
        }
        EXPECT_EQ(model->notice().kind, app::VaultNotice::Kind::kNone);
        const VaultEntryId y = id("A", 1);
        EXPECT_EQ(update(y, {.newPassword = "typed-now"}).kind, Kind::kDone);
        EXPECT_EQ(plain(*model->entry(y)), "typed-now");
        // Both edits got the same stamp from the frozen clock, so "x" keeps the first place and
        // position 0 still means the old entry.
        EXPECT_EQ(storedEntry("A", 0).value("password"), oldToken) << "kept, unreadable";

        // The next start takes the key it started over with as it is, without asking again,
        // also while every stored password still needs the old key.
        prefs.setString("vault_categories", R"({"A":[{"title":"x","password":")" +
                                                QString::fromStdString(oldToken) + R"("}]})");
        // A new model stands for the next start of the app. The only password in this vault is the
        // one that does not open, so the model cannot learn from the tokens that the key was
        // accepted and must have kept that decision elsewhere.
        reopen();
        EXPECT_EQ(model->notice().kind, app::VaultNotice::Kind::kNone);
    }
}

TEST_F(VaultPageModelTest, AKeyLostDuringTheSessionIsNoticedAtTheFirstPassword) {
    open({{"A", {{"x", "pw"}}}});
    secure.values.remove("vault_aes_key");
    // The vault is not loaded again after the key is gone, so the update itself has to notice.
    // Consent is given from the start, so the outcome is about the key and not about a question to
    // the user.
    EXPECT_EQ(update(id("A", 0), {.newPassword = "other"}, PasswordChangeConsent::kConfirmed).kind,
              Kind::kKeyMissing);
    EXPECT_EQ(model->notice().kind, app::VaultNotice::Kind::kKeyMissing);
    // Sealing the password must not quietly make a new key, or the passwords under the old one
    // would be mixed with new ones.
    EXPECT_FALSE(secure.values.contains("vault_aes_key"));
}

// --- Authenticator links ---

TEST_F(VaultPageModelTest, CreateAndLinkLinksOnlyAnAccountMadeMeanwhile) {
    runTask(TotpStore::saveAll({account("old", "2024-01-01T00:00:00.000")}));
    open({{"C", {{"Mine", ""}, {"Other", ""}}}});
    // Copied out, because the target is used for three rounds while the model reloads in between.
    const app::VaultTotpTarget target = *model->totpTarget(id("C", 0));
    EXPECT_FALSE(target.isLinked());

    // The user leaves the authenticator without adding anything.
    app::VaultCreateLinkTicket ticket = runTask(model->beginCreateAndLink(target));
    // Coming back without a new account is an ordinary end and not a failure, so the outcome is
    // the same as after a link.
    EXPECT_EQ(runTask(model->finishCreateAndLink(ticket)).kind, Kind::kDone);
    EXPECT_FALSE(byId("old").isLinked()) << "an account from before is not taken";
    EXPECT_EQ(storedEntry("C", 0).value("totpId"), "");

    // An account made meanwhile and already linked there by the user stays where it is.
    ticket = runTask(model->beginCreateAndLink(target));
    app::TotpAccountDraft draft;
    draft.label = "made";
    draft.secret = kSecret;
    const TotpItem elsewhere = runTask(TotpStore::addFromDraft(draft));
    // The user has already chosen an entry for this account. It is new since the ticket was made,
    // but it is linked, and both conditions count.
    runTask(TotpStore::linkToVault("C", "Other", elsewhere.id));
    runTask(model->finishCreateAndLink(ticket));
    EXPECT_EQ(byId(elsewhere.id).linkedTitle, "Other");

    // A fresh account is linked, and the reload shows the link.
    ticket = runTask(model->beginCreateAndLink(target));
    draft.label = "fresh";
    // Label and secret both differ from the account made before, so this is clearly another
    // account.
    draft.secret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
    const TotpItem fresh = runTask(TotpStore::addFromDraft(draft));
    EXPECT_EQ(runTask(model->finishCreateAndLink(ticket)).kind, Kind::kDone);
    EXPECT_EQ(byId(fresh.id).linkedTitle, "Mine");
    // Read from the model without loading it here, so finishing must have refreshed the page
    // itself.
    EXPECT_EQ(model->totpTarget(id("C", 0))->totpId, fresh.id);
}

TEST_F(VaultPageModelTest, AttachMovesTheAccountToThisEntry) {
    open({{"C", {{"Mine", ""}, {"Other", ""}}}});
    // With no accounts there is nothing to choose from, and the outcome says so instead of giving
    // an empty list.
    EXPECT_EQ(runTask(model->loadAttachChoice()).outcome.kind, Kind::kNoTotpAccounts);

    runTask(TotpStore::saveAll({account("a", "2024-01-01T00:00:00.000")}));
    // The account is linked to the other entry first, so that attaching has to move it.
    runTask(TotpStore::linkToVault("C", "Other", "a"));
    const app::VaultAttachChoice choice = runTask(model->loadAttachChoice());
    ASSERT_EQ(choice.outcome.kind, Kind::kDone);
    // An account that is linked elsewhere is still offered.
    ASSERT_EQ(choice.accounts.size(), 1);
    const VaultEntryId mine = id("C", 0);
    EXPECT_EQ(runTask(model->attachTotp(*model->totpTarget(mine), "a")).kind, Kind::kDone);
    EXPECT_EQ(model->totpTarget(mine)->totpId, "a") << "reloaded";
    // The entry that had the account gives up its id; otherwise two entries would claim the same
    // account.
    EXPECT_EQ(storedEntry("C", 1).value("totpId"), "");
}

// Takes the clearing of the clipboard out of the test: the callback is dropped and only an empty
// handle is returned, so a copied code stays until the test looks at it.
class NoClearScheduler : public app::ClearScheduler {
public:
    std::unique_ptr<Pending> startOneShot(std::chrono::milliseconds,
                                          std::function<void()>) override {
        return std::make_unique<Pending>();
    }
};

// Keeps the last text written. An empty optional means that nothing was written, which an empty
// string could not tell apart from a blank copy.
class TextClipboard : public app::PlainClipboard {
public:
    std::optional<QString> text() override { return current; }
    void setText(const QString& text) override { current = text; }
    std::optional<QString> current;
};

TEST_F(VaultPageModelTest, CopyingTheCodeOfALinkedEntry) {
    NoClearScheduler scheduler;
    TextClipboard clipboard;
    // The service is given plain pointers to objects local to this test, so they are taken out
    // again at its end, before the objects go.
    app::ClipboardService::setScheduler(&scheduler);
    app::ClipboardService::setPlainClipboard(&clipboard);

    TotpItem broken = account("broken", "2024-01-01T00:00:00.000");
    // Sealed under a different key from the one in the keyring, so the account loads but its
    // secret does not decrypt.
    broken.encryptedSecret = app::EncryptionService::encryptWithKey(kSecret, "another key");
    runTask(TotpStore::saveAll({account("a", "2024-01-02T00:00:00.000"), broken}));
    open({{"C",
           {{"Linked", "", "2024-01-03T00:00:00.000", "", "a"},
            {"Broken", "", "2024-01-02T00:00:00.000", "", "broken"},
            {"Plain", ""}}}});
    // The account of "Broken" is kept even though its secret does not open here.
    ASSERT_EQ(model->totpTarget(id("C", 1))->totpId, "broken");

    EXPECT_EQ(runTask(model->copyEntryTotpCode(id("C", 0))).kind, Kind::kTotpCodeCopied);
    ASSERT_TRUE(clipboard.current);
    // The account was built without setting the digits, and the default is six.
    EXPECT_EQ(clipboard.current->size(), 6);
    const VaultOutcome failed = runTask(model->copyEntryTotpCode(id("C", 1)));
    EXPECT_EQ(failed.kind, Kind::kTotpCodeFailed);
    // The reason for the failure is passed on in the text, so the page can show it.
    EXPECT_TRUE(failed.text.startsWith("Decryption failed: ")) << failed.text.toStdString();
    // Emptied here, so the check after the next call shows that an entry with no account writes
    // nothing, and not just that the old code is still there.
    clipboard.current.reset();
    EXPECT_EQ(runTask(model->copyEntryTotpCode(id("C", 2))).kind, Kind::kIgnored);
    EXPECT_FALSE(clipboard.current);

    app::ClipboardService::setScheduler(nullptr);
    app::ClipboardService::setPlainClipboard(nullptr);
}

}  // namespace
