// The security tab's state, without widgets: the results of the last complete analysis (its
// figures and its attention list; the lists of every finding of a kind are not kept), the loading
// flag, the time the last analysis started, and the rule that decides when selecting the tab
// analyses again. The page draws only what this holds.
//
// Analyses run at creation (in the foreground: the page shows its progress ring), on selecting
// the tab when the last one started two or more whole seconds ago, and after the edit dialog
// closes (both in the background: the old numbers stay until the new ones arrive). The heavy
// part of each runs off the UI thread; overlapping analyses never mix, and only the latest one
// replaces what is shown.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

#include "services/security_analyzer.h"

namespace app {

class SecurityPageModel : public QObject {
    Q_OBJECT
public:
    // The page shows at most this many of the attention list.
    static constexpr size_t kAttentionShown = 10;

    explicit SecurityPageModel(QObject* parent = nullptr);

    // A fresh state: loading, every count 0, nothing analysed yet. The lists of weak, reused
    // and old findings stay empty: the counts and the attention list say what the page shows.
    const SecurityReport& report() const { return report_; }
    bool isLoading() const { return isLoading_; }
    // When the most recent analysis started (the clock's time), if any did.
    const std::optional<std::chrono::system_clock::time_point>& lastAnalysis() const {
        return lastAnalysis_;
    }
    // How the last analysis that did not complete ended (the device key missing, an unreadable
    // store), or kDone; the page keeps showing the previous results then.
    SecurityAnalysis::Status lastProblem() const { return lastProblem_; }
    const QString& lastProblemText() const { return lastProblemText_; }

    // One analysis. In the foreground the loading flag is set first; in the background the
    // results stay until the new ones arrive. Ends with the loading flag clear, unless a later
    // analysis overtook this one (that one clears it).
    QCoro::Task<> analyzeSecurity(bool backgroundRefresh = false);
    // The tab was selected: a background analysis unless the last one started less than two
    // whole seconds ago. True when one started.
    bool refreshIfNeeded();

    // The attention cards to show: the first kAttentionShown of the attention list.
    std::vector<PasswordIssue> shownAttention() const;

signals:
    void changed();

private:
    SecurityAnalyzer analyzer_;
    SecurityReport report_;
    bool isLoading_ = true;
    std::optional<std::chrono::system_clock::time_point> lastAnalysis_;
    SecurityAnalysis::Status lastProblem_ = SecurityAnalysis::Status::kDone;
    QString lastProblemText_;
};

}  // namespace app
