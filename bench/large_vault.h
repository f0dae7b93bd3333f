// The vaults the benchmarks measure: `entries` entries spread evenly over `categories`
// categories (10,000 in 100 by default), passwords encrypted under the installed device key,
// realistic titles and descriptions. Entry n is titled "Account number n at example.com".
#pragma once

#include <QString>
#include <string>

#include "models/vault_data.h"
#include "services/encryption_service.h"
#include "support/app/run_task.h"

namespace bench {

inline app::VaultData LargeVault(int entries = 10000, int categories = 100) {
    const app::SecretBuffer key = testsupport::runTask(app::EncryptionService::loadVaultKey());
    app::VaultCipher cipher(key);
    app::VaultData vault;
    const int perCategory = entries / categories;
    for (int c = 0; c < categories; ++c) {
        app::VaultCategory category{"Category " + std::to_string(c), {}};
        for (int e = 0; e < perCategory; ++e) {
            const int n = c * perCategory + e;
            app::VaultEntry entry;
            entry.set("title", "Account number " + std::to_string(n) + " at example.com");
            entry.set(
                "password",
                cipher.encrypt(app::SecureBytes::fromUtf8(QStringLiteral("Pw%1!abcdefghij").arg(n)))
                    .toStdString());
            entry.set("description",
                      "Work account with recovery codes stored in the drawer; renewed yearly, "
                      "shared with nobody, owner: ops team " +
                          std::to_string(e % 100));
            entry.set("updatedTime", "2025-06-" + std::to_string(10 + e % 18) + "T10:20:30." +
                                         std::to_string(100 + e % 100) + "456");
            category.entries.push_back(std::move(entry));
        }
        vault.categories.push_back(std::move(category));
    }
    return vault;
}

}  // namespace bench
