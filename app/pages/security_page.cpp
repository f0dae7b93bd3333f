#include "pages/security_page.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "page_models/security_entry_editor.h"
#include "pages/totp_page.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "utils/detached_task.h"
#include "widgets/busy_indicator.h"
#include "widgets/elided_label.h"
#include "widgets/localization_scope.h"
#include "widgets/modal_overlay.h"
#include "widgets/page_cards.h"
#include "widgets/route_stack.h"
#include "widgets/security_cards.h"
#include "widgets/sidebar.h"
#include "widgets/sidebar_items.h"
#include "widgets/snack_bar.h"
#include "widgets/vault_dialogs.h"
#include "widgets/vault_entry_item.h"

namespace app {

namespace {

using Kind = VaultOutcome::Kind;

// The content of the edit dialog is at most this wide.
constexpr int kEditContentMaxWidth = 520;

// The edit dialog. Escape and a click outside close it as its Close button does, so that an
// edit still open in its row is stored before the dialog goes.
class EntryEditDialog : public AppDialog {
public:
    explicit EntryEditDialog(QWidget* context) : AppDialog(context, QString()) {
        setObjectName(QStringLiteral("securityEditDialog"));
        setDismissible(false);
    }
    std::function<void()> onCloseRequested;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && onCloseRequested) {
            onCloseRequested();
            event->accept();
            return;
        }
        AppDialog::keyPressEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (!panel()->geometry().contains(event->position().toPoint()) && onCloseRequested) {
            onCloseRequested();
        }
        event->accept();
    }
};

// The dialog's scrolling area: as tall as its content at its width, up to most of the window, so
// the dialog opens showing the whole row and scrolls only what does not fit.
class FittedScrollArea : public QScrollArea {
public:
    explicit FittedScrollArea(QWidget* parent) : QScrollArea(parent) {
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFocusPolicy(Qt::NoFocus);
        if (parent) {
            parent->installEventFilter(this);
        }
    }
    // The height follows the panel's width: a new width asks the layouts again.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            updateGeometry();
        }
        return QScrollArea::eventFilter(watched, event);
    }
    QSize sizeHint() const override {
        // Asked while the dialog is placed: the panel has its final width by then, this area
        // not yet.
        int width = viewport()->width();
        if (const QWidget* panel = parentWidget(); panel && panel->layout()) {
            const QMargins margins = panel->layout()->contentsMargins();
            width = panel->width() - margins.left() - margins.right();
        }
        width = std::max(width, 200);
        const int content = widget() ? widget()->heightForWidth(width) : 0;
        const int most = window() ? window()->height() * 2 / 3 : content;
        return {QScrollArea::sizeHint().width(), std::min(std::max(content, 0), most)};
    }
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }
};

VaultEntryFields FieldsOf(const VaultEntry& entry) {
    VaultEntryFields fields;
    fields.title = QString::fromStdString(entry.value(vault_keys::kTitle));
    fields.passwordToken = QString::fromStdString(entry.value(vault_keys::kPassword));
    fields.description = QString::fromStdString(entry.value(vault_keys::kDescription));
    // The dialog's row offers no authenticator actions.
    fields.hasTotpLink = false;
    return fields;
}

QCoro::Task<VaultOutcome> Ignored() {
    co_return VaultOutcome{Kind::kIgnored, {}, false};
}

// The dialog and what it shows, for the row's callbacks (which may outlive either).
struct EditView {
    QPointer<EntryEditDialog> dialog;
    QPointer<SecurityEntryEditor> editor;
    QPointer<ElidedLabel> title;
    QPointer<VaultEntryItem> row;

    void refresh() const {
        if (!dialog || !editor) {
            return;
        }
        if (title) {
            title->setText(editor->dialogTitle());
        }
        if (const VaultEntry* entry = editor->entry(); entry && row) {
            row->setEntry(FieldsOf(*entry));
        }
    }
};

QCoro::Task<bool> UpdateFromDialog(EditView view, VaultEntryUpdate update) {
    if (!view.dialog || !view.editor) {
        co_return false;
    }
    QPointer<SecurityEntryEditor> editor = view.editor;
    VaultDialogs::StoreEntryChanges store = [editor](VaultEntryChanges changes,
                                                     PasswordChangeConsent consent) {
        return editor ? editor->update(std::move(changes), consent) : Ignored();
    };
    const VaultOutcome outcome = co_await VaultDialogs::storeEntryUpdate(
        QPointer<QWidget>(view.dialog.data()), std::move(store), std::move(update));
    if (view.dialog && view.editor) {
        VaultDialogs::showOutcome(view.dialog, outcome, view.editor->vault().notice());
        if (outcome.stored()) {
            view.refresh();
        }
    }
    co_return outcome.stored();
}

QCoro::Task<> DeleteFromDialog(EditView view) {
    if (!view.dialog || !view.editor || !view.editor->entry()) {
        co_return;
    }
    const QString title = QString::fromStdString(view.editor->entry()->value(vault_keys::kTitle));
    const bool confirmed = co_await VaultDialogs::confirmDeleteEntry(view.dialog, title);
    if (!confirmed || !view.dialog || !view.editor) {
        co_return;
    }
    const VaultOutcome outcome = co_await view.editor->remove();
    if (!view.dialog || !view.editor) {
        co_return;
    }
    VaultDialogs::showOutcome(view.dialog, outcome, view.editor->vault().notice());
    if (outcome.stored()) {
        view.dialog->done(0);
    }
}

// Close: the focus leaves the row first, so that a field still being edited is stored as on any
// loss of focus, and the dialog waits for what its row hands over before it goes.
QCoro::Task<> CloseAfterEdits(EditView view) {
    if (!view.dialog || view.dialog->property("closing").toBool()) {
        co_return;
    }
    view.dialog->setProperty("closing", true);
    if (QWidget* focus = QApplication::focusWidget(); focus && view.dialog->isAncestorOf(focus)) {
        focus->clearFocus();
    }
    // The row saves a field that lost the focus after the next frame.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    while (view.editor && view.editor->isBusy()) {
        co_await qCoro(view.editor.data(), &SecurityEntryEditor::idle);
    }
    if (view.dialog) {
        view.dialog->done(0);
    }
}

}  // namespace

SecurityPage::SecurityPage(TabSwitch onItemTapped, TabSelectedHook registerTabSelected,
                           QWidget* parent)
    : ShellPage(tabs::kSecurity, std::move(onItemTapped), parent),
      model_(new SecurityPageModel(this)) {
    setObjectName(QStringLiteral("SecurityPage"));
    const AppTheme& theme = AppTheme::lightTheme();

    auto* root = new QVBoxLayout(body());
    root->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(body());
    root->addWidget(stack_);
    loading_ = BusyIndicator::centered(stack_);
    stack_->addWidget(loading_);
    content_ = new QWidget(stack_);
    stack_->addWidget(content_);

    outer_ = new QVBoxLayout(content_);
    outer_->setContentsMargins(0, 0, 0, 0);
    outer_->setSpacing(0);
    header_ = new BadgeHeader(QStringLiteral("report_problem"), theme.seed, true, content_);
    header_->setObjectName(QStringLiteral("securityHeader"));
    outer_->addWidget(header_);

    scroll_ = new QScrollArea(content_);
    scroll_->setObjectName(QStringLiteral("securityScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not a stop of its own: Tab goes from control to control, and the area follows the focus.
    scroll_->setFocusPolicy(Qt::NoFocus);
    auto* scrollContent = new QWidget(scroll_);
    auto* centre = new QHBoxLayout(scrollContent);
    centre->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(scrollContent);
    column->setMaximumWidth(kMaxContentWidth);
    centre->addWidget(column, 1, Qt::AlignTop);
    columnLayout_ = new QVBoxLayout(column);
    columnLayout_->setContentsMargins(0, 0, 0, 24);
    columnLayout_->setSpacing(0);
    auto* cardsBox = new QWidget(column);
    cardsBox->setObjectName(QStringLiteral("securityCards"));
    cards_ = new QVBoxLayout(cardsBox);
    cards_->setSpacing(16);
    // The score and the statistics side by side, or one above the other, in wide layouts.
    pair_ = new QWidget(cardsBox);
    pair_->setObjectName(QStringLiteral("scoreAndStatistics"));
    pairLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, pair_);
    pairLayout_->setContentsMargins(0, 0, 0, 0);
    pairLayout_->setSpacing(16);
    columnLayout_->addWidget(cardsBox);
    columnLayout_->addStretch(1);
    scroll_->setWidget(scrollContent);
    outer_->addWidget(scroll_, 1);

    // Made in the order they stand on narrow windows, which is also the Tab order there.
    authenticatorCard_ = new AuthenticatorLinkCard(cardsBox);
    connect(authenticatorCard_, &AuthenticatorLinkCard::openRequested, this,
            &SecurityPage::openAuthenticator);
    scoreCard_ = new ScoreCard(cardsBox);
    issuesCard_ = new IssuesCard(cardsBox);
    recommendationsCard_ = new RecommendationsCard(cardsBox);
    attentionSection_ = new QWidget(cardsBox);
    attentionSection_->setObjectName(QStringLiteral("attentionSection"));
    auto* attention = new QVBoxLayout(attentionSection_);
    attention->setContentsMargins(0, 4, 0, 0);
    attention->setSpacing(4);
    attentionTitle_ = wrappingLabel(QString(), 18, attentionSection_, QFont::DemiBold);
    attentionTitle_->setObjectName(QStringLiteral("attentionTitle"));
    attentionSubtitle_ =
        wrappingLabel(QString(), 13, attentionSection_, QFont::Normal, theme.onSurfaceVariant);
    attentionSubtitle_->setObjectName(QStringLiteral("attentionSubtitle"));
    attention->addWidget(attentionTitle_);
    attention->addWidget(attentionSubtitle_);
    attentionList_ = new QVBoxLayout();
    attentionList_->setContentsMargins(0, 8, 0, 0);
    attentionList_->setSpacing(10);
    attention->addLayout(attentionList_);
    statisticsCard_ = new StatisticsCard(cardsBox);

    connect(model_, &SecurityPageModel::changed, this, &SecurityPage::redraw);
    QPointer<SecurityPage> self(this);
    if (registerTabSelected) {
        registerTabSelected([self]() {
            if (self) {
                self->model_->refreshIfNeeded();
            }
        });
    }
    if (LocalizationScope::find(this)) {
        retranslate();
    }
    arrange();
    redraw();
    // The first analysis, in the foreground: the page shows its progress ring until it ends.
    startDetached(model_->analyzeSecurity(), QStringLiteral("SecurityPage first analysis"));
}

bool SecurityPage::isShowingLoading() const {
    return stack_->currentWidget() == loading_;
}

std::vector<QWidget*> SecurityPage::cardsInOrder() const {
    std::vector<QWidget*> shown;
    for (QWidget* w : order_) {
        if (!w->isHidden()) {
            shown.push_back(w);
        }
    }
    return shown;
}

void SecurityPage::arrange() {
    const int margin = isWideLayout() ? 24 : 16;
    // The body's own width may not follow a sidebar that just came or went until the next
    // layout pass: count from the page's.
    const int bodyWidth = width() - (sidebar() ? Sidebar::kWidth : 0);
    const int room = std::min(bodyWidth, kMaxContentWidth) - 2 * margin;
    const Arrangement wanted = !isWideLayout()               ? Arrangement::Narrow
                               : room >= kSideBySideMinWidth ? Arrangement::WideSideBySide
                                                             : Arrangement::WideStacked;
    if (wanted == arrangement_) {
        return;
    }
    arrangement_ = wanted;
    // Narrow: the header stays above the scrolling column; wide: it scrolls with the cards.
    if (wanted == Arrangement::Narrow) {
        columnLayout_->removeWidget(header_);
        outer_->insertWidget(0, header_);
    } else {
        outer_->removeWidget(header_);
        columnLayout_->insertWidget(0, header_);
    }
    header_->setLarge(wanted != Arrangement::Narrow);
    scoreCard_->setWide(wanted != Arrangement::Narrow);
    QWidget* all[] = {authenticatorCard_, scoreCard_,           statisticsCard_,  pair_,
                      issuesCard_,        recommendationsCard_, attentionSection_};
    for (QWidget* w : all) {
        cards_->removeWidget(w);
        pairLayout_->removeWidget(w);
    }
    authenticatorCard_->setVisible(wanted == Arrangement::Narrow);
    pair_->setVisible(wanted != Arrangement::Narrow);
    // Placed in reading order, so the Tab order below follows what is seen.
    if (wanted == Arrangement::Narrow) {
        order_ = {authenticatorCard_,   scoreCard_,        issuesCard_,
                  recommendationsCard_, attentionSection_, statisticsCard_};
        for (QWidget* w : order_) {
            cards_->addWidget(w);
        }
    } else {
        order_ = {scoreCard_, statisticsCard_, issuesCard_, attentionSection_,
                  recommendationsCard_};
        const bool side = wanted == Arrangement::WideSideBySide;
        pairLayout_->setDirection(side ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        // Side by side at equal width, each as tall as the taller one.
        pairLayout_->addWidget(scoreCard_, 1);
        pairLayout_->addWidget(statisticsCard_, 1);
        cards_->addWidget(pair_);
        cards_->addWidget(issuesCard_);
        cards_->addWidget(attentionSection_);
        cards_->addWidget(recommendationsCard_);
    }
    const std::vector<QWidget*>& order = order_;
    cards_->setContentsMargins(margin, 8, margin, 0);
    // Tab follows the cards as they now stand (the attention cards are the only stops inside).
    QWidget* previous = nullptr;
    for (QWidget* w : order) {
        std::vector<QWidget*> stops;
        if (w->focusPolicy() & Qt::TabFocus) {
            stops.push_back(w);
        }
        for (QWidget* child : w->findChildren<QWidget*>()) {
            if (child->focusPolicy() & Qt::TabFocus) {
                stops.push_back(child);
            }
        }
        for (QWidget* stop : stops) {
            if (previous) {
                QWidget::setTabOrder(previous, stop);
            }
            previous = stop;
        }
    }
    tabSidebarFirst();
}

void SecurityPage::rebuildAttention() {
    // A card that had the focus (the edit dialog gave it back when it closed) hands it to the
    // card now in its place, so the focus stays on the page.
    qsizetype focusedAt = -1;
    if (QWidget* focus = QApplication::focusWidget()) {
        for (qsizetype i = 0; i < static_cast<qsizetype>(attentionCards_.size()); ++i) {
            if (attentionCards_[i] == focus || attentionCards_[i]->isAncestorOf(focus)) {
                focusedAt = i;
            }
        }
    }
    for (AttentionCard* card : attentionCards_) {
        delete card;
    }
    attentionCards_.clear();
    if (!translated_) {
        return;
    }
    const AppLocalizations& texts = l10n(this);
    for (const PasswordIssue& issue : model_->shownAttention()) {
        auto* card = new AttentionCard(issue, texts, attentionSection_);
        QPointer<SecurityPage> self(this);
        connect(card, &AttentionCard::clicked, this, [self, issue]() {
            if (!self) {
                return;
            }
            emit self->issueChosen(issue);
            startDetached(showEditEntryDialog(self, issue), QStringLiteral("SecurityPage edit"));
        });
        attentionList_->addWidget(card);
        attentionCards_.push_back(card);
    }
    // The new cards take their place in the Tab order.
    arrangement_ = Arrangement::None;
    arrange();
    if (focusedAt >= 0) {
        if (!attentionCards_.empty()) {
            const size_t at = std::min(static_cast<size_t>(focusedAt), attentionCards_.size() - 1);
            attentionCards_[at]->setFocus(Qt::OtherFocusReason);
        } else {
            setFocus(Qt::OtherFocusReason);
        }
    }
}

void SecurityPage::redraw() {
    const bool loading = model_->isLoading();
    stack_->setCurrentWidget(loading ? loading_ : content_);
    // While loading the page shows nothing but the ring, without its sidebar.
    if (sidebar()) {
        sidebar()->setVisible(!loading);
    }
    if (!translated_) {
        return;
    }
    const AppLocalizations& texts = l10n(this);
    const SecurityReport& report = model_->report();
    scoreCard_->setScore(report.score, texts);
    issuesCard_->setCounts(report.counts, texts);
    recommendationsCard_->setTexts(texts.securityRecommendationsTitle(),
                                   SecurityAnalyzer::getRecommendationText(report.counts, texts));
    statisticsCard_->setCounts(report.counts, report.averageAge, texts);
    attentionSection_->setVisible(!report.attention.empty());
    rebuildAttention();

    using Status = SecurityAnalysis::Status;
    const Status problem = model_->lastProblem();
    if (problem == Status::kKeyUnavailable && reportedProblem_ != problem && isVisible()) {
        // The numbers on screen are older than the vault: say why they did not change.
        SnackBar::show(this, texts.genericError(model_->lastProblemText()),
                       SnackBar::kDefaultDuration, SnackBar::Kind::Error);
    }
    reportedProblem_ = problem;
}

void SecurityPage::retranslate() {
    translated_ = true;
    const AppLocalizations& texts = l10n(this);
    header_->setTexts(texts.securityDashboardTitle(), texts.securityDashboardSubtitle());
    authenticatorCard_->retranslate(texts);
    scoreCard_->retranslate(texts);
    attentionTitle_->setText(texts.securityPasswordsNeedingAttentionTitle());
    attentionSubtitle_->setText(texts.securityPasswordsNeedingAttentionSubtitle());
    redraw();
}

void SecurityPage::wideLayoutChanged(bool) {
    arrange();
    redraw();
}

void SecurityPage::resizeEvent(QResizeEvent* event) {
    ShellPage::resizeEvent(event);
    arrange();
}

void SecurityPage::showEvent(QShowEvent* event) {
    ShellPage::showEvent(event);
    if (!translated_ && LocalizationScope::find(this)) {
        retranslate();
    }
}

void SecurityPage::changeEvent(QEvent* event) {
    ShellPage::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && LocalizationScope::find(this)) {
        retranslate();
    }
}

void SecurityPage::openAuthenticator() {
    if (isWideLayout()) {
        if (onItemTapped()) {
            onItemTapped()(tabs::kAuthenticator);
        }
        return;
    }
    if (RouteStack* stack = RouteStack::of(this)) {
        stack->push(new TotpPage());
    }
}

QCoro::Task<> SecurityPage::showEditEntryDialog(QPointer<SecurityPage> page, PasswordIssue issue) {
    if (!page || page->editing_) {
        co_return;
    }
    page->editing_ = true;
    QPointer<SecurityEntryEditor> editor = new SecurityEntryEditor(page);
    const SecurityEntryEditor::Opening opening = co_await editor->open(issue);
    if (!page || !editor) {
        co_return;
    }
    if (opening != SecurityEntryEditor::Opening::kOpened) {
        page->editing_ = false;
        editor->deleteLater();
        const QString error = SecurityEntryEditor::openingError(opening);
        if (!error.isEmpty()) {
            SnackBar::show(page, l10n(page).genericError(error), SnackBar::kShortDuration);
        }
        co_return;
    }

    const AppLocalizations& texts = l10n(page);
    auto* dialog = new EntryEditDialog(page);
    dialog->setMaximumPanelWidth(kEditContentMaxWidth + 48);
    EditView view;
    view.dialog = dialog;
    view.editor = editor;
    auto* content = new QWidget(dialog->panel());
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* title = new ElidedLabel(editor->dialogTitle(), content);
    title->setObjectName(QStringLiteral("editDialogTitle"));
    title->setMaximumLines(2);
    AppStyle::text(title, 20, QFont::Bold);
    column->addWidget(title);
    view.title = title;

    VaultEntryCallbacks callbacks;
    callbacks.onUpdate = [view](quint64, VaultEntryUpdate update) {
        return UpdateFromDialog(view, std::move(update));
    };
    callbacks.onDelete = [view](quint64) {
        startDetached(DeleteFromDialog(view), QStringLiteral("SecurityPage delete"));
    };
    callbacks.decryptPassword = &VaultPageModel::decryptPassword;
    callbacks.copyPassword = &VaultPageModel::copyPassword;
    auto* row = new VaultEntryItem(editor->entryId(), FieldsOf(*editor->entry()),
                                   std::move(callbacks), false, content);
    column->addWidget(row);
    column->addStretch(1);
    view.row = row;
    auto* scroll = new FittedScrollArea(dialog->panel());
    scroll->setObjectName(QStringLiteral("editDialogScroll"));
    scroll->setWidget(content);
    dialog->setContent(scroll);
    // The one action; it closes through the same steps as Escape.
    QPushButton* close = AppStyle::button(AppStyle::Button::Text, texts.commonClose(), dialog);
    close->setObjectName(QStringLiteral("editDialogClose"));
    dialog->addCustomButton(close);
    QObject::connect(close, &QPushButton::clicked, dialog, [view]() {
        startDetached(CloseAfterEdits(view), QStringLiteral("SecurityPage close"));
    });
    dialog->onCloseRequested = [view]() {
        startDetached(CloseAfterEdits(view), QStringLiteral("SecurityPage close"));
    };
    dialog->open();
    // Placed once more now that the panel has its width, which the content's height follows.
    scroll->updateGeometry();
    dialog->setMaximumPanelWidth(kEditContentMaxWidth + 48);
    co_await dialog->exec();

    if (page) {
        const VaultOutcome finished = co_await editor->finish();
        if (page && finished.kind != Kind::kIgnored && finished.kind != Kind::kDone) {
            VaultDialogs::showOutcome(page, finished, editor->vault().notice());
        }
    }
    if (editor) {
        editor->deleteLater();
    }
    if (!page) {
        co_return;
    }
    page->editing_ = false;
    co_await page->model_->analyzeSecurity(true);
}

}  // namespace app
