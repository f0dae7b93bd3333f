#include "services/vault_repository.h"

#include "services/encryption_service.h"
#include "services/preference_store.h"
#include "services/totp_store.h"
#include "services/vault_aes_key_storage.h"
#include "utils/clock.h"
#include "utils/log.h"

namespace app {

namespace {

QString StorageKey() {
    return QString::fromLatin1(VaultRepository::kStorageKey);
}

std::optional<QString> ReadText() {
    return PreferenceStore::instance().getString(StorageKey());
}

bool Decodes(const QString& text) {
    try {
        VaultData::decode(text.toStdString());
        return true;
    } catch (const VaultFormatError&) {
        return false;
    }
}

}  // namespace

VaultRepository& VaultRepository::instance() {
    static VaultRepository* repository = new VaultRepository();  // lives as long as the process
    return *repository;
}

VaultData VaultRepository::sampleVault(const QString& time) {
    VaultData data;
    VaultEntry email;
    email.set(vault_keys::kTitle, kSampleEmail);
    email.set(vault_keys::kPassword, std::string());
    email.set(vault_keys::kUpdatedTime, time.toStdString());
    VaultEntry social;
    social.set(vault_keys::kTitle, "Facebook");
    social.set(vault_keys::kPassword, std::string());
    social.set(vault_keys::kUpdatedTime, time.toStdString());
    data.categories.push_back(VaultCategory{"Email", {email}});
    data.categories.push_back(VaultCategory{"Social Media", {social}});
    return data;
}

bool VaultRepository::holdsTokens() {
    const std::optional<QString> text = ReadText();
    if (!text) {
        return false;
    }
    try {
        const VaultData data = VaultData::decode(text->toStdString());
        for (const VaultCategory& category : data.categories) {
            for (const VaultEntry& entry : category.entries) {
                if (!entry.value(vault_keys::kPassword).empty()) {
                    return true;
                }
            }
        }
        return false;
    } catch (const VaultFormatError&) {
        // What cannot be read cannot be opened either, key or no key; its text is kept aside
        // before anything replaces it.
        return false;
    }
}

std::optional<QString> VaultRepository::readStoredText() const {
    return ReadText();
}

std::optional<VaultData> VaultRepository::readStored() const {
    const std::optional<QString> text = ReadText();
    if (!text) {
        return std::nullopt;
    }
    return VaultData::decode(text->toStdString());
}

QString VaultRepository::keepUnreadable(const QString& text, const QString& why) const {
    bool added = false;
    const QString key = PreferenceStore::instance().keepCopyOnce(
        QString::fromLatin1(kBackupKeyPrefix), text, &added);
    if (added) {
        logLine(QStringLiteral("[VaultRepository] the stored vault could not be read (%1); its "
                               "text is kept under %2")
                    .arg(why, key));
    }
    return key;
}

VaultSaveResult VaultRepository::write(const VaultData& data,
                                       const std::optional<QString>& replacedText) {
    VaultSaveResult result;
    try {
        // Never replace a value nobody could read without keeping it first.
        if (replacedText && *replacedText != lastGoodText_ && !Decodes(*replacedText)) {
            result.backupKey = keepUnreadable(*replacedText, QStringLiteral("replaced by a save"));
        }
        const QString text = QString::fromStdString(data.encode());
        PreferenceStore::instance().setString(StorageKey(), text);
        lastGoodText_ = text;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Error saving categories: ") + QString::fromUtf8(e.what()));
        result.status = VaultSaveResult::Status::kFailed;
        result.error = QString::fromUtf8(e.what());
        return result;
    }
    result.revision = ++revision_;
    emit changed(revision_);
    return result;
}

VaultSaveResult VaultRepository::save(const VaultData& data) {
    std::optional<QString> current;
    try {
        current = ReadText();
    } catch (const std::exception& e) {
        VaultSaveResult failed;
        failed.status = VaultSaveResult::Status::kFailed;
        failed.error = QString::fromUtf8(e.what());
        logLine(QStringLiteral("Error saving categories: ") + failed.error);
        return failed;
    }
    return write(data, current);
}

VaultSaveResult VaultRepository::update(const std::function<bool(VaultData&)>& change,
                                        bool createWhenAbsent) {
    VaultSaveResult result;
    std::optional<QString> text;
    VaultData data;
    try {
        text = ReadText();
        if (text) {
            data = VaultData::decode(text->toStdString());
            lastGoodText_ = *text;
        }
    } catch (const VaultFormatError& e) {
        result.status = VaultSaveResult::Status::kUnreadable;
        result.error = QString::fromUtf8(e.what());
        return result;
    } catch (const std::exception& e) {
        result.status = VaultSaveResult::Status::kFailed;
        result.error = QString::fromUtf8(e.what());
        return result;
    }
    if (!text && !createWhenAbsent) {
        result.status = VaultSaveResult::Status::kAbsent;
        return result;
    }
    if (!change(data)) {
        result.status = VaultSaveResult::Status::kUnchanged;
        result.revision = revision_;
        return result;
    }
    return write(data, std::nullopt);
}

QCoro::Task<VaultLoadResult> VaultRepository::load() {
    try {
        co_await TotpStore::removeInvalidVaultTotpLinks();
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[VaultRepository] links could not be checked: ") +
                QString::fromUtf8(e.what()));
    }

    VaultLoadResult result;
    // A write that lands while this load waits for the key makes its data stale: read again.
    for (int attempt = 0;; ++attempt) {
        const quint64 startRevision = revision_;
        result = VaultLoadResult{};
        std::optional<QString> text;
        try {
            text = ReadText();
        } catch (const std::exception& e) {
            result.status = VaultLoadResult::Status::kStoreFailed;
            result.error = QString::fromUtf8(e.what());
            result.data = sampleVault(Clock::localIsoTimestamp());
            result.revision = revision_;
            co_return result;
        }

        if (!text) {
            // First use: the device key, then the sample vault, stored. Authenticator secrets
            // stored without their key keep the key from being made; the sample vault holds no
            // token and is made all the same.
            try {
                co_await EncryptionService::getOrCreateKeyString();
            } catch (const DeviceKeyMissingError& e) {
                result.keyStatus = VaultLoadResult::KeyStatus::kMissing;
                result.keyError = QString::fromUtf8(e.what());
            }
            if (revision_ != startRevision && attempt < 3) {
                continue;
            }
            result.data = sampleVault(Clock::localIsoTimestamp());
            const VaultSaveResult saved = update(
                [&](VaultData& vault) {
                    vault = result.data;
                    return true;
                },
                /*createWhenAbsent=*/true);
            result.status = VaultLoadResult::Status::kCreatedSample;
            if (!saved.ok()) {
                result.error = saved.error;
            }
            result.revision = revision_;
            co_return result;
        }

        try {
            result.data = VaultData::decode(text->toStdString());
            lastGoodText_ = *text;
        } catch (const VaultFormatError& e) {
            result.status = VaultLoadResult::Status::kUnreadable;
            result.error = QString::fromUtf8(e.what());
            try {
                result.backupKey = keepUnreadable(*text, result.error);
            } catch (const std::exception& backupError) {
                result.error += QStringLiteral("; no copy could be kept: ") +
                                QString::fromUtf8(backupError.what());
            }
            result.data = sampleVault(Clock::localIsoTimestamp());
            result.revision = revision_;
            co_return result;
        }

        // Test every token with one read of the key; what does not decrypt is kept as it is.
        std::optional<VaultCipher> cipher;
        bool anyToken = false;
        for (const auto& category : result.data.categories) {
            for (const auto& entry : category.entries) {
                anyToken = anyToken || !entry.value(vault_keys::kPassword).empty();
            }
        }
        if (anyToken) {
            try {
                const SecretBuffer key = co_await EncryptionService::loadVaultKey();
                cipher.emplace(key);
                result.keyStatus = VaultLoadResult::KeyStatus::kReadable;
            } catch (const DeviceKeyMissingError& e) {
                result.keyStatus = VaultLoadResult::KeyStatus::kMissing;
                result.keyError = QString::fromUtf8(e.what());
                logLine(QStringLiteral("[VaultRepository] ") + result.keyError);
            } catch (const std::exception& e) {
                result.keyStatus = VaultLoadResult::KeyStatus::kUnavailable;
                result.keyError = QString::fromUtf8(e.what());
                logLine(QStringLiteral("[VaultRepository] the device key could not be read: ") +
                        result.keyError);
            }
        }
        if (revision_ != startRevision && attempt < 3) {
            continue;
        }
        for (auto& category : result.data.categories) {
            for (auto& entry : category.entries) {
                if (!entry.find(vault_keys::kPassword)) {
                    entry.set(vault_keys::kPassword, std::string());
                }
                const std::string& token = entry.value(vault_keys::kPassword);
                if (token.empty()) {
                    continue;
                }
                try {
                    if (!cipher) {
                        throw CryptoError("Decryption failed: the device key is not available");
                    }
                    SecretBuffer plain = cipher->decrypt(QString::fromStdString(token));
                    SecureBytes::clear(plain);
                } catch (const std::exception&) {
                    entry.undecryptable = true;
                    ++result.undecryptable;
                }
            }
            sortEntriesNewestFirst(category.entries);
        }
        result.status = VaultLoadResult::Status::kLoaded;
        result.revision = revision_;
        co_return result;
    }
}

}  // namespace app
