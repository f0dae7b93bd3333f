/*
 * Exercises SecurityEntryEditor, which takes a finding of the security page, locates the vault
 * entry behind it and then changes, stamps or deletes that entry. A test fills the in-memory
 * stores, opens a finding, runs update, remove or finish to the end, and reads the vault back from
 * the store to compare it with the editor's own copy. The open call comes first, since the others
 * work on the entry it found. The clock stands still, so a stamped time can be compared exactly.
 */
#include "page_models/security_entry_editor.h"

#include <gtest/gtest.h>

#include <chrono>

#include "services/totp_store.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"
#include "support/app/stored_vault.h"
#include "support/wait.h"
#include "utils/clock.h"

using app::PasswordChangeConsent;
using app::PasswordIssue;
using app::SecurityEntryEditor;
using app::TotpItem;
using app::TotpStore;
using app::VaultEntry;
using app::VaultEntryChanges;
using testsupport::plainPassword;
using testsupport::runTask;
using testsupport::storedVault;
using testsupport::storeVault;
using Opening = SecurityEntryEditor::Opening;
using Kind = app::VaultOutcome::Kind;

namespace {

// The parameters start with the category, but PasswordIssue takes the title first. The type and
// the number are fixed, because these tests vary the title, the time and the category.
PasswordIssue Issue(std::string category, std::string title,
                    std::optional<std::string> time = std::nullopt) {
    return PasswordIssue{std::move(title), "weak", 90, std::move(category), std::move(time)};
}

VaultEntry Entry(std::string title, std::optional<std::string> time) {
    VaultEntry entry;
    if (title != "<none>") {
        entry.set("title", title);
    }
    if (time) {
        entry.set("updatedTime", *time);
    }
    return entry;
}

// A title and time that both match win; otherwise the first entry with the title is taken. A time
// by itself finds nothing: "Other" carries the time of entry 2 and still gives -1.
TEST(SecurityEntryLookupTest, ByTitleAndTimeThenByTitle) {
    const std::vector<VaultEntry> entries = {
        Entry("Twin", "2024-01-01T00:00:00.000"), Entry("Twin", "2024-02-02T00:00:00.000"),
        Entry("<none>", "2024-03-03T00:00:00.000"), Entry("Untitled", std::nullopt),
        Entry("Plain", std::nullopt)};
    const struct {
        const char* what;
        // The category "C" appears in no entry, as the lookup is given the entries of one category
        // and compares none.
        PasswordIssue issue;
        int index;
    } cases[] = {
        {"the twin whose time matches", Issue("C", "Twin", "2024-02-02T00:00:00.000"), 1},
        {"no time matches: the first twin", Issue("C", "Twin", "2025-01-01T00:00:00.000"), 0},
        {"no time in the finding: the first twin", Issue("C", "Twin"), 0},
        {"an entry really titled Untitled", Issue("C", "Untitled"), 3},
        {"a finding without a time finds an entry without one", Issue("C", "Plain"), 4},
        {"titles compare exactly", Issue("C", "twin"), -1},
        {"no such title", Issue("C", "Other", "2024-03-03T00:00:00.000"), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SecurityEntryEditor::findEntryIndexForIssue(entries, c.issue), c.index);
    }
    // The entry without a title is listed as "Untitled" and cannot be found by it.
    EXPECT_EQ(SecurityEntryEditor::findEntryIndexForIssue(
                  {Entry("<none>", "2024-03-03T00:00:00.000")},
                  Issue("C", "Untitled", "2024-03-03T00:00:00.000")),
              -1);
}

class SecurityEntryEditorTest : public ::testing::Test {
protected:
    // The app reaches its stores through global pointers, set here to members of the fixture.
    void SetUp() override {
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secure);
        // A fixed instant, so a time written by the editor equals the one a test computes
        // afterwards.
        app::Clock::setSource([] {
            return std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
        });
    }
    // The order matters: the editor goes first, then work still queued runs out while the stores
    // and the clock are in place, and then the global pointers are cleared before the members they
    // point to are destroyed.
    void TearDown() override {
        editor.reset();
        testsupport::drainPendingWork();
        app::Clock::setSource({});
        app::SecureStorage::setInstance(nullptr);
        app::PreferenceStore::setInstance(nullptr);
    }
    // Each opening gets a new editor, so nothing read for an earlier finding carries over. The
    // previous editor is dropped without finish being run on it.
    Opening open(const PasswordIssue& issue) {
        editor = std::make_unique<SecurityEntryEditor>();
        return runTask(editor->open(issue));
    }
    app::VaultOutcome update(VaultEntryChanges changes,
                             PasswordChangeConsent consent = PasswordChangeConsent::kNotAsked) {
        return runTask(editor->update(std::move(changes), consent));
    }
    // Reads the vault again from the store, so it shows what was saved and not the editor's copy.
    // The reference points into stored_, which the next call overwrites; copy a value that has to
    // survive it. The category must exist, and a position out of range throws.
    const VaultEntry& stored(const std::string& category, size_t position) {
        stored_ = storedVault();
        return stored_.find(category)->entries.at(position);
    }
    // Makes an authenticator item whose link names a vault entry by category and title. The id
    // doubles as the label, and the secret is stored encrypted.
    TotpItem account(const QString& id, const QString& category, const QString& title) {
        TotpItem item;
        item.id = id;
        item.label = id;
        item.encryptedSecret =
            runTask(app::EncryptionService::encryptPassword(QStringLiteral("JBFHX9CSUMMI2IFV")));
        item.updatedTime = QStringLiteral("2024-01-01T00:00:00.000");
        item.linkedCategory = category;
        item.linkedTitle = title;
        return item;
    }
    // An unknown id gives an empty item, so comparing its linked title fails the expectation
    // instead of reading an empty optional.
    TotpItem byId(const QString& id) {
        return runTask(TotpStore::findById(id)).value_or(TotpItem{});
    }

    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
    std::unique_ptr<SecurityEntryEditor> editor;
    app::VaultData stored_;
};

TEST_F(SecurityEntryEditorTest, OpeningFindsTheEntryOrSaysWhatIsMissing) {
    EXPECT_EQ(open(Issue("Mail", "a")), Opening::kNoVault);
    EXPECT_FALSE(prefs.getString("vault_categories")) << "no sample vault made here";
    EXPECT_EQ(SecurityEntryEditor::openingError(Opening::kNoVault), "Could not load vault data");

    // A vault that is present but cannot be parsed is told apart from a missing one and must not
    // be overwritten.
    prefs.setString("vault_categories", "[not a vault");
    EXPECT_EQ(open(Issue("Mail", "a")), Opening::kUnreadable);
    EXPECT_EQ(SecurityEntryEditor::openingError(Opening::kUnreadable), "");
    EXPECT_EQ(prefs.getString("vault_categories"), "[not a vault") << "left as it was";

    storeVault({{"Mail", {{"a", "abc"}}}});
    // The category is looked up before the entry: "a" exists under Mail, yet asking for it under
    // Work reports the category.
    EXPECT_EQ(open(Issue("Work", "a")), Opening::kNoCategory);
    EXPECT_EQ(SecurityEntryEditor::openingError(Opening::kNoCategory), "Could not find category");
    EXPECT_EQ(open(Issue("Mail", "b")), Opening::kNoEntry);
    EXPECT_EQ(SecurityEntryEditor::openingError(Opening::kNoEntry), "Could not find entry");

    // A failing read is reported like a missing vault, even though one is stored by now.
    prefs.failReads(true);
    EXPECT_EQ(open(Issue("Mail", "a")), Opening::kNoVault);
    prefs.failReads(false);

    ASSERT_EQ(open(Issue("Mail", "a")), Opening::kOpened);
    EXPECT_EQ(editor->dialogTitle(), "a");
    EXPECT_EQ(editor->category(), "Mail");
    ASSERT_NE(editor->entry(), nullptr);
    EXPECT_EQ(editor->entry()->value("title"), "a");
}

TEST_F(SecurityEntryEditorTest, APasswordFixedHereIsConfirmedAndStoredAnew) {
    storeVault({{"Mail", {{"a", "abc"}, {"b", "xyz"}}}});
    ASSERT_EQ(open(Issue("Mail", "b")), Opening::kOpened);
    // Copied before the update, because later calls to stored replace the vault it came from.
    const std::string oldToken = stored("Mail", 1).value("password");

    // Replacing a different password asks first and changes nothing until confirmed.
    EXPECT_EQ(update({.newPassword = "N3w!Strong#Pass"}).kind, Kind::kConfirmPasswordChange);
    EXPECT_EQ(stored("Mail", 1).value("password"), oldToken);
    EXPECT_EQ(update({.newPassword = "N3w!Strong#Pass"}, PasswordChangeConsent::kConfirmed).kind,
              Kind::kDone);
    // Finished: stamped now and moved to the top of its category.
    EXPECT_EQ(stored("Mail", 0).value("title"), "b");
    EXPECT_EQ(plainPassword(stored("Mail", 0)), "N3w!Strong#Pass");
    EXPECT_EQ(stored("Mail", 0).value("updatedTime"),
              app::Clock::localIsoTimestamp().toStdString());

    // The same password again asks nothing and still stores a new token.
    const std::string token = stored("Mail", 0).value("password");
    // The question depends on whether the password differs, not on the field being sent. The token
    // changes although the password does not, so tokens cannot be used to tell whether two
    // passwords are equal.
    EXPECT_EQ(update({.newPassword = "N3w!Strong#Pass"}).kind, Kind::kDone);
    EXPECT_NE(stored("Mail", 0).value("password"), token);

    // The empty password over a set one is asked about too, and stored as the empty token.
    EXPECT_EQ(update({.newPassword = ""}).kind, Kind::kConfirmPasswordChange);
    EXPECT_EQ(update({.newPassword = ""}, PasswordChangeConsent::kConfirmed).kind, Kind::kDone);
    EXPECT_EQ(stored("Mail", 0).value("password"), "");

    // The vault tab's refusals, in its order.
    EXPECT_EQ(update({.newTitle = QString(256, QLatin1Char('t'))}).kind, Kind::kTitleTooLong);
    EXPECT_EQ(update({.newPassword = QString(129, QLatin1Char('p'))}).kind, Kind::kPasswordTooLong);
    // "a" is the other entry in Mail, so this rename would give the category two entries with one
    // title.
    EXPECT_EQ(update({.newTitle = "a"}).kind, Kind::kDuplicateEntry);
    // The refused titles have not reached the editor's copy.
    EXPECT_EQ(editor->dialogTitle(), "b");
}

TEST_F(SecurityEntryEditorTest, ChangesLeftOpenAreStampedWhenTheDialogCloses) {
    storeVault(
        {{"Mail",
          {{"a", "abc", "2024-02-01T00:00:00.000"}, {"b", "xyz", "2024-01-01T00:00:00.000"}}}});
    ASSERT_EQ(open(Issue("Mail", "b", "2024-01-01T00:00:00.000")), Opening::kOpened);
    // With editingFinished false the text is saved at once, but the time and the position stay:
    // "b" is older than "a" and remains second.
    EXPECT_EQ(update({.newDescription = "note", .editingFinished = false}).kind, Kind::kDone);
    EXPECT_EQ(stored("Mail", 1).value("description"), "note");
    EXPECT_EQ(stored("Mail", 1).value("updatedTime"), "2024-01-01T00:00:00.000") << "not yet";

    // Counted after the description was saved, so the difference below belongs to finish: the
    // stamp and the move to the top take one write together.
    const int writes = prefs.writeCount();
    EXPECT_EQ(runTask(editor->finish()).kind, Kind::kDone);
    EXPECT_EQ(stored("Mail", 0).value("title"), "b") << "stamped now, first in its category";
    EXPECT_EQ(stored("Mail", 0).value("updatedTime"),
              app::Clock::localIsoTimestamp().toStdString());
    EXPECT_EQ(prefs.writeCount(), writes + 1);

    // Nothing left open (the entry's time moved on): closing writes nothing.
    EXPECT_EQ(runTask(editor->finish()).kind, Kind::kIgnored);
    EXPECT_EQ(prefs.writeCount(), writes + 1);
}

TEST_F(SecurityEntryEditorTest, ARenameOrADeleteKeepsTheAuthenticatorLinksInStep) {
    // The link is held on both sides: the item names the category and title, and the last field of
    // each vault entry below names the item's id. A rename or a delete has to update the item as
    // well as the vault.
    runTask(TotpStore::saveAll({account("r", "Mail", "GitHub"), account("d", "Mail", "Bank")}));
    storeVault({{"Mail",
                 {{"GitHub", "abc", "2024-01-01T00:00:00.000", "", "r"},
                  {"Bank", "xyz", "2024-01-01T00:00:00.000", "", "d"}}}});

    ASSERT_EQ(open(Issue("Mail", "GitHub")), Opening::kOpened);
    EXPECT_EQ(update({.newTitle = "GitHub work"}).kind, Kind::kDone);
    // Without this update the item would still point to "GitHub", a title that no longer exists in
    // the vault.
    EXPECT_EQ(byId("r").linkedTitle, "GitHub work");
    EXPECT_EQ(byId("r").linkedCategory, "Mail");
    EXPECT_EQ(editor->dialogTitle(), "GitHub work");

    ASSERT_EQ(open(Issue("Mail", "Bank")), Opening::kOpened);
    EXPECT_EQ(runTask(editor->remove()).kind, Kind::kDone);
    EXPECT_FALSE(byId("d").isLinked());
    EXPECT_EQ(storedVault().find("Mail")->entries.size(), 1u);
    // After the delete the editor holds no entry, so callers must check for null, and closing the
    // dialog has nothing to write.
    EXPECT_EQ(editor->entry(), nullptr);
    EXPECT_EQ(runTask(editor->finish()).kind, Kind::kIgnored) << "nothing left to stamp";
}

TEST_F(SecurityEntryEditorTest, AFailedSaveIsReportedAndChangesNothing) {
    storeVault({{"Mail", {{"a", "abc"}}}});
    ASSERT_EQ(open(Issue("Mail", "a")), Opening::kOpened);
    // The raw stored text is kept, so the comparison at the end notices a change in any field or
    // in the order.
    const QString before = *prefs.getString("vault_categories");
    prefs.failWrites(true);
    const struct {
        const char* what;
        VaultEntryChanges changes;
    } cases[] = {
        {"title", {.newTitle = "b"}},
        {"description", {.newDescription = "d"}},
        {"finishing only", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const app::VaultOutcome outcome = update(c.changes);
        EXPECT_EQ(outcome.kind, Kind::kSaveFailed);
        EXPECT_FALSE(outcome.stored()) << "the row is told it was not stored";
        EXPECT_FALSE(outcome.text.isEmpty());
    }
    // A delete that cannot be saved must leave the entry in the editor too, as the last
    // expectation checks.
    EXPECT_EQ(runTask(editor->remove()).kind, Kind::kSaveFailed);
    // The fault ends here; what follows compares the store and the editor's copy with their state
    // before the failed calls.
    prefs.failWrites(false);
    EXPECT_EQ(*prefs.getString("vault_categories"), before);
    EXPECT_EQ(editor->dialogTitle(), "a") << "the copy keeps what is stored";
    ASSERT_NE(editor->entry(), nullptr);
}

}  // namespace
