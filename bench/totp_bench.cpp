// One-time codes in bulk, and the authenticator page's refresh of 200 accounts.
#include <benchmark/benchmark.h>

#include <vector>

#include "services/encryption_service.h"
#include "services/totp_service.h"
#include "services/totp_store.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"

namespace {

void BM_Codes100k(benchmark::State& state) {
    const app::SecretBuffer key =
        app::TotpService::decodeBase32("JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP");
    for (auto _ : state) {
        app::HotpGenerator generator(key, QStringLiteral("SHA1"));
        for (int64_t counter = 0; counter < 100'000; ++counter) {
            benchmark::DoNotOptimize(generator.code(counter, 6));
        }
    }
    state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(BM_Codes100k)->Unit(benchmark::kMillisecond);

// The same 100,000 codes through the bulk call, as six characters each in one buffer.
void BM_Codes100kBulk(benchmark::State& state) {
    const app::SecretBuffer key =
        app::TotpService::decodeBase32("JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP");
    std::vector<char> text(100'000 * 6);
    for (auto _ : state) {
        app::HotpGenerator generator(key, QStringLiteral("SHA1"));
        generator.codes(0, 100'000, 6, text);
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(BM_Codes100kBulk)->Unit(benchmark::kMillisecond);

// The bulk call in batches of 1,000, with one QString made of each code: what a caller that
// shows codes as text pays on top of the hashing.
void BM_Codes100kBulkAsStrings(benchmark::State& state) {
    const app::SecretBuffer key =
        app::TotpService::decodeBase32("JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP");
    constexpr int64_t kBatch = 1'000;
    char text[kBatch * 6];
    for (auto _ : state) {
        app::HotpGenerator generator(key, QStringLiteral("SHA1"));
        for (int64_t first = 0; first < 100'000; first += kBatch) {
            generator.codes(first, kBatch, 6, text);
            for (int64_t i = 0; i < kBatch; ++i) {
                benchmark::DoNotOptimize(QString::fromLatin1(text + i * 6, 6));
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(BM_Codes100kBulkAsStrings)->Unit(benchmark::kMillisecond);

void BM_RefreshOf200Accounts(benchmark::State& state) {
    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
    app::PreferenceStore::setInstance(&prefs);
    app::SecureStorage::setInstance(&secure);
    QList<app::TotpItem> items;
    for (int i = 0; i < 200; ++i) {
        app::TotpAccountDraft draft;
        draft.label = QStringLiteral("account%1@example.com").arg(i);
        draft.issuer = QStringLiteral("Service %1").arg(i);
        draft.secret = app::TotpService::generateSecret();
        items.push_back(testsupport::runTask(app::TotpStore::addFromDraft(draft)));
    }
    secure.reads = 0;
    for (auto _ : state) {
        const auto codes = testsupport::runTask(app::TotpStore::currentCodes(items));
        benchmark::DoNotOptimize(codes.size());
    }
    state.counters["key_reads_per_refresh"] =
        benchmark::Counter(secure.reads, benchmark::Counter::kAvgIterations);
    app::PreferenceStore::setInstance(nullptr);
    app::SecureStorage::setInstance(nullptr);
}
BENCHMARK(BM_RefreshOf200Accounts)->Unit(benchmark::kMillisecond);

}  // namespace
