#include "services/merge_password_service.h"

#include <memory>
#include <string>

#include "config/app_config.h"
#include "services/encryption_service.h"
#include "services/totp_store.h"
#include "services/vault_repository.h"
#include "utils/clock.h"
#include "utils/secure_bytes.h"

namespace app {

namespace {

using nlohmann::ordered_json;

// The entry as kept: a copy stamped `now` when it carries no time.
VaultEntry Stamped(VaultEntry entry, const QString& now) {
    if (entry.value(vault_keys::kUpdatedTime).empty()) {
        entry.set(vault_keys::kUpdatedTime, now.toStdString());
    }
    return entry;
}

bool HasTitle(const VaultEntry& entry, const std::string& title) {
    const std::string* own = entry.find(vault_keys::kTitle);
    return own && *own == title;
}

}  // namespace

QCoro::Task<std::optional<QString>> MergePasswordService::createSyncPayload() {
    try {
        const std::optional<QString> secret = AppConfig::appSecret();
        if (!secret || secret->isEmpty()) {
            co_return std::nullopt;
        }
        const QString keyString = co_await EncryptionService::getOrCreateKeyString();
        if (keyString.isEmpty()) {
            co_return std::nullopt;
        }
        // A stored value that is not a vault is not sent: no installation could merge it.
        const std::optional<VaultData> stored = VaultRepository::instance().readStored();
        ordered_json appMember = ordered_json::object();
        appMember["fingerprint"] =
            EncryptionService::encryptWithKey(keyString, *secret).toStdString();
        const QList<ordered_json> accounts = co_await TotpStore::exportForSync();
        // The vault goes in as its own compact encoding, which is what a dump of it would give:
        // a sync of a large vault should not parse and write it out once more.
        std::string envelope = R"({"app":)" + appMember.dump() + R"(,"data":)" +
                               (stored ? stored->encode() : std::string("{}"));
        if (!accounts.isEmpty()) {
            ordered_json list = ordered_json::array();
            for (const ordered_json& account : accounts) {
                list.push_back(account);
            }
            envelope += R"(,"totp":)" + list.dump();
        }
        envelope += '}';
        co_return QString::fromStdString(envelope);
    } catch (...) {
        co_return std::nullopt;
    }
}

QString MergePasswordService::resultText(const QString& code) {
    if (code == QLatin1String(kInvalidJson)) {
        return QStringLiteral("Invalid JSON file format");
    }
    if (code == QLatin1String(kDecryptionFailed)) {
        return QStringLiteral(
            "Failed to decrypt imported passwords. Please ensure the file was exported from this "
            "app.");
    }
    if (code == QLatin1String(kInvalidStructure)) {
        return QStringLiteral("Invalid data structure in import file");
    }
    if (code == QLatin1String(kSaveFailed)) {
        return QStringLiteral("Failed to save imported passwords");
    }
    return QStringLiteral("Unknown error occurred");
}

bool MergePasswordService::isUsableSyncPayload(const std::optional<QString>& payload) {
    return payload && !payload->isEmpty();
}

bool MergePasswordService::arePasswordsEqual(const std::string& a, const std::string& b,
                                             VaultCipher& cipher) {
    if (a.empty() || b.empty()) {
        return a.empty() && b.empty();
    }
    if (a == b) {
        return true;
    }
    try {
        const SecretBuffer left = cipher.decrypt(QString::fromStdString(a));
        const SecretBuffer right = cipher.decrypt(QString::fromStdString(b));
        return SecureBytes::equals(left, right);
    } catch (...) {
        return false;
    }
}

bool MergePasswordService::mergeCategories(VaultData& existing, const VaultData& incoming,
                                           const PasswordsEqual& equal, const QString& now) {
    using namespace vault_keys;
    const VaultData before = existing;
    for (const VaultCategory& category : incoming.categories) {
        VaultCategory* target = existing.find(category.name);
        if (!target) {
            // A new category goes through the same rule, so it never holds two entries of one
            // title either.
            existing.categories.push_back(VaultCategory{category.name, {}});
            target = &existing.categories.back();
        }
        std::vector<VaultEntry> queue;
        for (const VaultEntry& e : category.entries) {
            const std::string& title = e.value(kTitle);
            std::vector<VaultEntry*> candidates;
            for (std::vector<VaultEntry>* list : {&target->entries, &queue}) {
                for (VaultEntry& c : *list) {
                    if (HasTitle(c, title)) {
                        candidates.push_back(&c);
                    }
                }
            }
            if (candidates.empty()) {
                queue.push_back(Stamped(e, now));
                continue;
            }
            VaultEntry* same = nullptr;
            for (VaultEntry* c : candidates) {
                if (equal(e.value(kPassword), c->value(kPassword))) {
                    same = c;
                    break;
                }
            }
            if (same) {
                if (!e.value(kTotpId).empty() && same->value(kTotpId).empty()) {
                    same->set(kTotpId, e.value(kTotpId));
                }
                continue;
            }
            std::string newest;
            for (const VaultEntry* c : candidates) {
                newest = std::max(newest, c->value(kUpdatedTime));
            }
            // An entry without a time is older than any timed one: it never replaces.
            if (!(e.value(kUpdatedTime) > newest)) {
                continue;
            }
            VaultEntry kept = e;
            if (kept.value(kTotpId).empty()) {
                for (const VaultEntry* c : candidates) {
                    if (!c->value(kTotpId).empty()) {
                        kept.set(kTotpId, c->value(kTotpId));
                        break;
                    }
                }
            }
            for (std::vector<VaultEntry>* list : {&target->entries, &queue}) {
                std::erase_if(*list, [&title](const VaultEntry& c) { return HasTitle(c, title); });
            }
            queue.push_back(std::move(kept));
        }
        for (VaultEntry& e : queue) {
            target->entries.push_back(std::move(e));
        }
    }
    for (VaultCategory& category : existing.categories) {
        for (VaultEntry& e : category.entries) {
            if (e.value(kUpdatedTime).empty()) {
                e.set(kUpdatedTime, kBackfillTime);
            }
        }
    }
    return !(existing == before);
}

bool MergePasswordService::hasDuplicateTitle(const std::vector<VaultEntry>& entries,
                                             std::string_view title,
                                             std::optional<size_t> excludeIndex) {
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i != excludeIndex && entries[i].value(vault_keys::kTitle) == title) {
            return true;
        }
    }
    return false;
}

QCoro::Task<QString> MergePasswordService::mergeImportedPasswords(QString text) {
    const auto code = [](const char* c) { return QString::fromLatin1(c); };
    try {
        const std::string utf8 = text.toStdString();
        IncomingTransfer in = readEnvelope(utf8);
        switch (in.fault) {
            case IncomingTransfer::Fault::kInvalidJson:
                co_return code(kInvalidJson);
            case IncomingTransfer::Fault::kInvalidStructure:
                co_return code(kInvalidStructure);
            case IncomingTransfer::Fault::kNone:
                break;
        }

        std::optional<QString> importKey;
        if (in.fingerprint) {
            const std::optional<QString> secret = AppConfig::appSecret();
            if (!secret || secret->isEmpty()) {
                co_return code(kDecryptionFailed);
            }
            try {
                importKey = EncryptionService::decryptWithKey(*in.fingerprint, *secret);
            } catch (...) {
                importKey.reset();
            }
            if (!importKey || importKey->isEmpty()) {
                co_return code(kDecryptionFailed);
            }
        }

        // Every incoming password moves to the local vault key, or, without a sender key, must
        // open under it; one read of the key serves the whole merge.
        bool anyPassword = false;
        for (const VaultCategory& category : in.data.categories) {
            for (const VaultEntry& e : category.entries) {
                anyPassword = anyPassword || !e.value(vault_keys::kPassword).empty();
            }
        }
        std::unique_ptr<VaultCipher> cipher;
        if (anyPassword) {
            try {
                const SecretBuffer key = co_await EncryptionService::loadVaultKey();
                cipher = std::make_unique<VaultCipher>(key);
            } catch (...) {
                cipher.reset();
            }
            if (!cipher) {
                co_return code(kDecryptionFailed);
            }
        }
        for (VaultCategory& category : in.data.categories) {
            for (VaultEntry& e : category.entries) {
                const std::string& password = e.value(vault_keys::kPassword);
                if (!password.empty()) {
                    try {
                        const QString token = QString::fromStdString(password);
                        if (importKey) {
                            const SecretBuffer plain =
                                EncryptionService::decryptPasswordWithKeyString(token, *importKey);
                            e.set(vault_keys::kPassword, cipher->encrypt(plain).toStdString());
                        } else {
                            const SecretBuffer plain = cipher->decrypt(token);
                        }
                    } catch (...) {
                        co_return code(kDecryptionFailed);
                    }
                }
                for (const char* legacy : vault_keys::kLegacyTotpKeys) {
                    e.remove(legacy);
                }
            }
        }
        if (in.dataFault) {
            co_return *in.dataFault;
        }

        // The accounts move to the local key before anything is stored, so a failure here
        // leaves every store as it was.
        std::optional<QList<TotpItem>> accounts;
        if (in.totp) {
            accounts = co_await TotpStore::reencryptImportedItems(*in.totp, importKey);
            if (!accounts) {
                co_return code(kDecryptionFailed);
            }
        }

        const PasswordsEqual equal = [&cipher](const std::string& a, const std::string& b) {
            if (!cipher) {
                return a == b;  // no incoming password needs the key
            }
            return arePasswordsEqual(a, b, *cipher);
        };
        const QString now = Clock::localIsoTimestamp();
        // A stored value that is not a vault is left alone: update answers kUnreadable.
        const VaultSaveResult saved = VaultRepository::instance().update(
            [&](VaultData& data) { return mergeCategories(data, in.data, equal, now); },
            /*createWhenAbsent=*/true);
        if (!saved.ok()) {
            co_return code(kSaveFailed);
        }

        if (accounts && !accounts->isEmpty()) {
            co_await TotpStore::mergeItems(*accounts);
            co_await TotpStore::applyLinksToVaultEntries();
        }
        co_return code(kSuccess);
    } catch (...) {
        co_return code(kInvalidStructure);
    }
}

}  // namespace app
