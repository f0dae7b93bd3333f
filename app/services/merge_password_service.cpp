#include "services/merge_password_service.h"

#include <QByteArray>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "config/app_config.h"
#include "services/encryption_service.h"
#include "services/preference_store.h"
#include "services/totp_store.h"
#include "services/vault_repository.h"
#include "utils/background_task.h"
#include "utils/base64.h"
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

// A worker's own copy of the key, so that each thread holds (and wipes) its own.
std::optional<SecretBuffer> CopyOf(const std::optional<SecretBuffer>& key) {
    if (!key) {
        return std::nullopt;
    }
    return SecretBuffer(key->data(), key->size());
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
    bool changed = false;
    // Every lookup goes through an index made once, so the merge is linear in the entries
    // however large one category is (an incoming vault may hold hundreds of thousands).
    std::unordered_map<std::string, size_t> categoryAt;
    categoryAt.reserve(existing.categories.size() + incoming.categories.size());
    for (size_t i = 0; i < existing.categories.size(); ++i) {
        categoryAt.emplace(existing.categories[i].name, i);
    }
    for (const VaultCategory& category : incoming.categories) {
        auto [at, added] = categoryAt.emplace(category.name, existing.categories.size());
        if (added) {
            // A new category goes through the same rule, so it never holds two entries of one
            // title either.
            existing.categories.push_back(VaultCategory{category.name, {}});
            changed = true;
        }
        std::vector<VaultEntry>& target = existing.categories[at->second].entries;
        std::vector<VaultEntry> queue;
        // An entry of the category or of the queue; a replaced one is dropped at the end.
        struct Place {
            bool queued;
            size_t index;
        };
        const auto entryAt = [&](const Place& place) -> VaultEntry& {
            return place.queued ? queue[place.index] : target[place.index];
        };
        std::vector<bool> targetDropped(target.size(), false);
        std::vector<bool> queueDropped;
        // The candidates of each title in their order: the category's entries, then the
        // queue's. Only entries that carry a title are candidates.
        std::unordered_map<std::string, std::vector<Place>> byTitle;
        for (size_t i = 0; i < target.size(); ++i) {
            if (const std::string* title = target[i].find(kTitle)) {
                byTitle[*title].push_back(Place{false, i});
            }
        }
        const auto enqueue = [&](VaultEntry entry, std::vector<Place>& places) {
            // An entry without a title is no candidate of the empty one.
            const bool titled = entry.find(kTitle) != nullptr;
            queue.push_back(std::move(entry));
            queueDropped.push_back(false);
            if (titled) {
                places.push_back(Place{true, queue.size() - 1});
            }
            changed = true;
        };
        for (const VaultEntry& e : category.entries) {
            std::vector<Place>& candidates = byTitle[e.value(kTitle)];
            if (candidates.empty()) {
                enqueue(Stamped(e, now), candidates);
                continue;
            }
            VaultEntry* same = nullptr;
            for (const Place& place : candidates) {
                VaultEntry& c = entryAt(place);
                if (equal(e.value(kPassword), c.value(kPassword))) {
                    same = &c;
                    break;
                }
            }
            if (same) {
                if (!e.value(kTotpId).empty() && same->value(kTotpId).empty()) {
                    same->set(kTotpId, e.value(kTotpId));
                    changed = true;
                }
                continue;
            }
            std::string newest;
            for (const Place& place : candidates) {
                newest = std::max(newest, entryAt(place).value(kUpdatedTime));
            }
            // An entry without a time is older than any timed one: it never replaces.
            if (!(e.value(kUpdatedTime) > newest)) {
                continue;
            }
            VaultEntry kept = e;
            if (kept.value(kTotpId).empty()) {
                for (const Place& place : candidates) {
                    const std::string& id = entryAt(place).value(kTotpId);
                    if (!id.empty()) {
                        kept.set(kTotpId, id);
                        break;
                    }
                }
            }
            for (const Place& place : candidates) {
                (place.queued ? queueDropped : targetDropped)[place.index] = true;
            }
            candidates.clear();
            enqueue(std::move(kept), candidates);
        }
        size_t keptCount = 0;
        for (size_t i = 0; i < target.size(); ++i) {
            if (!targetDropped[i]) {
                if (keptCount != i) {
                    target[keptCount] = std::move(target[i]);
                }
                ++keptCount;
            }
        }
        target.resize(keptCount);
        for (size_t i = 0; i < queue.size(); ++i) {
            if (!queueDropped[i]) {
                target.push_back(std::move(queue[i]));
            }
        }
    }
    for (VaultCategory& category : existing.categories) {
        for (VaultEntry& e : category.entries) {
            if (e.value(kUpdatedTime).empty()) {
                e.set(kUpdatedTime, kBackfillTime);
                changed = true;
            }
        }
    }
    return changed;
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
        // The text is read off the UI thread: a large or hostile file keeps the window drawing.
        struct Read {
            IncomingTransfer in;
            bool anyPassword = false;
        };
        // Named before the wait: a lambda made inside the awaited expression would be destroyed
        // twice by this compiler's coroutines.
        auto read = [text = std::move(text)]() {
            const QByteArray utf8 = text.toUtf8();
            Read out{readEnvelope(std::string_view(utf8.constData(), utf8.size())), false};
            for (const VaultCategory& category : out.in.data.categories) {
                for (const VaultEntry& e : category.entries) {
                    out.anyPassword = out.anyPassword || !e.value(vault_keys::kPassword).empty();
                }
            }
            return out;
        };
        Read envelope = co_await runInBackground(std::move(read));
        IncomingTransfer& in = envelope.in;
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
        std::optional<SecretBuffer> localKey;
        if (envelope.anyPassword) {
            try {
                // The merged passwords are stored under this key: one that opens none of the
                // stored tokens must not take them.
                localKey = co_await EncryptionService::loadSealingKey();
            } catch (...) {
                localKey.reset();
            }
            if (!localKey) {
                co_return code(kDecryptionFailed);
            }
        }
        // Each worker makes its ciphers from its own copy of the keys.
        auto move = [data = std::move(in.data), importKey, localKey = CopyOf(localKey)]() mutable {
            std::optional<VaultCipher> local;
            std::optional<VaultCipher> sender;
            if (localKey) {
                local.emplace(*localKey);
            }
            for (VaultCategory& category : data.categories) {
                for (VaultEntry& e : category.entries) {
                    const std::string& password = e.value(vault_keys::kPassword);
                    if (!password.empty()) {
                        const QString token = QString::fromStdString(password);
                        if (importKey) {
                            if (!sender) {
                                sender.emplace(base64::decodeSecret(*importKey));
                            }
                            const SecretBuffer plain = sender->decrypt(token);
                            e.set(vault_keys::kPassword, local->encrypt(plain).toStdString());
                        } else {
                            (void)local->decrypt(token);
                        }
                    }
                    for (const char* legacy : vault_keys::kLegacyTotpKeys) {
                        e.remove(legacy);
                    }
                }
            }
            return std::make_shared<const VaultData>(std::move(data));
        };
        std::shared_ptr<const VaultData> incoming;
        try {
            incoming = co_await runInBackground(std::move(move));
        } catch (...) {
            co_return code(kDecryptionFailed);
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

        const QString now = Clock::localIsoTimestamp();
        VaultRepository& repository = VaultRepository::instance();
        for (int attempt = 0;; ++attempt) {
            // The merge itself runs on the stored text as it stands now, off the UI thread; a
            // write that lands meanwhile makes it stale, and it runs again.
            const quint64 revision = repository.revision();
            std::optional<std::string> stored;
            try {
                stored = repository.readStoredText();
            } catch (...) {
                co_return code(kSaveFailed);
            }
            struct Merged {
                bool unreadable = false;
                bool changed = false;
                std::string encoded;
            };
            auto merge = [stored = std::move(stored), incoming, localKey = CopyOf(localKey),
                          now]() {
                Merged out;
                VaultData data;
                if (stored) {
                    try {
                        data = VaultData::decode(*stored);
                    } catch (const VaultFormatError&) {
                        // A stored value that is not a vault is left alone.
                        out.unreadable = true;
                        return out;
                    }
                }
                std::optional<VaultCipher> cipher;
                if (localKey) {
                    cipher.emplace(*localKey);
                }
                const PasswordsEqual equal = [&cipher](const std::string& a, const std::string& b) {
                    if (!cipher) {
                        return a == b;  // no incoming password needs the key
                    }
                    return arePasswordsEqual(a, b, *cipher);
                };
                out.changed = mergeCategories(data, *incoming, equal, now);
                if (out.changed) {
                    out.encoded = data.encode();
                }
                return out;
            };
            const Merged merged = co_await runInBackground(std::move(merge));
            if (merged.unreadable) {
                co_return code(kSaveFailed);
            }
            if (repository.revision() != revision && attempt < 2) {
                continue;
            }
            // The vault and the accounts reach the store together or not at all: an import
            // never ends with the one stored and the other not.
            try {
                PreferenceStore::Batch batch(PreferenceStore::instance());
                VaultSaveResult saved;
                if (repository.revision() == revision) {
                    saved.status = VaultSaveResult::Status::kUnchanged;
                    if (merged.changed) {
                        saved = *repository.writeIfUnchanged(revision, merged.encoded);
                    }
                } else {
                    // Still overtaken after the retries: merged here, without waiting.
                    std::optional<VaultCipher> cipher;
                    if (localKey) {
                        cipher.emplace(*localKey);
                    }
                    const PasswordsEqual equal = [&cipher](const std::string& a,
                                                           const std::string& b) {
                        return cipher ? arePasswordsEqual(a, b, *cipher) : a == b;
                    };
                    saved = repository.update(
                        [&](VaultData& data) {
                            return mergeCategories(data, *incoming, equal, now);
                        },
                        /*createWhenAbsent=*/true);
                }
                if (!saved.ok()) {
                    co_return code(kSaveFailed);
                }
                if (accounts && !accounts->isEmpty()) {
                    // The store's operations read and write without waiting, so nothing else
                    // writes inside this batch.
                    QCoro::Task<> mergeAccounts = TotpStore::mergeItems(*accounts);
                    if (!mergeAccounts.isReady()) {
                        throw std::logic_error("the accounts' merge waited inside a batch");
                    }
                    co_await mergeAccounts;
                    QCoro::Task<> links = TotpStore::applyLinksToVaultEntries();
                    if (!links.isReady()) {
                        throw std::logic_error("the accounts' links waited inside a batch");
                    }
                    co_await links;
                }
                batch.commit();
            } catch (...) {
                co_return code(kSaveFailed);
            }
            co_return code(kSuccess);
        }
    } catch (...) {
        co_return code(kInvalidStructure);
    }
}

}  // namespace app
