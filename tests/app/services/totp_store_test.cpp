/*
 * Runs TotpStore against in-memory preference and secure storage, mostly with the clock pinned to
 * a fixed second. A typical test seeds accounts through saveAll or writes raw text under
 * "vault_totp", runs a store task to completion with runTask, then checks both the returned items
 * and the raw text left behind. The link tests watch two records that can disagree: the category
 * and title held by an account, and the "totpId" held by a vault entry under "vault_categories".
 * Write counts and switchable read or write failures show when the store must leave its data
 * alone. The in-memory stores have to be installed before the first store call and uninstalled
 * before they are destroyed.
 */
#include <gtest/gtest.h>

#include <QUuid>
#include <chrono>
#include <functional>

#include "services/encryption_service.h"
#include "services/totp_service.h"
#include "services/totp_store.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"
#include "utils/base64.h"
#include "utils/clock.h"

using app::TotpAccountDraft;
using app::TotpItem;
using app::TotpStore;
using nlohmann::ordered_json;
using testsupport::runTask;

namespace {

// Two different secrets, because addFromDrafts refuses a draft whose secret is already known; a
// test that wants a second account accepted cannot reuse the first one.
const QString kSecret = QStringLiteral("JBFHX9CSUMMI2IFV");
const QString kOtherSecret = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");

// Leaves algorithm, digits and period at the draft's own defaults; a test that needs other values
// sets them on the result.
TotpAccountDraft draft(const QString& label, const QString& issuer, const QString& secret,
                       bool hotp = false) {
    TotpAccountDraft made;
    made.label = label;
    made.issuer = issuer;
    made.secret = secret;
    made.isHotp = hotp;
    return made;
}

// GoogleTest builds a new fixture for each test, so both stores start empty. They are members
// because SetUp registers their raw addresses, which must stay valid until TearDown clears them.
class TotpStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secure);
        // With time standing still, now() gives the same string before and after a store call, so
        // a stamped updatedTime can be compared exactly instead of within a tolerance.
        setSeconds(1700000000);
    }
    // Runs before the members are destroyed, so the global instances do not keep pointing at a
    // dead fixture. The pinned time source is global too and would otherwise carry over into later
    // tests.
    void TearDown() override {
        app::PreferenceStore::setInstance(nullptr);
        app::SecureStorage::setInstance(nullptr);
        app::Clock::setSource({});
    }

    // The seconds are captured by value because the clock keeps the lambda after this call has
    // returned.
    static void setSeconds(int64_t seconds) {
        app::Clock::setSource([seconds] {
            return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
        });
    }
    // Follows the pinned clock: once a test calls setSeconds again, this gives the new time, so a
    // stamp made earlier no longer equals it.
    static QString now() { return app::Clock::localIsoTimestamp(); }

    // Encrypts under this device's key, so the result opens with decryptPassword. Tests that need
    // a token which does not open here use encryptWithKey with another key string instead.
    QString token(const QString& secret) {
        return runTask(app::EncryptionService::encryptPassword(secret));
    }
    // The label repeats the id, so a test that changes the label can tell which copy of an account
    // survived. Building an item encrypts its secret, so it has to happen while the in-memory
    // stores still work.
    TotpItem item(const QString& id, const QString& time, const QString& secret = kSecret) {
        TotpItem made;
        made.id = id;
        made.label = id;
        made.encryptedSecret = token(secret);
        made.updatedTime = time;
        return made;
    }
    // Fills in the account's side of a link and leaves the vault text alone, which lets a test set
    // up two sides that contradict each other.
    TotpItem linked(const QString& id, const QString& time, const QString& category,
                    const QString& title) {
        return item(id, time).copyWith({.linkedCategory = category, .linkedTitle = title});
    }
    // Keeps the given updatedTime values, unlike update, which stamps the account. Tests rely on
    // this to seed accounts with chosen ages.
    void store(const QList<TotpItem>& items) { runTask(TotpStore::saveAll(items)); }
    QList<TotpItem> all() { return runTask(TotpStore::loadAll()); }
    // Keeps the list order, so one comparison checks both which accounts came back and how they
    // are sorted.
    static QStringList ids(const QList<TotpItem>& items) {
        QStringList out;
        for (const TotpItem& i : items)
            out << i.id;
        return out;
    }
    // A missing id is recorded as a failure, but the test goes on with a default item instead of
    // reading an empty optional.
    TotpItem byId(const QString& id) {
        const auto found = runTask(TotpStore::findById(id));
        EXPECT_TRUE(found) << id.toStdString();
        return found.value_or(TotpItem{});
    }
    // The raw text, needed because all() gives an empty list both for no accounts and for text
    // that cannot be read.
    std::optional<QString> stored() { return prefs.getString("vault_totp"); }
    std::optional<QString> vault() { return prefs.getString("vault_categories"); }
    // Collects the keys under which the store keeps copies of account text it could not parse, so
    // tests can count those copies.
    QStringList backups() {
        QStringList keys;
        for (const QString& k : prefs.keys()) {
            if (k.startsWith("vault_totp_unreadable_"))
                keys << k;
        }
        return keys;
    }

    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
};

TEST_F(TotpStoreTest, LoadAllGivesUsableRecordsNewestFirstAndNeverFails) {
    // Text that is no array of accounts counts as no accounts here: even an object with an "id" is
    // not taken for a single account.
    for (const QString& text : {QString(""), QString("[]"), QString("{}"), QString("not json"),
                                QString(R"({"id":"a"})")}) {
        prefs.setString("vault_totp", text);
        EXPECT_TRUE(all().isEmpty()) << text.toStdString();
    }
    // A key that is absent altogether, as opposed to one holding empty text.
    prefs.remove("vault_totp");
    EXPECT_TRUE(all().isEmpty());

    // Bad elements are dropped one by one without spoiling the rest: the number, the string, the
    // empty id and the record without a secret go, and three accounts remain. They are stored as
    // old, new, mid and come back as new, mid, old. Their tokens are the plain text "t", so
    // loading does not try to decrypt them.
    prefs.setString(
        "vault_totp",
        R"([5,{"id":"old","encryptedSecret":"t","updatedTime":"2024-01-01T00:00:00.000"},)"
        R"({"id":"","encryptedSecret":"t"},{"id":"nosecret"},"text",)"
        R"({"id":"new","encryptedSecret":"t","updatedTime":"2025-01-01T00:00:00.000"},)"
        R"({"id":"mid","encryptedSecret":"t","updatedTime":"2024-06-01T00:00:00.000"}])");
    EXPECT_EQ(ids(all()), QStringList({"new", "mid", "old"}));
    EXPECT_EQ(TotpStore::storedAccountIds(), QSet<QString>({"new", "mid", "old"}));

    // A failed read gives loadAll an empty list but storedAccountIds an empty optional, so a
    // caller that must tell "no accounts" from "unknown" has to use the latter.
    prefs.failReads(true);
    EXPECT_TRUE(all().isEmpty());
    EXPECT_FALSE(TotpStore::storedAccountIds());
}

// load() copies the damaged text to a backup key and reports that key; the writers then throw an
// error naming the same key and leave the damaged text in place.
TEST_F(TotpStoreTest, UnreadableStoredAccountsAreKeptAndNothingIsWrittenOverThem) {
    // Every writer reads the accounts first; read as none, its few accounts would replace them.
    const std::pair<const char*, std::function<void()>> writers[] = {
        {"add", [&] { runTask(TotpStore::addFromDraft(draft("a", "", kSecret))); }},
        {"add many", [&] { runTask(TotpStore::addFromDrafts({draft("b", "", kOtherSecret)})); }},
        {"merge", [&] { runTask(TotpStore::mergeItems({item("m", now())})); }},
        {"save", [&] { store({item("x", now())}); }},
    };
    // The clear also drops the backup made for the previous text, so the count of copies starts
    // again from none.
    for (const QString& damaged : {QString("not json"), QString(R"({"id":"a"})")}) {
        prefs.clear();
        prefs.setString("vault_totp", damaged);
        const app::TotpLoadResult loaded = runTask(TotpStore::load());
        EXPECT_EQ(loaded.status, app::TotpLoadResult::Status::kUnreadable);
        EXPECT_TRUE(loaded.items.isEmpty());
        ASSERT_EQ(backups(), QStringList({loaded.backupKey})) << damaged.toStdString();
        EXPECT_EQ(prefs.getString(loaded.backupKey), damaged);
        for (const auto& [name, write] : writers) {
            SCOPED_TRACE(name);
            // Caught by hand because the error's backup key has to be inspected. An exception of
            // another type leaves the test body and fails the test.
            try {
                write();
                ADD_FAILURE() << "the write went through";
            } catch (const app::TotpStoreUnreadableError& e) {
                EXPECT_EQ(e.backupKey(), loaded.backupKey);
            }
            EXPECT_EQ(stored(), damaged);
            EXPECT_EQ(backups().size(), 1) << "one copy, however often it is refused";
        }
    }

    // A store whose read fails is never taken for one without accounts.
    prefs.setString("vault_totp", "[]");
    // Encrypted while reads still work, so the exceptions expected below come from saveAll and
    // mergeItems and not from building the item.
    const TotpItem sealed = item("x", now());
    prefs.failReads(true);
    EXPECT_EQ(runTask(TotpStore::load()).status, app::TotpLoadResult::Status::kStoreFailed);
    EXPECT_THROW(store({sealed}), app::PreferenceStoreError);
    EXPECT_THROW(runTask(TotpStore::mergeItems({sealed})), app::PreferenceStoreError);
    // Reads must work again before the stored text can be checked.
    prefs.failReads(false);
    EXPECT_EQ(stored(), "[]");
}

TEST_F(TotpStoreTest, AddFromDraftEncryptsAndPutsTheAccountFirst) {
    store({item("old", "2020-01-01T00:00:00.000")});
    // Algorithm, digits and period are set explicitly, so the checks below show that they are
    // carried from the draft to the account.
    TotpAccountDraft full = draft("alice", "Acme", kSecret);
    full.algorithm = "SHA256";
    full.digits = 8;
    full.period = 60;
    const TotpItem added = runTask(TotpStore::addFromDraft(full));
    // A UUID written without braces: 32 hex digits and 4 hyphens. The braced form would have 38
    // characters.
    EXPECT_EQ(added.id.size(), 36);
    EXPECT_EQ(QUuid::fromString(added.id).version(), QUuid::Random);
    EXPECT_NE(added.encryptedSecret, kSecret);
    EXPECT_TRUE(app::SecureBytes::equalsUtf8(
        runTask(app::EncryptionService::decryptPassword(added.encryptedSecret)), kSecret));
    EXPECT_EQ(added.updatedTime, now());
    EXPECT_FALSE(added.isLinked());
    EXPECT_EQ(added.algorithm, "SHA256");
    EXPECT_EQ(added.digits, 8);
    EXPECT_EQ(added.period, 60);
    // Read from the raw text because all() sorts by time and would put the new account first
    // whatever order was saved.
    const auto json = ordered_json::parse(stored()->toStdString());
    ASSERT_EQ(json.size(), 2u);
    EXPECT_EQ(json[0], added.toMap()) << "saved in list order, the new account first";
}

// A draft is refused if its secret or its issuer and label match a known account, or if it is
// counter-based. Refused drafts are skipped and the rest of the batch still goes in.
TEST_F(TotpStoreTest, AddFromDraftsRefusesKnownSecretsAndNames) {
    TotpItem known = item("known", "2020-01-01T00:00:00.000");
    known.issuer = "Acme";
    known.label = "alice";
    // Encrypted under another key, so its secret cannot be compared with that of a draft; its
    // issuer and label are plain and still can be.
    TotpItem foreign = item("foreign", "2019-01-01T00:00:00.000");
    foreign.encryptedSecret = app::EncryptionService::encryptWithKey(kOtherSecret, "elsewhere");
    foreign.issuer = "Other";
    foreign.label = "bob";
    store({known, foreign});

    struct Case {
        TotpAccountDraft draft;
        bool added;
        const char* why;
    };
    // The rows run in order as one batch, so a row is also checked against those accepted before
    // it: the fifth repeats the fourth and is refused. Secrets are compared without regard to
    // case, and names without regard to case or outer spaces, so " Alice " at "ACME" meets "alice"
    // at "Acme". Rows two, four and seven get in, giving the labels "x", "" and "y".
    const Case cases[] = {
        {draft("x", "", kSecret.toLower()), false, "known secret in another case"},
        {draft("x", "", "JBSW-Y3DP-EHPK-3PXP"), true, "hyphens make another secret"},
        {draft(" Alice ", "ACME", "MFRGGZDF"), false, "known name"},
        {draft("", "Acme", "MFRGGZDFMZTWQ"), true, "empty label"},
        {draft("", "Acme", "MFRGGZDFMZTWQ"), false, "repeat in batch"},
        {draft("bob", "other", "ONSWG4TFOQ"), false, "undecryptable account still has its name"},
        {draft("y", "", kOtherSecret), true, "undecryptable secret matches nothing"},
        {draft("h", "", "NBXXA4BA", true), false, "counter-based"},
    };
    QList<TotpAccountDraft> drafts;
    QStringList expected;
    for (const Case& c : cases) {
        drafts << c.draft;
        if (c.added)
            expected << c.draft.label;
    }
    const QList<TotpItem> added = runTask(TotpStore::addFromDrafts(drafts));
    QStringList labels;
    for (const TotpItem& i : added)
        labels << i.label;
    EXPECT_EQ(labels, expected);
    // The second accepted account comes from the fourth row, so this shows that secrets stay with
    // their own drafts when rows between them are refused.
    EXPECT_TRUE(app::SecureBytes::equalsUtf8(
        runTask(app::EncryptionService::decryptPassword(added[1].encryptedSecret)),
        "MFRGGZDFMZTWQ"));
    EXPECT_EQ(all().size(), 2 + added.size());

    // Sends the first and last rows again, both refused, to show that a batch with no accepted
    // draft skips the save.
    prefs.resetWriteCount();
    EXPECT_TRUE(runTask(TotpStore::addFromDrafts({cases[0].draft, cases[7].draft})).isEmpty());
    EXPECT_EQ(prefs.writeCount(), 0) << "nothing added, nothing written";
}

TEST_F(TotpStoreTest, UpdateStampsTheAccountAndIgnoresUnknownIds) {
    store({item("a", "2020-01-01T00:00:00.000"), item("b", "2019-01-01T00:00:00.000")});
    prefs.resetWriteCount();
    runTask(TotpStore::update(item("missing", "2020-01-01T00:00:00.000")));
    EXPECT_EQ(prefs.writeCount(), 0);

    // The copy still carries its time from 2019; update replaces that with the current time and
    // stores the other fields as given.
    TotpItem changed = byId("b").copyWith({.label = "renamed"});
    runTask(TotpStore::update(changed));
    EXPECT_EQ(byId("b"), changed.copyWith({.updatedTime = now()}));
    // "b" was the older of the two; its new stamp, in 2023, moves it ahead of "a" from 2020.
    EXPECT_EQ(ids(all()), QStringList({"b", "a"}));
}

// An incoming copy wins if its time can be read and is later than the local one, or if the local
// time cannot be read at all. A tie keeps the local copy, so merging the same data twice changes
// no account.
TEST_F(TotpStoreTest, MergeItemsTakesOnlyStrictlyLaterReadableTimes) {
    struct Case {
        const char* local;
        const char* incoming;
        bool incomingWins;
    };
    // One millisecond is enough to win, and a readable time from 2000 beats "garbage". In the last
    // row the local time has no zone and is read as local time, while the "Z" marks UTC, so the
    // winner depends on where the test runs: east of UTC the incoming copy is later, at UTC or
    // west of it it is not. The expected value is therefore computed with Qt.
    const Case cases[] = {
        {"2024-01-01T00:00:00.000", "2024-01-01T00:00:00.000", false},
        {"2024-01-01T00:00:00.000", "2024-01-01T00:00:00.001", true},
        {"2024-01-01T00:00:00.000", "2023-12-31T23:59:59.999", false},
        {"2024-01-01T00:00:00.000", "yesterday", false},
        {"garbage", "2000-01-01T00:00:00.000", true},
        {"garbage", "also garbage", false},
        {"2024-01-01T00:00:00.000", "2024-01-01T00:00:00Z",
         QDateTime::fromString("2024-01-01T00:00:00.000", Qt::ISODateWithMs) <
             QDateTime::fromString("2024-01-01T00:00:00Z", Qt::ISODate)},
    };
    for (const Case& c : cases) {
        prefs.clear();
        store({item("a", c.local), item("z", "2000-01-01T00:00:00.000")});
        // Without a new label both copies would be called "a" and the winner could not be told.
        TotpItem incoming = item("a", c.incoming).copyWith({.label = "incoming"});
        runTask(TotpStore::mergeItems({incoming}));
        EXPECT_EQ(byId("a").label, c.incomingWins ? "incoming" : "a")
            << c.local << " vs " << c.incoming;
    }

    prefs.clear();
    store({item("a", "2024-01-01T00:00:00.000"), item("b", "2023-01-01T00:00:00.000")});
    // Both copies of "b" are later than the local one from January. June replaces it first, and
    // March must then be compared with June, not with January, or the older of the two would end
    // up stored.
    runTask(TotpStore::mergeItems({item("new", "2000-01-01T00:00:00.000"),
                                   item("b", "2023-06-01T00:00:00.000"),
                                   item("b", "2023-03-01T00:00:00.000")}));
    const auto json = ordered_json::parse(stored()->toStdString());
    ASSERT_EQ(json.size(), 3u);
    EXPECT_EQ(json[0]["id"], "a");
    EXPECT_EQ(json[1]["id"], "b");
    EXPECT_EQ(json[1]["updatedTime"], "2023-06-01T00:00:00.000")
        << "replaced in place; the later incoming copy lost to the earlier one";
    EXPECT_EQ(json[2]["id"], "new") << "a new id is appended";

    // An empty merge still saves the list, so a write does not mean that an account changed.
    prefs.resetWriteCount();
    runTask(TotpStore::mergeItems({}));
    EXPECT_EQ(prefs.writeCount(), 1) << "always writes";
}

// The sender's key opens the token and this device's key seals the secret again; the other fields
// pass through unchanged.
TEST_F(TotpStoreTest, ReencryptImportedItemsMovesSecretsToThisDevice) {
    // Another installation: its key string is the Base64 of its raw key.
    app::SecretBuffer senderKey(32);
    // A fixed pattern that gives a repeatable key with 32 different bytes: 1, 8, 15 and so on up
    // to 218.
    for (size_t i = 0; i < senderKey.size(); ++i)
        senderKey.data()[i] = uint8_t(i * 7 + 1);
    const QString keyString = app::base64::encode(senderKey);
    const QString sent =
        app::EncryptionService::encryptWithVaultKey(senderKey, app::SecureBytes::fromUtf8(kSecret));
    const QString local = token(kSecret);

    // "t1" is not a time, and it comes back as it was sent: the import neither checks nor restamps
    // updatedTime. That matters for a later merge, which compares these times.
    const ordered_json element = ordered_json::parse(
        R"({"id":"s1","label":"alice","encryptedSecret":")" + sent.toStdString() +
        R"(","digits":8,"linkedCategory":"Email","linkedTitle":"Mail","updatedTime":"t1"})");

    const auto moved =
        runTask(TotpStore::reencryptImportedItems(ordered_json::array({element}), keyString));
    // The result is an optional that is empty on failure, so the test has to stop here before
    // reading through it.
    ASSERT_TRUE(moved);
    ASSERT_EQ(moved->size(), 1);
    const TotpItem& got = moved->first();
    EXPECT_EQ(got.id, "s1");
    EXPECT_EQ(got.digits, 8);
    EXPECT_EQ(got.linkedTitle, "Mail");
    EXPECT_EQ(got.updatedTime, "t1");
    EXPECT_NE(got.encryptedSecret, sent) << "a token under this device's key";
    EXPECT_TRUE(app::SecureBytes::equalsUtf8(
        runTask(app::EncryptionService::decryptPassword(got.encryptedSecret)), kSecret));

    EXPECT_FALSE(
        runTask(TotpStore::reencryptImportedItems(ordered_json::array({element}), std::nullopt)))
        << "without a sender key the token must open here";
    ordered_json ours = element;
    ours["encryptedSecret"] = local.toStdString();
    const auto kept =
        runTask(TotpStore::reencryptImportedItems(ordered_json::array({ours}), std::nullopt));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->first().encryptedSecret, local) << "without a sender key the token stays";
    // An empty array succeeds with an empty list, which is not the same as the empty optional that
    // reports a failure.
    EXPECT_TRUE(
        runTask(TotpStore::reencryptImportedItems(ordered_json::array(), QString("")))->isEmpty());
}

TEST_F(TotpStoreTest, ReencryptImportedItemsIsAllOrNothing) {
    // The device's own key string, so the good elements open both with the key passed in and
    // without it, and a refusal can be put down to the bad element alone.
    const QString keyString = runTask(app::EncryptionService::getOrCreateKeyString());
    const ordered_json good = {{"id", "g"}, {"encryptedSecret", token(kSecret).toStdString()}};
    // Two values that are no objects, a missing token, an empty one, text that is no token, and a
    // token sealed under a key that is neither the sender's nor this device's.
    const ordered_json bad[] = {
        ordered_json(5),
        ordered_json::array(),
        ordered_json{{"id", "e"}},
        ordered_json{{"id", "e"}, {"encryptedSecret", ""}},
        ordered_json{{"id", "e"}, {"encryptedSecret", "bm63NDCkaZ0fFC1="}},
        ordered_json{{"id", "e"},
                     {"encryptedSecret",
                      app::EncryptionService::encryptWithKey(kSecret, "elsewhere").toStdString()}},
    };
    prefs.resetWriteCount();
    for (const ordered_json& element : bad) {
        for (const std::optional<QString>& key :
             {std::optional<QString>(keyString), std::optional<QString>()}) {
            // The bad element sits between two good ones, so neither returning what came before it
            // nor skipping over it would pass.
            EXPECT_FALSE(runTask(
                TotpStore::reencryptImportedItems(ordered_json::array({good, element, good}), key)))
                << element.dump() << " with key " << key.has_value();
        }
    }
    EXPECT_EQ(prefs.writeCount(), 0) << "stores nothing";
    // The outer value has to be an array; an object is refused as a whole.
    EXPECT_FALSE(runTask(TotpStore::reencryptImportedItems(ordered_json::object(), keyString)));
}

TEST_F(TotpStoreTest, CurrentCodesComeFromTheStoredSecret) {
    TotpItem sha256 = item("a", "2020-01-01T00:00:00.000");
    sha256.algorithm = "SHA256";
    sha256.digits = 8;
    sha256.period = 60;
    TotpItem broken = item("broken", "2019-01-01T00:00:00.000");
    broken.encryptedSecret = app::EncryptionService::encryptWithKey(kSecret, "elsewhere");
    store({sha256, broken});

    // Computed straight from the plain secret with the account's own settings, so a match shows
    // that the store decrypted the secret and used SHA256, 8 digits and 60 seconds rather than
    // defaults.
    const QString expected = app::TotpService::generateCode(kSecret, "SHA256", 8, 60);
    EXPECT_EQ(runTask(TotpStore::currentCodeForItem(sha256)), expected);

    // A missing, empty or unknown "totpId" gives an empty optional. A caller can treat that as an
    // entry with no code to show, unlike a secret that does not decrypt, which throws.
    app::VaultEntry entry;
    entry.set("title", "Mail");
    EXPECT_FALSE(runTask(TotpStore::currentCodeFromVaultFields(entry))) << "no totpId";
    for (const char* id : {"", "missing"}) {
        entry.set("totpId", id);
        EXPECT_FALSE(runTask(TotpStore::currentCodeFromVaultFields(entry))) << id;
    }
    entry.set("totpId", "a");
    EXPECT_EQ(runTask(TotpStore::currentCodeFromVaultFields(entry)), expected);

    entry.set("totpId", "broken");
    // Caught by hand because the start of the message is checked as well as the type; what follows
    // the prefix is left open.
    try {
        runTask(TotpStore::currentCodeFromVaultFields(entry));
        ADD_FAILURE() << "an undecryptable secret must fail";
    } catch (const app::CryptoError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Decryption failed: ")) << e.what();
    }
}

TEST_F(TotpStoreTest, ExportForSyncGivesStoredMapsNewestFirstAndChangesNothing) {
    const TotpItem older = linked("old", "2020-01-01T00:00:00.000", "Email", "Mail");
    const TotpItem newer = item("new", "2021-01-01T00:00:00.000");
    // Saved with the older account first, so the export has to sort to match the expected order.
    store({older, newer});
    prefs.resetWriteCount();
    EXPECT_EQ(runTask(TotpStore::exportForSync()),
              QList<ordered_json>({newer.toMap(), older.toMap()}));
    EXPECT_EQ(prefs.writeCount(), 0);
    // Unreadable accounts export as an empty list without an exception, so a caller cannot tell
    // them from no accounts by this result.
    prefs.setString("vault_totp", "broken");
    EXPECT_TRUE(runTask(TotpStore::exportForSync()).isEmpty());
}

// --- Links ---

// Compact, as the vault writer encodes it, so that unchanged parts compare byte for byte.
const QString kVault = QString::fromUtf8(
    R"({"Email":[{"title":"Mail","password":"p1","totpId":"a","note":"ü"},)"
    R"({"title":"Work","password":"p2","totpId":"b","totpSecret":"S","totpDigits":"6"}],)"
    R"("Social":[{"title":"mail","extra":"1"},{"password":"p3"},{"title":"Mail","x":"y"}]})");

// A link has two sides, and moving one touches two accounts and two entries. Account "a" leaves
// "Mail" for "Work", and "Work" drops "b" in its favour.
TEST_F(TotpStoreTest, LinkToVaultMovesTheLinkAndTakesTheEntryOver) {
    store({linked("a", "2020-01-01T00:00:00.000", "Email", "Mail"),
           linked("b", "2019-01-01T00:00:00.000", "Email", "Work")});
    prefs.setString("vault_categories", kVault);

    // Moves the clock on from the time set in SetUp, so the stamp on "a" must have been taken
    // during the link call.
    setSeconds(1800000000);
    runTask(TotpStore::linkToVault("Email", "Work", "a"));

    EXPECT_EQ(byId("a").linkedTitle, "Work");
    EXPECT_EQ(byId("a").updatedTime, now());
    EXPECT_FALSE(byId("b").isLinked()) << "the entry's former account lets go";
    // The account that loses its link this way keeps its old time, whereas unlink stamps the
    // account it releases.
    EXPECT_EQ(byId("b").updatedTime, "2019-01-01T00:00:00.000");
    // "Mail" loses its "totpId", and "Work" gets the new id and loses "totpSecret" and
    // "totpDigits", which belonged to the former link. The whole text is compared, so a change to
    // key order or to another entry would show too.
    EXPECT_EQ(vault(),
              QString::fromUtf8(R"({"Email":[{"title":"Mail","password":"p1","note":"ü"},)"
                                R"({"title":"Work","password":"p2","totpId":"a"}],)"
                                R"("Social":[{"title":"mail","extra":"1"},{"password":"p3"},)"
                                R"({"title":"Mail","x":"y"}]})"));
    EXPECT_EQ(runTask(TotpStore::findByVaultLink("Email", "Work"))->id, "a");
    EXPECT_FALSE(runTask(TotpStore::findByVaultLink("Email", "Mail")));
    EXPECT_FALSE(runTask(TotpStore::findByVaultLink("email", "Work"))) << "exact match only";
}

TEST_F(TotpStoreTest, LinkToVaultWithoutAMatchingEntryRecordsOnlyTheAccountSide) {
    store({item("a", "2020-01-01T00:00:00.000")});
    prefs.setString("vault_categories", kVault);
    // Fails to match in two ways: a category that does not exist, and a title that differs from
    // "mail" and "Mail" only in case. The account still records the link, and the vault text is
    // not rewritten.
    for (const auto& [category, title] :
         {std::pair<QString, QString>{"Nowhere", "Mail"}, {"Social", "MAIL"}}) {
        runTask(TotpStore::linkToVault(category, title, "a"));
        EXPECT_EQ(byId("a").linkedCategory, category);
        EXPECT_EQ(byId("a").linkedTitle, title);
        EXPECT_EQ(vault(), kVault);
    }
    // The entry exists but the account does not. Linking has to stop before the vault is touched,
    // or the entry would name an account that is not there.
    prefs.resetWriteCount();
    runTask(TotpStore::linkToVault("Email", "Mail", "missing"));
    EXPECT_EQ(prefs.writeCount(), 0);

    // The first entry titled exactly so: the third of "Social", after "mail".
    runTask(TotpStore::linkToVault("Social", "Mail", "a"));
    EXPECT_EQ(ordered_json::parse(vault()->toStdString())["Social"][2]["totpId"], "a");
}

TEST_F(TotpStoreTest, UnlinkAndRemoveClearOnlyAnEntryThatStillNamesTheAccount) {
    // Both "a" and "b" claim "Mail", which names "a" in the vault, and "c" claims "Work", which
    // names "b". The entry's "totpId" decides whether it may be cleared, not the account's claim.
    store({linked("a", "2020-01-01T00:00:00.000", "Email", "Mail"),
           linked("b", "2019-01-01T00:00:00.000", "Email", "Mail"),
           linked("c", "2018-01-01T00:00:00.000", "Email", "Work")});
    prefs.setString("vault_categories", kVault);

    // "b" claims an entry that now carries "a": letting go of it leaves "a"'s link alone.
    runTask(TotpStore::unlink("b"));
    EXPECT_FALSE(byId("b").isLinked());
    EXPECT_EQ(byId("b").updatedTime, now());
    EXPECT_EQ(vault(), kVault);
    runTask(TotpStore::remove("c"));
    EXPECT_FALSE(runTask(TotpStore::findById("c")));
    EXPECT_EQ(vault(), kVault) << "\"Work\" carries \"b\", not \"c\"";

    runTask(TotpStore::unlink("a"));
    EXPECT_FALSE(byId("a").isLinked());
    // This entry has no older keys beside "totpId", so taking out that one pair gives the full
    // expected text.
    const QString unlinked = QString(kVault).replace(R"(,"totpId":"a")", "");
    EXPECT_EQ(vault(), unlinked);

    prefs.resetWriteCount();
    runTask(TotpStore::unlink("missing"));
    EXPECT_EQ(prefs.writeCount(), 0);
    runTask(TotpStore::remove("missing"));
    EXPECT_EQ(prefs.writeCount(), 1) << "remove rewrites the accounts only";
    EXPECT_EQ(vault(), unlinked);
}

TEST_F(TotpStoreTest, RemoveClearsTheLinkedEntry) {
    store({linked("b", "2019-01-01T00:00:00.000", "Email", "Work")});
    prefs.setString("vault_categories", kVault);
    // Clears the entry's "totpSecret" and "totpDigits" along with its "totpId", because here the
    // entry does name the removed account.
    runTask(TotpStore::remove("b"));
    EXPECT_TRUE(all().isEmpty());
    EXPECT_EQ(vault(),
              QString(kVault).replace(R"(,"totpId":"b","totpSecret":"S","totpDigits":"6")", ""));
}

TEST_F(TotpStoreTest, UpdateVaultLinkTargetFollowsAMovedEntry) {
    store({linked("b", "2019-01-01T00:00:00.000", "Email", "Work"),
           linked("a", "2020-01-01T00:00:00.000", "Email", "Mail")});
    // The vault page has saved the entry in its new place, "totpId" and legacy keys with it.
    const QString moved = QString::fromUtf8(
        R"({"Email":[{"title":"Mail","password":"p1","totpId":"a","note":"ü"}],)"
        R"("Social":[{"title":"Job","password":"p2","totpId":"b","totpSecret":"S"}]})");
    prefs.setString("vault_categories", moved);

    prefs.resetWriteCount();
    // The new category and title come first, then the old ones. Here they are equal, so the call
    // returns without a write, and the "totpSecret" in the vault stays as well.
    runTask(TotpStore::updateVaultLinkTarget("Email", "Work", "Email", "Work"));
    EXPECT_EQ(prefs.writeCount(), 0);

    // Finds the account by its old place, "Email" and "Work", then gives it the new one and stamps
    // it.
    runTask(TotpStore::updateVaultLinkTarget("Social", "Job", "Email", "Work"));
    EXPECT_EQ(byId("b").linkedCategory, "Social");
    EXPECT_EQ(byId("b").linkedTitle, "Job");
    EXPECT_EQ(byId("b").updatedTime, now());
    EXPECT_EQ(byId("a").updatedTime, "2020-01-01T00:00:00.000");
    // The moved entry keeps its "totpId" and loses the older "totpSecret", so following a move
    // also tidies the entry.
    EXPECT_EQ(vault(), QString(moved).replace(R"(,"totpSecret":"S")", ""));

    prefs.resetWriteCount();
    runTask(TotpStore::updateVaultLinkTarget("X", "Y", "Email", "Gone"));
    EXPECT_EQ(prefs.writeCount(), 0) << "no account moved: nothing saved";
}

TEST_F(TotpStoreTest, ApplyLinksToVaultEntriesWritesTheAccountSideIntoTheVault) {
    // Covers the four cases: "a" already matches its entry, "n" fills an entry that has no link,
    // "w" replaces "b" in "Work", and "g" points to a category that does not exist and is passed
    // over.
    store({linked("a", "2020-01-01T00:00:00.000", "Email", "Mail"),
           linked("n", "2021-01-01T00:00:00.000", "Social", "Mail"),
           linked("w", "2022-01-01T00:00:00.000", "Email", "Work"),
           linked("g", "2023-01-01T00:00:00.000", "Gone", "Mail")});
    // With no entries to link, the text must stay exactly as it is, even when it is not valid
    // JSON.
    for (const QString& empty : {QString("{}"), QString("not json"), QString("")}) {
        prefs.setString("vault_categories", empty);
        prefs.resetWriteCount();
        runTask(TotpStore::applyLinksToVaultEntries());
        EXPECT_EQ(prefs.writeCount(), 0) << empty.toStdString();
        EXPECT_EQ(vault(), empty);
    }

    prefs.setString("vault_categories", kVault);
    prefs.resetWriteCount();
    runTask(TotpStore::applyLinksToVaultEntries());
    EXPECT_EQ(prefs.writeCount(), 1) << "written once";
    // A new "totpId" goes at the end of the entry, after "x", while an existing one keeps its
    // position. The comparison is by text, so this order counts.
    const QString applied =
        QString::fromUtf8(R"({"Email":[{"title":"Mail","password":"p1","totpId":"a","note":"ü"},)"
                          R"({"title":"Work","password":"p2","totpId":"w"}],)"
                          R"("Social":[{"title":"mail","extra":"1"},{"password":"p3"},)"
                          R"({"title":"Mail","x":"y","totpId":"n"}]})");
    EXPECT_EQ(vault(), applied);

    // The second run finds nothing to change and does not save, so the call can be repeated
    // without causing writes.
    prefs.resetWriteCount();
    runTask(TotpStore::applyLinksToVaultEntries());
    EXPECT_EQ(prefs.writeCount(), 0) << "every entry already carries its account";
}

TEST_F(TotpStoreTest, RemoveInvalidVaultTotpLinksStripsOnlyDanglingLinks) {
    // The device key first: a vault that holds tokens without a stored key keeps one from
    // being made.
    const TotpItem a = item("a", "2020-01-01T00:00:00.000");
    prefs.setString("vault_categories", kVault);
    // If unreadable accounts were taken for none, every link in the vault would look dangling and
    // be stripped. The cleanup must therefore do nothing until the accounts can be read.
    for (const QString& unreadable : {QString("not json"), QString(R"({"id":"a"})")}) {
        prefs.setString("vault_totp", unreadable);
        prefs.resetWriteCount();
        runTask(TotpStore::removeInvalidVaultTotpLinks());
        EXPECT_EQ(prefs.writeCount(), 0) << unreadable.toStdString();
    }

    // The damaged text has to go first, because saveAll refuses to write over accounts it cannot
    // read. After this "a" is the one stored account, which leaves the link to "b" dangling.
    prefs.remove("vault_totp");
    store({a});
    runTask(TotpStore::removeInvalidVaultTotpLinks());
    EXPECT_EQ(vault(),
              QString(kVault).replace(R"(,"totpId":"b","totpSecret":"S","totpDigits":"6")", ""));

    prefs.resetWriteCount();
    runTask(TotpStore::removeInvalidVaultTotpLinks());
    EXPECT_EQ(prefs.writeCount(), 0) << "nothing dangling, nothing written";
}

TEST_F(TotpStoreTest, FailedVaultWritesReachTheCaller) {
    store({item("a", "2020-01-01T00:00:00.000")});
    prefs.setString("vault_categories", kVault);
    // The account and the vault text are stored first, since seeding them needs working writes.
    prefs.failWrites(true);
    EXPECT_THROW(runTask(TotpStore::linkToVault("Email", "Work", "a")), std::exception);
    prefs.failWrites(false);
    EXPECT_EQ(vault(), kVault);
}

}  // namespace

namespace {

// Uses no fixture, so it installs and removes the in-memory stores itself, and the clock is not
// pinned by this test.
TEST(TotpStoreBatchTest, CurrentCodesReadTheKeyOnceAndSkipWhatDoesNotDecrypt) {
    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
    app::PreferenceStore::setInstance(&prefs);
    app::SecureStorage::setInstance(&secure);
    QList<app::TotpItem> items;
    for (int i = 0; i < 3; ++i) {
        app::TotpAccountDraft draft;
        draft.label = QStringLiteral("a%1").arg(i);
        draft.issuer = QStringLiteral("S%1").arg(i);
        draft.secret = app::TotpService::generateSecret();
        items.push_back(testsupport::runTask(app::TotpStore::addFromDraft(draft)));
    }
    // Copies a working account but gives it its own id and a token sealed under another key. It
    // joins the list passed to currentCodes and is not saved.
    app::TotpItem broken = items[2];
    broken.id = QStringLiteral("broken");
    broken.encryptedSecret = app::EncryptionService::encryptWithKey("JBSWY3DP", "not our key");
    items.push_back(broken);
    // Reset after the accounts are added, so that the count covers the batch call alone.
    secure.reads = 0;
    const auto codes = testsupport::runTask(app::TotpStore::currentCodes(items));
    // One key read serves all four items; fetching the key again for each item would raise the
    // count.
    EXPECT_EQ(secure.reads, 1);
    // The item that does not decrypt is left out and the other three still get codes. In a batch,
    // one bad account must not cost the rest theirs, whereas currentCodeFromVaultFields throws for
    // such a secret.
    ASSERT_EQ(codes.size(), 3);
    EXPECT_FALSE(codes.contains("broken"));
    for (int i = 0; i < 3; ++i) {
        // The batch and the single-item call take different paths to a code, and they have to
        // agree.
        EXPECT_EQ(codes.value(items[i].id),
                  testsupport::runTask(app::TotpStore::currentCodeForItem(items[i])));
    }
    // Both stores are locals of this test, so the global pointers are cleared before they go out
    // of scope.
    app::PreferenceStore::setInstance(nullptr);
    app::SecureStorage::setInstance(nullptr);
}

}  // namespace
