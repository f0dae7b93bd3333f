// The security tab's cards: the score with its ring and bar, the issues by kind, the
// recommendation, one card per password that needs attention, and the statistics. Each draws the
// figures it is given; the page hands them the results of the last complete analysis.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <vector>

#include "services/security_analyzer.h"
#include "widgets/page_cards.h"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace app {

class AppLocalizations;
class ElidedLabel;
class LevelBar;
class ScoreGauge;

// Colours of the findings: weak red, reused orange, old blue, anything else grey.
QColor issueColor(std::string_view type);
// The attention card's badge text of a finding's type.
QString issueLabel(std::string_view type, const AppLocalizations& texts);

class ScoreCard : public PageCard {
    Q_OBJECT
public:
    explicit ScoreCard(QWidget* parent = nullptr);

    // Wide: a 120 px ring with a 12 px stroke, a 36 px number and a 22 px label; narrow: 80, 8,
    // 24 and 18.
    void setWide(bool wide);
    void setScore(int score, const AppLocalizations& texts);
    void retranslate(const AppLocalizations& texts);

    ScoreGauge* gauge() const { return gauge_; }
    LevelBar* bar() const { return bar_; }
    ElidedLabel* scoreLabel() const { return label_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeTexts();

    int score_ = 0;
    bool wide_ = true;
    QHBoxLayout* row_;
    ScoreGauge* gauge_;
    QWidget* texts_;
    ElidedLabel* label_;
    QLabel* keepImproving_;
    QLabel* trendIcon_;
    QLabel* improving_;
    LevelBar* bar_;
};

// One row per kind of finding whose count is above 0: weak, reused, old, in this order.
class IssuesCard : public PageCard {
    Q_OBJECT
public:
    explicit IssuesCard(QWidget* parent = nullptr);
    void setCounts(const SecurityCounts& counts, const AppLocalizations& texts);
    // The rows shown, in order (object names "issueRow_weak", ...).
    std::vector<QWidget*> rows() const { return rows_; }

private:
    QVBoxLayout* list_;
    std::vector<QWidget*> rows_;
};

class RecommendationsCard : public PageCard {
    Q_OBJECT
public:
    explicit RecommendationsCard(QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& sentence);
    QLabel* sentence() const { return sentence_; }

private:
    QLabel* heading_;
    QLabel* sentence_;
};

// One password that needs attention: its kind as a coloured badge, its title on one line, when
// it last changed, and a mark in the kind's colour. A click, Enter or Space opens it.
class AttentionCard : public QAbstractButton {
    Q_OBJECT
public:
    AttentionCard(const PasswordIssue& issue, const AppLocalizations& texts,
                  QWidget* parent = nullptr);
    const PasswordIssue& issue() const { return issue_; }
    QString badgeText() const;
    QString lastChangedText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    PasswordIssue issue_;
    QLabel* badge_;
    ElidedLabel* title_;
    QLabel* changed_;
    QHBoxLayout* row_;
};

// Five rows: total, strong, medium, weak and the average age, each label on the leading side
// and its value on the trailing side, cut with an ellipsis only when too long.
class StatisticsCard : public PageCard {
    Q_OBJECT
public:
    explicit StatisticsCard(QWidget* parent = nullptr);
    void setCounts(const SecurityCounts& counts, int averageAge, const AppLocalizations& texts);
    // The value shown in a row (0 total ... 4 average age).
    QString value(int row) const;
    QString label(int row) const;

private:
    struct Row {
        ElidedLabel* label;
        ElidedLabel* value;
    };
    std::vector<Row> rows_;
};

}  // namespace app
