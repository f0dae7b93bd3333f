// Moving a vault between installations: the transfer envelope device sync sends, and the merge
// of any incoming text (a transfer envelope, an export file or a bare category map) into the
// stored vault, with its passwords moved to the local vault key first.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "models/vault_data.h"

namespace app {

class VaultCipher;

// What the envelope reader makes of an incoming text, before any key is used.
struct IncomingTransfer {
    enum class Fault {
        kNone,
        kInvalidJson,       // not JSON, too large, too deep, or not an object at the top
        kInvalidStructure,  // "data" or "app" or "fingerprint" of a wrong type
    };
    Fault fault = Fault::kNone;
    // The categories read before the first entry that could not be read, in order; with
    // `dataFault` set, the entry at that point is where reading stopped.
    VaultData data;
    // Set when a category is not an array or an entry is not an object ("decryption_failed"),
    // or an entry value is not a text ("invalid_structure").
    std::optional<QString> dataFault;
    // The sender's encrypted key string; none for a bare map or an empty fingerprint.
    std::optional<QString> fingerprint;
    // The envelope's "totp" array; none when missing, not an array or empty.
    std::optional<nlohmann::ordered_json> totp;
};

class MergePasswordService {
public:
    MergePasswordService() = delete;

    // Result codes of mergeImportedPasswords.
    static constexpr const char* kSuccess = "success";
    static constexpr const char* kInvalidJson = "invalid_json";
    static constexpr const char* kInvalidStructure = "invalid_structure";
    static constexpr const char* kDecryptionFailed = "decryption_failed";
    static constexpr const char* kSaveFailed = "save_failed";

    // Limits on an incoming text.
    static constexpr size_t kMaxInputBytes = 32u * 1024u * 1024u;
    static constexpr int kMaxDepth = 64;

    // The given time of an entry that has none once it is merged.
    static constexpr const char* kBackfillTime = "1970-01-01T00:00:00.000";

    // The envelope of this installation's vault and accounts, compact JSON; none when the shared
    // secret is unset or anything fails. Stores nothing but a missing vault key.
    static QCoro::Task<std::optional<QString>> createSyncPayload();
    static bool isUsableSyncPayload(const std::optional<QString>& payload);

    // Merges the text into the stored vault and accounts and answers one of the result codes.
    // Nothing is stored unless every password and every account moved to the local key, and a
    // stored vault that cannot be read is never replaced. Never throws.
    static QCoro::Task<QString> mergeImportedPasswords(QString text);

    // Classifies and checks a text without touching a key or a store; time and memory linear in
    // the text, whatever its shape; safe on any thread; never throws.
    static IncomingTransfer readEnvelope(std::string_view text);
    // The non-empty text of "app"."encryptedPassCode" of a text that reads as a JSON object
    // under the same bounds and rules as readEnvelope (size, depth, no repeated member names);
    // none for anything else. Safe on any thread; never throws.
    static std::optional<std::string> readPassCode(std::string_view text);

    // The fixed English text that the import and the sending side of sync show for a result
    // code other than success.
    static QString resultText(const QString& code);

    // Same passwords: both empty, the same token, or tokens opening to the same plaintext under
    // `cipher` (a token that does not open is equal to nothing).
    using PasswordsEqual = std::function<bool(const std::string&, const std::string&)>;
    static bool arePasswordsEqual(const std::string& a, const std::string& b, VaultCipher& cipher);

    // Entry by entry, title by title: an equal password adds nothing (the local entry may gain
    // the link id), a strictly newer time replaces every entry of the title, anything else is
    // dropped. New categories go after the present ones. `now` stamps kept entries that carry
    // no time; entries still without one get kBackfillTime. Answers whether anything changed.
    static bool mergeCategories(VaultData& existing, const VaultData& incoming,
                                const PasswordsEqual& equal, const QString& now);

    // Whether an entry other than the one at `excludeIndex` has exactly this title.
    static bool hasDuplicateTitle(const std::vector<VaultEntry>& entries, std::string_view title,
                                  std::optional<size_t> excludeIndex = std::nullopt);
};

}  // namespace app
