/*
 * Builds the security tab's cards from child widgets that their parent owns, and paints by hand
 * just the frame of the attention card. The score, recommendation and statistics cards are built
 * once with blank texts and filled through their setters, which can run again with new figures or
 * another language. The issues card deletes and rebuilds its rows at each update, while an
 * attention card gets its data and texts once, in its constructor. The issue type picks colour,
 * icon and label through shared helpers, so a type looks the same wherever it appears.
 */
#include "widgets/security_cards.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "l10n/app_localizations.h"
#include "theme/app_icons.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "utils/status_colors.h"
#include "widgets/elided_label.h"
#include "widgets/status_meters.h"

namespace app {

namespace {

// The top byte of the value is read as alpha, so a constant passed here must carry it: 0xFFRRGGBB
// is opaque, 0x00RRGGBB would be invisible.
QColor Rgba(uint32_t value) {
    return QColor::fromRgba(value);
}

// The colour comes in by value, so the caller's copy is untouched. The alpha, from 0 to 1,
// replaces the old one instead of scaling it.
QColor Tint(QColor color, qreal alpha) {
    color.setAlphaF(alpha);
    return color;
}

// A small rounded label: the badges of findings and priorities.
QLabel* Pill(const QString& text, const QColor& background, const QColor& foreground,
             QWidget* parent) {
    auto* pill = new QLabel(text, parent);
    // Plain text keeps Qt from reading tags in the text as markup.
    pill->setTextFormat(Qt::PlainText);
    QFont font = pill->font();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    pill->setFont(font);
    pill->setAttribute(Qt::WA_StyledBackground, true);
    // The background is written as #AARRGGBB to keep a tint's transparency; the foreground's plain
    // name() has no alpha, so the text is opaque.
    pill->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 10px;"
                                       " padding: 2px 10px; }")
                            .arg(background.name(QColor::HexArgb), foreground.name()));
    // A fixed policy holds the pill at its size hint, so a layout can't stretch it into a bar.
    pill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return pill;
}

// An icon in a round tint of its colour.
QLabel* RoundIcon(const QString& name, const QColor& color, int size, QWidget* parent) {
    // The parent must not be null, because its pixel ratio is read for a sharp pixmap. The icon is
    // a little over half the circle: size 36 gives a 20 px icon and a corner radius of 18, which
    // closes the square into a circle.
    auto* icon = new QLabel(parent);
    icon->setFixedSize(size, size);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(AppIcons::pixmap(name, color, size / 2 + 2, parent->devicePixelRatioF()));
    icon->setAttribute(Qt::WA_StyledBackground, true);
    icon->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: %2px; }")
                            .arg(Tint(color, 0.12).name(QColor::HexArgb))
                            .arg(size / 2));
    return icon;
}

// Only the weak type gets the warning sign; reused, old and unknown types share the info sign.
QString IssueIcon(std::string_view type) {
    return type == issue_types::kWeak ? QStringLiteral("warning") : QStringLiteral("info");
}

}  // namespace

// Types are compared by their characters, not by address. Red and orange are fixed status colours,
// while the colour for old comes from the theme's seed and changes with it.
QColor issueColor(std::string_view type) {
    if (type == issue_types::kWeak) {
        return Rgba(status_colors::kRed);
    }
    if (type == issue_types::kReused) {
        return Rgba(status_colors::kOrange);
    }
    if (type == issue_types::kOld) {
        return AppTheme::lightTheme().seed;
    }
    return AppTheme::lightTheme().onSurfaceVariant;
}

// An unknown type gets the general label instead of an empty badge. A new type needs a branch here
// and in issueColor, and a line in the table of IssuesCard::setCounts if it is to have a row.
QString issueLabel(std::string_view type, const AppLocalizations& texts) {
    if (type == issue_types::kWeak) {
        return texts.securityIssueLabelWeak();
    }
    if (type == issue_types::kReused) {
        return texts.securityIssueLabelReused();
    }
    if (type == issue_types::kOld) {
        return texts.securityIssueLabelOld();
    }
    return texts.securityIssueLabelIssue();
}

// --- score ---

ScoreCard::ScoreCard(QWidget* parent) : PageCard(parent) {
    setObjectName(QStringLiteral("scoreCard"));
    const AppTheme& theme = AppTheme::lightTheme();
    // The layout has no parent yet; it is adopted when it is added to the card's content below.
    row_ = new QHBoxLayout();
    row_->setSpacing(20);
    gauge_ = new ScoreGauge(this);
    row_->addWidget(gauge_, 0, Qt::AlignCenter);
    texts_ = new QWidget(this);
    auto* column = new QVBoxLayout(texts_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    label_ = new ElidedLabel(texts_);
    label_->setObjectName(QStringLiteral("scoreLabel"));
    keepImproving_ = wrappingLabel(QString(), 13, texts_, QFont::Normal, theme.onSurfaceVariant);
    keepImproving_->setObjectName(QStringLiteral("scoreKeepImproving"));
    auto* trend = new QHBoxLayout();
    trend->setSpacing(4);
    const QColor green = Rgba(status_colors::kGreen);
    trendIcon_ = AppIcons::label(QStringLiteral("trending_up"), green, 18, texts_);
    improving_ = AppStyle::label(QString(), 13, texts_, QFont::DemiBold, green);
    improving_->setObjectName(QStringLiteral("scoreImproving"));
    trend->addWidget(trendIcon_);
    trend->addWidget(improving_);
    // The stretch takes the spare width, so the arrow and its text stay together at the leading
    // side.
    trend->addStretch(1);
    column->addWidget(label_);
    column->addWidget(keepImproving_);
    column->addLayout(trend);
    row_->addWidget(texts_, 1, Qt::AlignVCenter);
    content()->addLayout(row_);
    bar_ = new LevelBar(this);
    content()->addWidget(bar_);
    // setWide returns early when the mode is unchanged, and wide_ starts as true. Setting it to
    // false first makes the call below really apply the wide sizes. It must come last, since it
    // uses the ring, the label and the row.
    wide_ = false;
    setWide(true);
}

void ScoreCard::setWide(bool wide) {
    if (wide == wide_) {
        return;
    }
    wide_ = wide;
    gauge_->setMetrics(wide ? 120 : 80, wide ? 12 : 8, wide ? 36 : 24);
    // The label's present colour is read and passed back in, so that a change of size keeps the
    // colour setScore gave it.
    AppStyle::text(label_, wide ? 22 : 18, QFont::Bold,
                   label_->palette().color(QPalette::WindowText));
    // The height follows the font just set, so this must come after the change of font.
    label_->setFixedHeight(label_->fontMetrics().height());
    // The ring's size has changed, and with it the room left for the texts.
    placeTexts();
}

// The score is kept so that retranslate can show it again in another language. Ring, bar and label
// share one colour derived from it.
void ScoreCard::setScore(int score, const AppLocalizations& texts) {
    score_ = score;
    const QColor color = Rgba(SecurityAnalyzer::getSecurityScoreColor(score));
    gauge_->setValue(score, color);
    bar_->setValue(score, color);
    const QString label = SecurityAnalyzer::getSecurityScoreLabel(score, texts);
    label_->setText(label);
    // The font size is given again along with the colour, so 22 and 18 here must match the sizes
    // in setWide.
    AppStyle::text(label_, wide_ ? 22 : 18, QFont::Bold, color);
    // The ring and the bar are painted: screen readers hear the figure they show.
    const QString spoken =
        QStringLiteral("%1: %2/100, %3").arg(texts.securityScoreTitle()).arg(score).arg(label);
    // Both widgets get the same sentence, in the form "title: 72/100, label" for a score of 72.
    gauge_->setAccessibleName(spoken);
    bar_->setAccessibleName(spoken);
}

// The score's label and the spoken sentence are translated too, so the stored score is applied
// again. Before the first setScore that score is 0.
void ScoreCard::retranslate(const AppLocalizations& texts) {
    setHeading(texts.securityScoreTitle(), texts.securityScoreSubtitle());
    keepImproving_->setText(texts.securityScoreKeepImproving());
    improving_->setText(texts.securityScoreImproving());
    setScore(score_, texts);
}

void ScoreCard::resizeEvent(QResizeEvent* event) {
    PageCard::resizeEvent(event);
    placeTexts();
}

// Chooses between the two arrangements from the width left after the ring, the row's spacing and a
// fixed 40 px. With a ring of 120 and a spacing of 20, a contents width of 330 leaves 150 and the
// texts go beside the ring; 329 leaves 149 and they go under it.
void ScoreCard::placeTexts() {
    // Beside the ring while the texts have room there; under it in a narrow card.
    const int room = contentsRect().width() - 40 - gauge_->diameter() - row_->spacing();
    const bool beside = room >= 150;
    const auto direction = beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // This runs at every resize, so the layout and alignments are touched only when the direction
    // really changes; setting an alignment invalidates the layout even if it is the same.
    if (row_->direction() != direction) {
        row_->setDirection(direction);
        row_->setAlignment(texts_, beside ? Qt::AlignVCenter : Qt::AlignHCenter);
        label_->setAlignment(beside ? Qt::AlignLeft : Qt::AlignHCenter);
        keepImproving_->setAlignment(beside ? Qt::AlignLeft : Qt::AlignHCenter);
    }
}

// --- issues ---

IssuesCard::IssuesCard(QWidget* parent) : PageCard(parent) {
    setObjectName(QStringLiteral("issuesCard"));
    list_ = new QVBoxLayout();
    list_->setSpacing(10);
    content()->addLayout(list_);
}

// Also serves as the card's retranslation: the heading and all rows are made anew from the given
// texts.
void IssuesCard::setCounts(const SecurityCounts& counts, const AppLocalizations& texts) {
    setHeading(texts.securityIssuesTitle(), texts.securityIssuesSubtitle());
    for (QWidget* row : rows_) {
        // Deleting a row also removes it from the layout and deletes its labels. It happens at
        // once, so pointers taken earlier from rows() are invalid after this call.
        delete row;
    }
    rows_.clear();
    const AppTheme& theme = AppTheme::lightTheme();
    const QColor lightGrey = meterTrackColor();
    struct Kind {
        const char* type;
        int count;
        QString heading;
        QString priority;
        bool high;
    };
    // The order of this table is the order of the rows on screen.
    const Kind kinds[] = {
        {issue_types::kWeak, counts.weak, texts.securityIssueWeakPasswords(),
         texts.securityPriorityHigh(), true},
        {issue_types::kReused, counts.reused, texts.securityIssueReusedPasswords(),
         texts.securityPriorityMedium(), false},
        {issue_types::kOld, counts.old, texts.securityIssueOldPasswords(),
         texts.securityPriorityLow(), false},
    };
    for (const Kind& kind : kinds) {
        // A kind without findings gets no row: counts of 3 weak, 0 reused and 1 old give two rows,
        // weak then old. If all are 0, just the heading remains.
        if (kind.count <= 0) {
            continue;
        }
        auto* row = new QFrame(this);
        row->setObjectName(QStringLiteral("issueRow_%1").arg(QLatin1String(kind.type)));
        row->setAttribute(Qt::WA_StyledBackground, true);
        const QColor color = issueColor(kind.type);
        // The selector names this one row because QLabel is itself a QFrame: a bare QFrame rule
        // would give the labels inside the row the same background. The object name must therefore
        // be set before the style sheet is built.
        row->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 10px; }")
                               .arg(row->objectName(), Tint(color, 0.06).name(QColor::HexArgb)));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(12, 10, 12, 10);
        layout->setSpacing(12);
        layout->addWidget(RoundIcon(IssueIcon(kind.type), color, 36, row), 0, Qt::AlignVCenter);
        auto* lines = new QVBoxLayout();
        lines->setSpacing(2);
        QLabel* heading = wrappingLabel(kind.heading, 14, row, QFont::DemiBold);
        heading->setObjectName(QStringLiteral("issueHeading"));
        QLabel* line = wrappingLabel(texts.securityIssuePasswordsAffected(kind.count, QString()),
                                     13, row, QFont::Normal, theme.onSurfaceVariant);
        line->setObjectName(QStringLiteral("issueAffected"));
        // Room the row gets beyond what the texts need goes above and below them, not between.
        lines->addStretch(1);
        lines->addWidget(heading);
        lines->addWidget(line);
        lines->addStretch(1);
        layout->addLayout(lines, 1);
        // Only the high priority is filled with red and written in white; the other two use the
        // grey of the meters' track, so they stand back.
        QLabel* badge = kind.high ? Pill(kind.priority, Rgba(status_colors::kRed), Qt::white, row)
                                  : Pill(kind.priority, lightGrey, theme.onSurface, row);
        badge->setObjectName(QStringLiteral("issuePriority"));
        layout->addWidget(badge, 0, Qt::AlignVCenter);
        list_->addWidget(row);
        // Remembered so that the next call can delete it; the card stays the owner.
        rows_.push_back(row);
    }
}

// --- recommendations ---

RecommendationsCard::RecommendationsCard(QWidget* parent) : PageCard(parent) {
    setObjectName(QStringLiteral("recommendationsCard"));
    const AppTheme& theme = AppTheme::lightTheme();
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    // Aligned to the top, so the shield stays level with the heading when the sentence wraps onto
    // more lines.
    row->addWidget(AppIcons::label(QStringLiteral("shield"), theme.seed, 24, this), 0,
                   Qt::AlignTop);
    auto* column = new QVBoxLayout();
    column->setSpacing(4);
    heading_ = wrappingLabel(QString(), 17, this, QFont::DemiBold);
    heading_->setObjectName(QStringLiteral("recommendationsTitle"));
    sentence_ = wrappingLabel(QString(), 14, this, QFont::Normal, theme.onSurface);
    sentence_->setObjectName(QStringLiteral("recommendationText"));
    column->addWidget(heading_);
    column->addWidget(sentence_);
    row->addLayout(column, 1);
    content()->addLayout(row);
}

// The card keeps no other copy of the texts and has no retranslate, so the caller must pass both
// again when the language changes.
void RecommendationsCard::setTexts(const QString& title, const QString& sentence) {
    heading_->setText(title);
    sentence_->setText(sentence);
}

// --- attention ---

AttentionCard::AttentionCard(const PasswordIssue& issue, const AppLocalizations& texts,
                             QWidget* parent)
    : QAbstractButton(parent), issue_(issue) {
    // The issue is copied into the card, so the card doesn't depend on the list it came from. The
    // texts are set only here, so another language or a changed issue needs a new card.
    setObjectName(QStringLiteral("attentionCard"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    const AppTheme& theme = AppTheme::lightTheme();
    const QColor color = issueColor(issue.type);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(16, 12, 16, 12);
    row_->setSpacing(12);
    auto* column = new QVBoxLayout();
    column->setSpacing(4);
    auto* top = new QHBoxLayout();
    top->setSpacing(10);
    // The text is a darker shade of the same colour that tints the background at 14 percent, which
    // keeps it readable on the tint.
    badge_ = Pill(issueLabel(issue.type, texts), Tint(color, 0.14), color.darker(115), this);
    badge_->setObjectName(QStringLiteral("attentionBadge"));
    title_ = new ElidedLabel(QString::fromStdString(issue.title), this);
    title_->setObjectName(QStringLiteral("attentionTitle"));
    AppStyle::text(title_, 15, QFont::DemiBold);
    // A user's title reads in its own direction, whatever the interface's.
    title_->setLayoutDirection(title_->text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    // The badge keeps its own width and the title takes the rest, so a long title is shortened and
    // the badge is not.
    top->addWidget(badge_, 0, Qt::AlignVCenter);
    top->addWidget(title_, 1);
    // The bullet and the space after it are exactly two characters, which lastChangedText cuts off
    // again. Change both together.
    changed_ = AppStyle::label(
        QStringLiteral("\u2022 ") + texts.securityIssueLastChanged(issue.days, QString()), 13, this,
        QFont::Normal, theme.onSurfaceVariant);
    changed_->setObjectName(QStringLiteral("attentionLastChanged"));
    changed_->setTextFormat(Qt::PlainText);
    column->addLayout(top);
    column->addWidget(changed_);
    row_->addLayout(column, 1);
    row_->addWidget(AppIcons::label(IssueIcon(issue.type), color, 22, this), 0, Qt::AlignVCenter);
    // The labels and the icon would otherwise be the widgets under the pointer; with this, presses
    // and hovering go to the button itself. It must run after all children exist.
    for (QWidget* child : findChildren<QWidget*>()) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Built from the labels' own texts, so it has to follow their creation. The bullet is left
    // out, since it means nothing when spoken.
    setAccessibleName(
        QStringLiteral("%1, %2, %3").arg(title_->text(), badgeText(), lastChangedText()));
}

QString AttentionCard::badgeText() const {
    return badge_->text();
}

QString AttentionCard::lastChangedText() const {
    return changed_->text().mid(2);
}

// The layout's hint already includes its margins of 16 and 12, so it covers the whole card.
QSize AttentionCard::sizeHint() const {
    return row_->sizeHint();
}

QSize AttentionCard::minimumSizeHint() const {
    return row_->minimumSize();
}

// Enter and Return go through click(), so they emit the same clicked signal as the mouse. Other
// keys, Space among them, are left to the base class.
void AttentionCard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void AttentionCard::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::lightTheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on the outline, so the 2 px focus pen reaches 1 px outwards. The inset of 1
    // keeps it from being cut at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    // Pressed is tested before hovered, because a button held down by the mouse is usually both.
    painter.setBrush(isDown()       ? QColor(0xF3, 0xF5, 0xF8)
                     : underMouse() ? QColor(0xF8, 0xF9, 0xFB)
                                    : QColor(Qt::white));
    if (hasFocus()) {
        painter.setPen(QPen(theme.seed, 2));
    } else {
        painter.setPen(QPen(theme.outline.lighter(115), 1));
    }
    painter.drawRoundedRect(box, 12, 12);
}

// --- statistics ---

StatisticsCard::StatisticsCard(QWidget* parent) : PageCard(parent) {
    setObjectName(QStringLiteral("statisticsCard"));
    const AppTheme& theme = AppTheme::lightTheme();
    struct Marker {
        const char* icon;
        uint32_t color;
    };
    // One entry per row, from top to bottom. The labels and values in setCounts are matched to
    // these rows by position alone.
    const Marker markers[] = {{"", 0},
                              {"check_circle", status_colors::kGreen},
                              {"warning", status_colors::kOrange},
                              {"error", status_colors::kRed},
                              {"", 0}};
    for (const Marker& marker : markers) {
        auto* line = new QHBoxLayout();
        line->setSpacing(8);
        auto* label = new ElidedLabel(this);
        label->setObjectName(QStringLiteral("statisticsLabel"));
        AppStyle::text(label, 14, QFont::Normal, theme.onSurfaceVariant);
        auto* value = new ElidedLabel(this);
        value->setObjectName(QStringLiteral("statisticsValue"));
        value->setAlignment(Qt::AlignRight);
        AppStyle::text(value, 15, QFont::DemiBold, theme.onSurface);
        // The value keeps the room it needs; the label gives way first.
        value->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        line->addWidget(label, 1);
        line->addWidget(value, 0);
        // Tests the first character of the icon's name, so an entry with an empty name adds no
        // icon and its colour is not used.
        if (*marker.icon) {
            line->addWidget(
                AppIcons::label(QString::fromLatin1(marker.icon), Rgba(marker.color), 18, this));
        }
        content()->addLayout(line);
        rows_.push_back(Row{label, value});
    }
}

// Fills the rows made in the constructor; no widget is created here, so it can be called for each
// new analysis or language.
void StatisticsCard::setCounts(const SecurityCounts& counts, int averageAge,
                               const AppLocalizations& texts) {
    setHeading(texts.securityStatisticsTitle());
    const QString labels[] = {
        texts.securityStatisticsItemLabel(), texts.securityStatisticsStrongPasswords(),
        texts.securityStatisticsMediumPasswords(), texts.securityStatisticsWeakPasswords(),
        texts.securityStatisticsAverageAge()};
    const QString values[] = {
        QString::number(counts.total), QString::number(counts.strong),
        QString::number(counts.medium), QString::number(counts.weak),
        QString::number(averageAge) + QLatin1Char(' ') + texts.securityStatisticsDays()};
    // The loop is bounded by the rows, not by the two arrays. Both arrays must have an entry for
    // each row, or the loop would read past their end.
    for (size_t i = 0; i < rows_.size(); ++i) {
        rows_[i].label->setText(labels[i]);
        rows_[i].value->setText(values[i]);
        // The minimum width is measured from the new value in the label's own font, plus 2 px, so
        // that the layout shortens the label before the figure.
        rows_[i].value->setMinimumWidth(rows_[i].value->fontMetrics().horizontalAdvance(values[i]) +
                                        2);
        // Label and figure are joined as "label: 3", so a screen reader hears what the number
        // belongs to.
        rows_[i].label->setAccessibleName(labels[i] + QStringLiteral(": ") + values[i]);
    }
}

// A row outside the table throws std::out_of_range. A negative one does too, because the cast
// turns it into a very large index.
QString StatisticsCard::value(int row) const {
    return rows_.at(static_cast<size_t>(row)).value->text();
}

QString StatisticsCard::label(int row) const {
    return rows_.at(static_cast<size_t>(row)).label->text();
}

}  // namespace app
