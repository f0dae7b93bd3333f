/*
 * Shows the user's TOTP accounts as a searchable grid of cards, either as a shell tab or as a page
 * opened over another screen. build() makes the widgets once and wires them to a TotpPageModel;
 * after that the model's changed signal runs rebuild() and codesChanged runs updateCodes(). cards_
 * keeps a card by account id, while shown_ lists those passing the search in display order, and
 * layoutGrid() positions them by hand. Paste, file and scan all end in handleImportText(). The
 * operations are coroutines during which the page may be destroyed, so they hold a QPointer and
 * test it again after a co_await before touching the page.
 */
#include "pages/totp_page.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoro/QCoroTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <exception>

#include "pages/totp_qr_scanner_page.h"
#include "services/totp_focus_request.h"
#include "services/totp_service.h"
#include "theme/app_icons.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "utils/detached_task.h"
#include "utils/log.h"
#include "widgets/busy_indicator.h"
#include "widgets/localization_scope.h"
#include "widgets/modal_overlay.h"
#include "widgets/page_header.h"
#include "widgets/route_stack.h"
#include "widgets/sidebar_items.h"
#include "widgets/totp_import_files.h"
#include "widgets/totp_sheets.h"
#include "widgets/totp_views.h"
#include "widgets/vault_notice_banner.h"

namespace app {

namespace {

using Kind = TotpNotice::Kind;

// Space between neighbouring cards, used both across and down; layoutGrid() takes it off the row
// width before dividing that into columns.
constexpr int kGap = 12;
// Room under the last card for the floating add button.
constexpr int kBottomRoom = 88;

// Resizes of the scroll area's viewport re-place the cards.
class ResizeWatcher : public QObject {
public:
    // The parent owns the watcher. onResize must not outlive what it captures, so the page passes
    // itself as the parent.
    ResizeWatcher(QObject* parent, std::function<void()> onResize)
        : QObject(parent), onResize_(std::move(onResize)) {}

protected:
    // Returning the base result lets the event go on to the viewport, so the scroll area still
    // does its own layout. The widget already has its new size when Qt delivers the event, so the
    // callback can read the width at once.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            onResize_();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onResize_;
};

}  // namespace

// The hook receives a callback that may be called after the page is gone; it therefore holds a
// QPointer, and load() returns at once on null. build() already starts the first load, so the
// callback serves later selections of the tab.
TotpPage::TotpPage(TabSwitch onItemTapped, TabSelectedHook registerTabSelected, QWidget* parent)
    : ShellPage(tabs::kAuthenticator, std::move(onItemTapped), parent), inShell_(true) {
    build();
    if (registerTabSelected) {
        QPointer<TotpPage> self(this);
        registerTabSelected(
            [self]() { startDetached(load(self), QStringLiteral("TotpPage load")); });
    }
}

// totpId_ has to be set before build() runs, because build() hands it to the model.
TotpPage::TotpPage(QString totpId, QWidget* parent)
    : ShellPage(tabs::kAuthenticator, {}, parent), totpId_(std::move(totpId)), inShell_(false) {
    build();
}

TotpPage::~TotpPage() = default;

// Called once from either constructor. The widgets and connections come first and the load last,
// so that changes reported during loading find everything in place.
void TotpPage::build() {
    setObjectName(QStringLiteral("TotpPage"));
    setAutoFillBackground(true);
    model_ = new TotpPageModel(totpId_, this);
    const AppTheme& theme = AppTheme::lightTheme();
    body()->setStyleSheet(TotpFocusStyle() + TotpCardStyle());

    auto* column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The action bar, in whichever header is shown.
    actions_ = new QWidget(body());
    actions_->setObjectName(QStringLiteral("totpActionBar"));
    auto* actionRow = new QHBoxLayout(actions_);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(4);
    scan_ = AppStyle::iconButton(QStringLiteral("qr_code_scanner"), QString(), actions_);
    scan_->setObjectName(QStringLiteral("totpScanButton"));
    importFile_ = AppStyle::iconButton(QStringLiteral("image"), QString(), actions_);
    importFile_->setObjectName(QStringLiteral("totpImportButton"));
    paste_ = AppStyle::iconButton(QStringLiteral("content_paste"), QString(), actions_);
    paste_->setObjectName(QStringLiteral("totpPasteButton"));
    tips_ = AppStyle::iconButton(QStringLiteral("help_outline"), QString(), actions_);
    tips_->setObjectName(QStringLiteral("totpTipsButton"));
    // StrongFocus makes the buttons take the focus on a click as well as by Tab; a QToolButton
    // takes it only by Tab by default.
    for (QToolButton* button : {scan_, importFile_, paste_, tips_}) {
        button->setFocusPolicy(Qt::StrongFocus);
        actionRow->addWidget(button);
    }

    wideHeaderSlot_ = new QWidget(body());
    auto* wideRow = new QVBoxLayout(wideHeaderSlot_);
    wideRow->setContentsMargins(0, 0, 0, 0);
    wideHeader_ = new PageHeader(QString(), wideHeaderSlot_);
    wideRow->addWidget(wideHeader_);
    column->addWidget(wideHeaderSlot_);

    appBar_ = new QWidget(body());
    appBar_->setObjectName(QStringLiteral("totpAppBar"));
    auto* barRow = new QHBoxLayout(appBar_);
    barRow->setContentsMargins(12, 10, 12, 6);
    barRow->setSpacing(8);
    // Within the shell there is nothing to go back to, so back_ is not created there; code that
    // uses it has to test it, as retranslate() does.
    if (!inShell_) {
        back_ = AppStyle::iconButton(layoutDirection() == Qt::RightToLeft
                                         ? QStringLiteral("arrow_forward")
                                         : QStringLiteral("arrow_back"),
                                     QString(), appBar_, theme.onSurface, 24);
        back_->setObjectName(QStringLiteral("totpPageBack"));
        back_->setFocusPolicy(Qt::StrongFocus);
        connect(back_, &QToolButton::clicked, this, &TotpPage::leave);
        barRow->addWidget(back_);
    }
    appBarTitle_ = AppStyle::label(QString(), 20, appBar_, QFont::Bold);
    appBarTitle_->setObjectName(QStringLiteral("totpAppBarTitle"));
    // The stretch makes the title take the spare width, so the action bar added after it by
    // updateHeader() stands at the far end.
    barRow->addWidget(appBarTitle_, 1);
    column->addWidget(appBar_);

    // Accounts that cannot be read are said above the page, and what was kept of them.
    noticeRow_ = new QWidget(body());
    auto* noticeLayout = new QHBoxLayout(noticeRow_);
    noticeLayout->setContentsMargins(24, 0, 24, 8);
    notice_ = new VaultNoticeBanner(noticeRow_);
    notice_->setObjectName(QStringLiteral("totpStoreNotice"));
    notice_->setMaximumWidth(900);
    noticeLayout->addWidget(notice_, 1);
    // Hidden until updateStoreNotice() finds a notice in the model.
    noticeRow_->hide();
    column->addWidget(noticeRow_);

    stack_ = new QStackedWidget(body());
    column->addWidget(stack_, 1);
    loading_ = BusyIndicator::centered(stack_);
    stack_->addWidget(loading_);

    empty_ = new QWidget(stack_);
    empty_->setObjectName(QStringLiteral("totpEmpty"));
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setContentsMargins(32, 32, 32, kBottomRoom);
    emptyColumn->setSpacing(12);
    // One part of the spare height goes above and two parts below, so the block stands a little
    // above the middle: with 300 px to spare, 100 px above and 200 px below.
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(
        AppIcons::label(QStringLiteral("shield"), QColor(0xC4, 0xC8, 0xD0), 64, empty_), 0,
        Qt::AlignCenter);
    emptyTitle_ = AppStyle::label(QString(), 18, empty_, QFont::Bold);
    emptyTitle_->setAlignment(Qt::AlignCenter);
    emptyTitle_->setWordWrap(true);
    emptySubtitle_ = AppStyle::label(QString(), 14, empty_, QFont::Normal, theme.onSurfaceVariant);
    emptySubtitle_->setAlignment(Qt::AlignCenter);
    emptySubtitle_->setWordWrap(true);
    emptySubtitle_->setMaximumWidth(520);
    emptyTips_ =
        AppStyle::button(AppStyle::Button::Text, QString(), empty_, QStringLiteral("help_outline"));
    emptyTips_->setObjectName(QStringLiteral("totpEmptyTips"));
    emptyColumn->addWidget(emptyTitle_);
    // A widget added with an alignment is laid out at its size hint, one line for a wrapping
    // label; centred between stretches it takes the height its width needs.
    auto* subtitleRow = new QHBoxLayout();
    subtitleRow->addStretch(1);
    // The large stretch gives the label nearly the whole row until it reaches its 520 px maximum;
    // beyond that the two side stretches share the rest and keep it centred.
    subtitleRow->addWidget(emptySubtitle_, 100);
    subtitleRow->addStretch(1);
    emptyColumn->addLayout(subtitleRow);
    emptyColumn->addWidget(emptyTips_, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(2);
    stack_->addWidget(empty_);

    scroll_ = new QScrollArea(stack_);
    scroll_->setObjectName(QStringLiteral("totpScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus);
    content_ = new QWidget(scroll_);
    content_->setObjectName(QStringLiteral("totpContent"));
    scroll_->setWidget(content_);
    // content_ has no layout of its own. The search field, the no-results block and the cards get
    // their geometry from layoutGrid(), so a widget added here must be placed there too.
    search_ = AppStyle::searchField(content_, &clearSearch_);
    search_->setObjectName(QStringLiteral("totpSearchField"));
    noResults_ = new QWidget(content_);
    noResults_->setObjectName(QStringLiteral("totpNoResults"));
    auto* noResultsColumn = new QVBoxLayout(noResults_);
    noResultsColumn->setContentsMargins(0, 32, 0, 0);
    noResultsColumn->setSpacing(8);
    noResultsColumn->addWidget(
        AppIcons::label(QStringLiteral("search_off"), QColor(0xC4, 0xC8, 0xD0), 48, noResults_), 0,
        Qt::AlignCenter);
    noResultsTitle_ = AppStyle::label(QString(), 16, noResults_, QFont::Bold);
    noResultsTitle_->setAlignment(Qt::AlignCenter);
    noResultsSubtitle_ =
        AppStyle::label(QString(), 14, noResults_, QFont::Normal, theme.onSurfaceVariant);
    noResultsSubtitle_->setAlignment(Qt::AlignCenter);
    noResultsSubtitle_->setWordWrap(true);
    noResultsColumn->addWidget(noResultsTitle_);
    noResultsColumn->addWidget(noResultsSubtitle_);
    noResults_->hide();
    stack_->addWidget(scroll_);
    // The viewport is watched rather than the page, since its width is what the grid is computed
    // from and it can also change when a scroll bar comes or goes.
    scroll_->viewport()->installEventFilter(new ResizeWatcher(this, [this]() { layoutGrid(); }));

    // A child of body() but in no layout: it floats over the stack, and placeAddButton() has to be
    // called whenever its text or the page size changes.
    add_ = AppStyle::button(AppStyle::Button::Primary, QString(), body(), QStringLiteral("add"));
    add_->setObjectName(QStringLiteral("totpAddButton"));
    add_->setMinimumHeight(48);
    add_->setProperty("radius", 16);
    add_->setProperty("paddingX", 20);
    add_->raise();

    QPointer<TotpPage> self(this);
    // openEditor() is static and tests the pointer itself, so it can be given a null one; scanQr()
    // and the other members below need the test before the call.
    connect(add_, &QPushButton::clicked, this, [self]() {
        startDetached(openEditor(self, std::nullopt), QStringLiteral("TotpPage editor"));
    });
    connect(scan_, &QToolButton::clicked, this, [self]() {
        if (self) {
            startDetached(self->scanQr(), QStringLiteral("TotpPage scan"));
        }
    });
    connect(importFile_, &QToolButton::clicked, this, [self]() {
        if (self) {
            startDetached(self->pickImportFile(), QStringLiteral("TotpPage file import"));
        }
    });
    connect(paste_, &QToolButton::clicked, this, [self]() {
        if (self) {
            startDetached(self->pasteImport(), QStringLiteral("TotpPage paste"));
        }
    });
    auto showTips = [self]() {
        if (self) {
            startDetached(TotpToolbarTipsSheet::show(self), QStringLiteral("TotpPage tips"));
        }
    };
    connect(tips_, &QToolButton::clicked, this, showTips);
    connect(emptyTips_, &QPushButton::clicked, this, showTips);
    connect(search_, &QLineEdit::textChanged, model_, &TotpPageModel::setSearchQuery);
    // The two connections form a loop that ends by itself: setText() with the text the field
    // already holds emits no textChanged. This direction lets a query changed in the model reach
    // the field.
    connect(model_, &TotpPageModel::searchQueryChanged, search_, &QLineEdit::setText);
    connect(model_, &TotpPageModel::changed, this, &TotpPage::rebuild);
    connect(model_, &TotpPageModel::codesChanged, this, &TotpPage::updateCodes);
    // take() hands over the posted id, if there is one. The id is stored in the model first,
    // because consumePendingFocus() asks the model and not the request for what to open.
    connect(&TotpFocusRequest::instance(), &TotpFocusRequest::posted, this, [self]() {
        if (!self) {
            return;
        }
        if (std::optional<QString> id = TotpFocusRequest::instance().take()) {
            self->model_->requestFocus(*id);
            startDetached(consumePendingFocus(self), QStringLiteral("TotpPage focus"));
        }
    });

    // Codes and their remaining time change with the clock, so they are refreshed each second; the
    // cards are then updated through codesChanged without a rebuild.
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, [self]() {
        if (self) {
            startDetached(self->model_->refreshCodes(), QStringLiteral("TotpPage refresh"));
        }
    });
    timer_.start();

    updateHeader();
    rebuild();
    // A page not yet placed under a localization scope has no texts to look up; showEvent() then
    // translates it when it is first shown within one.
    if (LocalizationScope::find(this)) {
        retranslate();
    }
    startDetached(load(self), QStringLiteral("TotpPage load"));
}

void TotpPage::leave() {
    // pop() takes off whatever is on top, so without this test a second press, or one with another
    // route above, would remove the wrong page.
    if (RouteStack* stack = RouteStack::of(this); stack && stack->top() == this) {
        stack->pop();
    }
}

std::vector<TotpCard*> TotpPage::shownCards() const {
    return shown_;
}

bool TotpPage::isShowingEmpty() const {
    return stack_->currentWidget() == empty_;
}

bool TotpPage::isShowingNoResults() const {
    // isHidden() asks only whether the block itself was hidden, so the answer also holds while the
    // page as a whole is not on screen.
    return stack_->currentWidget() == scroll_ && !noResults_->isHidden();
}

bool TotpPage::isShowingLoading() const {
    return stack_->currentWidget() == loading_;
}

// --- Building ---

void TotpPage::updateHeader() {
    // A page outside the shell keeps the app bar at any width, since that is where the back arrow
    // is.
    const bool wide = inShell_ && isWideLayout();
    wideHeaderSlot_->setVisible(wide);
    appBar_->setVisible(!wide);
    if (wide) {
        // There is a single action bar, which moves between the headers; adding it to one takes it
        // out of the other.
        wideHeader_->addAction(actions_);
    } else {
        static_cast<QHBoxLayout*>(appBar_->layout())->addWidget(actions_);
    }
    // A widget can come out hidden when its parent changes, so it is shown again explicitly.
    actions_->show();
}

// Called from rebuild() for a changed notice and from retranslate() for a changed language.
void TotpPage::updateStoreNotice() {
    const std::optional<TotpNotice>& notice = model_->storeNotice();
    noticeRow_->setVisible(notice.has_value());
    // "No accounts yet" would be untrue of accounts that are stored but cannot be read.
    emptyTitle_->setVisible(!notice);
    emptySubtitle_->setVisible(!notice);
    // Without a localization scope the row is shown but its message is left alone; retranslate()
    // calls this again and fills it in.
    if (notice && LocalizationScope::find(this)) {
        notice_->setMessage(TotpNotices::text(this, *notice));
    }
}

// Brings the cards into line with the model: drops those whose account is gone, makes those that
// are new or changed, then settles visibility, focus, Tab order and geometry in that order, as
// each step relies on the ones before.
void TotpPage::rebuild() {
    updateStoreNotice();
    if (model_->isLoading()) {
        stack_->setCurrentWidget(loading_);
        // cards_ and shown_ are left untouched, so after a reload the unchanged accounts find
        // their cards again.
        return;
    }
    // The card that holds the keyboard focus, and where it stood: a card made anew for its
    // changed account takes the focus over, and when its account is gone the card now in its
    // place does, so the focus stays on the page (a sheet that closed gave it back to the card).
    QString focusedId;
    // Stays -1 when no card has the focus; the focus is then left where it is, for instance in the
    // search field while typing.
    qsizetype focusedAt = -1;
    if (QWidget* focus = QApplication::focusWidget()) {
        for (size_t i = 0; i < shown_.size(); ++i) {
            // The focus may be on a button inside the card, which counts as the card having it.
            if (shown_[i] == focus || shown_[i]->isAncestorOf(focus)) {
                focusedId = shown_[i]->item().id;
                focusedAt = static_cast<qsizetype>(i);
            }
        }
    }

    if (model_->items().isEmpty()) {
        // Done before the stack switches, since hiding scroll_ would make Qt pass the focus on to
        // a widget of its own choosing.
        if (focusedAt >= 0) {
            add_->setFocus(Qt::OtherFocusReason);
        }
        stack_->setCurrentWidget(empty_);
        // Deletion is deferred because a rebuild can be reached while a card's own signal is still
        // being delivered.
        for (TotpCard* card : std::as_const(cards_)) {
            card->deleteLater();
        }
        cards_.clear();
        // shown_ holds plain pointers to the same cards, so it must be emptied together with
        // cards_; updateCodes() would otherwise reach deleted cards on a later tick.
        shown_.clear();
        placeAddButton();
        return;
    }
    stack_->setCurrentWidget(scroll_);
    clearSearch_->setVisible(!model_->searchQuery().isEmpty());

    // Cards are kept while their account is unchanged, so a search or a reveal only moves and
    // shows them.
    QSet<QString> stored;
    // Taken from all items and not the filtered ones: a card that only fails the search is hidden
    // further down but kept.
    for (const TotpItem& item : model_->items()) {
        stored.insert(item.id);
    }
    for (auto it = cards_.begin(); it != cards_.end();) {
        // shown_ still points to this card until it is replaced below; deleteLater() keeps the
        // card valid until control is back in the event loop. erase() returns the next position,
        // so only the other branch advances.
        if (!stored.contains(it.key())) {
            (*it)->deleteLater();
            it = cards_.erase(it);
        } else {
            ++it;
        }
    }
    const QList<TotpItem> filtered = model_->filteredItems();
    std::vector<TotpCard*> shown;
    shown.reserve(filtered.size());
    QPointer<TotpPage> self(this);
    for (const TotpItem& item : filtered) {
        TotpCard* card = cards_.value(item.id);
        // A card is tied to the item it was made with, so any difference in the account means a
        // new card. The insert below then replaces the old pointer under the same id.
        if (card && !(card->item() == item)) {
            // Out of the focus chain at once: the deleted card would hand the focus on.
            card->hide();
            card->deleteLater();
            card = nullptr;
        }
        if (!card) {
            card = new TotpCard(item, content_);
            const QString id = item.id;
            // The whole item can be captured because a changed account gets a new card, and with
            // it a new connection. The other handlers need only the id.
            connect(card, &TotpCard::opened, this, [self, item]() {
                startDetached(openViewer(self, item), QStringLiteral("TotpPage viewer"));
            });
            connect(card, &TotpCard::revealToggled, this,
                    [this, id]() { model_->toggleRevealed(id); });
            connect(card, &TotpCard::copyRequested, this, [self, id]() {
                startDetached(copyCode(self, id), QStringLiteral("TotpPage copy"));
            });
            connect(card, &TotpCard::deleteRequested, this, [self, id]() {
                startDetached(deleteAccount(self, id), QStringLiteral("TotpPage delete"));
            });
            // Before the first translation this is skipped, as retranslate() goes through the
            // cards itself.
            if (translated_) {
                card->retranslate();
            }
            cards_.insert(item.id, card);
        }
        // Set on kept cards too, since the highlight, the code and the revealed state can change
        // while the account stays equal.
        card->setHighlighted(model_->highlightedId() == item.id);
        card->setCode(model_->codeFor(item.id), model_->remainingFor(item),
                      model_->isRevealed(item.id));
        shown.push_back(card);
    }
    QSet<TotpCard*> visible(shown.begin(), shown.end());
    for (TotpCard* card : std::as_const(cards_)) {
        card->setVisible(visible.contains(card));
    }
    shown_ = std::move(shown);
    // The list of accounts is not empty at this point, so no shown card means that the search
    // matched none.
    noResults_->setVisible(shown_.empty());
    if (focusedAt >= 0) {
        // The same account comes first, if its card is still visible; otherwise the card at the
        // old position, limited to the last. With three cards and the focus on the last (index 2),
        // deleting it leaves two, and min(2, 1) = 1 picks the new last card.
        TotpCard* successor = cards_.value(focusedId);
        if (!successor || !successor->isVisible()) {
            successor =
                shown_.empty() ? nullptr : shown_[std::min<size_t>(focusedAt, shown_.size() - 1)];
        }
        // Asked anew because hiding a card may have moved the focus. If it is still on the
        // successor or one of its buttons it stays there, so pressing a button does not throw the
        // user back to the card as a whole.
        QWidget* focus = QApplication::focusWidget();
        const bool onCard =
            successor && focus && (focus == successor || successor->isAncestorOf(focus));
        if (successor && !onCard) {
            successor->setFocus(Qt::OtherFocusReason);
        } else if (!successor) {
            // No card is left to take it, so the focus goes to the field where the search can be
            // changed.
            search_->setFocus(Qt::OtherFocusReason);
        }
    }

    // Tab goes through the cards in the order they are shown, then to the add button.
    QWidget* previous = search_;
    for (TotpCard* card : shown_) {
        for (QWidget* next :
             {static_cast<QWidget*>(card), static_cast<QWidget*>(card->revealButton()),
              static_cast<QWidget*>(card->copyButton()),
              static_cast<QWidget*>(card->deleteButton())}) {
            QWidget::setTabOrder(previous, next);
            previous = next;
        }
    }
    QWidget::setTabOrder(previous, add_);
    tabSidebarFirst();
    layoutGrid();
}

// Cards outside shown_ are skipped; rebuild() gives them a current code when they appear again.
void TotpPage::updateCodes() {
    for (TotpCard* card : shown_) {
        const TotpItem& item = card->item();
        card->setCode(model_->codeFor(item.id), model_->remainingFor(item),
                      model_->isRevealed(item.id));
    }
}

// At w = 1300 there are 3 columns: available is 1100, inner 1100 - 64 = 1036, left 100 + 32 = 132
// and cardWidth (1036 - 24) / 3 = 337, so the cards start at 132, 481 and 830. At w = 600 there is
// one column: available is 420, inner 388 and left 90 + 16 = 106.
void TotpPage::layoutGrid() {
    const int w = scroll_->viewport()->width();
    // The viewport may have no width yet; showEvent() and the resize watcher call this again.
    if (w <= 0) {
        return;
    }
    const int columns = w >= 1100 ? 3 : w >= 700 ? 2 : 1;
    const int margin = w >= 700 ? 32 : 16;
    const int limit = columns == 1 ? 420 : 1100;
    const int available = std::min(w, limit);
    // A viewport narrower than both margins would otherwise give a negative width.
    const int inner = std::max(0, available - 2 * margin);
    const int left = (w - available) / 2 + margin;
    const int cardWidth = columns == 1 ? inner : (inner - (columns - 1) * kGap) / columns;
    const bool rtl = isRightToLeft();
    // Positions are computed from left to right and mirrored here. At w = 800 the first of two
    // cards has x = 32 and width 362, which becomes 800 - 32 - 362 = 406, the place of the second
    // card in a left-to-right layout.
    auto place = [&](QWidget* widget, int x, int y, int width, int height) {
        widget->setGeometry(rtl ? w - x - width : x, y, width, height);
    };

    int y = 16;
    const int searchHeight = search_->sizeHint().height();
    place(search_, left, y, inner, searchHeight);
    y += searchHeight + 16;
    if (shown_.empty()) {
        const int height = noResults_->sizeHint().height();
        place(noResults_, left, y, inner, height);
        y += height;
    }
    int rowHeight = 0;
    for (size_t i = 0; i < shown_.size(); ++i) {
        const int column = static_cast<int>(i % columns);
        // A new row starts below the tallest card of the one before, so cards of unequal height do
        // not overlap. The last row has no successor, so its height is added after the loop.
        if (column == 0 && i > 0) {
            y += rowHeight + kGap;
            rowHeight = 0;
        }
        TotpCard* card = shown_[i];
        const int height = card->sizeHint().height();
        place(card, left + column * (cardWidth + kGap), y, cardWidth, height);
        rowHeight = std::max(rowHeight, height);
    }
    y += rowHeight + kBottomRoom;
    // The scroll area resizes content_ to its viewport but not below this minimum, which is what
    // makes a long list scroll.
    content_->setMinimumHeight(y);
    placeAddButton();
}

// Keeps the button 24 px from the bottom and from the trailing edge, which is the left one in a
// right-to-left layout. In a body 1000 px wide, a button of 150 px gets x = 1000 - 150 - 24 = 826.
void TotpPage::placeAddButton() {
    add_->adjustSize();
    const int margin = 24;
    const QSize size = add_->sizeHint().expandedTo(QSize(0, 48));
    const int x = isRightToLeft() ? margin : body()->width() - size.width() - margin;
    add_->setGeometry(x, body()->height() - size.height() - margin, size.width(), size.height());
    add_->raise();
}

// Needs a localization scope, so callers look for one first. Setting translated_ makes rebuild()
// translate the cards it creates from here on.
void TotpPage::retranslate() {
    translated_ = true;
    const AppLocalizations& texts = l10n(this);
    wideHeader_->setTitle(texts.totpAuthenticatorTitle());
    wideHeader_->setSubtitle(texts.totpAuthenticatorSubtitle());
    appBarTitle_->setText(texts.totpAuthenticatorTitle());
    if (back_) {
        back_->setToolTip(texts.commonBack());
        back_->setAccessibleName(texts.commonBack());
    }
    const std::pair<QToolButton*, QString> tips[] = {
        {scan_, texts.totpScanQrTip()},
        {importFile_, texts.totpPickQrImageTip()},
        {paste_, texts.totpPasteImportTip()},
        {tips_, texts.totpToolbarTipsTitle()},
    };
    for (const auto& [button, tip] : tips) {
        button->setToolTip(tip);
        // These buttons carry only an icon, so the tip also serves as the name a screen reader
        // gives.
        button->setAccessibleName(tip);
    }
    emptyTitle_->setText(texts.totpEmptyTitle());
    emptySubtitle_->setText(texts.totpEmptySubtitle());
    emptyTips_->setText(texts.totpToolbarTipsTitle());
    updateStoreNotice();
    AppStyle::setSearchHint(search_, texts.totpSearchHint());
    search_->setAccessibleName(texts.totpSearchHint());
    clearSearch_->setToolTip(texts.vaultClearSearchTooltip());
    clearSearch_->setText(texts.vaultClearSearchTooltip());
    noResultsTitle_->setText(texts.searchNoResultsTitle());
    noResultsSubtitle_->setText(texts.searchNoResultsSubtitle());
    add_->setText(texts.totpAddAccount());
    for (TotpCard* card : std::as_const(cards_)) {
        card->retranslate();
    }
    // The new text can change the button's width, and with it its x.
    placeAddButton();
}

// The argument is not needed, as updateHeader() asks isWideLayout() itself.
void TotpPage::wideLayoutChanged(bool) {
    updateHeader();
    tabSidebarFirst();
}

void TotpPage::changeEvent(QEvent* event) {
    ShellPage::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && LocalizationScope::find(this)) {
        retranslate();
    }
}

void TotpPage::showEvent(QShowEvent* event) {
    ShellPage::showEvent(event);
    if (!translated_ && LocalizationScope::find(this)) {
        retranslate();
    }
    // Earlier calls may have returned for want of a width, or measured the cards before they had
    // their texts.
    layoutGrid();
}

void TotpPage::keyPressEvent(QKeyEvent* event) {
    // Escape leaves a page opened on top of another screen, as its back arrow does.
    if (!inShell_ && event->key() == Qt::Key_Escape) {
        leave();
        event->accept();
        return;
    }
    ShellPage::keyPressEvent(event);
}

// Only the floating button is placed here; the cards follow the viewport through ResizeWatcher.
void TotpPage::resizeEvent(QResizeEvent* event) {
    ShellPage::resizeEvent(event);
    placeAddButton();
}

// Brings the card's top to 15% below the top of the viewport. With the card at y = 900 and a
// viewport 600 px high the target is 900 - 90 = 810, or the bar's maximum if that is less.
void TotpPage::scrollToCard(TotpCard* card) {
    QScrollBar* bar = scroll_->verticalScrollBar();
    const int target =
        std::clamp(card->y() - static_cast<int>(scroll_->viewport()->height() * 0.15),
                   bar->minimum(), bar->maximum());
    // No start value is set, so the animation begins at the bar's current position; it deletes
    // itself when it stops.
    auto* animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(280);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// --- Operations ---

QCoro::Task<> TotpPage::load(QPointer<TotpPage> page) {
    // The pointer is taken by value, so it lives in the coroutine's frame and turns null if the
    // page is destroyed during a wait.
    if (!page) {
        co_return;
    }
    co_await page->model_->load();
    if (page) {
        co_await consumePendingFocus(page);
    }
}

QCoro::Task<> TotpPage::consumePendingFocus(QPointer<TotpPage> page) {
    if (!page) {
        co_return;
    }
    // Gives the requested account, or nothing when there is none to open. A successful
    // beginFocus() is matched by endFocus() once the viewer has closed.
    const std::optional<TotpItem> item = page->model_->beginFocus();
    if (!item) {
        co_return;
    }
    // Lets the event loop run, so that cards just made by a rebuild are shown and have their
    // geometry before y() and isVisible() are read.
    co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    if (!page) {
        co_return;
    }
    // With no visible card, for instance because a search hides it, scrolling is skipped but the
    // viewer opens all the same.
    if (TotpCard* card = page->cards_.value(item->id); card && card->isVisible()) {
        page->scrollToCard(card);
        // The card opens its sheet, as a tap on it would: closing the sheet brings the focus
        // back to it, where Escape and Tab go on from.
        card->setFocus(Qt::OtherFocusReason);
    }
    // When closed without an edit, openViewer() ends in load(), which calls this method again
    // before endFocus() has run; beginFocus() is therefore also asked while a focus is under way.
    co_await openViewer(page, *item);
    if (page) {
        page->model_->endFocus();
    }
}

QCoro::Task<> TotpPage::openViewer(QPointer<TotpPage> page, TotpItem item) {
    if (!page) {
        co_return;
    }
    // True means that the user chose to edit. The editor then decides about reloading; otherwise
    // the list is reloaded here.
    const bool edit = co_await TotpViewSheet::show(page, item);
    if (!page) {
        co_return;
    }
    if (edit) {
        co_await openEditor(page, item);
    } else {
        co_await load(page);
    }
}

// Without an existing item the sheet adds a new account. The list is reloaded only if the sheet
// reports a change, so cancelling costs nothing.
QCoro::Task<> TotpPage::openEditor(QPointer<TotpPage> page, std::optional<TotpItem> existing) {
    if (!page) {
        co_return;
    }
    const bool changed = co_await TotpEditorSheet::open(page, std::move(existing));
    if (page && changed) {
        co_await load(page);
    }
}

QCoro::Task<> TotpPage::copyCode(QPointer<TotpPage> page, QString id) {
    if (!page) {
        co_return;
    }
    // A notice comes back only when there is something to tell the user; without one nothing is
    // shown.
    const std::optional<TotpNotice> notice = co_await page->model_->copyCode(id);
    if (page && notice) {
        TotpNotices::show(page, *notice);
    }
}

QCoro::Task<> TotpPage::deleteAccount(QPointer<TotpPage> page, QString id) {
    if (!page) {
        co_return;
    }
    const AppLocalizations& texts = l10n(page);
    const bool confirmed =
        co_await AppDialog::confirm(page, texts.totpDeleteAction(), texts.totpDeleteConfirm(),
                                    texts.totpDeleteAction(), texts.commonCancel(), true);
    // The page can disappear while the dialog is open, so even a confirmed deletion is dropped
    // when there is no page left.
    if (!page || !confirmed) {
        co_return;
    }
    const std::optional<TotpNotice> notice = co_await page->model_->remove(id);
    if (page && notice) {
        TotpNotices::show(page, *notice);
    }
}

QCoro::Task<> TotpPage::pasteImport() {
    QPointer<TotpPage> self(this);
    const QString text = QApplication::clipboard()->text();
    // A null string, meaning that the clipboard holds no text, is passed as no value at all, so
    // decidePaste() can tell it from text that is empty.
    const TotpPasteAction action =
        TotpPageModel::decidePaste(text.isNull() ? std::nullopt : std::optional<QString>(text));
    switch (action.kind) {
        case TotpPasteAction::Kind::kOpenEditor:
            co_await openEditor(self, std::nullopt);
            break;
        case TotpPasteAction::Kind::kLooksLikeCode:
            TotpNotices::show(this, TotpNotice(Kind::kPasteLooksLikeCode));
            break;
        case TotpPasteAction::Kind::kImport:
            co_await handleImportText(action.text);
            break;
    }
}

QCoro::Task<> TotpPage::pickImportFile() {
    QPointer<TotpPage> self(this);
    const std::optional<TotpPickedFile> file =
        co_await TotpImportFiles::pick(this, l10n(this).totpPickQrImage());
    if (!self || !file) {
        co_return;
    }
    // The name decides how the file is read: a picture is searched for a QR code, anything else is
    // read as text.
    if (TotpService::isImportImageFileName(file->name)) {
        // The picture is read from its path, off the UI thread.
        // Named: a temporary made inside a co_await expression is destroyed twice by g++ 12.
        TotpPickedFile picture{file->name, file->path, {}};
        const std::optional<QString> text =
            co_await TotpImportFiles::decodeQrFile(std::move(picture));
        if (!self) {
            co_return;
        }
        // Finding no code and finding an empty one are treated alike.
        if (text && !text->isEmpty()) {
            co_await handleImportText(*text);
        } else {
            TotpNotices::show(this, TotpNotice(Kind::kInvalidQr));
        }
        co_return;
    }
    QString text;
    // The handler only logs and sets this flag, since the page may already be gone when the
    // exception arrives; the notice waits until self has been tested.
    bool unreadable = false;
    try {
        // file is const and cannot be moved from, so a named copy is made to be moved into the
        // call.
        TotpPickedFile picked = *file;
        text = co_await TotpImportFiles::readTextInBackground(std::move(picked));
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[TotpPage] file unreadable: ") + QString::fromUtf8(e.what()));
        unreadable = true;
    }
    if (!self) {
        co_return;
    }
    if (unreadable) {
        TotpNotices::show(this, TotpNotice(Kind::kInvalidSecret));
        co_return;
    }
    co_await handleImportText(text);
}

QCoro::Task<> TotpPage::scanQr() {
    QPointer<TotpPage> self(this);
    const std::optional<QString> text = co_await TotpQrScannerPage::scan(this);
    // No text means that the scanner was left without a code, which needs no notice.
    if (self && text && !text->isEmpty()) {
        co_await handleImportText(*text);
    }
}

// The text is taken by value because the coroutine outlives the expression that called it.
QCoro::Task<> TotpPage::handleImportText(QString text) {
    QPointer<TotpPage> self(this);
    const TotpImportStep step = co_await model_->importText(text);
    if (!self) {
        co_return;
    }
    // With nothing to choose from, the notices are the whole outcome and no review is opened.
    if (step.toReview.isEmpty()) {
        TotpNotices::show(this, step.notices);
        co_return;
    }
    // What was left out, and why, stands in the review beside what can be chosen.
    const std::optional<QList<TotpAccountDraft>> selected =
        co_await TotpImportReviewSheet::ask(this, step.toReview, step.notices);
    // Closing the review and confirming it with nothing selected both end here, with none of the
    // reviewed accounts imported.
    if (!self || !selected || selected->isEmpty()) {
        co_return;
    }
    const QList<TotpNotice> notices = co_await model_->importReviewed(*selected);
    if (self) {
        TotpNotices::show(this, notices);
    }
}

}  // namespace app
