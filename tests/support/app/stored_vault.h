// Vaults for tests, written to the installed preference store with their passwords encrypted
// under the installed device key (MemorySecureStorage), and read back.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "models/vault_data.h"
#include "services/encryption_service.h"
#include "services/preference_store.h"
#include "support/app/run_task.h"

namespace testsupport {

// One entry as a test spells it out. A null time or an empty totpId leaves that field out of the
// vault entry altogether, while an empty description is still written as a field.
struct StoredEntry {
    std::string title;
    std::string password;  // plaintext; encrypted when stored
    std::optional<std::string> time = "2024-01-01T00:00:00.000";
    std::string description = "";
    std::string totpId = "";
};
using StoredLayout = std::vector<std::pair<std::string, std::vector<StoredEntry>>>;

// Builds the vault in the order of the layout. Each password is encrypted by running the coroutine
// to its end on the event loop, so a failure there is thrown out of this call and no vault is
// returned.
inline app::VaultData makeVault(const StoredLayout& layout) {
    app::VaultData vault;
    for (const auto& [name, entries] : layout) {
        app::VaultCategory category{name, {}};
        for (const StoredEntry& e : entries) {
            app::VaultEntry entry;
            entry.set("title", e.title);
            entry.set(
                "password",
                runTask(app::EncryptionService::encryptPassword(QString::fromStdString(e.password)))
                    .toStdString());
            entry.set("description", e.description);
            if (e.time) {
                entry.set("updatedTime", *e.time);
            }
            if (!e.totpId.empty()) {
                entry.set("totpId", e.totpId);
            }
            category.entries.push_back(std::move(entry));
        }
        vault.categories.push_back(std::move(category));
    }
    return vault;
}

// Replaces the whole stored vault, since all categories are encoded into one text preference.
inline void storeVault(const StoredLayout& layout) {
    app::PreferenceStore::instance().setString(QStringLiteral("vault_categories"),
                                               QString::fromStdString(makeVault(layout).encode()));
}

// Call this only when the key holds a text value: the optional is dereferenced directly. Passwords
// in the result are still encrypted; plainPassword opens them one at a time.
inline app::VaultData storedVault() {
    return app::VaultData::decode(app::PreferenceStore::instance()
                                      .getString(QStringLiteral("vault_categories"))
                                      ->toStdString());
}

// Waits for the decryption on the event loop, and an exception from it reaches the test through
// runTask.
inline QString plainPassword(const app::VaultEntry& entry) {
    app::SecretBuffer bytes = runTask(
        app::EncryptionService::decryptPassword(QString::fromStdString(entry.value("password"))));
    return app::SecureBytes::toUtf8(bytes);
}

}  // namespace testsupport
