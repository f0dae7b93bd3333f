// The vault the benchmarks measure: 10,000 entries in 100 categories, passwords encrypted
// under the installed device key, realistic titles and descriptions.
#pragma once

#include <QString>
#include <string>

#include "models/vault_data.h"
#include "services/encryption_service.h"
#include "support/app/run_task.h"

namespace bench {

inline app::VaultData LargeVault() {
    const app::SecretBuffer key = testsupport::runTask(app::EncryptionService::loadVaultKey());
    app::VaultCipher cipher(key);
    app::VaultData vault;
    for (int c = 0; c < 100; ++c) {
        app::VaultCategory category{"Category " + std::to_string(c), {}};
        for (int e = 0; e < 100; ++e) {
            app::VaultEntry entry;
            entry.set("title", "Account number " + std::to_string(c * 100 + e) + " at example.com");
            entry.set("password", cipher
                                      .encrypt(app::SecureBytes::fromUtf8(
                                          QStringLiteral("Pw%1!abcdefghij").arg(c * 100 + e)))
                                      .toStdString());
            entry.set("description",
                      "Work account with recovery codes stored in the drawer; renewed yearly, "
                      "shared with nobody, owner: ops team " +
                          std::to_string(e));
            entry.set("updatedTime", "2025-06-" + std::to_string(10 + e % 18) + "T10:20:30." +
                                         std::to_string(100 + e) + "456");
            category.entries.push_back(std::move(entry));
        }
        vault.categories.push_back(std::move(category));
    }
    return vault;
}

}  // namespace bench
