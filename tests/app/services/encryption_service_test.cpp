/*
 * Checks how secrets are sealed into Base64 tokens and, above all, when a device key may be
 * created, used or replaced. EncryptionService works with one key held in the secure store under
 * "vault_aes_key", while the preference store holds the tokens sealed with it; both are in-memory
 * fakes installed for each test. Before a key is made or used for sealing, the stored tokens are
 * consulted: if they need a key that is gone, or none opens under the present one, sealing is
 * refused until the user decides. A second family of calls takes its key from a given string and
 * leaves the store alone.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <functional>

#include "services/encryption_service.h"
#include "services/totp_store.h"
#include "services/vault_aes_key_storage.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"
#include "utils/base64.h"

using app::CryptoError;
using app::EncryptionService;
using app::SecureBytes;
using testsupport::runTask;

namespace {

class EncryptionServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::SecureStorage::setInstance(&storage);
        // A new key depends on what the stores already hold.
        app::PreferenceStore::setInstance(&prefs);
    }
    // The fakes are members of the fixture, so the global pointers to them must be cleared before
    // they are destroyed.
    void TearDown() override {
        app::SecureStorage::setInstance(nullptr);
        app::PreferenceStore::setInstance(nullptr);
    }

    QString encrypt(const QString& text) {
        return runTask(EncryptionService::encryptPassword(text));
    }
    QString decrypt(const QString& token) {
        return SecureBytes::toUtf8(runTask(EncryptionService::decryptPassword(token)));
    }
    // The error text of a failing decryption.
    std::string decryptError(const QString& token) {
        // Only CryptoError is caught; another exception type would escape and fail the test. The
        // text returned on success does not start with the expected prefix, so an unexpected
        // success fails the comparison as well.
        try {
            runTask(EncryptionService::decryptPassword(token));
        } catch (const CryptoError& e) {
            return e.what();
        }
        return "<no error>";
    }

    testsupport::MemorySecureStorage storage;
    testsupport::MemoryPreferenceStore prefs;
};

TEST_F(EncryptionServiceTest, TokenLayoutAndRoundTrip) {
    for (const QString& text : {QStringLiteral("a"), QStringLiteral("correct horse battery staple"),
                                QString::fromUtf8("ünïcödé 🔑"), QString(200, QChar('x'))}) {
        const QString token = encrypt(text);
        const std::vector<uint8_t> raw = app::base64::decode(token);
        // Counted in UTF-8 bytes, not in QString units: the accented sample has 10 units but 16
        // bytes, and its raw token is 12 + 16 + 16 = 44 bytes long.
        const size_t n = static_cast<size_t>(text.toUtf8().size());
        EXPECT_EQ(raw.size(), 12 + n + 16) << "nonce, ciphertext, tag";
        // Padded Base64 turns every started group of 3 bytes into 4 characters; the + 2 rounds up.
        // For "a", n is 1, so 29 bytes make 10 groups and 40 characters.
        EXPECT_EQ(static_cast<size_t>(token.size()), 4 * ((n + 28 + 2) / 3));
        EXPECT_EQ(decrypt(token), text);
    }
    const QString a = encrypt("same");
    const QString b = encrypt("same");
    EXPECT_NE(a, b) << "a fresh nonce every time";
    EXPECT_EQ(decrypt(a), "same");
    EXPECT_EQ(decrypt(b), "same");
}

TEST_F(EncryptionServiceTest, EmptyTextNeedsNoKey) {
    EXPECT_EQ(encrypt(""), "");
    EXPECT_TRUE(runTask(EncryptionService::decryptPassword("")).empty());
    // Not even a lookup happens: the empty text is answered before the store is asked, in both
    // directions.
    EXPECT_EQ(storage.reads, 0);
    EXPECT_TRUE(storage.values.isEmpty()) << "no key is created for the empty secret";
}

TEST_F(EncryptionServiceTest, TamperingAndShortTokensFail) {
    const QString token = encrypt("tamper me");
    const std::vector<uint8_t> raw = app::base64::decode(token);
    // The first and last byte of each part. "tamper me" has 9 bytes, so the token has 37: the
    // nonce is 0 to 11, the ciphertext 12 to 20 and the tag 21 to 36.
    for (size_t i :
         {size_t{0}, size_t{11}, size_t{12}, raw.size() - 17, raw.size() - 16, raw.size() - 1}) {
        std::vector<uint8_t> changed = raw;
        changed[i] ^= 0x01;
        // rfind with position 0 can match only at the start, so a result of 0 means that the
        // message begins with this prefix.
        EXPECT_EQ(decryptError(app::base64::encode(changed.data(), changed.size()))
                      .rfind("Decryption failed: ", 0),
                  0u)
            << "byte " << i;
    }
    // 27 bytes is one less than nonce and tag need together (12 + 16), so there is no room even
    // for an empty ciphertext.
    const std::vector<uint8_t> short27(27, 7);
    EXPECT_EQ(decryptError(app::base64::encode(short27.data(), 27)).rfind("Decryption failed: ", 0),
              0u);
    EXPECT_EQ(decryptError("not base64!").rfind("Decryption failed: ", 0), 0u);
}

// The load's check of a stored token (its UTF-8 bytes) says yes exactly where decrypting it
// succeeds, for secrets short enough for the check's own buffer and longer ones, and never
// throws, not even for a key that cannot key the cipher.
TEST_F(EncryptionServiceTest, TheChecksAnswerIsWhetherTheTokenDecrypts) {
    // Makes sure that a key is stored before it is loaded.
    runTask(EncryptionService::getOrCreateKeyString());
    const app::SecretBuffer key = runTask(EncryptionService::loadVaultKey());
    app::VaultCipher cipher(key);
    const QString token = cipher.encrypt(SecureBytes::fromUtf8("open me"));
    std::vector<uint8_t> tampered = app::base64::decode(token);
    tampered.back() ^= 0x01;
    const std::vector<uint8_t> otherKey(32, 7);
    app::VaultCipher other(app::SecretBuffer(otherKey.data(), otherKey.size()));
    const std::vector<uint8_t> short27(27, 7);
    // `opens` is the expected answer for both decrypt and the check. The empty token counts as
    // opening, in line with empty text being its own token.
    const struct {
        const char* what;
        QString token;
        bool opens;
    } cases[] = {
        {"sealed under the key", token, true},
        {"a long secret", cipher.encrypt(SecureBytes::fromUtf8(QString(700, QLatin1Char('x')))),
         true},
        {"the empty token", QString(), true},
        {"a changed tag", app::base64::encode(tampered.data(), tampered.size()), false},
        {"sealed under another key", other.encrypt(SecureBytes::fromUtf8("open me")), false},
        {"too short", app::base64::encode(short27.data(), short27.size()), false},
        {"not Base64", QStringLiteral("not base64!"), false},
        {"beyond ASCII", QStringLiteral("Zm9v\u00e9A=="), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The outcome of a real decryption is the reference. Comparing each side with `opens` also
        // rules out that both are wrong in the same way.
        bool decrypts = true;
        try {
            (void)cipher.decrypt(c.token);
        } catch (const CryptoError&) {
            decrypts = false;
        }
        EXPECT_EQ(decrypts, c.opens);
        EXPECT_EQ(cipher.opens(c.token.toStdString()), c.opens);
    }
    // 16 bytes instead of 32. Building the cipher with such a key raises no error here; the wrong
    // length shows only as a token that does not open.
    const std::vector<uint8_t> shortKey(16, 7);
    app::VaultCipher wrongLength(app::SecretBuffer(shortKey.data(), shortKey.size()));
    EXPECT_FALSE(wrongLength.opens(token.toStdString()));
}

TEST_F(EncryptionServiceTest, KeyStringsAndTheDeviceKey) {
    EXPECT_EQ(runTask(EncryptionService::getKeyString()), "") << "never creates a key";
    EXPECT_TRUE(storage.values.isEmpty());
    const QString created = runTask(EncryptionService::getOrCreateKeyString());
    // A 32-byte key fills 11 started groups of 3 bytes, which makes 44 Base64 characters.
    EXPECT_EQ(created.size(), 44);
    EXPECT_EQ(storage.values.value("vault_aes_key"), created);
    EXPECT_EQ(runTask(EncryptionService::getKeyString()), created);
    // With a key present, getOrCreateKeyString only returns it; a different one would cut off the
    // tokens already sealed.
    EXPECT_EQ(runTask(EncryptionService::getOrCreateKeyString()), created);

    // Another installation's key string opens this installation's tokens.
    const QString token = encrypt("shared");
    EXPECT_EQ(SecureBytes::toUtf8(EncryptionService::decryptPasswordWithKeyString(token, created)),
              "shared");
    // "AAAA" is valid Base64 but holds only 3 bytes, so it is refused for its length as a key.
    EXPECT_THROW(EncryptionService::decryptPasswordWithKeyString(token, "AAAA"), CryptoError);
}

TEST_F(EncryptionServiceTest, SharedKeyStringFamily) {
    // The key string here is free text that gets hashed, unlike the Base64 text of a 32-byte key
    // that decryptPasswordWithKeyString expects.
    const QString token = EncryptionService::encryptWithKey("pin 123456", "key-one");
    EXPECT_EQ(EncryptionService::decryptWithKey(token, "key-one"), "pin 123456");
    try {
        EncryptionService::decryptWithKey(token, "key-two");
        FAIL() << "another key string must not open the token";
    } catch (const CryptoError& e) {
        // This family has a prefix of its own, so its errors can be told from those of the device
        // key.
        EXPECT_EQ(std::string(e.what()).rfind("Decryption with key failed: ", 0), 0u);
    }
    EXPECT_EQ(EncryptionService::encryptWithKey("", "k"), "");
    EXPECT_EQ(EncryptionService::decryptWithKey("", "k"), "");
    // The empty key string is not refused here (its key is the SHA-256 of no bytes).
    EXPECT_EQ(EncryptionService::decryptWithKey(EncryptionService::encryptWithKey("x", ""), ""),
              "x");
    EXPECT_EQ(storage.reads, 0) << "the key-string family never touches the device key";
}

TEST_F(EncryptionServiceTest, FirstRequestsAtOnceStoreOneKey) {
    QString first, second;
    // The coroutine lambdas are named locals on purpose: a running coroutine reaches its captures
    // through the lambda object, so that object must live until the task has ended.
    auto a = [&]() -> QCoro::Task<> { first = co_await EncryptionService::getOrCreateKeyString(); };
    auto b = [&]() -> QCoro::Task<> {
        second = co_await EncryptionService::getOrCreateKeyString();
    };
    auto both = [&]() -> QCoro::Task<> {
        // A QCoro task starts running when it is called, so both requests are under way before
        // either is awaited. The second may thus find no key stored yet and still has to end up
        // with the first one's key.
        auto ta = a();
        auto tb = b();
        co_await ta;
        co_await tb;
    };
    runTask(both());
    EXPECT_EQ(storage.writes, 1);
    EXPECT_EQ(first, second);
    EXPECT_EQ(storage.values.value("vault_aes_key"), first);
}

TEST_F(EncryptionServiceTest, AFailingStoreNeverLeadsToANewKey) {
    storage.values.insert("vault_aes_key", runTask(EncryptionService::getOrCreateKeyString()));
    const QString token = encrypt("kept");
    const QString key = storage.values.value("vault_aes_key");
    // From here on reads fail, which must not be taken for "no key stored": a new key made on that
    // ground would leave `token` unreadable for good.
    storage.failWith = "unavailable";
    EXPECT_EQ(decryptError(token).rfind("Decryption failed: ", 0), 0u);
    EXPECT_THROW(runTask(EncryptionService::encryptPassword("new")), CryptoError);
    // getOrCreateKeyString passes the store's own error on, while encrypting and decrypting wrap
    // it in a CryptoError.
    EXPECT_THROW(runTask(EncryptionService::getOrCreateKeyString()), app::SecureStorageError);
    storage.failWith.clear();
    EXPECT_EQ(storage.values.value("vault_aes_key"), key);
    EXPECT_EQ(decrypt(token), "kept");
}

TEST_F(EncryptionServiceTest, AMissingKeyIsNeverReplacedWhileStoredTokensNeedIt) {
    const QString token = encrypt("kept");
    const QString vault = QString(R"({"A":[{"title":"x","password":"%1"}]})").arg(token);
    const QString totp = QString(R"([{"id":"1","label":"a","encryptedSecret":"%1"}])").arg(token);
    // What decides is whether a non-empty sealed text is found. Empty passwords need no key, and a
    // vault that cannot be parsed does not hold back a new one. One sealed entry in either store
    // is enough to refuse.
    struct Case {
        const char* name;
        QString vault;  // empty: nothing stored
        QString totp;
        bool makesKey;
    } cases[] = {
        {"empty stores: a first start", "", "", true},
        {"a vault of empty passwords", R"({"A":[{"title":"x","password":""}]})", "[]", true},
        {"a vault that does not read", "not json", "", true},
        {"vault passwords", vault, "", false},
        {"authenticator secrets", "", totp, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prefs.clear();
        // Removes the key, including the one under which `token` was sealed, so each case starts
        // with the key missing. The write count is reset to show later that nothing was written.
        storage.values.clear();
        storage.writes = 0;
        if (!c.vault.isEmpty())
            prefs.setString("vault_categories", c.vault);
        if (!c.totp.isEmpty())
            prefs.setString("vault_totp", c.totp);
        if (c.makesKey) {
            EXPECT_EQ(decrypt(encrypt("new")), "new");
            EXPECT_TRUE(storage.values.contains("vault_aes_key"));
            continue;
        }
        // Both ways of asking for a key report the missing one with its own exception type, not
        // wrapped.
        EXPECT_THROW(runTask(app::VaultAesKeyStorage::getOrGenerateKey()),
                     app::DeviceKeyMissingError);
        EXPECT_THROW(runTask(EncryptionService::getOrCreateKeyString()),
                     app::DeviceKeyMissingError);
        // The two lambdas have different types, so they are wrapped in std::function to share one
        // list. Sealing and opening must both carry the missing-key flag inside their CryptoError,
        // so that a caller can offer a way out.
        for (auto attempt : {std::function<void()>([&] { encrypt("new"); }),
                             std::function<void()>([&] { decrypt(token); })}) {
            try {
                attempt();
                ADD_FAILURE() << "no error";
            } catch (const CryptoError& e) {
                EXPECT_TRUE(e.deviceKeyMissing()) << e.what();
            }
        }
        EXPECT_FALSE(storage.values.contains("vault_aes_key")) << "no key was made";
        EXPECT_EQ(storage.writes, 0);

        // Only the user's choice to start over makes one; a key stored by then is kept.
        EXPECT_TRUE(runTask(app::VaultAesKeyStorage::replaceMissingKey()));
        const QString fresh = storage.values.value("vault_aes_key");
        EXPECT_EQ(fresh.size(), 44);
        EXPECT_FALSE(runTask(app::VaultAesKeyStorage::replaceMissingKey()));
        EXPECT_EQ(storage.values.value("vault_aes_key"), fresh);
        EXPECT_EQ(decrypt(encrypt("new")), "new");
        EXPECT_THROW(decrypt(token), CryptoError) << "the old tokens stay unreadable";
    }
}

TEST_F(EncryptionServiceTest, AKeyThatOpensNoStoredTokenSealsNothingUntilItIsTakenOn) {
    // The key of the installation that sealed the stored tokens, and the one stored here now.
    const auto randomKey = [] {
        app::SecretBuffer key(32);
        for (size_t i = 0; i < key.size(); ++i)
            key.data()[i] = static_cast<uint8_t>(std::rand());
        return key;
    };
    // Seals with the key it is given and bypasses the stored one, which lets the test produce
    // tokens that belong to another installation.
    const auto seal = [](const app::SecretBuffer& key, const char* text) {
        return EncryptionService::encryptWithVaultKey(key, SecureBytes::fromUtf8(text));
    };
    // Titles count up from the entries made so far, so vaultOf({foreign, own}) holds "t0" and
    // "t1". An empty token gives an entry without a sealed password.
    const auto vaultOf = [](std::initializer_list<QString> tokens) {
        QStringList entries;
        for (const QString& token : tokens)
            entries << QString(R"({"title":"t%1","password":"%2"})").arg(entries.size()).arg(token);
        return QString(R"({"A":[%1]})").arg(entries.join(','));
    };
    const auto accountsOf = [](const QString& token) {
        return QString(R"([{"id":"1","label":"a","encryptedSecret":"%1"}])").arg(token);
    };
    const app::SecretBuffer elsewhere = randomKey();
    const QString foreign = seal(elsewhere, "made elsewhere");
    // The stored key is refused only if there are sealed tokens and none of them opens. One that
    // opens, in either store, proves that the key was in use here, even beside foreign ones.
    struct Case {
        const char* name;
        std::function<void(const QString& own)> store;  // `own`: a token under the stored key
        bool refused;
    } cases[] = {
        {"passwords made under another key",
         [&](const QString&) {
             prefs.setString("vault_categories", vaultOf({foreign, foreign}));
         },
         true},
        {"authenticator secrets made under another key",
         [&](const QString&) { prefs.setString("vault_totp", accountsOf(foreign)); }, true},
        {"one password opens",
         [&](const QString& own) {
             prefs.setString("vault_categories", vaultOf({foreign, own}));
         },
         false},
        {"an authenticator secret opens",
         [&](const QString& own) {
             prefs.setString("vault_categories", vaultOf({foreign}));
             prefs.setString("vault_totp", accountsOf(own));
         },
         false},
        {"nothing sealed yet",
         [&](const QString&) { prefs.setString("vault_categories", vaultOf({""})); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prefs.clear();
        const app::SecretBuffer stored = randomKey();
        const QString storedText = app::base64::encode(stored);
        storage.values.insert("vault_aes_key", storedText);
        // The token handed over is sealed under this round's stored key, so a case that saves it
        // gives the key its proof.
        c.store(seal(stored, "own"));
        if (!c.refused) {
            EXPECT_EQ(decrypt(encrypt("new")), "new");
            continue;
        }
        // Taken after the case has filled the stores, so later attempts are measured against that
        // state.
        const int writes = prefs.writeCount();
        try {
            encrypt("new");
            ADD_FAILURE() << "sealed";
        } catch (const CryptoError& e) {
            // Both flags are set: code that knows only the missing-key state still reacts, and
            // code that must tell the two apart can do so.
            EXPECT_TRUE(e.deviceKeyMissing()) << "handled as a missing key: " << e.what();
            EXPECT_TRUE(e.deviceKeyMismatch()) << e.what();
        }
        EXPECT_THROW(runTask(EncryptionService::loadSealingKey()), app::DeviceKeyMismatchError);
        // The draft has a label and a well-formed Base32 secret, so the refusal is down to the key
        // and not to the input.
        app::TotpAccountDraft draft;
        draft.label = "new";
        draft.secret = "JBFHX9CSUMMI2IFV";
        EXPECT_THROW(runTask(app::TotpStore::addFromDraft(draft)), CryptoError);
        EXPECT_THROW(runTask(app::TotpStore::addFromDrafts({draft})), CryptoError);
        // An import re-encrypted from its sender's key would be sealed under this one too.
        const app::SecretBuffer sender = randomKey();
        nlohmann::ordered_json imported = nlohmann::ordered_json::parse(
            accountsOf(seal(sender, "JBFHX9CSUMMI2IFV")).toStdString());
        // The import reports refusal by returning false and does not throw, so callers have to
        // look at the result.
        EXPECT_FALSE(
            runTask(app::TotpStore::reencryptImportedItems(imported, app::base64::encode(sender))));
        EXPECT_EQ(prefs.writeCount(), writes) << "nothing was stored";
        // The asymmetry is intended: opening a token cannot mix keys in the stores, whereas
        // sealing would add tokens under a key that opens none of the others.
        EXPECT_EQ(decrypt(seal(stored, "read")), "read") << "reading is not refused";

        // Taken on by the user's choice: the key stays the one stored, and seals from now on,
        // also in the next run (the key check is one more token that opens).
        EXPECT_TRUE(runTask(app::VaultAesKeyStorage::acceptStoredKey()));
        EXPECT_EQ(storage.values.value("vault_aes_key"), storedText);
        // The old tokens are unchanged and still foreign, so this answer can come only from what
        // acceptStoredKey has added.
        EXPECT_TRUE(app::VaultAesKeyStorage::opensStoredTokens(stored));
        EXPECT_EQ(decrypt(encrypt("new")), "new");
        EXPECT_THROW(decrypt(foreign), CryptoError) << "the old tokens stay unreadable";
    }
}

TEST_F(EncryptionServiceTest, AStoredKeyOfTheWrongLengthIsRefused) {
    // One value decodes to a key of the wrong length, the other does not decode at all. Both must
    // stop the work and not be treated as a missing key to be made anew.
    struct Case {
        const char* stored;
        const char* why;
    } cases[] = {
        {"AAAAAAAAAAAAAAAAAAAAAA==", "16 bytes"},
        {"not base64", "malformed"},
    };
    for (const auto& c : cases) {
        storage.values.insert("vault_aes_key", c.stored);
        try {
            runTask(EncryptionService::encryptPassword("x"));
            ADD_FAILURE() << c.why;
        } catch (const CryptoError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Encryption failed: ", 0), 0u) << c.why;
        }
        // 44 characters decode to 33 bytes, more than the 28 a token needs at least, so the token
        // is not turned down for its length.
        EXPECT_EQ(decryptError(QString(44, 'A')).rfind("Decryption failed: ", 0), 0u) << c.why;
        EXPECT_EQ(storage.values.value("vault_aes_key"), c.stored) << "the stored text stays";
    }
}

TEST_F(EncryptionServiceTest, ABatchReadsTheKeyOnce) {
    runTask(EncryptionService::getOrCreateKeyString());
    // Creating the key has already used the store, so the count restarts to cover only the load
    // and the batch.
    storage.reads = 0;
    const app::SecretBuffer key = runTask(EncryptionService::loadVaultKey());
    std::vector<QString> tokens;
    for (int i = 0; i < 20; ++i) {
        tokens.push_back(
            EncryptionService::encryptWithVaultKey(key, SecureBytes::fromUtf8(QString::number(i))));
    }
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(SecureBytes::toUtf8(EncryptionService::decryptWithVaultKey(key, tokens[i])),
                  QString::number(i));
    }
    // One read serves 20 seals and 20 openings, because the WithVaultKey calls work on the loaded
    // buffer alone.
    EXPECT_EQ(storage.reads, 1);
    // Stands after the count because the ordinary decrypt loads the key from the store for itself.
    EXPECT_EQ(decrypt(tokens[3]), "3") << "batch tokens are ordinary tokens";
}

}  // namespace
