// The vault at size: 10,000 entries in 100 categories (about 2.5 MB of JSON).
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <QCoreApplication>
#include <QTemporaryDir>

#include "large_vault.h"
#include "services/encryption_service.h"
#include "services/sqlite_preference_store.h"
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

// The stored vault in the real database file, written and read back whole as a save and a load
// do. `held_kib` is what the open store still holds on the heap after the last read (its page
// cache), which stays resident for as long as the program runs.
void BM_DatabaseWriteAndRead(benchmark::State& state) {
    Fixture& f = Shared();
    QTemporaryDir dir;
    const size_t before = mallinfo2().uordblks;
    size_t held = 0;
    {
        app::SqlitePreferenceStore store(dir.filePath(QStringLiteral("preferences.sqlite3")));
        for (auto _ : state) {
            store.setUtf8(QStringLiteral("vault_categories"), f.text);
            benchmark::DoNotOptimize(store.getUtf8(QStringLiteral("vault_categories")));
        }
        held = mallinfo2().uordblks - before;
    }
    state.counters["held_kib"] = static_cast<double>(held) / 1024;
}
BENCHMARK(BM_DatabaseWriteAndRead)->Unit(benchmark::kMillisecond);

}  // namespace
