/*
 * Two bottom sheets that put a question and give the answer to a waiting coroutine: one offers two
 * actions, the other a searchable list of accounts. Both use SheetRow buttons, whose click ends
 * the sheet through done() with a number from 1 up. The static ask() and pick() await that number
 * and translate it; a number they do not know means no choice. In the picker, a changed search
 * text leads to a new set of rows, built from the positions in items_ that match.
 */
#include "widgets/totp_link_sheets.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "theme/app_icons.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "utils/quick_search_query.h"
#include "widgets/localization_scope.h"

namespace app {

namespace {

// The picker is at most this share of the root view's height; its list scrolls beyond that.
constexpr double kPickerHeightShare = 0.75;
constexpr int kRowHeight = 48;
constexpr int kRowIconSize = 22;
constexpr int kRowPadding = 12;
// 12 + 22 + 16 = 50 pixels from the leading edge. Row texts and dividers both start here, so they
// stay aligned.
constexpr int kRowTextStart = kRowPadding + kRowIconSize + 16;

// One line of a sheet: an icon and a text, highlighted under the mouse, framed while it has the
// keyboard focus. A click, Space or Enter activates it. The text is its accessible name.
class SheetRow : public QAbstractButton {
public:
    SheetRow(const QString& iconName, const QString& text, QWidget* parent)
        : QAbstractButton(parent), iconName_(iconName) {
        setLabel(text);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the row when the mouse enters or leaves; paintEvent reads underMouse()
        // and would otherwise leave an outdated highlight.
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QFont font = this->font();
        font.setPixelSize(14);
        setFont(font);
    }

    // The row's words, shown and read out as they are. A button would take an "&" in them for
    // the mark of an Alt shortcut: the "&" of "Create & link" or of an entry titled "AT&T" is
    // the character itself, and a title must not grab a key.
    void setLabel(const QString& label) {
        setText(label);
        // Must follow setText, which derives a shortcut from an "&" in the label; cleared before
        // it, the shortcut would come back.
        setShortcut(QKeySequence());
        setAccessibleName(label);
        updateGeometry();
    }

    QSize sizeHint() const override {
        const int textWidth = fontMetrics().horizontalAdvance(text());
        return QSize(kRowTextStart + kRowPadding + textWidth, kRowHeight);
    }
    // Leaves the text out: 2 * 12 + 22 = 46 pixels are enough, so a long title cannot force the
    // sheet wider. paintEvent shortens the title instead.
    QSize minimumSizeHint() const override {
        return QSize(kRowPadding * 2 + kRowIconSize, kRowHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme& theme = AppTheme::lightTheme();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        QColor fill = theme.seed;
        fill.setAlphaF(isDown() ? 0.16f : 0.08f);
        if (isDown() || underMouse()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(box, 8, 8);
        }
        // Qt sets this attribute on the window once the focus has been moved by keyboard, so a row
        // that was merely clicked gets no frame.
        if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
            painter.setPen(QPen(theme.seed, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box, 8, 8);
        }
        const QColor iconColor = isEnabled() ? theme.seed : theme.outline;
        const int iconTop = (height() - kRowIconSize) / 2;
        // Mirrored by hand for right-to-left. In a row 300 wide the icon then starts at 300 - 12 -
        // 22 = 266 and the text covers 12 to 250, which keeps the gap of 16 between them.
        const QRect iconRect(isRightToLeft() ? width() - kRowPadding - kRowIconSize : kRowPadding,
                             iconTop, kRowIconSize, kRowIconSize);
        painter.drawPixmap(
            iconRect, AppIcons::pixmap(iconName_, iconColor, kRowIconSize, devicePixelRatioF()));
        const int textStart = kRowTextStart;
        const QRect textRect =
            isRightToLeft() ? QRect(kRowPadding, 0, width() - textStart - kRowPadding, height())
                            : QRect(textStart, 0, width() - textStart - kRowPadding, height());
        painter.setPen(isEnabled() ? theme.onSurface : theme.outline);
        painter.setFont(font());
        // Only the drawn copy is shortened; text() and the accessible name stay whole. Without
        // Qt::TextShowMnemonic in the flags below, an "&" is drawn as it is.
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width());
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeading, shown);
    }

private:
    QString iconName_;
};

// A hairline between two rows, starting where the row texts start.
QFrame* Divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("totpAccountDivider"));
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground, true);
    // The margin keeps the background colour out of the first 50 pixels on the leading side. The
    // direction is read once, when the line is made.
    line->setStyleSheet(
        QStringLiteral("QFrame { background: #E3E5E9; margin-%1: %2px; }")
            .arg(parent->isRightToLeft() ? QStringLiteral("right") : QStringLiteral("left"))
            .arg(kRowTextStart));
    return line;
}

}  // namespace

// --- choice sheet ---

TotpLinkChoiceSheet::TotpLinkChoiceSheet(QWidget* context) : BottomSheet(context) {
    setObjectName(QStringLiteral("TotpLinkChoiceSheet"));
    panelLayout()->setContentsMargins(16, 12, 16, 16);
    auto* rows = new QVBoxLayout();
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    attachRow_ = new SheetRow(QStringLiteral("link"), QString(), panel());
    attachRow_->setObjectName(QStringLiteral("totpAttachRow"));
    createRow_ = new SheetRow(QStringLiteral("add_link"), QString(), panel());
    createRow_->setObjectName(QStringLiteral("totpCreateLinkRow"));
    rows->addWidget(attachRow_);
    rows->addWidget(createRow_);
    panelLayout()->addLayout(rows);
    // The numbers 1 and 2 are the cases ask() switches on; change them together.
    connect(attachRow_, &QAbstractButton::clicked, this, [this]() { done(1); });
    connect(createRow_, &QAbstractButton::clicked, this, [this]() { done(2); });
    retranslate();
}

QCoro::Task<std::optional<TotpLinkChoice>> TotpLinkChoiceSheet::ask(QWidget* context) {
    auto* sheet = new TotpLinkChoiceSheet(context);
    const int result = co_await sheet->exec();
    // The sheet is gone by now.
    switch (result) {
        case 1:
            co_return TotpLinkChoice::Attach;
        case 2:
            co_return TotpLinkChoice::Create;
        default:
            co_return std::nullopt;
    }
}

void TotpLinkChoiceSheet::retranslate() {
    const AppLocalizations& texts = l10n(this);
    // The casts hold because the constructor stores only SheetRow objects in these two fields.
    // Calling setText here instead would bring back the shortcuts that setLabel clears.
    static_cast<SheetRow*>(attachRow_)->setLabel(texts.totpVaultAttach());
    static_cast<SheetRow*>(createRow_)->setLabel(texts.totpVaultCreateLink());
}

void TotpLinkChoiceSheet::changeEvent(QEvent* event) {
    BottomSheet::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

// --- account picker ---

TotpItemPickerSheet::TotpItemPickerSheet(QWidget* context, QList<TotpItem> items)
    : BottomSheet(context), items_(std::move(items)) {
    setObjectName(QStringLiteral("TotpItemPickerSheet"));
    const AppTheme& theme = AppTheme::lightTheme();
    // Lowercased once, as the search runs again with each change of the text. Index i in both
    // lists belongs to items_.at(i), so the three must keep the same order and length.
    lowerIssuers_.reserve(items_.size());
    lowerLabels_.reserve(items_.size());
    for (const TotpItem& item : items_) {
        lowerIssuers_.push_back(QuickSearchQuery::lowerCase(item.issuer));
        lowerLabels_.push_back(QuickSearchQuery::lowerCase(item.label));
    }

    panelLayout()->setContentsMargins(16, 12, 16, 16);

    title_ = AppStyle::label(QString(), 18, panel(), QFont::Bold);
    title_->setObjectName(QStringLiteral("sheetTitle"));
    panelLayout()->addWidget(title_);

    // Hands back clearAction_ as well, which retranslate and rebuildList use without a null check;
    // the field has to exist before either runs.
    searchField_ = AppStyle::searchField(panel(), &clearAction_);
    searchField_->setObjectName(QStringLiteral("totpSearchField"));
    connect(searchField_, &QLineEdit::textChanged, this,
            [this](const QString& text) { onSearchChanged(text); });
    panelLayout()->addWidget(searchField_);

    scroll_ = new QScrollArea(panel());
    scroll_->setObjectName(QStringLiteral("totpAccountScroll"));
    // Lets the list follow the width of the viewport. The horizontal scroll bar is off, so a row
    // wider than that would be cut instead of having its title shortened.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes from the field straight to the rows.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setStyleSheet(
        QStringLiteral("QScrollArea { background: transparent; }"
                       "QScrollBar:vertical { width: 8px; background: transparent; margin: 0; }"
                       "QScrollBar::handle:vertical { background: #C4C8D0; border-radius: 4px;"
                       " min-height: 32px; }"
                       "QScrollBar::handle:vertical:hover { background: #9AA0A6; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical {"
                       " background: transparent; }"));
    scroll_->viewport()->setAutoFillBackground(false);
    list_ = new QWidget(scroll_);
    list_->setObjectName(QStringLiteral("totpAccountList"));
    list_->setAutoFillBackground(false);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(0);
    scroll_->setWidget(list_);
    panelLayout()->addWidget(scroll_, 1);

    noResults_ = new QWidget(panel());
    noResults_->setObjectName(QStringLiteral("noResults"));
    auto* empty = new QVBoxLayout(noResults_);
    empty->setContentsMargins(0, 16, 0, 16);
    empty->setSpacing(4);
    noResultsTitle_ = AppStyle::label(QString(), 15, noResults_, QFont::Bold);
    noResultsTitle_->setObjectName(QStringLiteral("noResultsTitle"));
    noResultsTitle_->setAlignment(Qt::AlignCenter);
    noResultsSubtitle_ =
        AppStyle::label(QString(), 13, noResults_, QFont::Normal, theme.onSurfaceVariant);
    noResultsSubtitle_->setObjectName(QStringLiteral("noResultsSubtitle"));
    noResultsSubtitle_->setAlignment(Qt::AlignCenter);
    noResultsSubtitle_->setWordWrap(true);
    empty->addWidget(noResultsTitle_);
    empty->addWidget(noResultsSubtitle_);
    empty->addStretch(1);
    // Has the same stretch as scroll_. rebuildList shows exactly one of the two, so they trade
    // places in the same part of the panel.
    panelLayout()->addWidget(noResults_, 1);

    retranslate();
    rebuildList();
    // Measured while the query is still empty, so it is the height of the unfiltered list: three
    // accounts give 3 * 48 + 2 * 1 = 146. Later searches leave it as it is, and updateListHeight
    // relies on that.
    fullListHeight_ = list_->sizeHint().height();
    updateListHeight();
}

QCoro::Task<std::optional<QString>> TotpItemPickerSheet::pick(QWidget* context,
                                                              QList<TotpItem> items) {
    // The sheet works on its own copy, while this coroutine keeps `items` to look the answer up
    // after the wait.
    auto* sheet = new TotpItemPickerSheet(context, items);
    const int result = co_await sheet->exec();
    // The sheet is gone by now; the answer is a position in the accounts it was given.
    if (result >= 1 && result <= items.size()) {
        co_return items.at(result - 1).id;
    }
    co_return std::nullopt;
}

// Returns positions instead of accounts, because a position leads to the lowercase texts as well
// as to the item, and stays distinct when two accounts look alike. Without search terms it returns
// every position in the original order.
QList<qsizetype> TotpItemPickerSheet::filteredPositions() const {
    QList<qsizetype> positions;
    positions.reserve(items_.size());
    for (qsizetype i = 0; i < items_.size(); ++i) {
        positions.push_back(i);
    }
    const QStringList terms = QuickSearchQuery::tokenize(query_);
    if (terms.isEmpty()) {
        return positions;
    }
    return QuickSearchQuery::filterProgressive(
        positions,
        [this](qsizetype i, const QString& term) {
            return QuickSearchQuery::matchesTerm(lowerIssuers_.at(i), QString(), term,
                                                 lowerLabels_.at(i));
        },
        terms);
}

// The accounts in the order of the rows, since rebuildList goes by the same positions.
QList<TotpItem> TotpItemPickerSheet::filtered() const {
    QList<TotpItem> listed;
    for (const qsizetype i : filteredPositions()) {
        listed.push_back(items_.at(i));
    }
    return listed;
}

void TotpItemPickerSheet::onSearchChanged(const QString& text) {
    const QString trimmed = text.trimmed();
    // query_ is stored trimmed, so a space typed after a word ends here and the rows, with any
    // focus they hold, are not rebuilt for nothing.
    if (trimmed == query_) {
        return;
    }
    query_ = trimmed;
    rebuildList();
}

void TotpItemPickerSheet::rebuildList() {
    clearAction_->setVisible(!query_.isEmpty());
    // takeAt only removes the item from the layout; the widget and the item must each be deleted.
    // For the closing stretch widget() is null and that delete does nothing. Rows may go at once
    // because this runs from the constructor and the search field, not from a row's own click.
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<qsizetype> positions = filteredPositions();
    bool first = true;
    for (const qsizetype i : positions) {
        // A line goes before each row but the first, so n rows get n - 1 lines and none hangs at
        // either end.
        if (!first) {
            listLayout_->addWidget(Divider(list_));
        }
        first = false;
        auto* row = new SheetRow(QStringLiteral("shield"), items_.at(i).displayName(), list_);
        row->setObjectName(QStringLiteral("totpAccountRow"));
        // Carries the position in items_, not the place among the visible rows: if a search leaves
        // positions 0 and 4, the second row ends with done(5) and pick() returns the id of
        // items.at(4). The added 1 keeps the first account apart from a result of 0, which means
        // no choice.
        connect(row, &QAbstractButton::clicked, this,
                [this, i]() { done(static_cast<int>(i) + 1); });
        listLayout_->addWidget(row);
    }
    // Takes up the spare height, so that a few remaining rows stay together at the top.
    listLayout_->addStretch(1);
    const bool empty = positions.isEmpty();
    scroll_->setVisible(!empty);
    noResults_->setVisible(empty);
}

void TotpItemPickerSheet::updateListHeight() {
    // The sheet's height is set when it opens and when the root view changes size; the list
    // area keeps that height whatever the search leaves, so the sheet does not jump while
    // typing.
    const QWidget* host = parentWidget();
    const int viewHeight = host ? host->height() : height();
    const int limit = static_cast<int>(viewHeight * kPickerHeightShare);
    const QMargins margins = panelLayout()->contentsMargins();
    int others = margins.top() + margins.bottom();
    for (int i = 0; i < panelLayout()->count(); ++i) {
        QLayoutItem* item = panelLayout()->itemAt(i);
        QWidget* widget = item->widget();
        // The list and the "no results" view are what the height is being worked out for, and
        // hidden widgets take no room. Each remaining item counts with one spacing, the gap
        // between it and a neighbour.
        if (widget == scroll_ || widget == noResults_ || (widget && widget->isHidden())) {
            continue;
        }
        others += item->sizeHint().height() + panelLayout()->spacing();
    }
    // With a host 800 high the limit is 600; if the other items take 150, 450 are available. Three
    // accounts (146) reserve 146, provided the "no results" view needs no more; twenty (20 * 48 +
    // 19 = 979) reserve 450 and scroll. In a very low window one row's height is still kept.
    const int available = std::max(kRowHeight, limit - others);
    const int reserved =
        std::min(available, std::max(fullListHeight_, noResults_->sizeHint().height()));
    scroll_->setMaximumHeight(available);
    scroll_->setMinimumHeight(reserved);
    // The same bounds as the list, so that the swap in rebuildList does not change the sheet's
    // height.
    noResults_->setMinimumHeight(reserved);
    noResults_->setMaximumHeight(available);
}

// The rows are left alone, as their words come from the accounts and not from the translations.
void TotpItemPickerSheet::retranslate() {
    const AppLocalizations& texts = l10n(this);
    title_->setText(texts.totpVaultAttach());
    AppStyle::setSearchHint(searchField_, texts.totpSearchHint());
    clearAction_->setToolTip(texts.vaultClearSearchTooltip());
    clearAction_->setText(texts.vaultClearSearchTooltip());
    noResultsTitle_->setText(texts.searchNoResultsTitle());
    noResultsSubtitle_->setText(texts.searchNoResultsSubtitle());
}

void TotpItemPickerSheet::changeEvent(QEvent* event) {
    BottomSheet::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

void TotpItemPickerSheet::resizeEvent(QResizeEvent* event) {
    BottomSheet::resizeEvent(event);
    // Works from fullListHeight_ and not from the rows now listed, so a resize in the middle of a
    // search reserves as much as one before it.
    updateListHeight();
}

}  // namespace app
