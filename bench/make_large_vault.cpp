// Stores a large vault in the program's own data folder, for the benchmark of the real program
// (bench/real_program_vault.sh):
//
//   make_large_vault ENTRIES < key-and-pin
//
// Standard input holds the device key (Base64 of 32 bytes) and the app lock's PIN, one a line;
// they stay out of the command line, where every process could read them. The vault of ENTRIES
// entries in 100 categories is sealed under that key and written, with the PIN's set-up flag
// and an unlock just now, to the preference store under XDG_DATA_HOME, through the program's
// own vault store and lock service. The key and the PIN themselves belong in the desktop's
// keyring, which the caller fills (secret-tool).
#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <string>

#include "large_vault.h"
#include "services/lock_service.h"
#include "services/sqlite_preference_store.h"
#include "services/vault_repository.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int entries = argc == 2 ? std::atoi(argv[1]) : 0;
    std::string key;
    std::string pin;
    if (entries < 100 || !std::getline(std::cin, key) || !std::getline(std::cin, pin)) {
        std::fprintf(stderr, "usage: make_large_vault ENTRIES (at least 100) < key-and-pin\n");
        return 2;
    }
    try {
        app::SqlitePreferenceStore prefs(app::SqlitePreferenceStore::defaultPath());
        testsupport::MemorySecureStorage secure;
        secure.values.insert(QStringLiteral("vault_aes_key"), QString::fromStdString(key));
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secure);
        const app::VaultSaveResult saved =
            app::VaultRepository::instance().save(bench::LargeVault(entries));
        if (!saved.ok()) {
            std::fprintf(stderr, "make_large_vault: the vault was not stored: %s\n",
                         qPrintable(saved.error));
            return 1;
        }
        if (!testsupport::runTask(app::LockService::setLockPassword(QString::fromStdString(pin)))) {
            std::fprintf(stderr, "make_large_vault: the PIN is not six digits\n");
            return 1;
        }
        app::SecureStorage::setInstance(nullptr);
        app::PreferenceStore::setInstance(nullptr);
        std::printf("make_large_vault: %d entries in 100 categories stored in %s\n", entries,
                    qPrintable(prefs.location()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_large_vault: %s\n", e.what());
        return 1;
    }
    return 0;
}
