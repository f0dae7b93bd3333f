#include "page_models/security_page_model.h"

#include <QPointer>

#include "utils/clock.h"
#include "utils/detached_task.h"
#include "utils/freed_memory.h"
#include "utils/log.h"

namespace app {

SecurityPageModel::SecurityPageModel(QObject* parent) : QObject(parent) {}

QCoro::Task<> SecurityPageModel::analyzeSecurity(bool backgroundRefresh) {
    QPointer<SecurityPageModel> self(this);
    if (!backgroundRefresh && !isLoading_) {
        isLoading_ = true;
        emit changed();
    }
    lastAnalysis_ = Clock::now();
    SecurityAnalysis analysis = co_await analyzer_.analyzeSecurity();
    if (!self) {
        co_return;
    }
    using Status = SecurityAnalysis::Status;
    if (analysis.status == Status::kSuperseded) {
        co_return;
    }
    lastProblem_ = analysis.status;
    lastProblemText_ = analysis.error;
    if (analysis.status == Status::kDone && analysis.report) {
        // Moved, not copied, and without the lists of every finding of a kind, which the page
        // never draws: a large vault's are tens of thousands of records.
        report_ = std::move(*analysis.report);
        // Swapped out, not assigned an empty list, which would keep each list's room.
        std::vector<PasswordIssue>().swap(report_.weakIssues);
        std::vector<PasswordIssue>().swap(report_.reusedIssues);
        std::vector<PasswordIssue>().swap(report_.oldIssues);
        // The scan's copy of the vault, its decrypted passwords and those lists are gone now;
        // its worker would keep their memory for itself.
        releaseFreedMemory();
        const SecurityCounts& c = report_.counts;
        // One line per completed analysis: the figures only, never a title or a password.
        logLine(QStringLiteral("[SecurityPage] score %1: %2 entries, %3 weak, %4 medium, %5 "
                               "strong, %6 reused, %7 old")
                    .arg(report_.score)
                    .arg(c.total)
                    .arg(c.weak)
                    .arg(c.medium)
                    .arg(c.strong)
                    .arg(c.reused)
                    .arg(c.old));
    }
    isLoading_ = false;
    emit changed();
}

bool SecurityPageModel::refreshIfNeeded() {
    const auto now = Clock::now();
    if (lastAnalysis_) {
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(now - *lastAnalysis_).count();
        // A clock set back makes the difference negative: that is no reason to show stale
        // numbers until the clock has caught up again.
        if (seconds >= 0 && seconds <= 1) {
            return false;
        }
    }
    lastAnalysis_ = now;
    startDetached(analyzeSecurity(true), QStringLiteral("SecurityPage refresh"));
    return true;
}

std::vector<PasswordIssue> SecurityPageModel::shownAttention() const {
    const auto& attention = report_.attention;
    const size_t n = std::min(attention.size(), kAttentionShown);
    return {attention.begin(), attention.begin() + static_cast<std::ptrdiff_t>(n)};
}

}  // namespace app
