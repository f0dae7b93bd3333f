// Tokens in bulk, as a vault load or a merge uses them: one read of the secure store for the
// batch, then 10,000 tokens of 16-character passwords.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "services/encryption_service.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"

using app::EncryptionService;
using app::SecretBuffer;
using app::SecureBytes;

namespace {

// One iteration of either benchmark handles this many tokens.
constexpr int kTokens = 10'000;

// The stores are members and the app is handed pointers to them, so the fixture has to outlive the
// benchmarks that use it.
struct Fixture {
    testsupport::MemorySecureStorage storage;
    testsupport::MemoryPreferenceStore prefs;  // the key is made only while nothing needs one
    std::vector<QString> tokens;
    Fixture() {
        // Both stores go in before the key is loaded, because loadVaultKey finds its storage
        // through these installed instances.
        app::SecureStorage::setInstance(&storage);
        app::PreferenceStore::setInstance(&prefs);
        const SecretBuffer key = testsupport::runTask(EncryptionService::loadVaultKey());
        for (int i = 0; i < kTokens; ++i) {
            // The index is padded to five digits, so 42 gives "Pw00042-abcdefghijk" and the
            // passwords all have one length.
            tokens.push_back(EncryptionService::encryptWithVaultKey(
                key, SecureBytes::fromUtf8(
                         QStringLiteral("Pw%1-abcdefghijk").arg(i, 5, 10, QChar('0')))));
        }
    }
};

// Built at the first call, which both benchmarks make before their timed loop, so the set-up is
// paid once and stays out of the results.
Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void BM_Encrypt10kWithOneKeyRead(benchmark::State& state) {
    // Needed for its side effect: without it no store would be installed when the key is loaded
    // below.
    Fixture& f = Shared();
    std::vector<SecretBuffer> plain;
    for (int i = 0; i < kTokens; ++i) {
        plain.push_back(
            SecureBytes::fromUtf8(QStringLiteral("Pw%1-abcdefghijk").arg(i, 5, 10, QChar('0'))));
    }
    for (auto _ : state) {
        // Loaded inside the timed loop, so an iteration costs one key load and one cipher set-up
        // shared by 10,000 encryptions.
        const SecretBuffer key = testsupport::runTask(EncryptionService::loadVaultKey());
        app::VaultCipher cipher(key);
        for (const SecretBuffer& p : plain) {
            benchmark::DoNotOptimize(cipher.encrypt(p));
        }
    }
    (void)f;
    // Counted in tokens, so the reported rate is tokens per second and not batches per second.
    state.SetItemsProcessed(state.iterations() * kTokens);
}
BENCHMARK(BM_Encrypt10kWithOneKeyRead)->Unit(benchmark::kMillisecond);

void BM_Decrypt10kWithOneKeyRead(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        // As in the encrypting benchmark, the key load and cipher set-up are part of the measured
        // time.
        const SecretBuffer key = testsupport::runTask(EncryptionService::loadVaultKey());
        app::VaultCipher cipher(key);
        for (const QString& token : f.tokens) {
            SecretBuffer plain = cipher.decrypt(token);
            benchmark::DoNotOptimize(plain.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kTokens);
}
BENCHMARK(BM_Decrypt10kWithOneKeyRead)->Unit(benchmark::kMillisecond);

}  // namespace
