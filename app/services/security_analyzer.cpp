#include "services/security_analyzer.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>
#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

#include "l10n/app_localizations.h"
#include "services/encryption_service.h"
#include "services/vault_repository.h"
#include "utils/background_task.h"
#include "utils/clock.h"
#include "utils/log.h"
#include "utils/status_colors.h"

namespace app {

namespace {

constexpr int64_t kMicrosPerDay = 86'400'000'000;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// An ISO-8601 date, optionally with a time of day and a zone, as microseconds since the epoch:
// "2026-03-01", "2026-03-01T09:30", "2026-03-01 09:30:00.123456", "20260301T093000Z",
// "2026-03-01T09:30:00+02:00". Without a zone the time is local. Fractions beyond microseconds
// are dropped; anything else, or a date or time that does not exist, gives nothing.
std::optional<int64_t> ParseIsoMicros(std::string_view s, const QTimeZone& localZone) {
    size_t p = 0;
    auto number = [&](int width, int& out) {
        if (p + static_cast<size_t>(width) > s.size()) {
            return false;
        }
        out = 0;
        for (int i = 0; i < width; ++i) {
            const char c = s[p++];
            if (!IsDigit(c)) {
                return false;
            }
            out = out * 10 + (c - '0');
        }
        return true;
    };
    auto skip = [&](char c) {
        if (p < s.size() && s[p] == c) {
            ++p;
        }
    };
    auto nextIsField = [&] { return p < s.size() && (s[p] == ':' || IsDigit(s[p])); };

    int year = 0, month = 0, day = 0;
    if (!number(4, year)) {
        return std::nullopt;
    }
    skip('-');
    if (!number(2, month)) {
        return std::nullopt;
    }
    skip('-');
    if (!number(2, day)) {
        return std::nullopt;
    }

    int hour = 0, minute = 0, second = 0, micros = 0;
    std::optional<int> offsetMinutes;
    if (p < s.size() && (s[p] == 'T' || s[p] == 't' || s[p] == ' ')) {
        ++p;
        if (!number(2, hour)) {
            return std::nullopt;
        }
        if (nextIsField()) {
            skip(':');
            if (!number(2, minute)) {
                return std::nullopt;
            }
            if (nextIsField()) {
                skip(':');
                if (!number(2, second)) {
                    return std::nullopt;
                }
                if (p < s.size() && (s[p] == '.' || s[p] == ',')) {
                    ++p;
                    int digits = 0;
                    for (; p < s.size() && IsDigit(s[p]); ++p, ++digits) {
                        if (digits < 6) {
                            micros = micros * 10 + (s[p] - '0');
                        }
                    }
                    if (digits == 0) {
                        return std::nullopt;
                    }
                    for (; digits < 6; ++digits) {
                        micros *= 10;
                    }
                }
            }
        }
        skip(' ');
        if (p < s.size() && (s[p] == 'Z' || s[p] == 'z')) {
            ++p;
            offsetMinutes = 0;
        } else if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
            const int sign = s[p++] == '-' ? -1 : 1;
            int offsetHours = 0, offsetRest = 0;
            if (!number(2, offsetHours)) {
                return std::nullopt;
            }
            if (nextIsField()) {
                skip(':');
                if (!number(2, offsetRest)) {
                    return std::nullopt;
                }
            }
            if (offsetHours > 23 || offsetRest > 59) {
                return std::nullopt;
            }
            offsetMinutes = sign * (offsetHours * 60 + offsetRest);
        }
    }
    if (p != s.size() || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    if (!date.ok()) {
        return std::nullopt;
    }
    const int64_t secondsOfDay = (hour * 60 + minute) * 60 + second;
    if (offsetMinutes) {
        const int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
        return (days * 86'400 + secondsOfDay - *offsetMinutes * 60) * 1'000'000 + micros;
    }
    // The zone object, not Qt::LocalTime: the C library's local time reads the zone file again
    // for every conversion, which took most of a large vault's scan.
    const QDateTime local(QDate(year, month, day), QTime(hour, minute, second, micros / 1000),
                          localZone);
    if (!local.isValid()) {
        return std::nullopt;
    }
    return local.toMSecsSinceEpoch() * 1000 + micros % 1000;
}

// Whole days from the entry's last change to `nowMicros`, truncated toward zero; a missing or
// unreadable time counts as exactly 90 days.
int DaysSince(const std::string* updatedTime, int64_t nowMicros, const QTimeZone& localZone) {
    const std::optional<int64_t> changed =
        updatedTime ? ParseIsoMicros(*updatedTime, localZone) : std::nullopt;
    if (!changed) {
        return SecurityAnalyzer::kOldAfterDays;
    }
    return static_cast<int>((nowMicros - *changed) / kMicrosPerDay);
}

PasswordIssue Finding(const VaultCategory& category, const VaultEntry& entry, const char* type,
                      int days) {
    const std::string* title = entry.find(vault_keys::kTitle);
    const std::string* updatedTime = entry.find(vault_keys::kUpdatedTime);
    return PasswordIssue{title ? *title : std::string("Untitled"), type, days, category.name,
                         updatedTime ? std::optional(*updatedTime) : std::nullopt};
}

bool HasPassword(const VaultData& vault) {
    for (const VaultCategory& category : vault.categories) {
        for (const VaultEntry& entry : category.entries) {
            if (!entry.value(vault_keys::kPassword).empty()) {
                return true;
            }
        }
    }
    return false;
}

struct Decoded {
    VaultData vault;
    bool hasPassword = false;
};

// A free function so that the frame owns everything it touches: the analyzer may be gone by
// the time the key arrives. Decoding and scanning run off the UI thread, each over its own copy
// (the stored text, then the decoded vault with a copy of the key); the UI thread only reads the
// store and the key.
QCoro::Task<SecurityAnalysis> Analyze(std::shared_ptr<uint64_t> latestStart) {
    const uint64_t ticket = ++*latestStart;
    SecurityAnalysis result;
    auto fail = [&](SecurityAnalysis::Status status, const QString& error) {
        result.status = status;
        result.error = error;
        logLine(QStringLiteral("[SecurityAnalyzer] no analysis: ") + error);
    };
    auto superseded = [&] { return *latestStart != ticket; };

    VaultRepository& repository = VaultRepository::instance();
    std::optional<Decoded> decoded;
    std::optional<SecretBuffer> key;
    for (int attempt = 0;; ++attempt) {
        const quint64 revision = repository.revision();
        std::optional<std::string> text;
        try {
            text = repository.readStoredText();
        } catch (const std::exception& e) {
            fail(SecurityAnalysis::Status::kUnreadable, QString::fromUtf8(e.what()));
            break;
        }
        if (!text) {
            result.status = SecurityAnalysis::Status::kNoVault;
            break;
        }
        // Named before the wait: a lambda made inside the awaited expression would be destroyed
        // twice by this compiler's coroutines.
        auto decode = [text = std::move(*text)]() {
            Decoded out{VaultData::decode(text), false};
            out.hasPassword = HasPassword(out.vault);
            return out;
        };
        try {
            decoded = co_await runInBackground(std::move(decode));
        } catch (const std::exception& e) {
            fail(SecurityAnalysis::Status::kUnreadable, QString::fromUtf8(e.what()));
            break;
        }
        if (superseded()) {
            break;
        }
        if (!key && decoded->hasPassword) {
            // Without the key nothing can be judged; calling every password weak because the
            // secure store did not answer would be a wrong picture, so the scan stops here.
            try {
                key = co_await EncryptionService::loadVaultKey();
            } catch (const std::exception& e) {
                fail(SecurityAnalysis::Status::kKeyUnavailable, QString::fromUtf8(e.what()));
                break;
            }
        }
        // A write that landed meanwhile makes this value stale: read it again. The key is in
        // hand by then, so this rarely happens more than once.
        if (repository.revision() == revision || attempt >= 2) {
            break;
        }
    }
    if (superseded()) {
        co_return SecurityAnalysis{SecurityAnalysis::Status::kSuperseded, std::nullopt, {}};
    }
    if (result.status != SecurityAnalysis::Status::kDone) {
        co_return result;
    }
    auto scan = [vault = std::move(decoded->vault), key = std::move(key), now = Clock::now()]() {
        std::optional<VaultCipher> cipher;
        if (key) {
            cipher.emplace(*key);
        }
        const auto decrypt = [&cipher](const std::string& token) {
            if (!cipher) {
                throw CryptoError("Decryption failed: the device key was not read");
            }
            return cipher->decrypt(QString::fromStdString(token));
        };
        return SecurityAnalyzer::scan(vault, decrypt, now);
    };
    result.report = co_await runInBackground(std::move(scan));
    if (superseded()) {
        co_return SecurityAnalysis{SecurityAnalysis::Status::kSuperseded, std::nullopt, {}};
    }
    co_return result;
}

}  // namespace

int issuePriority(std::string_view type) {
    if (type == issue_types::kWeak) {
        return 3;
    }
    if (type == issue_types::kReused) {
        return 2;
    }
    return type == issue_types::kOld ? 1 : 0;
}

SecurityAnalyzer::SecurityAnalyzer() : latestStart_(std::make_shared<uint64_t>(0)) {}

QCoro::Task<SecurityAnalysis> SecurityAnalyzer::analyzeSecurity() {
    return Analyze(latestStart_);
}

SecurityReport SecurityAnalyzer::scan(const VaultData& vault, const Decrypt& decrypt,
                                      std::chrono::system_clock::time_point now) {
    using std::chrono::duration_cast;
    using std::chrono::microseconds;
    const int64_t nowMicros = duration_cast<microseconds>(now.time_since_epoch()).count();
    const QTimeZone localZone = QTimeZone::systemTimeZone();

    SecurityReport report;
    SecurityCounts& counts = report.counts;
    counts.total = static_cast<int>(vault.entryCount());
    // Every readable password's SHA-256 and where it was seen: the digests, not the plaintexts,
    // outlive each entry's turn. Equal digests are found by sorting once the pass is over; a
    // finding is made only for passwords that turn out to be reused, not kept for every one.
    struct Seen {
        std::array<uint8_t, 32> digest;
        uint32_t order;  // in the pass
        int days;
        const VaultCategory* category;
        const VaultEntry* entry;
    };
    std::vector<Seen> seen;
    seen.reserve(vault.entryCount());
    int64_t ageSum = 0;

    for (const VaultCategory& category : vault.categories) {
        for (const VaultEntry& entry : category.entries) {
            const auto issue = [&](const char* type, int days) {
                return Finding(category, entry, type, days);
            };
            const std::string* updatedTime = entry.find(vault_keys::kUpdatedTime);

            const std::string& token = entry.value(vault_keys::kPassword);
            SecretBuffer plain;  // zeroed when it goes, on every path
            bool decrypted = false;
            if (!token.empty() && !entry.undecryptable) {
                try {
                    plain = decrypt(token);
                    decrypted = true;
                } catch (const std::exception&) {
                    // A token from elsewhere or a damaged one: a weak finding, never an error.
                }
            }
            if (!decrypted) {
                ++counts.weak;
                report.weakIssues.push_back(issue(issue_types::kWeak, kOldAfterDays));
                if (!token.empty()) {
                    ++report.undecryptable;
                }
                continue;
            }

            const int days = DaysSince(updatedTime, nowMicros, localZone);
            ageSum += days;

            const QString strength = SecureBytes::passwordStrengthLabel(plain);
            if (strength == QLatin1String("weak")) {
                ++counts.weak;
                report.weakIssues.push_back(issue(issue_types::kWeak, days));
            } else if (strength == QLatin1String("medium")) {
                ++counts.medium;
            } else {
                ++counts.strong;
            }

            if (!plain.empty()) {
                seen.push_back({SecureBytes::sha256(plain), static_cast<uint32_t>(seen.size()),
                                days, &category, &entry});
            }

            if (days > kOldAfterDays) {
                ++counts.old;
                report.oldIssues.push_back(issue(issue_types::kOld, days));
            }
            SecureBytes::clear(plain);
        }
    }

    // Reuse groups in the order their password was first seen, each in the order of the pass.
    std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) {
        return std::tie(a.digest, a.order) < std::tie(b.digest, b.order);
    });
    std::vector<std::pair<size_t, size_t>> groups;  // [begin, end) in `seen`
    for (size_t begin = 0, end = 0; begin < seen.size(); begin = end) {
        for (end = begin + 1; end < seen.size() && seen[end].digest == seen[begin].digest; ++end) {
        }
        if (end - begin >= 2) {
            groups.emplace_back(begin, end);
        }
    }
    std::sort(groups.begin(), groups.end(), [&seen](const auto& a, const auto& b) {
        return seen[a.first].order < seen[b.first].order;
    });
    for (const auto& [begin, end] : groups) {
        counts.reused += static_cast<int>(end - begin);
        for (size_t i = begin; i < end; ++i) {
            report.reusedIssues.push_back(
                Finding(*seen[i].category, *seen[i].entry, issue_types::kReused, seen[i].days));
        }
    }

    // Entries without a readable password count in the divisor although their days are not in
    // the sum.
    report.averageAge = counts.total > 0 ? static_cast<int>(ageSum / counts.total) : 0;

    report.attention = report.weakIssues;
    const auto appendFirst = [&](const std::vector<PasswordIssue>& issues) {
        const size_t n = std::min(issues.size(), kAttentionPerKind);
        report.attention.insert(report.attention.end(), issues.begin(),
                                issues.begin() + static_cast<std::ptrdiff_t>(n));
    };
    appendFirst(report.reusedIssues);
    appendFirst(report.oldIssues);
    std::stable_sort(report.attention.begin(), report.attention.end(),
                     [](const PasswordIssue& a, const PasswordIssue& b) {
                         return issuePriority(a.type) > issuePriority(b.type);
                     });

    report.score = calculateSecurityScore(counts);
    return report;
}

int SecurityAnalyzer::calculateSecurityScore(const SecurityCounts& counts) {
    if (counts.total <= 0) {
        return 0;
    }
    int64_t score = 100;
    score -= std::clamp<int64_t>(int64_t{4} * counts.weak, 0, 30);
    score -= std::clamp<int64_t>(int64_t{2} * counts.reused, 0, 25);
    if (counts.weak == 0 && counts.reused == 0) {
        score -= std::clamp<int64_t>(counts.old, 0, 10);
    }
    if (counts.strong > 0) {
        // std::lround rounds halves away from zero: a quarter strong gives 1, three quarters 2.
        const double share = 2.0 * counts.strong / counts.total;
        score += std::clamp<int64_t>(std::lround(share), 0, 3);
    }
    return static_cast<int>(std::clamp<int64_t>(score, 0, 100));
}

QString SecurityAnalyzer::getSecurityScoreLabel(int score, const AppLocalizations& l10n) {
    if (score >= 80) {
        return l10n.securityScoreExcellent();
    }
    if (score >= 60) {
        return l10n.securityScoreGood();
    }
    return score >= 40 ? l10n.securityScoreFair() : l10n.securityScorePoor();
}

uint32_t SecurityAnalyzer::getSecurityScoreColor(int score) {
    if (score >= 80) {
        return status_colors::kGreen;
    }
    return score >= 60 ? status_colors::kOrange : status_colors::kRed;
}

QString SecurityAnalyzer::getRecommendationText(const SecurityCounts& counts,
                                                const AppLocalizations& l10n) {
    QStringList parts;
    if (counts.weak > 0) {
        parts << l10n.securityRecommendationsUpdateWeak(
            counts.weak, counts.weak >= 2 ? QStringLiteral("s") : QString());
    }
    if (counts.reused > 0) {
        parts << l10n.securityRecommendationsAvoidReuse();
    }
    // The joiner is the same in every language.
    return parts.isEmpty() ? l10n.securityRecommendationsSecure()
                           : parts.join(QStringLiteral(" and "));
}

}  // namespace app
