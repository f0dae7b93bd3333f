// The security tab: how healthy the stored passwords are, from the last complete analysis: a
// header, the score, the issues by kind, the recommendation, the passwords that need attention
// (a click opens the entry to fix it) and the statistics; on narrow windows also a shortcut to
// the authenticator. The page draws what its model holds and analyses again when its tab is
// selected, at most once every two seconds.
#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <vector>

#include "page_models/security_page_model.h"
#include "pages/shell_page.h"

class QBoxLayout;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace app {

class AttentionCard;
class AuthenticatorLinkCard;
class BadgeHeader;
class IssuesCard;
class RecommendationsCard;
class ScoreCard;
class StatisticsCard;

class SecurityPage : public ShellPage {
    Q_OBJECT
public:
    // Below this width of the cards' column the score and the statistics stand one above the
    // other instead of side by side, so neither has to cut its texts.
    static constexpr int kSideBySideMinWidth = 2 * 320 + 16;
    static constexpr int kMaxContentWidth = 1400;

    SecurityPage(TabSwitch onItemTapped, TabSelectedHook registerTabSelected,
                 QWidget* parent = nullptr);

    SecurityPageModel* model() const { return model_; }

    // For tests and the end-to-end driver.
    bool isShowingLoading() const;
    BadgeHeader* header() const { return header_; }
    AuthenticatorLinkCard* authenticatorCard() const { return authenticatorCard_; }
    ScoreCard* scoreCard() const { return scoreCard_; }
    IssuesCard* issuesCard() const { return issuesCard_; }
    RecommendationsCard* recommendationsCard() const { return recommendationsCard_; }
    StatisticsCard* statisticsCard() const { return statisticsCard_; }
    QWidget* attentionSection() const { return attentionSection_; }
    const std::vector<AttentionCard*>& attentionCards() const { return attentionCards_; }
    // The cards in the order they stand on screen (reading order).
    std::vector<QWidget*> cardsInOrder() const;
    // The score and statistics cards share a row.
    bool scoreBesideStatistics() const { return arrangement_ == Arrangement::WideSideBySide; }

    // What the authenticator card runs: tab 3 on wide windows, the page on top on narrow ones.
    void openAuthenticator();

    // A password that needs attention was chosen: its entry in a dialog with the vault tab's
    // entry row, to fix or delete it there. The dashboard analyses again in the background once
    // the dialog has closed. Resumes when all of that is done.
    static QCoro::Task<> showEditEntryDialog(QPointer<SecurityPage> page, PasswordIssue issue);
    // The edit dialog is open (or opening).
    bool isEditing() const { return editing_; }

signals:
    // A password that needs attention was chosen.
    void issueChosen(const PasswordIssue& issue);

protected:
    void wideLayoutChanged(bool wide) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class Arrangement { None, Narrow, WideStacked, WideSideBySide };

    void redraw();
    void retranslate();
    void arrange();
    void rebuildAttention();

    SecurityPageModel* model_;
    bool translated_ = false;
    Arrangement arrangement_ = Arrangement::None;
    std::optional<SecurityAnalysis::Status> reportedProblem_;
    bool editing_ = false;

    QStackedWidget* stack_;
    QWidget* loading_;
    QWidget* content_;
    QVBoxLayout* outer_;
    QScrollArea* scroll_;
    QVBoxLayout* columnLayout_;
    QVBoxLayout* cards_;
    QWidget* pair_;
    QBoxLayout* pairLayout_;
    std::vector<QWidget*> order_;
    BadgeHeader* header_;
    AuthenticatorLinkCard* authenticatorCard_;
    ScoreCard* scoreCard_;
    StatisticsCard* statisticsCard_;
    IssuesCard* issuesCard_;
    RecommendationsCard* recommendationsCard_;
    QWidget* attentionSection_;
    QLabel* attentionTitle_;
    QLabel* attentionSubtitle_;
    QVBoxLayout* attentionList_;
    std::vector<AttentionCard*> attentionCards_;
};

}  // namespace app
