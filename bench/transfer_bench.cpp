// The vault file of a 10,000-entry vault (100 categories, 16-character passwords): building and
// writing the export, and importing it again, into the same installation (every entry already
// there) and into a new one (every password moved to its key). The passcode is confirmed at
// once, so the figures are the program's own work.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "config/app_config.h"
#include "services/encryption_service.h"
#include "services/vault_export_service.h"
#include "services/vault_import_service.h"
#include "services/vault_repository.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"

using testsupport::runTask;

namespace {

struct Installation {
    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
    // Makes these two stores the process-wide ones, so repository, key and export calls act on
    // this installation until another use(). The stores are set by address, so the object must
    // stay alive until the pointers are replaced or cleared.
    void use() {
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secure);
    }
};

// The reader has to be in place before initialize(). It answers APP_SECRET alone and reports every
// other variable as unset, so the machine's real environment does not enter the figures.
void Configure() {
    app::AppConfig::resetForTesting();
    app::AppConfig::setEnvironmentReader([](const char* name) -> std::optional<QString> {
        if (QByteArray(name) == "APP_SECRET")
            return QStringLiteral("SharedSecretForBothDevices1234");
        return std::nullopt;
    });
    app::AppConfig::initialize();
}

// Leaves the installation current on return, which the callers rely on: they export straight
// afterwards without calling use() again.
void Fill(Installation& installation) {
    installation.use();
    installation.secure.values.insert(QStringLiteral("app_lock_password"),
                                      QStringLiteral("135790"));
    const app::SecretBuffer key = runTask(app::EncryptionService::loadVaultKey());
    app::VaultCipher cipher(key);
    app::VaultData vault;
    for (int c = 0; c < 100; ++c) {
        vault.categories.push_back({"Category " + std::to_string(c), {}});
    }
    for (int i = 0; i < 10'000; ++i) {
        app::VaultEntry e;
        e.set("title", "entry " + std::to_string(i));
        // The number is padded to five digits, so all passwords have the same length and still
        // differ: entry 42 gets pw-00042-abcdefghij.
        e.set("password", cipher
                              .encrypt(app::SecureBytes::fromUtf8(
                                  QStringLiteral("pw-%1-abcdefghij").arg(i, 5, 10, QChar('0'))))
                              .toStdString());
        e.set("description", "a short note " + std::to_string(i));
        e.set("updatedTime", "2025-06-01T10:00:00.000");
        // Entries fill the categories in blocks: 0 to 99 go to category 0, and 9999 goes to
        // category 99.
        vault.categories[i / 100].entries.push_back(std::move(e));
    }
    app::VaultRepository::instance().save(vault);
}

QCoro::Task<bool> Confirm(QString) {
    co_return true;
}

void BM_Export10k(benchmark::State& state) {
    Configure();
    Installation home;
    Fill(home);
    QTemporaryDir folder;
    for (auto _ : state) {
        const std::optional<app::VaultExport> file = runTask(app::VaultExportService::build());
        app::VaultExportService::writeFile(folder.filePath(file->fileName), file->bytes);
        benchmark::DoNotOptimize(file->bytes.size());
    }
    // Cleared before home goes out of scope, since the global pointers would otherwise dangle into
    // the next benchmark.
    app::PreferenceStore::setInstance(nullptr);
    app::SecureStorage::setInstance(nullptr);
}
BENCHMARK(BM_Export10k)->Unit(benchmark::kMillisecond);

void BM_Import10k(benchmark::State& state) {
    const bool sameInstallation = state.range(0) == 1;
    Configure();
    Installation home;
    Fill(home);
    QTemporaryDir folder;
    // Built once, while home is current and before timing starts; every iteration imports this one
    // file.
    const std::optional<app::VaultExport> file = runTask(app::VaultExportService::build());
    const QString path = folder.filePath(file->fileName);
    app::VaultExportService::writeFile(path, file->bytes);
    Installation other;
    for (auto _ : state) {
        state.PauseTiming();
        if (!sameInstallation) {
            // Drops what the previous iteration imported, so each round starts with no stored
            // vault. Only the preferences are emptied; other.secure carries over between rounds.
            other.prefs.clear();
            other.use();
        }
        state.ResumeTiming();
        const app::ImportOutcome outcome =
            runTask(app::VaultImportService::importFile(path, &Confirm));
        // SkipWithError does not leave the loop by itself, hence the break; the stores are still
        // cleared below.
        if (outcome.kind != app::ImportOutcome::Kind::kSuccess) {
            state.SkipWithError("the import failed");
            break;
        }
    }
    app::PreferenceStore::setInstance(nullptr);
    app::SecureStorage::setInstance(nullptr);
}
BENCHMARK(BM_Import10k)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("same_installation")
    ->Unit(benchmark::kMillisecond);

}  // namespace
