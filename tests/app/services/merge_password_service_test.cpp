/*
 * Runs vault imports and sync envelopes through the service against in-memory stores and checks
 * both the result code and what the stores hold afterwards. The service reaches its preferences,
 * vault key and APP_SECRET through process-wide instances, so the fixture points these at one
 * Device at a time, and a token belongs to whichever device was in use when it was made. Most
 * tests plant a vault, merge a JSON text and compare the stored vault with the one before. The
 * merge rules, the envelope reader, password equality and the title check are also called
 * directly, without a stored vault.
 */
#include "services/merge_password_service.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <nlohmann/json.hpp>
#include <string>

#include "config/app_config.h"
#include "services/encryption_service.h"
#include "services/preference_store.h"
#include "services/secure_storage.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"

using app::MergePasswordService;
using app::VaultData;
using nlohmann::ordered_json;
using testsupport::runTask;

namespace {

// The tests read and write the vault text under this name directly, so it has to match the name
// the service uses.
const QString kVaultKey = QStringLiteral("vault_categories");

// One installation: its preferences and its secure store holding its own vault key.
struct Device {
    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
};

// Each test starts on device a with the secret "shared"; a test that needs the second installation
// switches with use(b).
class MergePasswordServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        use(a);
        setSecret(QStringLiteral("shared"));
    }
    // The global instances point into members of this fixture, so they are cleared here, before a
    // and b are destroyed.
    void TearDown() override {
        app::PreferenceStore::setInstance(nullptr);
        app::SecureStorage::setInstance(nullptr);
        app::AppConfig::resetForTesting();
    }

    // Both stores are switched together, since tokens in a device's preferences can be read only
    // with the key in that same device's secure store. Only pointers are passed on, so the device
    // has to outlive its use.
    static void use(Device& device) {
        app::PreferenceStore::setInstance(&device.prefs);
        app::SecureStorage::setInstance(&device.secure);
    }
    // The reader keeps its own copy of the secret, so the caller's string may go away. It answers
    // for APP_SECRET alone; each other name is reported as unset. Changing the secret leaves the
    // device in use, and so the vault key, as it was.
    static void setSecret(const QString& secret) {
        app::AppConfig::resetForTesting();
        app::AppConfig::setEnvironmentReader([secret](const char* name) -> std::optional<QString> {
            if (std::string(name) == "APP_SECRET") {
                return secret;
            }
            return std::nullopt;
        });
    }
    // Encrypts under the key of the device in use at the moment of the call, so use() has to come
    // first. Two calls with the same text give different tokens.
    static std::string token(const QString& plain) {
        return runTask(app::EncryptionService::encryptPassword(plain)).toStdString();
    }
    // Decrypts with the key of the device in use, so a readable result also proves which key the
    // token is under.
    static QString plainOf(const std::string& token) {
        return app::SecureBytes::toUtf8(
            runTask(app::EncryptionService::decryptPassword(QString::fromStdString(token))));
    }
    // Drives the asynchronous import to its end and hands back its result code, such as "success"
    // or "save_failed".
    static QString merge(const std::string& text) {
        return runTask(MergePasswordService::mergeImportedPasswords(QString::fromStdString(text)));
    }
    // Writes the text as it stands, without decoding it, so a test can plant a damaged vault too.
    // The write counter is reset afterwards, so a later count of 0 means that the merge itself
    // wrote nothing.
    static void store(Device& device, const std::string& text) {
        device.prefs.setString(kVaultKey, QString::fromStdString(text));
        device.prefs.resetWriteCount();
    }
    // Throws if no vault is stored or its text does not decode, so it suits only a device known to
    // hold a good vault.
    static VaultData stored(Device& device) {
        return VaultData::decode(device.prefs.getString(kVaultKey).value().toStdString());
    }

    Device a;
    Device b;
};

// Each refused text must give its own code and leave the stored vault byte for byte as it was,
// without even a write of the same value.
TEST_F(MergePasswordServiceTest, ResultCodesAndNothingStoredOnFailure) {
    // Readable under a's key, so in a case that pairs it with a bad token, the bad one alone
    // causes the refusal.
    const std::string good = token(QStringLiteral("pw"));
    // Eighty arrays inside one another, correctly closed: the text is well-formed, so its nesting
    // is what gets it refused.
    const std::string deep = std::string(80, '[') + std::string(80, ']');
    // The failures fall into three kinds: texts that do not parse, repeat a name or are not an
    // object; members or fields of the wrong type; and entries or tokens that cannot be opened. A
    // number in place of an entry, as in {"A":[5]}, belongs to the last kind, while a number as a
    // title belongs to the second. A totp member that is not a list does not stop an import.
    const struct {
        std::string text;
        const char* code;
    } cases[] = {
        {"not json", "invalid_json"},
        {"[{\"app\":{},\"data\":{}}]", "invalid_json"},
        {"{\"A\":[],\"A\":[]}", "invalid_json"},
        {"{\"A\":" + deep + "}", "invalid_json"},
        {"{\"A\":[]} trailing", "invalid_json"},
        {"{\"app\":{},\"data\":[]}", "invalid_structure"},
        {"{\"app\":{},\"data\":null}", "invalid_structure"},
        {"{\"app\":[],\"data\":{}}", "invalid_structure"},
        {"{\"app\":{\"fingerprint\":5},\"data\":{}}", "invalid_structure"},
        {"{\"A\":[{\"title\":1}]}", "invalid_structure"},
        {"{\"app\":{\"fingerprint\":\"bm90\"},\"data\":{}}", "decryption_failed"},
        {"{\"app\":{}}", "decryption_failed"},
        {"{\"A\":[5]}", "decryption_failed"},
        {"{\"A\":[{\"title\":\"t\",\"password\":\"" + good + "\"},{\"password\":\"bm90\"}]}",
         "decryption_failed"},
        // The first fault in reading order decides.
        {"{\"A\":[{\"password\":\"bm90\"},{\"title\":2}]}", "decryption_failed"},
        {"{\"A\":[{\"title\":2},{\"password\":\"bm90\"}]}", "invalid_structure"},
        {"{\"app\":null,\"data\":{\"A\":[{\"title\":\"t\",\"password\":\"" + good +
             "\"}]},\"totp\":5}",
         "success"},
        {"{\"app\":{\"fingerprint\":\"\"},\"data\":{},\"totp\":[]}", "success"},
    };
    for (const auto& c : cases) {
        // Planted anew for each case, because a successful one may rewrite the vault and the write
        // counter has to start from 0.
        store(a, "{\"A\":[{\"title\":\"x\",\"updatedTime\":\"1\"}]}");
        const QString before = a.prefs.getString(kVaultKey).value();
        EXPECT_EQ(merge(c.text), c.code) << c.text;
        if (std::string(c.code) != "success") {
            EXPECT_EQ(a.prefs.writeCount(), 0) << c.text;
            EXPECT_EQ(a.prefs.getString(kVaultKey), before) << c.text;
        }
    }
    // The padding is plain JSON whitespace before a valid empty object, so the size is the sole
    // reason for refusal. The text is kMaxInputBytes + 3 bytes long.
    EXPECT_EQ(merge(std::string(MergePasswordService::kMaxInputBytes + 1, ' ') + "{}"),
              "invalid_json");
}

// Calls the merge step alone on decoded vaults, with plain words as passwords, so neither a key
// nor a store takes part.
TEST_F(MergePasswordServiceTest, MergeRuleOutcomes) {
    // In the last case the first "a" joins with time 5. The second has the same password, so the
    // kept entry stays at 5 and just gains "id". The third has another password but also time 5,
    // which is not newer, so it is dropped. One "a" remains, with "p", 5 and "id".
    const struct {
        const char* name;
        const char* local;
        const char* incoming;
        // "NOW" is the time handed to mergeCategories, given to incoming entries that are kept
        // without a time of their own. Local entries without a time get the 1970 value instead, so
        // that a dated import with another password can replace them.
        const char* expected;
    } cases[] = {
        {"equal password keeps local and gains the link id",
         R"({"C":[{"title":"a","password":"p","updatedTime":"1"}]})",
         R"({"C":[{"title":"a","password":"p","updatedTime":"9","totpId":"id"}]})",
         R"({"C":[{"title":"a","password":"p","updatedTime":"1","totpId":"id"}]})"},
        {"equal password keeps the local link id",
         R"({"C":[{"title":"a","password":"p","updatedTime":"1","totpId":"mine"}]})",
         R"({"C":[{"title":"a","password":"p","updatedTime":"9","totpId":"id"}]})",
         R"({"C":[{"title":"a","password":"p","updatedTime":"1","totpId":"mine"}]})"},
        {"newer replaces every entry of the title and keeps a link id",
         R"({"C":[{"title":"a","password":"p","updatedTime":"1"},{"title":"b","password":"x","updatedTime":"1"},{"title":"a","password":"q","updatedTime":"2","totpId":"id"}]})",
         R"({"C":[{"title":"a","password":"r","updatedTime":"3"}]})",
         R"({"C":[{"title":"b","password":"x","updatedTime":"1"},{"title":"a","password":"r","updatedTime":"3","totpId":"id"}]})"},
        {"equal time drops", R"({"C":[{"title":"a","password":"p","updatedTime":"2"}]})",
         R"({"C":[{"title":"a","password":"r","updatedTime":"2"}]})",
         R"({"C":[{"title":"a","password":"p","updatedTime":"2"}]})"},
        {"older drops", R"({"C":[{"title":"a","password":"p","updatedTime":"2"}]})",
         R"({"C":[{"title":"a","password":"r","updatedTime":"1"}]})",
         R"({"C":[{"title":"a","password":"p","updatedTime":"2"}]})"},
        {"no time is older than any time",
         R"({"C":[{"title":"a","password":"p","updatedTime":"0"}]})",
         R"({"C":[{"title":"a","password":"r"}]})",
         R"({"C":[{"title":"a","password":"p","updatedTime":"0"}]})"},
        {"a new title is stamped when kept", R"({"C":[]})", R"({"C":[{"title":"n"}]})",
         R"({"C":[{"title":"n","updatedTime":"NOW"}]})"},
        {"a local entry without a time is backfilled",
         R"({"C":[{"title":"a"}],"D":[{"title":"d","updatedTime":""}]})", R"({})",
         R"({"C":[{"title":"a","updatedTime":"1970-01-01T00:00:00.000"}],"D":[{"title":"d","updatedTime":"1970-01-01T00:00:00.000"}]})"},
        {"new categories go after the local ones, one entry per title",
         R"({"Z":[{"title":"z","updatedTime":"1"}]})",
         R"({"N":[{"title":"a","password":"p","updatedTime":"1"},{"title":"a","password":"q","updatedTime":"2"},{"title":"a","password":"p","updatedTime":"0"},{"title":"b","password":"q"}],"M":[]})",
         R"({"Z":[{"title":"z","updatedTime":"1"}],"N":[{"title":"a","password":"q","updatedTime":"2"},{"title":"b","password":"q","updatedTime":"NOW"}],"M":[]})"},
        {"repeated new titles in a present category go through the queue",
         R"({"C":[{"title":"x","updatedTime":"1"}]})",
         R"({"C":[{"title":"a","password":"p","updatedTime":"5"},{"title":"a","password":"p","updatedTime":"9","totpId":"id"},{"title":"a","password":"q","updatedTime":"5"}]})",
         R"({"C":[{"title":"x","updatedTime":"1"},{"title":"a","password":"p","updatedTime":"5","totpId":"id"}]})"},
    };
    // The caller decides what equal passwords means. The words in the table are not encrypted, so
    // comparing them directly is enough.
    const auto equal = [](const std::string& x, const std::string& y) { return x == y; };
    for (const auto& c : cases) {
        // The local vault is changed in place, so it is decoded into a variable of its own.
        VaultData merged = VaultData::decode(c.local);
        const bool changed = MergePasswordService::mergeCategories(
            merged, VaultData::decode(c.incoming), equal, QStringLiteral("NOW"));
        // Both sides go through the same encoder, so spacing in the table does not matter while
        // the order of categories and entries does.
        EXPECT_EQ(merged.encode(), VaultData::decode(c.expected).encode()) << c.name;
        // The return value must be true exactly when the vault differs from the local one. A
        // dropped older entry gives false; a backfilled time gives true even though the import is
        // empty. The local text is decoded again because merged no longer holds it.
        EXPECT_EQ(changed, !(VaultData::decode(c.local) == merged)) << c.name;
    }
}

// Carries a vault from a to b, which hold different vault keys and share just the secret. On b,
// "Work" already has an entry with the same password, and "Email" is new.
TEST_F(MergePasswordServiceTest, SyncBetweenTwoInstallations) {
    // Device a: one entry and its envelope.
    store(
        a,
        R"({"Email":[{"title":"mail","password":")" + token(QStringLiteral("from-a")) +
            R"(","updatedTime":"2030-01-01T00:00:00.000","totpId":"t1"}],"Work":[{"title":"same","password":")" +
            token(QStringLiteral("shared-pw")) +
            R"(","updatedTime":"2030-01-01T00:00:00.000","totpId":"t2"}]})");
    // Built while a is in use, so its tokens are under a's key.
    const std::optional<QString> payload = runTask(MergePasswordService::createSyncPayload());
    ASSERT_TRUE(MergePasswordService::isUsableSyncPayload(payload));
    // ordered_json keeps members in the order of the text. The default json type sorts them by
    // name, and the order checks below would then prove nothing.
    const ordered_json envelope = ordered_json::parse(payload->toStdString());
    EXPECT_EQ(envelope.dump(), payload->toStdString()) << "compact JSON, as a dump writes it";
    EXPECT_EQ(envelope.begin().key(), "app");
    EXPECT_EQ(std::next(envelope.begin()).key(), "data");
    EXPECT_FALSE(envelope.contains("totp")) << "no accounts, no member";
    // The tokens travel as they are stored, still under a's key; moving them to another key is the
    // receiver's work.
    EXPECT_EQ(envelope["data"].dump(), stored(a).encode());

    // Device b, another key: its own entry with the same password under its own token.
    use(b);
    // Made after the switch to b, so it is under b's key and differs from a's token for the same
    // password.
    const std::string bToken = token(QStringLiteral("shared-pw"));
    store(b, R"({"Work":[{"title":"same","password":")" + bToken +
                 R"(","updatedTime":"2020-01-01T00:00:00.000"}]})");
    const QString beforeB = b.prefs.getString(kVaultKey).value();

    // The device stays b and the payload stays the same, so the changed secret alone explains the
    // refusal.
    setSecret(QStringLiteral("other"));
    EXPECT_EQ(merge(payload->toStdString()), "decryption_failed");
    EXPECT_EQ(b.prefs.getString(kVaultKey), beforeB);
    setSecret(QString());
    EXPECT_EQ(merge(payload->toStdString()), "decryption_failed") << "no secret to open it";
    EXPECT_EQ(b.prefs.getString(kVaultKey), beforeB);
    // Without the fingerprint a's tokens are tested against b's key and fail.
    ordered_json bare = envelope;
    // A null "app" is an accepted structure, so the refusal comes from the tokens and not from the
    // shape of the text.
    bare["app"] = nullptr;
    EXPECT_EQ(merge(bare.dump()), "decryption_failed");
    EXPECT_EQ(b.prefs.getString(kVaultKey), beforeB);

    // The payload refused twice above goes through once the secret matches again.
    setSecret(QStringLiteral("shared"));
    EXPECT_EQ(merge(payload->toStdString()), "success");
    const VaultData merged = stored(b);
    // b's own "Work" stays in front and the new "Email" is appended, although a lists them the
    // other way round.
    ASSERT_EQ(merged.categories.size(), 2u);
    EXPECT_EQ(merged.categories[0].name, "Work");
    ASSERT_EQ(merged.categories[0].entries.size(), 1u);
    const app::VaultEntry& same = merged.categories[0].entries[0];
    EXPECT_EQ(same.value("password"), bToken) << "equal password keeps the local entry";
    // a's entry is dated 2030 and would win by time, but equal passwords are settled before the
    // times are compared.
    EXPECT_EQ(same.value("updatedTime"), "2020-01-01T00:00:00.000");
    // b's entry had no link id, so it takes the one from a's entry while the rest of it stays.
    EXPECT_EQ(same.value("totpId"), "t2");
    ASSERT_EQ(merged.categories[1].entries.size(), 1u);
    // b is still in use, so this succeeds only if the import encrypted the password again under
    // b's key.
    EXPECT_EQ(plainOf(merged.categories[1].entries[0].value("password")), "from-a")
        << "moved to b's key";
}

// A missing secret gives no payload at all, whereas a missing vault gives a valid payload with an
// empty data object.
TEST_F(MergePasswordServiceTest, SyncPayloadNeedsASecretAndSendsAnEmptyVault) {
    setSecret(QString());
    EXPECT_FALSE(runTask(MergePasswordService::createSyncPayload()));
    // This argument holds a value, a null string, unlike the empty optional returned above; both
    // must count as unusable.
    EXPECT_FALSE(MergePasswordService::isUsableSyncPayload(QString()));
    setSecret(QStringLiteral("shared"));
    const std::optional<QString> payload = runTask(MergePasswordService::createSyncPayload());
    ASSERT_TRUE(payload);
    EXPECT_EQ(ordered_json::parse(payload->toStdString())["data"], ordered_json::object());
    // Building the payload reads the absent vault as empty without creating it.
    EXPECT_FALSE(a.prefs.getString(kVaultKey)) << "nothing stored";
}

// Goes through the failures in turn: an unreadable local vault, accounts that cannot be opened,
// and writes that fail. The import ends with a good merge on the same device.
TEST_F(MergePasswordServiceTest, FailuresLeaveEveryStoreUntouched) {
    const std::string entry =
        R"({"title":"n","password":")" + token(QStringLiteral("x")) + R"(","updatedTime":"5"})";
    // A stored vault nobody can read is never replaced, and no backup is made of it.
    store(a, "{not a vault");
    // Comparing the list of names would reveal a copy of the damaged text saved under another
    // name.
    const QStringList keys = a.prefs.keys();
    EXPECT_EQ(merge(R"({"C":[)" + entry + "]}"), "save_failed");
    EXPECT_EQ(a.prefs.getString(kVaultKey), "{not a vault");
    EXPECT_EQ(a.prefs.keys(), keys);
    EXPECT_EQ(a.prefs.writeCount(), 0);

    // Accounts that do not move to this key stop the merge before the vault is written.
    store(a, R"({"C":[]})");
    // The entry is readable and new, so without the account this import would succeed; the
    // account's secret is what stops it.
    EXPECT_EQ(merge(R"({"app":null,"data":{"C":[)" + entry +
                    R"(]},"totp":[{"id":"x","encryptedSecret":"bm90IGEgdG9rZW4="}]})"),
              "decryption_failed");
    EXPECT_EQ(a.prefs.writeCount(), 0);

    a.prefs.failWrites(true);
    EXPECT_EQ(merge(R"({"C":[)" + entry + "]}"), "save_failed");
    // Writing is allowed again so that the last merge of this test can succeed.
    a.prefs.failWrites(false);
    EXPECT_EQ(a.prefs.getString(kVaultKey), R"({"C":[]})");

    // An absent vault is created.
    a.prefs.clear();
    // An absent vault counts as empty and is filled, while the unreadable one above was refused.
    EXPECT_EQ(merge(R"({"C":[)" + entry + "]}"), "success");
    EXPECT_EQ(stored(a).entryCount(), 1u);
}

TEST_F(MergePasswordServiceTest, LargeObjectsKeepTheirOrderAndNoNameTwice) {
    // Objects of many members are checked through a table of their names, small ones directly.
    const auto members = [](int count, const std::string& value, int repeatAt) {
        // Joins members named m0, m1 and so on, all with the same value. The one at repeatAt is
        // named m0 again, and -1 repeats none: count 3 with repeatAt 2 gives m0, m1, m0.
        std::string out;
        for (int i = 0; i < count; ++i) {
            out += (i ? "," : "") + ("\"m" + std::to_string(i == repeatAt ? 0 : i) + "\":") + value;
        }
        return out;
    };
    const struct {
        const char* behaviour;
        std::string text;
        // Whether the text is accepted; which fault is reported for a refused one is not checked
        // here. The repeats sit last and in the middle, so a check of the first members alone
        // would miss them.
        bool read;
    } cases[] = {
        {"many categories", "{" + members(500, "[]", -1) + "}", true},
        {"a category named twice among many", "{" + members(500, "[]", 499) + "}", false},
        {"an entry of many fields", "{\"C\":[{" + members(300, "\"v\"", -1) + "}]}", true},
        {"a field named twice among many", "{\"C\":[{" + members(300, "\"v\"", 150) + "}]}", false},
        {"a field named twice in a small entry", "{\"C\":[{" + members(3, "\"v\"", 2) + "}]}",
         false},
        {"a name twice deep in the sender's members",
         "{\"app\":{\"x\":[{" + members(40, "0", 39) + "}]},\"data\":{}}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const app::IncomingTransfer in = MergePasswordService::readEnvelope(c.text);
        EXPECT_EQ(in.fault == app::IncomingTransfer::Fault::kNone, c.read);
    }
    const app::IncomingTransfer many =
        MergePasswordService::readEnvelope("{" + members(500, "[]", -1) + "}");
    // Stops the test on a wrong count, since the loop below indexes 500 categories.
    ASSERT_EQ(many.data.categories.size(), 500u);
    for (size_t i = 0; i < 500; ++i) {
        ASSERT_EQ(many.data.categories[i].name, "m" + std::to_string(i)) << "in their order";
    }
}

TEST_F(MergePasswordServiceTest, TheEventLoopTurnsWhileALargeTextIsMerged) {
    // 50,000 entries: reading and merging them takes long enough to see the loop turn, as the
    // window keeps drawing meanwhile.
    std::string text = R"({"Big":[)";
    for (int i = 0; i < 50'000; ++i) {
        // Distinct titles keep the entries from merging into each other, and empty passwords leave
        // no token to decrypt, so the time goes into reading and merging.
        text += (i ? "," : "") + (R"({"title":"e)" + std::to_string(i)) +
                R"(","password":"","updatedTime":"2025-01-01T00:00:00.000"})";
    }
    text += "]}";
    int turns = 0;
    QTimer timer;
    // With an interval of 0 the timer fires whenever the event loop gets a turn, so a count above
    // 0 shows that the merge gave control back before it finished.
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&turns] { ++turns; });
    timer.start();
    EXPECT_EQ(merge(text), "success");
    timer.stop();
    EXPECT_GT(turns, 0) << "the merge held the thread that draws";
    EXPECT_EQ(stored(a).find("Big")->entries.size(), 50'000u);
}

// Vault and accounts have to be saved together: a vault holding a link id to an account that was
// never stored would point at nothing.
TEST_F(MergePasswordServiceTest, AccountsThatCannotBeStoredLeaveTheVaultAsItWas) {
    store(a, R"({"C":[{"title":"old","password":"","updatedTime":"1"}]})");
    const QString before = a.prefs.getString(kVaultKey).value();
    // A readable token, so the account passes the decryption step and the failure can come only
    // from the write.
    const std::string secret = token(QStringLiteral("JBFHX9CSUMMI2IFV"));
    const std::string text =
        R"({"app":null,"data":{"C":[{"title":"new","password":"","totpId":"t1",)"
        R"("updatedTime":"2"}]},"totp":[{"id":"t1","label":"mail",)"
        R"("encryptedSecret":")" +
        secret + R"(","linkedCategory":"C","linkedTitle":"new"}]})";
    // The accounts' value fails to be written after the vault's: neither is stored, and the
    // answer says the import was not saved.
    a.prefs.failWritesOf(QStringLiteral("vault_totp"));
    EXPECT_EQ(merge(text), "save_failed");
    // Writes of the vault's own value were not set to fail, yet it must still hold the old text.
    EXPECT_EQ(a.prefs.getString(kVaultKey), before);
    EXPECT_FALSE(a.prefs.getString(QStringLiteral("vault_totp")));

    // The same text is imported again with writing restored, so the two results differ by the
    // failed write alone.
    a.prefs.failWritesOf(QStringLiteral("vault_totp"), false);
    EXPECT_EQ(merge(text), "success");
    // "old" was there before and "new" comes from the import.
    EXPECT_EQ(stored(a).find("C")->entries.size(), 2u);
    EXPECT_TRUE(a.prefs.getString(QStringLiteral("vault_totp")));
    EXPECT_EQ(a.prefs.batchCount(), 1) << "vault and accounts in one batch";
}

TEST_F(MergePasswordServiceTest, PasswordsEqualByPlaintext) {
    const std::string first = token(QStringLiteral("pw"));
    const std::string second = token(QStringLiteral("pw"));
    // Guards the premise: if equal passwords gave equal tokens, the case that expects first and
    // second to match would prove nothing.
    ASSERT_NE(first, second);
    // device a is in use, so this is the key the tokens above were made with.
    const app::SecretBuffer key = runTask(app::EncryptionService::loadVaultKey());
    app::VaultCipher cipher(key);
    const struct {
        // An empty password equals just another empty one, and a token that does not open counts
        // as different instead of raising an error.
        std::string x, y;
        bool equal;
    } cases[] = {
        {"", "", true},
        {"", first, false},
        {first, first, true},
        {first, second, true},
        {first, token("other"), false},
        {first, "bm90", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MergePasswordService::arePasswordsEqual(c.x, c.y, cipher), c.equal)
            << c.x << " / " << c.y;
    }
}

TEST(MergePasswordServiceTitles, HasDuplicateTitle) {
    // The third entry has no title at all and is treated as having an empty one, which is why ""
    // is found unless index 2 is left out.
    const VaultData vault = VaultData::decode(R"({"C":[{"title":"A"},{"title":"b"},{}]})");
    const auto& entries = vault.categories[0].entries;
    const struct {
        const char* title;
        // Position of an entry to leave out of the search, so that it does not clash with itself.
        // "A" at 0 is no duplicate when 0 is left out, but is one when 1 is. Titles match exactly,
        // so "a" and "A " are not "A".
        std::optional<size_t> exclude;
        bool duplicate;
    } cases[] = {
        {"A", std::nullopt, true},
        {"A", 0, false},
        {"A", 1, true},
        {"a", std::nullopt, false},
        {"A ", std::nullopt, false},
        {"", std::nullopt, true},
        {"", 2, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MergePasswordService::hasDuplicateTitle(entries, c.title, c.exclude), c.duplicate)
            << c.title;
    }
}

}  // namespace

namespace {

// Adds nothing to the fixture; it just puts the test below into a suite of its own.
class MergeOwnExportTest : public MergePasswordServiceTest {};

// The import meets an entry with the same title, password and time, and an empty category. Both
// must come back unchanged.
TEST_F(MergeOwnExportTest, ReimportingOnesOwnEnvelopeChangesNothing) {
    store(a, R"({"Work":[{"title":"git","password":")" + token("s3cret") +
                 R"(","description":"d","updatedTime":"2025-01-01T10:00:00.000"}],"Home":[]})");
    const QString before = a.prefs.getString(kVaultKey).value();
    const std::optional<QString> payload = runTask(MergePasswordService::createSyncPayload());
    ASSERT_TRUE(payload);
    EXPECT_EQ(merge(payload->toStdString()), "success");
    // Encrypting the password again would give a different token, so equal text proves that the
    // stored token was kept.
    EXPECT_EQ(a.prefs.getString(kVaultKey).value(), before);
}

}  // namespace
