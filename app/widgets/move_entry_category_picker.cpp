/*
 * Asks for one category name in a dialog and hands the answer back through a coroutine. pick()
 * builds the dialog and awaits exec(); a click on a line ends it with the name's index plus one,
 * which pick() turns back into the name. Typing runs through onSearchChanged() into rebuildList(),
 * which replaces the lines with what filtered() returns. The event filter sits on the search field
 * and on the lines, and moves the focus between them with the arrow keys.
 */
#include "widgets/move_entry_category_picker.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "theme/app_icons.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "utils/quick_search_query.h"
#include "widgets/localization_scope.h"

namespace app {

namespace {

// The list is at most this share of the window's height.
constexpr double kListHeightShare = 0.4;

// The texts come from the caller's widget when it lies inside a localization scope, and otherwise
// from the second widget.
const AppLocalizations& TextsFor(const QWidget* context, const QWidget* self) {
    return LocalizationScope::find(context) ? l10n(context) : l10n(self);
}

}  // namespace

// The base class is initialised first, when the dialog itself can't be asked for texts yet, so the
// context stands in for both arguments.
MoveEntryCategoryPicker::MoveEntryCategoryPicker(QWidget* context, QStringList categoryNames)
    : AppDialog(context, TextsFor(context, context).vaultMoveEntryTitle()),
      categoryNames_(std::move(categoryNames)) {
    setObjectName(QStringLiteral("MoveEntryCategoryPicker"));
    const AppTheme& theme = AppTheme::lightTheme();

    auto* content = new QWidget(panel());
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // The call also fills clearAction_ through the pointer; rebuildList() and retranslate() use
    // it, so it has to be set before they run.
    searchField_ = AppStyle::searchField(content, &clearAction_);
    searchField_->setObjectName(QStringLiteral("categorySearchField"));
    connect(searchField_, &QLineEdit::textChanged, this,
            [this](const QString& text) { onSearchChanged(text); });
    // A filter sees the arrow keys before the line edit does, so no subclass of the field is
    // needed.
    searchField_->installEventFilter(this);
    column->addWidget(searchField_);

    auto* scroll = new QScrollArea(content);
    scroll_ = scroll;
    scroll->setObjectName(QStringLiteral("categoryListScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab and the arrow keys go through the names, and the list follows the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    list_ = new QWidget(scroll);
    list_->setObjectName(QStringLiteral("categoryList"));
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(2);
    scroll->setWidget(list_);
    column->addWidget(scroll);

    noResults_ = new QWidget(content);
    noResults_->setObjectName(QStringLiteral("noResults"));
    auto* empty = new QVBoxLayout(noResults_);
    empty->setContentsMargins(0, 16, 0, 16);
    empty->setSpacing(4);
    noResultsTitle_ = AppStyle::label(QString(), 15, noResults_, QFont::Bold);
    noResultsTitle_->setAlignment(Qt::AlignCenter);
    noResultsSubtitle_ =
        AppStyle::label(QString(), 13, noResults_, QFont::Normal, theme.onSurfaceVariant);
    noResultsSubtitle_->setAlignment(Qt::AlignCenter);
    noResultsSubtitle_->setWordWrap(true);
    empty->addWidget(noResultsTitle_);
    empty->addWidget(noResultsSubtitle_);
    column->addWidget(noResults_);

    setContent(content);
    // The 0 lies outside the range 1 to size that pick() reads as a choice.
    cancelButton_ = addButton(QString(), 0);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));

    // Enter in the search field chooses nothing; the buttons take no focus from it.
    cancelButton_->setAutoDefault(false);
    // The labels and buttons were made with empty texts, which are filled here. This and the first
    // rebuildList() come before the height is measured, because the size hint of the list depends
    // on its lines.
    retranslate();
    rebuildList();

    // As tall as its lines, but no more than its share of the window.
    const int windowHeight = context && context->window() ? context->window()->height() : 600;
    // In a window 800 high the list gets at most 320 pixels; without a window the assumed 600
    // gives 240. The minimum is taken from the full list and is not set again, so a search that
    // leaves fewer lines does not make the area shrink.
    scroll->setMaximumHeight(static_cast<int>(windowHeight * kListHeightShare));
    scroll->setMinimumHeight(std::min(scroll->maximumHeight(), list_->sizeHint().height()));
}

QCoro::Task<std::optional<QString>> MoveEntryCategoryPicker::pick(QWidget* context,
                                                                  QStringList categoryNames) {
    // The names are copied, not moved, into the dialog: this coroutine reads its own list again
    // after the await.
    auto* picker = new MoveEntryCategoryPicker(context, categoryNames);
    const int result = co_await picker->exec();
    // The dialog is gone by now; the answer is an index into the names it was given.
    if (result >= 1 && result <= categoryNames.size()) {
        co_return categoryNames.at(result - 1);
    }
    co_return std::nullopt;
}

QStringList MoveEntryCategoryPicker::filtered() const {
    const QStringList terms = QuickSearchQuery::tokenize(query_);
    // A query without terms filters nothing, so the full list comes back.
    if (terms.isEmpty()) {
        return categoryNames_;
    }
    return QuickSearchQuery::filterProgressive(
        categoryNames_,
        [](const QString& name, const QString& term) {
            // Just the name is lower-cased here, so a term matches only when it is in lower case
            // already.
            return QuickSearchQuery::lowerCase(name).contains(term);
        },
        terms);
}

void MoveEntryCategoryPicker::onSearchChanged(const QString& text) {
    const QString trimmed = text.trimmed();
    // Spaces at the ends don't count: going from "ab" to "ab " keeps the lines, and with them
    // their focus and scroll position.
    if (trimmed == query_) {
        return;
    }
    query_ = trimmed;
    rebuildList();
}

void MoveEntryCategoryPicker::rebuildList() {
    clearAction_->setVisible(!query_.isEmpty());
    // takeAt() hands the item over to the caller, and deleting an item leaves its widget alive, so
    // both are deleted. The stretch at the end has no widget, and deleting null does nothing.
    // Immediate deletion works because this runs from the constructor or the search field, not
    // from a click on one of the lines.
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const AppTheme& theme = AppTheme::lightTheme();
    // The focused line gets a 2 pixel border and gives up 2 pixels of padding on each side (8 + 2
    // = 10, 10 + 2 = 12), so its text stays in place.
    const QString lineStyle =
        QStringLiteral(
            "QPushButton { text-align: left; padding: 10px 12px; border: none;"
            " border-radius: 8px; background: transparent; color: %1;"
            " font-size: 14px; }"
            "QPushButton:hover { background: rgba(66, 133, 244, 0.08); }"
            "QPushButton:pressed { background: rgba(66, 133, 244, 0.16); }"
            "QPushButton:focus { background: rgba(66, 133, 244, 0.08);"
            " border: 2px solid %2; padding: 8px 10px; }")
            .arg(theme.onSurface.name(), theme.seed.name());
    const QStringList names = filtered();
    for (const QString& name : names) {
        // The index is looked up in the full list, not the filtered one, because pick() reads it
        // against the full list. Equal names share the first index, which still yields the same
        // string.
        const int index = static_cast<int>(categoryNames_.indexOf(name));
        auto* line = new QPushButton(name, list_);
        line->setObjectName(QStringLiteral("categoryOption"));
        line->setStyleSheet(lineStyle);
        line->setCursor(Qt::PointingHandCursor);
        line->setAutoDefault(false);
        // A mouse click does not move the focus here, while Tab and the setFocus() calls in
        // eventFilter() do.
        line->setFocusPolicy(Qt::TabFocus);
        // Adding one keeps the first name apart from 0, the result without a choice.
        connect(line, &QPushButton::clicked, this, [this, index]() { done(index + 1); });
        line->installEventFilter(this);
        listLayout_->addWidget(line);
    }
    // Spare height goes below the lines instead of between them.
    listLayout_->addStretch(1);
    const bool empty = names.isEmpty();
    scroll_->setVisible(!empty);
    noResults_->setVisible(empty);
}

bool MoveEntryCategoryPicker::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return AppDialog::eventFilter(watched, event);
    }
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Down && key != Qt::Key_Up) {
        return AppDialog::eventFilter(watched, event);
    }
    std::vector<QWidget*> lines;
    for (int i = 0; i < listLayout_->count(); ++i) {
        // The stretch is an item without a widget, so it is passed over.
        if (QWidget* line = listLayout_->itemAt(i)->widget()) {
            lines.push_back(line);
        }
    }
    const auto at = std::find(lines.begin(), lines.end(), watched);
    QWidget* next = nullptr;
    if (watched == searchField_) {
        // Up in the search field has nowhere to go, and neither has Down when no name matches.
        next = key == Qt::Key_Down && !lines.empty() ? lines.front() : nullptr;
    } else if (at != lines.end()) {
        if (key == Qt::Key_Down) {
            next = std::next(at) != lines.end() ? *std::next(at) : nullptr;
        } else {
            // Up on the first line leads back to the search field.
            next = at == lines.begin() ? static_cast<QWidget*>(searchField_) : *std::prev(at);
        }
    } else {
        return AppDialog::eventFilter(watched, event);
    }
    if (next) {
        // The tab reason makes the line edit select its text on return, so typing replaces the
        // query. Scrolling affects the lines alone; the search field lies outside the scrolled
        // widget, and the call does nothing for it.
        next->setFocus(Qt::TabFocusReason);
        scroll_->ensureWidgetVisible(next);
    }
    // The key is consumed even when the focus stays put, as with Down on the last line; otherwise
    // the widget or the scroll area could still act on it.
    return true;
}

void MoveEntryCategoryPicker::retranslate() {
    // Runs at the end of construction and again on a language change. The category names are data,
    // not translations, so the list is not rebuilt.
    const AppLocalizations& texts = TextsFor(parentWidget(), this);
    titleLabel()->setText(texts.vaultMoveEntryTitle());
    AppStyle::setSearchHint(searchField_, texts.vaultMoveEntrySearchHint());
    clearAction_->setToolTip(texts.vaultClearSearchTooltip());
    clearAction_->setText(texts.vaultClearSearchTooltip());
    noResultsTitle_->setText(texts.searchNoResultsTitle());
    noResultsSubtitle_->setText(texts.searchNoResultsSubtitle());
    cancelButton_->setText(texts.commonCancel());
}

void MoveEntryCategoryPicker::changeEvent(QEvent* event) {
    AppDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

}  // namespace app
