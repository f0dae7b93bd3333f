/*
 * Exports a vault from one in-memory installation and imports files into the same or another one,
 * checking exact bytes, file permissions, outcome kinds and the vault left behind. use() selects
 * the installation that the process-wide stores point at, and setSecret() sets the APP_SECRET that
 * protects the device key and the PIN inside the file. A round trip stores a vault, exports it
 * while the exporter is current, switches to the importer, stores a local vault there and then
 * imports. Prompt stands in for the user who is asked for the passcode.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "config/app_config.h"
#include "services/encryption_service.h"
#include "services/package_info.h"
#include "services/preference_store.h"
#include "services/secure_storage.h"
#include "services/vault_export_service.h"
#include "services/vault_import_service.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"
#include "support/app/stored_vault.h"
#include "utils/clock.h"

using app::ImportOutcome;
using app::VaultExportService;
using app::VaultImportService;
using nlohmann::ordered_json;
using testsupport::runTask;
using Kind = ImportOutcome::Kind;

namespace {

const QString kVaultKey = QStringLiteral("vault_categories");
const QString kPin = QStringLiteral("482913");

// One installation: its preferences and its secure store (device key and lock PIN).
struct Installation {
    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
};

// Both installations exist for the whole test, but the services see just the current one. Helpers
// such as storeVault() write to whichever that is, so use() has to come before them.
class VaultTransferFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        use(exporter);
        setSecret(QStringLiteral("shared-secret"));
        // A fixed version lets a test compare the export byte for byte. The expected bytes carry
        // this version but a different application name, so the name in the file does not come
        // from the package info.
        app::PackageInfo::setReaderForTesting([]() {
            return app::PackageInfo{QStringLiteral("Murelin Local"), QStringLiteral("2.2.6"),
                                    QStringLiteral("34")};
        });
        ASSERT_TRUE(folder.isValid());
    }
    // All of this is process-wide state. The stores are members about to be destroyed, and a
    // secret or reader left in place would carry over into later tests.
    void TearDown() override {
        app::PreferenceStore::setInstance(nullptr);
        app::SecureStorage::setInstance(nullptr);
        app::AppConfig::resetForTesting();
        app::PackageInfo::setReaderForTesting({});
        app::Clock::setSource({});
    }

    static void use(Installation& installation) {
        app::PreferenceStore::setInstance(&installation.prefs);
        app::SecureStorage::setInstance(&installation.secure);
    }
    // The configuration is reset before the new reader goes in, so a secret from an earlier call
    // does not linger and one test can switch secrets midway. The reader captures the secret by
    // value because it outlives this call. Other variables read as unset.
    static void setSecret(std::optional<QString> secret) {
        app::AppConfig::resetForTesting();
        app::AppConfig::setEnvironmentReader([secret](const char* name) -> std::optional<QString> {
            if (std::string(name) == "APP_SECRET") {
                return secret;
            }
            return std::nullopt;
        });
    }
    // An export of the installed vault written to a file; its path.
    QString exportToFile() {
        // Exports from the current installation, so this has to run before a test switches to the
        // importer.
        const std::optional<app::VaultExport> file = runTask(VaultExportService::build());
        EXPECT_TRUE(file.has_value());
        const QString path = folder.filePath(file->fileName);
        VaultExportService::writeFile(path, file->bytes);
        return path;
    }
    // Returns the path so that a case table can create its file in place. The file is flushed and
    // closed when `out` goes out of scope, before the caller uses the path.
    QString writeText(const QString& name, const QByteArray& bytes) {
        const QString path = folder.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    }

    Installation exporter;
    Installation importer;
    QTemporaryDir folder;
};

// A prompt that answers `answer` and counts how often it was asked, with what.
struct Prompt {
    // `asked` shows whether an import got as far as the question, and `expected` keeps the
    // passcode it decrypted from the file, which a test can compare with the original PIN. The
    // callback from fn() holds a pointer to this object, so the Prompt has to outlive the import.
    bool answer = true;
    int asked = 0;
    QString expected;
    VaultImportService::PasscodePrompt fn() {
        return [this](QString passcode) -> QCoro::Task<bool> {
            ++asked;
            expected = passcode;
            co_return answer;
        };
    }
};

TEST_F(VaultTransferFileTest, FileNameIsTheLocalTimeToTheSecond) {
    // The time is built as local time, so the expected name holds in whatever zone the test runs.
    // The fraction of 0.456789 seconds is dropped, and the colons of 09:05:07 become hyphens in
    // the name.
    const QDateTime at(QDate(2026, 2, 3), QTime(9, 5, 7, 456), Qt::LocalTime);
    const auto point = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(at.toMSecsSinceEpoch()) + std::chrono::microseconds(789));
    EXPECT_EQ(VaultExportService::fileName(point),
              QStringLiteral("korvane_export_2026-02-03T09-05-07.json"));
}

TEST_F(VaultTransferFileTest, BytesWithAndWithoutTheSharedSecret) {
    // Categories out of alphabetical order, an entry key the program does not know: kept as
    // stored.
    const QString stored = QStringLiteral(
        "{\"Work\":[{\"title\":\"Mail\",\"password\":\"\",\"zeta\":\"1\",\"updatedTime\":\"t\"}],"
        "\"Bank\":[]}");
    exporter.prefs.setString(kVaultKey, stored);
    // ordered_json keeps keys in the order they are read, so "Work" stays before "Bank" and the
    // unknown "zeta" stays in its place. The default json type sorts its keys and would make the
    // expected text wrong.
    const std::string data = ordered_json::parse(stored.toStdString()).dump();

    SCOPED_TRACE("without APP_SECRET both protected fields are empty");
    setSecret(std::nullopt);
    // The PIN is stored on purpose: the empty encryptedPassCode below then comes from the missing
    // secret and not from a missing PIN.
    exporter.secure.values.insert(QStringLiteral("app_lock_password"), kPin);
    std::optional<app::VaultExport> file = runTask(VaultExportService::build());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->bytes.toStdString(),
              "{\"app\":{\"name\":\"Brantholm\",\"version\":\"2.2.6\",\"fingerprint\":\"\","
              "\"encryptedPassCode\":\"\"},\"data\":" +
                  data + "}");
    setSecret(QString());  // present but empty counts as missing
    EXPECT_EQ(runTask(VaultExportService::build())->bytes, file->bytes);

    SCOPED_TRACE("with APP_SECRET: the device key and the PIN, each under the secret");
    setSecret(QStringLiteral("shared-secret"));
    // Makes the device key if there is none. This has to precede build(), which by itself would
    // leave the fingerprint empty.
    const QString keyString = runTask(app::EncryptionService::getOrCreateKeyString());
    file = runTask(VaultExportService::build());
    ASSERT_TRUE(file);
    // The file is bare JSON text, with no byte order mark in front and no newline at the end.
    EXPECT_FALSE(file->bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_FALSE(file->bytes.endsWith('\n'));
    const ordered_json json = ordered_json::parse(file->bytes.toStdString());
    std::vector<std::string> keys;
    // Iteration follows the order in the file, so the comparison below checks the order of the
    // fields as well as their names.
    for (const auto& [key, value] : json.at("app").items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"name", "version", "fingerprint", "encryptedPassCode"}));
    EXPECT_EQ(json.at("data").dump(), data);
    EXPECT_FALSE(json.contains("totp"));
    // Opens a field with the shared secret, as an importer holding the same secret would.
    // Comparing the plain text shows that the value can be recovered, which a look at the token
    // would not.
    const auto open = [](const ordered_json& token) {
        return app::EncryptionService::decryptWithKey(
            QString::fromStdString(token.get<std::string>()), QStringLiteral("shared-secret"));
    };
    EXPECT_EQ(open(json["app"]["fingerprint"]), keyString);
    EXPECT_EQ(open(json["app"]["encryptedPassCode"]), kPin);

    SCOPED_TRACE("no PIN, no key: empty fields; the export never makes a key");
    // Clearing secure storage removes the PIN and the device key while the secret stays set, so
    // each field is empty for lack of a value to protect. The store is checked again after the
    // export to show that no key was added.
    exporter.secure.values.clear();
    file = runTask(VaultExportService::build());
    const ordered_json bare = ordered_json::parse(file->bytes.toStdString());
    EXPECT_EQ(bare["app"]["fingerprint"], "");
    EXPECT_EQ(bare["app"]["encryptedPassCode"], "");
    EXPECT_TRUE(exporter.secure.values.isEmpty());
}

// Three results are kept apart. A missing or empty vault text gives no export, "{}" is a real
// vault and exports as one, and text that is not a JSON object, or a failing read, throws.
TEST_F(VaultTransferFileTest, WhatCannotBeExported) {
    EXPECT_FALSE(runTask(VaultExportService::build())) << "no vault stored";
    exporter.prefs.setString(kVaultKey, QString());
    EXPECT_FALSE(runTask(VaultExportService::build())) << "the empty text";
    exporter.prefs.setString(kVaultKey, QStringLiteral("{}"));
    EXPECT_EQ(ordered_json::parse(runTask(VaultExportService::build())->bytes.toStdString())
                  .at("data")
                  .dump(),
              "{}");
    for (const char* text : {"[]", "not json"}) {
        exporter.prefs.setString(kVaultKey, QString::fromLatin1(text));
        EXPECT_THROW(runTask(VaultExportService::build()), std::runtime_error) << text;
    }
    // A valid vault goes back first, so the exception can come just from the failing read and not
    // from the bad text of the loop above.
    exporter.prefs.setString(kVaultKey, QStringLiteral("{}"));
    exporter.prefs.failReads(true);
    EXPECT_THROW(runTask(VaultExportService::build()), std::runtime_error);
}

TEST_F(VaultTransferFileTest, WriteIsWholeOwnerOnlyAndNeverPartial) {
    const QString path = folder.filePath(QStringLiteral("export.json"));
    // The earlier file has other content and the wider mode 0644. Afterwards the content must be
    // entirely new and the mode 0600, so the permissions of a replaced file are not inherited.
    writeText(QStringLiteral("export.json"), "earlier file");
    ::chmod(QFile::encodeName(path).constData(), 0644);
    VaultExportService::writeFile(path, "{\"app\":{},\"data\":{}}");
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "{\"app\":{},\"data\":{}}");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A folder that is not there (a file stands where it should be): an error, nothing left.
    const QString inFile = folder.filePath(QStringLiteral("export.json/inner.json"));
    EXPECT_THROW(VaultExportService::writeFile(inFile, "x"), app::ExportWriteError);
    // Hidden files are listed too, so a temporary file left behind by the failed write would show
    // up here.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("export.json")});

    // Root can write into a folder of mode 0500, so the failure tested below would not happen.
    // GTEST_SKIP returns from the test at once, so checks that do not depend on permissions belong
    // above it.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "folder permissions do not bind root";
    }
    const QString locked = folder.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkdir(locked));
    ::chmod(QFile::encodeName(locked).constData(), 0500);
    try {
        VaultExportService::writeFile(locked + QStringLiteral("/export.json"), "x");
        ADD_FAILURE() << "written into a read-only folder";
    } catch (const app::ExportWriteError& e) {
        // Mode 0500 allows listing and entering the folder but not creating a file in it. The
        // error has to name that cause, so a caller can tell it from other write failures.
        EXPECT_TRUE(e.folderNotWritable());
    }
    EXPECT_TRUE(
        QDir(locked).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    ::chmod(QFile::encodeName(locked).constData(), 0700);
}

TEST_F(VaultTransferFileTest, ImportOutcomesOfAnExportFile) {
    // The exporter is still current from SetUp, so this vault and the PIN go into the exported
    // file. The stored PIN is what makes an import ask a question at all, and the non-ASCII
    // password checks that text survives the trip.
    testsupport::storeVault({{"Work", {{"Mail", "pässword-1"}}}, {"Bank", {{"Card", "4321"}}}});
    exporter.secure.values.insert(QStringLiteral("app_lock_password"), kPin);
    const QString path = exportToFile();

    const struct {
        // `asked` separates failures before the question from a refusal in answer to it. With
        // another secret, or none, the PIN in the file cannot be opened, so there is nothing to
        // compare an answer with and the count stays 0.
        const char* behaviour;
        std::optional<QString> secret;
        bool answer;
        Kind kind;
        int asked;
    } cases[] = {
        {"the right passcode merges", QStringLiteral("shared-secret"), true, Kind::kSuccess, 1},
        {"giving up merges nothing and says nothing", QStringLiteral("shared-secret"), false,
         Kind::kNothing, 1},
        {"another APP_SECRET cannot open the PIN", QStringLiteral("other"), true,
         Kind::kPasscodeDecryptFail, 0},
        {"no APP_SECRET", std::nullopt, true, Kind::kAppSecretMissing, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // Both stores are emptied each round, so no key or vault from the previous case remains.
        // use() has to come before storeVault(), or the local vault would be written into the
        // exporter.
        importer.prefs.clear();
        importer.secure.values.clear();
        use(importer);
        setSecret(c.secret);
        testsupport::storeVault({{"Home", {{"Router", "admin"}}}});
        // Taken as raw text, so a vault that was merely re-encrypted or rewritten in another form
        // would also count as changed.
        const QString before = importer.prefs.getString(kVaultKey).value();
        Prompt prompt;
        prompt.answer = c.answer;
        const ImportOutcome outcome = runTask(VaultImportService::importFile(path, prompt.fn()));
        EXPECT_EQ(outcome.kind, c.kind) << outcome.text.toStdString();
        EXPECT_EQ(prompt.asked, c.asked);
        if (c.asked) {
            EXPECT_EQ(prompt.expected, kPin);
        }
        if (c.kind != Kind::kSuccess) {
            EXPECT_EQ(importer.prefs.getString(kVaultKey), before);
            continue;
        }
        // The vault reproduced beside the local one, passwords under the importer's own key.
        const app::VaultData merged = testsupport::storedVault();
        // Three is the local "Home" plus "Work" and "Bank" from the file. The local category keeps
        // index 0 and the imported ones follow in file order, so "Work" is at 1 and "Bank" at 2.
        ASSERT_EQ(merged.categories.size(), 3u);
        EXPECT_EQ(merged.categories[1].name, "Work");
        EXPECT_EQ(testsupport::plainPassword(merged.categories[1].entries[0]),
                  QStringLiteral("pässword-1"));
        EXPECT_EQ(testsupport::plainPassword(merged.categories[2].entries[0]),
                  QStringLiteral("4321"));
    }
}

TEST_F(VaultTransferFileTest, BadFilesAreRefusedWithTheVaultUnchanged) {
    testsupport::storeVault({{"Home", {{"Router", "admin"}}}});
    const QString before = exporter.prefs.getString(kVaultKey).value();
    // storeVault() has already written, so the counter is reset and a later count of 0 means that
    // no import wrote anything.
    exporter.prefs.resetWriteCount();

    const QString huge = folder.filePath(QStringLiteral("huge.json"));
    {
        // resize() sets the length without writing data, so the file takes little disk space while
        // reporting its full size. The inner scope closes it before the import looks at it.
        QFile sparse(huge);
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
        ASSERT_TRUE(sparse.resize(2LL * 1024 * 1024 * 1024));  // 2 GiB, sparse
    }
    // A blocking open for reading waits until a writer appears, and this pipe has none. An import
    // that opened it that way would hang the test instead of failing it.
    const QString fifo = folder.filePath(QStringLiteral("pipe.json"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Ten thousand nested arrays, all properly closed, so depth is the sole problem. A parser that
    // recurses uses stack for each level, and the import has to end with an ordinary format error.
    const std::string deep = std::string(10000, '[') + std::string(10000, ']');
    // This is valid JSON, so it gets past the parser and is refused with the decryption message,
    // not the format message.
    const QByteArray otherProgram =
        "{\"encrypted\":false,\"folders\":[],\"items\":[{\"id\":\"1\",\"name\":\"Mail\","
        "\"login\":{\"username\":\"me\",\"password\":\"plain\"}}]}";

    // The files are written while the table is initialised, so they all exist before the first
    // import. An empty text means that the kind alone describes the outcome. In the last case the
    // byte C3 opens a two-byte UTF-8 sequence, but "(" cannot be its second byte, so the text is
    // refused before any JSON error.
    const struct {
        const char* behaviour;
        QString path;
        Kind kind;
        const char* text;
    } cases[] = {
        {"a directory", folder.path(), Kind::kNotAFile, ""},
        {"a pipe is never opened", fifo, Kind::kNotAFile, ""},
        {"nothing at the path", folder.filePath(QStringLiteral("gone.json")),
         Kind::kFileDoesNotExist, ""},
        {"a 2 GiB file is not read", huge, Kind::kFileTooLarge, ""},
        {"not JSON", writeText(QStringLiteral("a.json"), "hello, world"), Kind::kMergeFailed,
         "Invalid JSON file format"},
        {"JSON of depth 10,000",
         writeText(QStringLiteral("b.json"), QByteArray::fromStdString("{\"A\":" + deep + "}")),
         Kind::kMergeFailed, "Invalid JSON file format"},
        {"an array skips the passcode check",
         writeText(QStringLiteral("c.json"), "[{\"app\":{\"encryptedPassCode\":\"x\"}}]"),
         Kind::kMergeFailed, "Invalid JSON file format"},
        {"another program's file", writeText(QStringLiteral("d.json"), otherProgram),
         Kind::kMergeFailed,
         "Failed to decrypt imported passwords. Please ensure the file was exported from this "
         "app."},
        {"not UTF-8", writeText(QStringLiteral("e.json"), "{\"A\":[{\"title\":\"\xC3(\"}]}"),
         Kind::kImportError, "The file is not UTF-8 text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        Prompt prompt;
        const ImportOutcome outcome = runTask(VaultImportService::importFile(c.path, prompt.fn()));
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.text, QString::fromUtf8(c.text));
        EXPECT_EQ(prompt.asked, 0);
        // The count adds to the comparison below: writing the same text again would leave the
        // value equal but still raise the count.
        EXPECT_EQ(exporter.prefs.writeCount(), 0);
        EXPECT_EQ(exporter.prefs.getString(kVaultKey), before);
    }
}

TEST_F(VaultTransferFileTest, APathSwappedForAPipeIsNeverWaitedFor) {
    // The picked path is a link that another process keeps pointing at a vault file and at a
    // pipe nobody writes to. Whatever it names at the moment of the open, the import never
    // waits on the pipe: it ends, with a merge or with "not a file".
    testsupport::storeVault({{"Home", {{"Router", "admin"}}}});
    const QString file = writeText(QStringLiteral("real.json"), R"({"Home":[]})");
    const QString fifo = folder.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QByteArray link = QFile::encodeName(folder.filePath(QStringLiteral("picked.json")));
    // symlink() does not replace an existing name, so each new link is made under this spare name
    // and then renamed over the picked one. A rename within one folder happens in a single step,
    // so the picked path always names something and "does not exist" is not a valid outcome here.
    const QByteArray spare = link + ".next";
    ASSERT_EQ(::symlink(QFile::encodeName(file).constData(), link.constData()), 0);

    const auto nowMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    std::atomic<bool> stop{false};
    std::atomic<int> waited{0};
    std::atomic<long long> importSince{-1};  // when the running import began; -1: none runs
    std::thread swapper([&] {
        // Alternates the target on each round until told to stop, so an import can find a regular
        // file when it checks the path and a pipe when it opens it.
        for (bool toPipe = true; !stop; toPipe = !toPipe) {
            const QByteArray target = QFile::encodeName(toPipe ? fifo : file);
            ::unlink(spare.constData());
            if (::symlink(target.constData(), spare.constData()) == 0) {
                ::rename(spare.constData(), link.constData());
            }
            // An import held for a second is waiting on the pipe: a writer that opens and
            // closes it lets it go, and the wait is counted.
            const long long since = importSince;
            if (since >= 0 && nowMs() - since > 1000) {
                // Opening a pipe for writing with O_NONBLOCK fails while nobody has it open for
                // reading. Success after more than a second therefore means that a reader is held
                // there, and just that is counted. Opening lets a blocked open return, and closing
                // gives the reader an end of file.
                const int writer =
                    ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) {
                    ++waited;
                    ::close(writer);
                }
            }
        }
    });
    const QString picked = QFile::decodeName(link);
    // The moment between check and open is short, so many attempts are made to hit it. The first
    // counted wait ends the loop, as one is enough to fail.
    for (int i = 0; i < 400 && waited == 0; ++i) {
        Prompt prompt;
        // Set just before the import and back to -1 right after it, so time spent between imports
        // does not count as waiting.
        importSince = nowMs();
        const ImportOutcome outcome = runTask(VaultImportService::importFile(picked, prompt.fn()));
        importSince = -1;
        // Either kind is right, depending on where the link pointed. This is an EXPECT because an
        // ASSERT would leave the function with the thread still running, and destroying a joinable
        // std::thread ends the program.
        EXPECT_TRUE(outcome.kind == Kind::kSuccess || outcome.kind == Kind::kNotAFile)
            << static_cast<int>(outcome.kind);
    }
    // The flag has to be set before join(), or the swapper would loop on and join() would not
    // return. After the join the counter can no longer change.
    stop = true;
    swapper.join();
    EXPECT_EQ(waited, 0) << "an import waited on the pipe";
}

TEST_F(VaultTransferFileTest, FilesWithoutAPinMergeWithoutAQuestion) {
    testsupport::storeVault({{"Home", {{"Router", "admin"}}}});
    // Encrypted under the current device key. Neither text below carries a key of its own, so the
    // import can open the password just with the local one.
    const std::string token =
        runTask(app::EncryptionService::encryptPassword(QStringLiteral("pw"))).toStdString();
    const std::string entry = "[{\"title\":\"New\",\"password\":\"" + token + "\"}]";
    const struct {
        const char* behaviour;
        std::string text;
    } cases[] = {
        {"a bare category map", "{\"Bare\":" + entry + "}"},
        {"an empty encryptedPassCode",
         "{\"app\":{\"name\":\"Brantholm\",\"fingerprint\":\"\",\"encryptedPassCode\":\"\"},"
         "\"data\":{\"Export\":" +
             entry + "}}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        Prompt prompt;
        // processContent() takes the text directly, so this covers the merge without the checks
        // made on a file.
        const ImportOutcome outcome = runTask(
            VaultImportService::processContent(QString::fromStdString(c.text), prompt.fn()));
        EXPECT_EQ(outcome.kind, Kind::kSuccess) << outcome.text.toStdString();
        EXPECT_EQ(prompt.asked, 0);
    }
    // The vault is not reset between the cases, so both imports add up: "Home", then "Bare", then
    // "Export".
    EXPECT_EQ(testsupport::storedVault().categories.size(), 3u);
}

}  // namespace
