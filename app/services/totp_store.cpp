#include "services/totp_store.h"

#include <nlohmann/json.hpp>

#include "services/preference_store.h"
#include "services/vault_repository.h"
#include "utils/log.h"

namespace app {

std::optional<QSet<QString>> TotpStore::storedAccountIds() {
    std::optional<QString> text;
    try {
        text = PreferenceStore::instance().getString(QString::fromLatin1(kStorageKey));
    } catch (const PreferenceStoreError&) {
        return std::nullopt;
    }
    QSet<QString> ids;
    if (!text || text->isEmpty()) {
        return ids;
    }
    const auto json = nlohmann::json::parse(text->toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_array()) {
        return std::nullopt;
    }
    for (const auto& item : json) {
        if (!item.is_object()) {
            continue;
        }
        const auto id = item.find("id");
        const auto secret = item.find("encryptedSecret");
        if (id != item.end() && id->is_string() && !id->get<std::string>().empty() &&
            secret != item.end() && secret->is_string() && !secret->get<std::string>().empty()) {
            ids.insert(QString::fromStdString(id->get<std::string>()));
        }
    }
    return ids;
}

QCoro::Task<> TotpStore::removeInvalidVaultTotpLinks() {
    // Most vaults hold no link at all: a standard encoder writes the key as it is, so a text
    // without it needs no decoding.
    try {
        const std::optional<QString> vault = PreferenceStore::instance().getString(
            QString::fromLatin1(VaultRepository::kStorageKey));
        if (!vault || !vault->contains(QLatin1String("\"totpId\""))) {
            co_return;
        }
    } catch (const PreferenceStoreError&) {
        co_return;  // the vault itself cannot be read: nothing to clean
    }
    const std::optional<QSet<QString>> ids = storedAccountIds();
    if (!ids) {
        logLine(QStringLiteral("[TotpStore] accounts unreadable; vault links left as they are"));
        co_return;
    }
    const VaultSaveResult result = VaultRepository::instance().update([&](VaultData& vault) {
        bool changed = false;
        for (auto& category : vault.categories) {
            for (auto& entry : category.entries) {
                const std::string& id = entry.value(vault_keys::kTotpId);
                if (id.empty() || ids->contains(QString::fromStdString(id))) {
                    continue;
                }
                entry.remove(vault_keys::kTotpId);
                for (const char* legacy : vault_keys::kLegacyTotpKeys) {
                    entry.remove(legacy);
                }
                changed = true;
            }
        }
        return changed;
    });
    // An absent or unreadable vault has nothing to clean; only a failed write is a failure.
    if (result.status == VaultSaveResult::Status::kFailed) {
        throw std::runtime_error(result.error.toStdString());
    }
}

}  // namespace app
