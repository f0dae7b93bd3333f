// The security dashboard's analysis: one pass over the stored vault that decrypts every
// password, sorts it into weak, medium or strong, finds passwords used more than once and
// passwords unchanged for more than 90 days, and scores the whole from 0 to 100. Nothing is
// written back to the store.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/vault_data.h"
#include "utils/secure_bytes.h"

namespace app {

class AppLocalizations;

namespace issue_types {
inline constexpr const char* kWeak = "weak";
inline constexpr const char* kReused = "reused";
inline constexpr const char* kOld = "old";
}  // namespace issue_types

// One finding about one entry.
struct PasswordIssue {
    std::string title;     // the entry's title, "Untitled" when it has none
    std::string type;      // issue_types
    int days = 0;          // whole days since the last change; 90 when there is no password
    std::string category;  // the category holding the entry
    std::optional<std::string> updatedTime;  // as stored

    bool operator==(const PasswordIssue&) const = default;
};

// Ordering of the attention list: weak 3, reused 2, old 1, anything else 0.
int issuePriority(std::string_view type);

struct SecurityCounts {
    int total = 0;
    int weak = 0;  // weak + medium + strong = total
    int medium = 0;
    int strong = 0;
    int reused = 0;  // these two overlap with the three above and with each other
    int old = 0;

    bool operator==(const SecurityCounts&) const = default;
};

// The results of one complete scan.
struct SecurityReport {
    int score = 0;
    SecurityCounts counts;
    int averageAge = 0;
    std::vector<PasswordIssue> weakIssues;
    std::vector<PasswordIssue> reusedIssues;
    std::vector<PasswordIssue> oldIssues;
    // Every weak issue, then the first 10 reused and the first 10 old ones.
    std::vector<PasswordIssue> attention;
    // Of the weak count: passwords whose token did not decrypt here.
    int undecryptable = 0;
};

struct SecurityAnalysis {
    enum class Status {
        kDone,
        kNoVault,         // nothing stored: the previous results stay
        kUnreadable,      // the stored value is not a vault, or the store failed
        kKeyUnavailable,  // the device key could not be read: nothing could be judged
        kSuperseded,      // a later analysis started meanwhile; its results are the ones to show
    };
    Status status = Status::kDone;
    std::optional<SecurityReport> report;  // with kDone only
    QString error;
};

class SecurityAnalyzer {
public:
    static constexpr int kOldAfterDays = 90;
    static constexpr size_t kAttentionPerKind = 10;

    // Turns a stored token into its plaintext; throws when it does not decrypt.
    using Decrypt = std::function<SecretBuffer(const std::string& token)>;

    SecurityAnalyzer();

    // Reads the stored vault, and the device key once when some password is set, then scans;
    // a vault written while the key was being read is read again, so the scan sees it.
    // Analyses may overlap; each result is one complete scan, and a scan overtaken by a later
    // start reports kSuperseded, so older results never replace newer ones. The analyzer may go
    // away while an analysis waits.
    QCoro::Task<SecurityAnalysis> analyzeSecurity();

    // The pure pass over one vault value at the time `now`.
    static SecurityReport scan(const VaultData& vault, const Decrypt& decrypt,
                               std::chrono::system_clock::time_point now);

    static int calculateSecurityScore(const SecurityCounts& counts);
    static QString getSecurityScoreLabel(int score, const AppLocalizations& l10n);
    // 0xAARRGGBB (status_colors).
    static uint32_t getSecurityScoreColor(int score);
    static QString getRecommendationText(const SecurityCounts& counts,
                                         const AppLocalizations& l10n);

private:
    std::shared_ptr<uint64_t> latestStart_;
};

}  // namespace app
