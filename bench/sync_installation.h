// One installation of the sync benchmark: its own preference database (the program's SQLite
// store in a folder of its own), its own secret store with its own device key and lock PIN, and
// a vault of its own. The sender (sync_bench) and the receiver (sync_bench_receiver, a second
// process) each make one.
#pragma once

#include <QByteArray>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <string>

#include "config/app_config.h"
#include "services/encryption_service.h"
#include "services/sqlite_preference_store.h"
#include "services/vault_repository.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"

namespace bench {

inline constexpr const char* kSyncPin = "135790";
inline constexpr int kSyncEntries = 10'000;

// Which entries each side holds before the sync; every layout leaves both with all of them.
enum class SyncLayout {
    kIntoNewInstallation = 0,  // the receiver holds them all, the sender nothing
    kHalves = 1,               // each holds every second entry
    kInStep = 2,               // both hold them all already (each under its own key)
};

inline bool HoldsEntry(SyncLayout layout, bool receiver, int i) {
    switch (layout) {
        case SyncLayout::kIntoNewInstallation:
            return receiver;
        case SyncLayout::kHalves:
            return (i % 2 == 0) == receiver;
        case SyncLayout::kInStep:
            return true;
    }
    return false;
}

inline void ConfigureSharedSecret() {
    app::AppConfig::resetForTesting();
    app::AppConfig::setEnvironmentReader([](const char* name) -> std::optional<QString> {
        if (QByteArray(name) == "APP_SECRET") {
            return QStringLiteral("SharedSecretForBothDevices1234");
        }
        return std::nullopt;
    });
    app::AppConfig::initialize();
}

class SyncInstallation {
public:
    SyncInstallation()
        : prefs_(std::make_unique<app::SqlitePreferenceStore>(
              folder_.filePath(QStringLiteral("preferences.sqlite3")))) {
        app::PreferenceStore::setInstance(prefs_.get());
        app::SecureStorage::setInstance(&secure_);
        secure_.values.insert(QStringLiteral("app_lock_password"), QString::fromLatin1(kSyncPin));
    }
    ~SyncInstallation() {
        app::PreferenceStore::setInstance(nullptr);
        app::SecureStorage::setInstance(nullptr);
    }

    // Entry i sits in category i % 100, with its own password and a time of its own.
    void fill(SyncLayout layout, bool receiver) {
        const app::SecretBuffer key = testsupport::runTask(app::EncryptionService::loadVaultKey());
        app::VaultCipher cipher(key);
        app::VaultData vault;
        for (int c = 0; c < 100; ++c) {
            vault.categories.push_back({"Category " + std::to_string(c), {}});
        }
        for (int i = 0; i < kSyncEntries; ++i) {
            if (!HoldsEntry(layout, receiver, i)) {
                continue;
            }
            app::VaultEntry e;
            e.set("title", "Account number " + std::to_string(i) + " at example.com");
            e.set(
                "password",
                cipher.encrypt(app::SecureBytes::fromUtf8(QStringLiteral("Pw%1!abcdefghij").arg(i)))
                    .toStdString());
            e.set("description",
                  "Work account, renewed yearly, owner: ops team " + std::to_string(i % 37));
            e.set("updatedTime", "2025-06-" + std::to_string(10 + i % 18) + "T10:20:30." +
                                     std::to_string(100 + i % 900));
            vault.categories[i % 100].entries.push_back(std::move(e));
        }
        app::VaultRepository::instance().save(vault);
        initial_ = app::VaultRepository::instance().readStoredText();
    }

    // Back to the vault of fill(), for the next round.
    void restore() {
        prefs_->setUtf8(QString::fromLatin1(app::VaultRepository::kStorageKey), *initial_);
    }

private:
    QTemporaryDir folder_;
    std::unique_ptr<app::SqlitePreferenceStore> prefs_;
    testsupport::MemorySecureStorage secure_;
    std::optional<std::string> initial_;
};

}  // namespace bench
