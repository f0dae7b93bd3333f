/*
 * Runs the vault repository's load, save and update against in-memory preferences and secure
 * storage, and checks both the returned status and the raw text left in the store. The fixture
 * installs its two stores as the process-wide instances, because the repository is reached through
 * a singleton and takes no store as an argument. A test usually seeds the "vault_categories" text,
 * calls the repository and then compares the result with stored(). Load is a coroutine and is
 * driven to its end by runTask, while save and update return their result directly.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "services/encryption_service.h"
#include "services/vault_repository.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"

using app::VaultData;
using app::VaultLoadResult;
using app::VaultRepository;
using app::VaultSaveResult;
using testsupport::runTask;

namespace {

// gtest builds a new fixture for each test, so the two stores start empty, but the repository
// comes from instance() and is not rebuilt with them. A test should therefore seed all the stored
// state it depends on.
class VaultRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secure);
    }
    // The instances point at members of this fixture, so they are cleared before those members are
    // destroyed and no later code sees a dangling pointer.
    void TearDown() override {
        app::PreferenceStore::setInstance(nullptr);
        app::SecureStorage::setInstance(nullptr);
    }
    VaultRepository& repo() { return VaultRepository::instance(); }
    std::optional<QString> stored() { return prefs.getString("vault_categories"); }
    // Encrypts under the device key, making that key if secure storage has none. A test that calls
    // this before load() therefore loads with the key already present.
    QString token(const QString& text) {
        return runTask(app::EncryptionService::encryptPassword(text));
    }
    // Finds the copies of unreadable values by their key prefix, so a test can count them without
    // knowing how the rest of the key is formed.
    QStringList backups() {
        QStringList keys;
        for (const QString& k : prefs.keys()) {
            if (k.startsWith("vault_categories_unreadable_"))
                keys << k;
        }
        return keys;
    }

    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
};

TEST_F(VaultRepositoryTest, FirstUseCreatesAndStoresTheSampleVault) {
    const VaultLoadResult result = runTask(repo().load());
    EXPECT_EQ(result.status, VaultLoadResult::Status::kCreatedSample);
    ASSERT_EQ(result.data.categories.size(), 2u);
    EXPECT_EQ(result.data.categories[0].name, "Email");
    EXPECT_EQ(result.data.categories[1].name, "Social Media");
    EXPECT_EQ(result.data.categories[1].entries[0].value("title"), "Facebook");
    EXPECT_FALSE(result.data.categories[0].entries[0].find("description"));
    EXPECT_EQ(result.data.categories[0].entries[0].value("password"), "");
    EXPECT_TRUE(secure.values.contains("vault_aes_key")) << "the device key exists from now on";
    ASSERT_TRUE(stored());
    // Decoding the stored text and comparing it with the returned data shows that both are the
    // same vault, without tying the test to the layout of the text.
    EXPECT_EQ(VaultData::decode(stored()->toStdString()), result.data);
}

TEST_F(VaultRepositoryTest, AuthenticatorSecretsWithoutTheirKeyKeepTheFirstUseFromMakingOne) {
    // An account with an encrypted secret is stored while secure storage is empty. The sample
    // vault can still be created, but a newly made device key could not open that secret, so the
    // load reports the key as missing and leaves secure storage alone.
    prefs.setString("vault_totp", R"([{"id":"1","label":"a","encryptedSecret":"c2VhbGVk"}])");
    const VaultLoadResult result = runTask(repo().load());
    EXPECT_EQ(result.status, VaultLoadResult::Status::kCreatedSample) << "it holds no token";
    EXPECT_EQ(result.keyStatus, VaultLoadResult::KeyStatus::kMissing);
    EXPECT_FALSE(secure.values.contains("vault_aes_key"));
}

TEST_F(VaultRepositoryTest, AnEmptyObjectIsAnEmptyVault) {
    prefs.setString("vault_categories", "{}");
    // Seeding the value counts as a write too; the reset leaves just the writes made by load().
    prefs.resetWriteCount();
    const VaultLoadResult result = runTask(repo().load());
    EXPECT_EQ(result.status, VaultLoadResult::Status::kLoaded);
    EXPECT_TRUE(result.data.categories.empty());
    EXPECT_EQ(prefs.writeCount(), 0);
}

TEST_F(VaultRepositoryTest, UnreadableValuesAreKeptBeforeAnythingReplacesThem) {
    // Four kinds of damage: empty text, text that is not JSON, JSON whose top level is not an
    // object, and the right shape with a number where the title should be text. Empty text is not
    // the same as "{}", which loads as an empty vault.
    for (const QString& damaged :
         {QString(""), QString("not json"), QString("[]"), QString(R"({"A":[{"title":5}]})")}) {
        prefs.clear();
        const VaultLoadResult result = runTask(repo().load());
        prefs.setString("vault_categories", damaged);
        const VaultLoadResult loaded = runTask(repo().load());
        EXPECT_EQ(loaded.status, VaultLoadResult::Status::kUnreadable) << damaged.toStdString();
        EXPECT_EQ(loaded.data.categories.size(), 2u) << "the sample vault is shown";
        EXPECT_EQ(stored(), damaged) << "nothing is written at load";
        ASSERT_FALSE(loaded.backupKey.isEmpty());
        EXPECT_EQ(prefs.getString(loaded.backupKey), damaged);
        // Loading the same damaged text again returns the same key, so repeated starts do not pile
        // up copies. The clear() at the top of the loop is what makes a count of exactly 1 hold
        // for each value.
        EXPECT_EQ(runTask(repo().load()).backupKey, loaded.backupKey) << "one copy per text";
        EXPECT_EQ(backups().size(), 1);

        // A later save replaces the value; the copy stays.
        EXPECT_TRUE(repo().save(loaded.data).ok());
        EXPECT_NE(stored(), damaged);
        EXPECT_EQ(prefs.getString(loaded.backupKey), damaged);
        (void)result;
    }
}

TEST_F(VaultRepositoryTest, UndecryptableTokensAreKeptAsTheyAre) {
    const QString mine = token("mine");
    // This token is well formed but made with a different key string, so it fails at decryption
    // and not at parsing.
    const QString foreign = app::EncryptionService::encryptWithKey("theirs", "another key");
    const QString text = QString(R"({"A":[{"title":"ours","password":"%1","updatedTime":"2"},)"
                                 R"({"title":"theirs","password":"%2","updatedTime":"1"},)"
                                 R"({"title":"nopass","updatedTime":"0"}]})")
                             .arg(mine, foreign);
    prefs.setString("vault_categories", text);
    // token() above has already used the key, so the counter restarts here to cover the load
    // alone.
    secure.reads = 0;
    const VaultLoadResult result = runTask(repo().load());
    EXPECT_EQ(secure.reads, 1) << "one read of the key for the whole load";
    ASSERT_EQ(result.status, VaultLoadResult::Status::kLoaded);
    const auto& entries = result.data.categories[0].entries;
    EXPECT_FALSE(entries[0].undecryptable);
    EXPECT_TRUE(entries[1].undecryptable);
    EXPECT_EQ(entries[1].value("password"), foreign.toStdString()) << "never the empty password";
    EXPECT_EQ(entries[2].value("password"), "") << "a missing password is added in memory";
    EXPECT_EQ(result.undecryptable, 1u);
    // Saving what was loaded has to write the foreign token back unchanged, because the key that
    // opens it may still turn up; an emptied or re-encrypted value would lose the password.
    ASSERT_TRUE(repo().save(result.data).ok());
    const VaultData saved = VaultData::decode(stored()->toStdString());
    EXPECT_EQ(saved.categories[0].entries[1].value("password"), foreign.toStdString());
}

TEST_F(VaultRepositoryTest, ALoadNeverHandsOutDataOlderThanAWriteItOverlapped) {
    prefs.setString("vault_categories",
                    QString(R"({"Old":[{"title":"a","password":"%1"}]})").arg(token("x")));
    VaultLoadResult result;
    // A coroutine lambda keeps its captures in the lambda object and not in the coroutine frame,
    // so both lambdas are named variables that outlive their tasks.
    auto loading = [&]() -> QCoro::Task<> { result = co_await repo().load(); };
    auto both = [&]() -> QCoro::Task<> {
        auto task = loading();  // waits for the device key
        VaultData newer;
        newer.categories.push_back({"New", {}});
        // The load has started but not finished, and save() completes without suspending, so "New"
        // is stored before the load resumes. A load that returned the text it found at its start
        // would give "Old" here.
        EXPECT_TRUE(repo().save(newer).ok());
        co_await task;
    };
    runTask(both());
    ASSERT_EQ(result.data.categories.size(), 1u);
    EXPECT_EQ(result.data.categories[0].name, "New");
}

TEST_F(VaultRepositoryTest, FailedSavesAreReportedAndChangesAnnounced) {
    // The spy counts signals from here on: one after the successful save, and still one after the
    // failed save, so listeners are not told of a change that did not reach the store.
    QSignalSpy spy(&repo(), &VaultRepository::changed);
    VaultData data;
    data.categories.push_back({"A", {}});
    EXPECT_EQ(repo().save(data).status, VaultSaveResult::Status::kWritten);
    EXPECT_EQ(spy.count(), 1);
    prefs.failWrites(true);
    const VaultSaveResult failed = repo().save(data);
    EXPECT_EQ(failed.status, VaultSaveResult::Status::kFailed);
    EXPECT_FALSE(failed.error.isEmpty());
    EXPECT_EQ(spy.count(), 1) << "nothing changed";
    prefs.failWrites(false);
}

TEST_F(VaultRepositoryTest, UpdateEditsTheLatestValueAndRefusesAnUnreadableOne) {
    // Without the second argument, update() does not start a vault where none is stored. The next
    // call passes true, begins with no categories and writes "A".
    EXPECT_EQ(repo().update([](VaultData&) { return true; }).status,
              VaultSaveResult::Status::kAbsent);
    EXPECT_EQ(repo()
                  .update(
                      [](VaultData& v) {
                          v.categories.push_back({"A", {}});
                          return true;
                      },
                      true)
                  .status,
              VaultSaveResult::Status::kWritten);
    // The callback's return value decides whether anything is written: false leaves the store
    // alone and gives kUnchanged.
    EXPECT_EQ(repo().update([](VaultData&) { return false; }).status,
              VaultSaveResult::Status::kUnchanged);
    // An edit needs a vault it can decode. Writing over this text would destroy it, so update()
    // refuses and the text stays as it was.
    prefs.setString("vault_categories", "broken");
    EXPECT_EQ(repo().update([](VaultData&) { return true; }).status,
              VaultSaveResult::Status::kUnreadable);
    EXPECT_EQ(stored(), "broken");
}

TEST_F(VaultRepositoryTest, DanglingAuthenticatorLinksAreDropped) {
    // The second account has an id but no encrypted secret, so a link to it counts as dangling,
    // just like a link to an id that is not there.
    prefs.setString("vault_totp", R"([{"id":"kept","encryptedSecret":"s"},{"id":"nosecret"}])");
    prefs.setString(
        "vault_categories",
        R"({"A":[{"title":"1","totpId":"kept","x":"y"},{"title":"2","totpId":"gone","totpSecret":"s","totpDigits":"6","x":"y"},{"title":"3","totpId":"nosecret"}]})");
    const VaultLoadResult result = runTask(repo().load());
    const auto& entries = result.data.categories[0].entries;
    EXPECT_EQ(entries[0].value("totpId"), "kept");
    EXPECT_FALSE(entries[1].find("totpId"));
    EXPECT_FALSE(entries[1].find("totpSecret"));
    EXPECT_FALSE(entries[1].find("totpDigits"));
    EXPECT_EQ(entries[1].value("x"), "y") << "other keys stay";
    EXPECT_FALSE(entries[2].find("totpId"));
    // This looks at the raw stored text, so it shows that load() wrote the cleaned vault back and
    // did not just clean the copy in memory.
    EXPECT_FALSE(stored()->contains("gone"));

    // Unreadable accounts: every link would look dangling, so nothing is written.
    prefs.setString("vault_categories", R"({"A":[{"title":"1","totpId":"kept"}]})");
    prefs.setString("vault_totp", "not json");
    prefs.resetWriteCount();
    runTask(repo().load());
    EXPECT_EQ(prefs.writeCount(), 0);
    EXPECT_TRUE(stored()->contains("kept"));
}

}  // namespace
