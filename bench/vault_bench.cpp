// The vault at size: 10,000 entries in 100 categories (about 2.5 MB of JSON).
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "large_vault.h"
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
        vault = bench::LargeVault();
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
    // The counter covers this run's loads only (the fixture and earlier runs read the key too).
    f.secure.reads = 0;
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
