// The vault at size: 10,000 entries in 100 categories (about 2.5 MB of JSON).
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "services/encryption_service.h"
#include "services/vault_repository.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"

using app::VaultData;

namespace {

struct Fixture {
    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
    VaultData vault;
    std::string text;

    Fixture() {
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secure);
        const app::SecretBuffer key = testsupport::runTask(app::EncryptionService::loadVaultKey());
        app::VaultCipher cipher(key);
        for (int c = 0; c < 100; ++c) {
            app::VaultCategory category{"Category " + std::to_string(c), {}};
            for (int e = 0; e < 100; ++e) {
                app::VaultEntry entry;
                entry.set("title",
                          "Account number " + std::to_string(c * 100 + e) + " at example.com");
                entry.set("password", cipher
                                          .encrypt(app::SecureBytes::fromUtf8(
                                              QStringLiteral("Pw%1!abcdefghij").arg(c * 100 + e)))
                                          .toStdString());
                entry.set("description",
                          "Work account with recovery codes stored in the drawer; renewed yearly, "
                          "shared with nobody, owner: ops team " +
                              std::to_string(e));
                entry.set("updatedTime", "2025-06-" + std::to_string(10 + e % 18) + "T10:20:30." +
                                             std::to_string(100 + e) + "456");
                category.entries.push_back(std::move(entry));
            }
            vault.categories.push_back(std::move(category));
        }
        text = vault.encode();
        prefs.setString("vault_categories", QString::fromStdString(text));
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void BM_DecodeAndValidate(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        benchmark::DoNotOptimize(VaultData::decode(f.text));
    }
    state.counters["MB"] = f.text.size() / 1e6;
}
BENCHMARK(BM_DecodeAndValidate)->Unit(benchmark::kMillisecond);

void BM_FullLoadWithDecryptTest(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        const app::VaultLoadResult result =
            testsupport::runTask(app::VaultRepository::instance().load());
        benchmark::DoNotOptimize(result.data.categories.size());
    }
    state.counters["key_reads_per_load"] =
        benchmark::Counter(f.secure.reads, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FullLoadWithDecryptTest)->Unit(benchmark::kMillisecond);

void BM_EncodeAndSave(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        benchmark::DoNotOptimize(app::VaultRepository::instance().save(f.vault).ok());
    }
}
BENCHMARK(BM_EncodeAndSave)->Unit(benchmark::kMillisecond);

}  // namespace
