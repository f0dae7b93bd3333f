// The security dashboard's scan at size: 5,000 entries in 50 categories sharing 10 passwords,
// read from the store, parsed, decrypted with one read of the device key, and judged.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "services/encryption_service.h"
#include "services/security_analyzer.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"
#include "utils/clock.h"

namespace {

constexpr int kEntries = 5'000;
// Spread over 5,000 entries, each password occurs 500 times, so every entry counts as reused.
constexpr int kPasswords = 10;

// Holds the same vault in two forms: parsed in the vault member, for the scan alone, and encoded
// in the preference store, for the run that starts from the store.
struct Fixture {
    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
    app::VaultData vault;

    Fixture() {
        // The stores are installed before the key is loaded, since loadVaultKey works on the
        // installed instances.
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secure);
        const app::SecretBuffer key = testsupport::runTask(app::EncryptionService::loadVaultKey());
        app::VaultCipher cipher(key);
        // Read once, so that all the entries' ages are counted from the same instant.
        const auto now = app::Clock::now();
        for (int c = 0; c < kEntries / 100; ++c) {
            app::VaultCategory category{"Category " + std::to_string(c), {}};
            for (int e = 0; e < 100; ++e) {
                // Numbers run on across categories: entry 7 of category 3 is number 307, gets the
                // password "Shared7!Password" and was updated 307 days ago.
                const int n = c * 100 + e;
                app::VaultEntry entry;
                entry.set("title", "Account number " + std::to_string(n) + " at example.com");
                entry.set("password",
                          cipher
                              .encrypt(app::SecureBytes::fromUtf8(
                                  QStringLiteral("Shared%1!Password").arg(n % kPasswords)))
                              .toStdString());
                entry.set("description", "Work account, renewed yearly");
                // Spread over a year, so about three quarters are old.
                entry.set("updatedTime",
                          app::Clock::localIsoTimestamp(now - std::chrono::hours(24 * (n % 365)))
                              .toStdString());
                category.entries.push_back(std::move(entry));
            }
            vault.categories.push_back(std::move(category));
        }
        // Written after the loop, once the vault is complete, so that the analyzer has to read and
        // parse the text as it would a stored vault.
        prefs.setString("vault_categories", QString::fromStdString(vault.encode()));
    }
};

// The static object lives until the program exits, which keeps the installed store pointers valid
// for both benchmarks. The first call builds it, outside the timed loops.
Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// Times the whole path: reading the stored text, parsing it, loading the key, decrypting and
// judging.
void BM_AnalyzeFromTheStore(benchmark::State& state) {
    Fixture& f = Shared();
    app::SecurityAnalyzer analyzer;
    // Building the fixture, or an earlier run, has already read the key, so the count starts again
    // here.
    f.secure.reads = 0;
    for (auto _ : state) {
        const app::SecurityAnalysis analysis = testsupport::runTask(analyzer.analyzeSecurity());
        // The status is tested first because the report is looked into only when the scan is done.
        // The reused count then shows that all 5,000 entries were decrypted and compared.
        if (analysis.status != app::SecurityAnalysis::Status::kDone ||
            analysis.report->counts.reused != kEntries) {
            // SkipWithError only marks the run as failed and does not leave the loop, hence the
            // break after it.
            state.SkipWithError("the scan did not see the vault");
            break;
        }
        benchmark::DoNotOptimize(analysis.report->score);
    }
    // kAvgIterations divides the total by the iterations, so 30 reads in 30 scans are shown as 1.
    state.counters["key_reads_per_scan"] =
        benchmark::Counter(f.secure.reads, benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_AnalyzeFromTheStore)->Unit(benchmark::kMillisecond);

// The pass alone, on a vault already parsed and a key already read.
void BM_ScanParsedVault(benchmark::State& state) {
    Fixture& f = Shared();
    // Loaded before the loop, unlike in the benchmark above, so neither the key read nor the
    // cipher set-up is timed.
    const app::SecretBuffer key = testsupport::runTask(app::EncryptionService::loadVaultKey());
    app::VaultCipher cipher(key);
    // Entries hold their tokens as std::string while the cipher takes a QString, so that
    // conversion is part of the measured time. The cipher is captured by reference and has to
    // outlive the lambda.
    const auto decrypt = [&cipher](const std::string& token) {
        return cipher.decrypt(QString::fromStdString(token));
    };
    for (auto _ : state) {
        const app::SecurityReport report =
            app::SecurityAnalyzer::scan(f.vault, decrypt, app::Clock::now());
        benchmark::DoNotOptimize(report.score);
    }
    // Counted in entries as above, so the two rates can be compared directly; the gap between them
    // is the cost of the store, the parsing and the key.
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ScanParsedVault)->Unit(benchmark::kMillisecond);

}  // namespace
