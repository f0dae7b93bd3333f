// The one owner of the vault value "vault_categories". Every writer in the program goes through
// it: it writes whole values one at a time, never overwrites a stored value it cannot read
// without keeping a copy first, and tells listeners when the value changed.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "models/vault_data.h"

namespace app {

struct VaultLoadResult {
    enum class Status {
        kLoaded,         // the stored vault
        kCreatedSample,  // nothing was stored: the sample vault, now stored
        kUnreadable,     // the stored text is not a vault: the sample vault, not stored
        kStoreFailed,    // the preference store failed: the sample vault, not stored
    };
    Status status = Status::kLoaded;
    VaultData data;
    quint64 revision = 0;
    // Where the unreadable text was kept, and why it could not be read.
    QString backupKey;
    QString error;
    // Entries whose password token does not decrypt here (kept as they are, marked).
    size_t undecryptable = 0;

    // Whether the device key could be read to test the tokens. Without it every token is
    // marked, and the reason is one fact about the whole vault, not one per entry.
    enum class KeyStatus {
        kNotNeeded,    // no entry holds a token
        kReadable,     // the key was read
        kMissing,      // no key is stored, and none was made: tokens need the one that was lost
        kUnavailable,  // the secure store failed or is not there
        kLocked,       // the keyring holding the key is locked and was not unlocked
        kMismatch,     // a key is stored, but no stored token opens under it
    };
    KeyStatus keyStatus = KeyStatus::kNotNeeded;
    QString keyError;
};

struct VaultSaveResult {
    enum class Status {
        kWritten,
        kUnchanged,   // the change left the value as it was: nothing written
        kAbsent,      // no vault stored, and the change does not create one
        kUnreadable,  // the stored text is not a vault: nothing changed
        kFailed,      // the write did not reach the store
    };
    Status status = Status::kWritten;
    QString error;
    QString backupKey;  // an unreadable value that was replaced was first kept here
    quint64 revision = 0;

    bool ok() const { return status == Status::kWritten || status == Status::kUnchanged; }
};

class VaultRepository : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kStorageKey = "vault_categories";
    static constexpr const char* kBackupKeyPrefix = "vault_categories_unreadable_";
    static constexpr const char* kSampleEmail = "you@example.com";

    static VaultRepository& instance();

    // The stored value as it stands: nothing when none was ever made; throws VaultFormatError
    // for a text that is not a vault and PreferenceStoreError when the store fails.
    std::optional<VaultData> readStored() const;
    // The stored text as it stands, in UTF-8, for readers that decode it elsewhere (off the UI
    // thread); throws PreferenceStoreError when the store fails.
    std::optional<std::string> readStoredText() const;

    // The vault page's load: drops links to authenticator accounts that are gone, reads and
    // checks the value, tests every password token with one read of the device key, sorts each
    // category newest first, and creates the sample vault when nothing was stored. A load that
    // overlapped a write reads again, so it never hands out data older than that write.
    QCoro::Task<VaultLoadResult> load();

    // Writes `data` as the whole value. A stored text that is not a vault is kept under a
    // backup key first.
    VaultSaveResult save(const VaultData& data);

    // Reads the latest stored value, lets `change` edit it (returning whether it changed
    // anything) and writes it, all without waiting in between, so no other write can slip in.
    // An absent value is edited as the empty vault only when `createWhenAbsent` is set.
    VaultSaveResult update(const std::function<bool(VaultData&)>& change,
                           bool createWhenAbsent = false);

    // For a change made off the UI thread from readStoredText(), which decoded as a vault:
    // writes `encoded` (a vault's encoding) as the whole value, unless a write landed since
    // `revision` was read; then nothing is written and the answer is none (read again).
    std::optional<VaultSaveResult> writeIfUnchanged(quint64 revision, const std::string& encoded);

    // Counts successful writes; a load compares it to notice writes that overlapped it.
    quint64 revision() const { return revision_; }

    static VaultData sampleVault(const QString& time);

    // Whether the stored value holds a password token; a text that is not a vault holds none
    // that could be opened. PreferenceStoreError when the store fails.
    static bool holdsTokens();

signals:
    void changed(quint64 revision);

private:
    VaultRepository() = default;
    VaultSaveResult write(const VaultData& data, const std::optional<std::string>& replacedText);
    QString keepUnreadable(std::string_view text, const QString& why) const;
    void rememberGood(std::string_view text);
    bool isLastGood(std::string_view text) const;

    quint64 revision_ = 0;
    // The SHA-256 of the last text this repository wrote or read as a vault: a save that finds
    // it still stored need not decode it again to know it is readable. A digest rather than the
    // text, which a large vault would hold in memory twice.
    std::optional<std::array<unsigned char, 32>> lastGoodDigest_;
};

}  // namespace app
