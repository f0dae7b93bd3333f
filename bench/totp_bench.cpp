// The authenticator page's refresh of 200 accounts.
#include <benchmark/benchmark.h>

#include <vector>

#include "services/encryption_service.h"
#include "services/totp_service.h"
#include "services/totp_store.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"

namespace {

// The authenticator page's refresh: 200 accounts, each secret decrypted under the device key
// (read once for the refresh) and its current code computed. Budget: 1 ms on one core.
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
