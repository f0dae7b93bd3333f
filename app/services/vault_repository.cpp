/*
 * Reads and writes one stored text, the encoded vault, and counts the writes. A change goes from
 * encode() to the preference store; only after that succeeds is the text's digest remembered,
 * revision_ raised and changed() emitted. load() is the one method here that waits, so it compares
 * revision_ from before its waits with the value after them, and starts over when they differ. The
 * digest is shared by the read and write paths: it spares write() a decode when the text about to
 * be replaced is already known to be readable.
 */
#include "services/vault_repository.h"

#include <openssl/evp.h>

#include "services/encryption_service.h"
#include "services/preference_store.h"
#include "services/secure_storage.h"
#include "services/totp_store.h"
#include "services/vault_aes_key_storage.h"
#include "utils/clock.h"
#include "utils/log.h"

namespace app {

namespace {

QString StorageKey() {
    return QString::fromLatin1(VaultRepository::kStorageKey);
}

// A store failure passes through as an exception, so each caller decides whether it becomes a
// status or travels on. An empty optional means only that nothing is stored.
std::optional<std::string> ReadText() {
    return PreferenceStore::instance().getUtf8(StorageKey());
}

// Only a format error means "not a vault". Any other exception goes on to write(), which then ends
// as kFailed before the stored text is touched.
bool Decodes(std::string_view text) {
    try {
        VaultData::decode(text);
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

// Both passwords are set but empty, so the sample counts as holding no token and can be stored
// even when no device key can be had. The two entries share one time stamp.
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

// Stops at the first entry whose password is not empty. Nothing is decrypted, so a token counts
// even when the device key would not open it.
bool VaultRepository::holdsTokens() {
    const std::optional<std::string> text = ReadText();
    if (!text) {
        return false;
    }
    try {
        const VaultData data = VaultData::decode(*text);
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

std::optional<std::string> VaultRepository::readStoredText() const {
    return ReadText();
}

std::optional<VaultData> VaultRepository::readStored() const {
    const std::optional<std::string> text = ReadText();
    if (!text) {
        return std::nullopt;
    }
    return VaultData::decode(*text);
}

namespace {

std::array<unsigned char, 32> Sha256(std::string_view text) {
    std::array<unsigned char, 32> digest{};
    unsigned int size = 0;
    // EVP_Digest answers 1 on success. The size check makes sure the whole array was filled, since
    // a part-filled digest would still compare as if it were complete.
    if (EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
        size != digest.size()) {
        throw std::runtime_error("SHA-256 failed");
    }
    return digest;
}

}  // namespace

// Must not throw: write() calls it after the new text is already stored, and an exception there
// would report a finished write as failed and leave revision_ and the listeners behind.
void VaultRepository::rememberGood(std::string_view text) {
    try {
        lastGoodDigest_ = Sha256(text);
    } catch (const std::exception&) {
        lastGoodDigest_.reset();  // the next save decodes the stored text instead
    }
}

// False means "not known to be good", not "unreadable": no digest yet, a different text and a
// failed hash all end here. write() therefore decodes the text before it judges it.
bool VaultRepository::isLastGood(std::string_view text) const {
    try {
        return lastGoodDigest_ && *lastGoodDigest_ == Sha256(text);
    } catch (const std::exception&) {
        return false;
    }
}

QString VaultRepository::keepUnreadable(std::string_view text, const QString& why) const {
    bool added = false;
    const QString key = PreferenceStore::instance().keepCopyOnce(
        QString::fromLatin1(kBackupKeyPrefix),
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), &added);
    // The store says whether this call added the copy. Loading the same unreadable text again then
    // returns its key without another log line.
    if (added) {
        logLine(QStringLiteral("[VaultRepository] the stored vault could not be read (%1); its "
                               "text is kept under %2")
                    .arg(why, key));
    }
    return key;
}

// `replacedText` is the stored text this write will overwrite, or none when there is nothing to
// keep. The old text is checked and copied before setUtf8(); if the copy cannot be made, the
// exception ends the write and the old text stays in place.
VaultSaveResult VaultRepository::write(const VaultData& data,
                                       const std::optional<std::string>& replacedText) {
    VaultSaveResult result;
    try {
        // Never replace a value nobody could read without keeping it first.
        if (replacedText && !isLastGood(*replacedText) && !Decodes(*replacedText)) {
            result.backupKey = keepUnreadable(*replacedText, QStringLiteral("replaced by a save"));
        }
        const std::string text = data.encode();
        PreferenceStore::instance().setUtf8(StorageKey(), text);
        rememberGood(text);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Error saving categories: ") + QString::fromUtf8(e.what()));
        result.status = VaultSaveResult::Status::kFailed;
        result.error = QString::fromUtf8(e.what());
        return result;
    }
    // Raised before the signal, so a listener that asks for revision() already sees the new
    // number. Failed writes return earlier and neither count nor notify.
    result.revision = ++revision_;
    emit changed(revision_);
    return result;
}

// Neither `encoded` nor the stored text is decoded here: a matching revision stands for the
// caller's own check, and `encoded` is remembered as good on trust of that. Example: the caller
// read at revision 5 and a save made it 6; the call with 5 returns none and the newer value stays.
std::optional<VaultSaveResult> VaultRepository::writeIfUnchanged(quint64 revision,
                                                                 const std::string& encoded) {
    if (revision != revision_) {
        return std::nullopt;
    }
    VaultSaveResult result;
    try {
        PreferenceStore::instance().setUtf8(StorageKey(), encoded);
        rememberGood(encoded);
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
    std::optional<std::string> current;
    try {
        // The old text is needed before the write, because write() must know whether to keep a
        // copy. When it cannot be read, nothing is written.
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
    std::optional<std::string> text;
    VaultData data;
    try {
        text = ReadText();
        if (text) {
            data = VaultData::decode(*text);
            // Reached only when the decode succeeded, so the digest never stands for a text that
            // is not a vault.
            rememberGood(*text);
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
    // `change` works on a local copy, so edits made before it returns false are dropped. It runs
    // outside the try block: an exception from it reaches the caller with nothing written.
    if (!change(data)) {
        result.status = VaultSaveResult::Status::kUnchanged;
        result.revision = revision_;
        return result;
    }
    // No text is passed for keeping: the stored one was decoded just above, or there was none.
    return write(data, std::nullopt);
}

QCoro::Task<VaultLoadResult> VaultRepository::load() {
    VaultLoadResult result;
    // Links to authenticator accounts that are gone are dropped before the vault is taken.
    // Most vaults hold no link at all (an encoder writes the key as it is), so the text read for
    // the load tells whether to look, and such a vault is read once.
    bool linksChecked = false;
    // A write that lands while this load waits for the key makes its data stale: read again.
    for (int attempt = 0;; ++attempt) {
        // Taken before the text is read, so a write during any later wait shows as a difference.
        // The result is made anew on each pass; otherwise counts and key errors of a dropped pass
        // would carry over.
        const quint64 startRevision = revision_;
        result = VaultLoadResult{};
        std::optional<std::string> text;
        try {
            text = ReadText();
        } catch (const std::exception& e) {
            result.status = VaultLoadResult::Status::kStoreFailed;
            result.error = QString::fromUtf8(e.what());
            result.data = sampleVault(Clock::localIsoTimestamp());
            result.revision = revision_;
            co_return result;
        }
        // A plain text search is enough, since a chance match costs only one needless check. The
        // flag is set before the wait, so a check that fails is logged and not tried again.
        if (!linksChecked && text && text->find("\"totpId\"") != std::string::npos) {
            linksChecked = true;
            try {
                co_await TotpStore::removeInvalidVaultTotpLinks();
            } catch (const std::exception& e) {
                logLine(QStringLiteral("[VaultRepository] links could not be checked: ") +
                        QString::fromUtf8(e.what()));
            }
            // What the check wrote is no overlapping write: read again, as the first attempt.
            --attempt;
            // The loop's own increment undoes the decrement: attempt 0 becomes -1 and then 0
            // again, so all the retries are still left.
            continue;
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
            // Another writer may have stored a vault during the wait for the key. Reading again
            // finds it, instead of putting the sample in its place.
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
            result.data = VaultData::decode(*text);
            rememberGood(*text);
        } catch (const VaultFormatError& e) {
            result.status = VaultLoadResult::Status::kUnreadable;
            result.error = QString::fromUtf8(e.what());
            // A copy that cannot be kept does not stop the load. The stored text itself is not
            // touched here, and the reason is added to the error.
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
        // The key is read only when some token needs it. A vault without tokens never asks the
        // secure store, and its status stays kNotNeeded.
        bool anyToken = false;
        for (const auto& category : result.data.categories) {
            for (const auto& entry : category.entries) {
                anyToken = anyToken || !entry.value(vault_keys::kPassword).empty();
            }
        }
        // Declared outside the block because the key is judged again after the tokens were tested.
        std::optional<SecretBuffer> key;
        if (anyToken) {
            try {
                key = co_await EncryptionService::loadVaultKey();
                cipher.emplace(*key);
                result.keyStatus = VaultLoadResult::KeyStatus::kReadable;
            } catch (const DeviceKeyMissingError& e) {
                result.keyStatus = VaultLoadResult::KeyStatus::kMissing;
                result.keyError = QString::fromUtf8(e.what());
                logLine(QStringLiteral("[VaultRepository] ") + result.keyError);
            } catch (const SecureStorageError& e) {
                result.keyStatus = e.locked() ? VaultLoadResult::KeyStatus::kLocked
                                              : VaultLoadResult::KeyStatus::kUnavailable;
                result.keyError = QString::fromUtf8(e.what());
                logLine(QStringLiteral("[VaultRepository] the device key could not be read: ") +
                        result.keyError);
            } catch (const std::exception& e) {
                result.keyStatus = VaultLoadResult::KeyStatus::kUnavailable;
                result.keyError = QString::fromUtf8(e.what());
                logLine(QStringLiteral("[VaultRepository] the device key could not be read: ") +
                        result.keyError);
            }
        }
        // The data was decoded before the wait for the key, so a write since then makes it stale.
        // Attempts 0, 1 and 2 start over; attempt 3 goes on, so steady writes cannot keep the load
        // looping for ever.
        if (revision_ != startRevision && attempt < 3) {
            continue;
        }
        size_t tokens = 0;
        for (auto& category : result.data.categories) {
            for (auto& entry : category.entries) {
                // Fills the gap in the loaded copy only; nothing is written back.
                if (!entry.find(vault_keys::kPassword)) {
                    entry.set(vault_keys::kPassword, std::string());
                }
                const std::string& token = entry.value(vault_keys::kPassword);
                if (token.empty()) {
                    continue;
                }
                ++tokens;
                // Without a cipher every token is marked, whatever the reason the key could not be
                // had. The token itself stays in the entry, so it can still open once the right
                // key is back.
                if (!cipher || !cipher->opens(token)) {
                    entry.undecryptable = true;
                    ++result.undecryptable;
                }
            }
            sortEntriesNewestFirst(category.entries);
        }
        // One opened token is enough to prove the key: with 5 tokens and 4 failures, 4 < 5 holds.
        // With 5 failures it does not, and the other branch looks for proof elsewhere. A key is
        // present only if there was a token, so 0 of 0 never gets that far.
        if (key && result.undecryptable < tokens) {
            VaultAesKeyStorage::noteOpensStoredTokens(*key);
        } else if (key) {
            // Not one password opens: unless an authenticator secret or the key check does, the
            // key was made for other data, and nothing may be sealed under it.
            try {
                if (!VaultAesKeyStorage::opensTokenBesideVault(*key)) {
                    result.keyStatus = VaultLoadResult::KeyStatus::kMismatch;
                    result.keyError = QString::fromUtf8(DeviceKeyMismatchError().what());
                    logLine(QStringLiteral("[VaultRepository] ") + result.keyError);
                }
            } catch (const std::exception& e) {
                // The key status set earlier stands, because a check that could not run proves
                // nothing against the key.
                logLine(QStringLiteral("[VaultRepository] the key could not be checked: ") +
                        QString::fromUtf8(e.what()));
            }
        }
        result.status = VaultLoadResult::Status::kLoaded;
        result.revision = revision_;
        co_return result;
    }
}

}  // namespace app
