// Merging another installation's envelope into a vault of as many entries: half the entries
// identical, a quarter conflicting, a quarter new; one key read per side. Once with 10,000
// entries in 100 categories, once with all of them in one category (20,000 and 100,000), where
// a merge that looked each title up in the whole category would grow with its square.
#include <benchmark/benchmark.h>

#include <QMap>

#include "config/app_config.h"
#include "services/encryption_service.h"
#include "services/merge_password_service.h"
#include "services/vault_repository.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"

using testsupport::runTask;

namespace {

// One installation, with its own preferences and its own secure store. The app reaches its stores
// through process-wide instances, so the two devices of a merge take turns: whichever called use()
// last is the one the services act on.
struct Device {
    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
    void use() {
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secure);
    }
};

// The password is encrypted with the given cipher, so the entry can be read only with the key of
// the device that cipher was made for.
app::VaultEntry Entry(app::VaultCipher& cipher, const std::string& title, const QString& password,
                      const std::string& time) {
    app::VaultEntry e;
    e.set("title", title);
    e.set("password", cipher.encrypt(app::SecureBytes::fromUtf8(password)).toStdString());
    e.set("description", "");
    e.set("updatedTime", time);
    return e;
}

// Entry i of category i / perCategory at position i % perCategory.
void Fill(Device& device, int categories, int perCategory,
          const std::function<void(int, app::VaultCipher&, app::VaultData&)>& add) {
    // This comes first because both the key load and the save below act on the installed stores.
    // The device also stays installed after Fill returns.
    device.use();
    const app::SecretBuffer key = runTask(app::EncryptionService::loadVaultKey());
    app::VaultCipher cipher(key);
    app::VaultData vault;
    for (int c = 0; c < categories; ++c) {
        // All categories exist before the first add call, so the callbacks can index them by i /
        // perCategory.
        vault.categories.push_back({"Category " + std::to_string(c), {}});
    }
    // With 100 entries per category, i = 250 belongs to category 2, at position 50.
    for (int i = 0; i < categories * perCategory; ++i) {
        add(i, cipher, vault);
    }
    app::VaultRepository::instance().save(vault);
}

// Builds the sender's vault and its payload once, then refills the receiver and merges that
// payload into it in each iteration. Only the merge itself is timed.
void Merge(benchmark::State& state, int categories, int perCategory) {
    app::AppConfig::resetForTesting();
    // Set before initialize(), so that the configuration takes its secret from here and not from
    // the real environment. Sender and receiver run in this one process and so share that secret,
    // which lets one open what the other sealed.
    app::AppConfig::setEnvironmentReader([](const char* name) -> std::optional<QString> {
        if (QByteArray(name) == "APP_SECRET")
            return QStringLiteral("SharedSecretForBothDevices1234");
        return std::nullopt;
    });
    app::AppConfig::initialize();

    Device sender;
    Fill(sender, categories, perCategory,
         [&](int i, app::VaultCipher& cipher, app::VaultData& vault) {
             vault.categories[i / perCategory].entries.push_back(
                 Entry(cipher, "entry " + std::to_string(i), QStringLiteral("pw-%1").arg(i),
                       "2025-06-01T10:00:00.000"));
         });
    // The payload is made from the installed device, so this has to happen before the receiver is
    // filled and takes the sender's place.
    sender.use();
    const std::optional<QString> payload = runTask(app::MergePasswordService::createSyncPayload());

    Device receiver;
    // A merge changes the receiver's vault, so without a refill a second iteration would find the
    // sender's entries already there and measure a different case. Only the preferences are
    // cleared; the secure store is kept. Fill also installs the receiver, which the timed merge
    // relies on.
    const auto fillReceiver = [&]() {
        receiver.prefs.clear();
        Fill(receiver, categories, perCategory,
             [&](int i, app::VaultCipher& cipher, app::VaultData& vault) {
                 auto& entries = vault.categories[i / perCategory].entries;
                 // The pattern repeats every 100 entries: of 10,000 entries, 5,000 are identical,
                 // 2,500 conflict and 2,500 exist only here. Entry 160 has slot 60 and conflicts.
                 const int slot = i % 100;
                 if (slot < 50) {  // identical
                     entries.push_back(Entry(cipher, "entry " + std::to_string(i),
                                             QStringLiteral("pw-%1").arg(i),
                                             "2025-06-01T10:00:00.000"));
                 } else if (slot < 75) {  // conflicting, older here
                     // The title matches the sender's, but the password differs and the time is
                     // January against the sender's June.
                     entries.push_back(Entry(cipher, "entry " + std::to_string(i),
                                             QStringLiteral("other-%1").arg(i),
                                             "2025-01-01T10:00:00.000"));
                 } else {  // only here; the sender's entry of this title is new to this vault
                     entries.push_back(Entry(cipher, "local " + std::to_string(i),
                                             QStringLiteral("local-%1").arg(i),
                                             "2025-01-01T10:00:00.000"));
                 }
             });
    };
    for (auto _ : state) {
        state.PauseTiming();
        fillReceiver();
        // Filling loads the key too, so the counter is zeroed afterwards to show the reads of the
        // merge alone.
        receiver.secure.reads = 0;
        state.ResumeTiming();
        const QString result = runTask(app::MergePasswordService::mergeImportedPasswords(*payload));
        benchmark::DoNotOptimize(result);
        // Checking the result and setting the counter stay out of the measured time.
        state.PauseTiming();
        if (result != "success")
            state.SkipWithError("the merge did not succeed");
        // Assigned anew each time, so the reported value is that of the last merge, not a sum or
        // an average.
        state.counters["receiver_key_reads"] = receiver.secure.reads;
        state.ResumeTiming();
    }
    // Both devices are locals of this function, so the process-wide pointers to their stores are
    // cleared before they are destroyed.
    app::PreferenceStore::setInstance(nullptr);
    app::SecureStorage::setInstance(nullptr);
    app::AppConfig::resetForTesting();
}
void BM_Merge10kInto10k(benchmark::State& state) {
    Merge(state, 100, 100);
}
// The iteration count is fixed because each one also pays for an untimed refill that encrypts
// 10,000 passwords.
BENCHMARK(BM_Merge10kInto10k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MergeOneCategory(benchmark::State& state) {
    // The argument is the size of the single category, on the sender's side and on the receiver's.
    Merge(state, 1, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_MergeOneCategory)
    ->Arg(20'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
