/*
 * Reads the stored vault once into plain text pairs and filters them in memory as the query
 * changes. Typing updates the trimmed query, which rebuilds the list and picks one of four stacked
 * pages: loading, empty, no results or hits. Enter, a list row or a row's button starts a detached
 * coroutine that first asks the lock, then decrypts or computes the secret, puts it on the
 * clipboard and calls the close callback. Because the panel can be destroyed while such a
 * coroutine waits, each checks a guarded pointer before touching the panel again.
 */
#include "widgets/quick_password_search_panel.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "services/clipboard_service.h"
#include "services/encryption_service.h"
#include "services/lock_service.h"
#include "services/totp_store.h"
#include "services/vault_repository.h"
#include "utils/detached_task.h"
#include "utils/log.h"
#include "utils/quick_search_query.h"
#include "widgets/busy_indicator.h"
#include "widgets/elided_label.h"
#include "widgets/localization_scope.h"
#include "widgets/snack_bar.h"
#include "widgets/wrapped_hint_line_edit.h"

namespace app {

namespace {

// Rethrows the stored exception, since that is how its type and message can be reached. The
// pointer must not be null.
QString errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// One row: title, then category and description, then the buttons.
class HitRow : public QWidget {
public:
    // The hit and the texts are read only during construction; the connections keep just the two
    // callbacks, so neither reference has to outlive this call.
    HitRow(const QuickPasswordSearchPanel::Hit& hit, const AppLocalizations& texts,
           std::function<void()> copyPassword, std::function<void()> copyCode, QWidget* parent)
        : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 6, 8, 6);
        auto* textColumn = new QVBoxLayout;
        textColumn->setSpacing(2);
        auto* title = new ElidedLabel(this);
        title->setText(hit.title.isEmpty() ? QStringLiteral("\u2014") : hit.title);
        title->setObjectName(QStringLiteral("hitTitle"));
        QFont bold = title->font();
        bold.setWeight(QFont::DemiBold);
        title->setFont(bold);
        auto* subtitle = new ElidedLabel(this);
        subtitle->setObjectName(QStringLiteral("hitSubtitle"));
        // A category "Mail" with the description "work" reads "Mail · work"; without a description
        // the separator is left out too.
        subtitle->setText(hit.description.isEmpty()
                              ? hit.category
                              : hit.category + QStringLiteral(" \u00b7 ") + hit.description);
        subtitle->setStyleSheet(QStringLiteral("color: #5f6368;"));
        textColumn->addWidget(title);
        textColumn->addWidget(subtitle);
        row->addLayout(textColumn, 1);
        // An entry without an authenticator id gets no code button, so its row has only the
        // password button.
        if (hit.hasTotp()) {
            auto* code = new QToolButton(this);
            code->setObjectName(QStringLiteral("copyCode"));
            code->setText(QStringLiteral("123"));
            code->setToolTip(texts.totpQuickSearchCopyCode());
            code->setAccessibleName(texts.totpQuickSearchCopyCode());
            connect(code, &QToolButton::clicked, this, copyCode);
            row->addWidget(code);
        }
        auto* copy = new QToolButton(this);
        copy->setObjectName(QStringLiteral("copyPassword"));
        copy->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
        copy->setToolTip(texts.quickSearchCopyPassword());
        copy->setAccessibleName(texts.quickSearchCopyPassword());
        connect(copy, &QToolButton::clicked, this, copyPassword);
        row->addWidget(copy);
    }
};

}  // namespace

// A null query is replaced by a fresh holder, so later code can use the shared text without
// checking; it then lasts only as long as this panel. The close callback is called unchecked and
// must be set.
QuickPasswordSearchPanel::QuickPasswordSearchPanel(std::function<void()> onClose,
                                                   std::shared_ptr<QuickSearchQueryText> query,
                                                   QWidget* parent)
    : QWidget(parent),
      onClose_(std::move(onClose)),
      queryText_(query ? std::move(query) : std::make_shared<QuickSearchQueryText>()) {
    setObjectName(QStringLiteral("quickPasswordSearchPanel"));
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("quickSearchTitle"));
    QFont titleFont = title_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("quickSearchClose"));
    close_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    connect(close_, &QToolButton::clicked, this, [this]() { onClose_(); });
    header->addWidget(title_, 1);
    header->addWidget(close_);
    layout->addLayout(header);

    field_ = new WrappedHintLineEdit(this);
    field_->setObjectName(QStringLiteral("quickSearchField"));
    searchIcon_ = field_->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                    QLineEdit::LeadingPosition);
    searchIcon_->setObjectName(QStringLiteral("searchIconAction"));
    // Shown only while there is a query (spaces alone are none).
    clearAction_ = field_->addAction(style()->standardIcon(QStyle::SP_LineEditClearButton),
                                     QLineEdit::TrailingPosition);
    clearAction_->setObjectName(QStringLiteral("clearSearchAction"));
    clearAction_->setVisible(false);
    connect(clearAction_, &QAction::triggered, this, [this]() {
        field_->clear();
        field_->setFocus(Qt::OtherFocusReason);
    });
    // Set before textChanged is connected: the handler would call refresh, which needs the body
    // built further down. The query is therefore trimmed by hand here.
    field_->setText(queryText_->text);
    field_->installEventFilter(this);
    query_ = queryText_->text.trimmed();
    connect(field_, &QLineEdit::textChanged, this, &QuickPasswordSearchPanel::onTextChanged);
    connect(field_, &QLineEdit::returnPressed, this, [this]() {
        // Works out the hits anew, so Enter acts on the query as it stands. While the vault is
        // still unread there are none, and Enter does nothing.
        const std::vector<Hit> found = hits();
        if (!found.empty()) {
            startDetached(copyPassword(found.front()),
                          QStringLiteral("QuickPasswordSearchPanel copy"));
        }
    });
    layout->addWidget(field_);

    // The order in which pages are added gives their indexes: 0 loading, 1 empty hint, 2 no
    // results, 3 hits. The functions refresh, bodyState and eventFilter use these numbers
    // directly, so a new page must go at the end or all three must change.
    body_ = new QStackedWidget(this);
    auto* loadingPage = new QWidget(body_);
    auto* loadingLayout = new QVBoxLayout(loadingPage);
    busy_ = new BusyIndicator(loadingPage);
    loadingLayout->addWidget(busy_, 0, Qt::AlignCenter);
    body_->addWidget(loadingPage);

    emptyHint_ = new QLabel(body_);
    emptyHint_->setObjectName(QStringLiteral("quickSearchEmptyHint"));
    emptyHint_->setAlignment(Qt::AlignCenter);
    emptyHint_->setWordWrap(true);
    emptyHint_->setStyleSheet(QStringLiteral("color: #80868b;"));
    body_->addWidget(emptyHint_);

    auto* noResults = new QWidget(body_);
    auto* noResultsLayout = new QVBoxLayout(noResults);
    noResultsLayout->addStretch();
    noResultsTitle_ = new QLabel(noResults);
    noResultsTitle_->setObjectName(QStringLiteral("noResultsTitle"));
    noResultsTitle_->setAlignment(Qt::AlignCenter);
    noResultsTitle_->setWordWrap(true);
    noResultsSubtitle_ = new QLabel(noResults);
    noResultsSubtitle_->setObjectName(QStringLiteral("noResultsSubtitle"));
    noResultsSubtitle_->setAlignment(Qt::AlignCenter);
    noResultsSubtitle_->setWordWrap(true);
    noResultsSubtitle_->setStyleSheet(QStringLiteral("color: #80868b;"));
    noResultsLayout->addWidget(noResultsTitle_);
    noResultsLayout->addWidget(noResultsSubtitle_);
    noResultsLayout->addStretch();
    body_->addWidget(noResults);

    list_ = new QListWidget(body_);
    list_->setObjectName(QStringLiteral("quickSearchHits"));
    list_->setUniformItemSizes(true);
    connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        // The list stores no hit in its items. Row n stands for hit n because refresh adds rows in
        // the order hits returns them; the range check covers a row that no longer has a match.
        const std::vector<Hit> found = hits();
        const int row = list_->row(item);
        if (row >= 0 && row < static_cast<int>(found.size())) {
            startDetached(copyPassword(found[static_cast<size_t>(row)]),
                          QStringLiteral("QuickPasswordSearchPanel copy"));
        }
    });
    connect(list_, &QListWidget::itemClicked, list_, &QListWidget::itemActivated);
    body_->addWidget(list_);
    layout->addWidget(body_, 1);

    // Returns quietly if the panel has no localization scope yet; showEvent calls it again.
    retranslate();
    // The loading flag is still set, so this selects the progress page whatever the query is.
    refresh();
    // Read once, after the panel has been drawn with its progress indicator.
    QMetaObject::invokeMethod(
        this, [this]() { loadCategories(); }, Qt::QueuedConnection);
}

QuickPasswordSearchPanel::~QuickPasswordSearchPanel() = default;

// Runs from the event loop after construction. No stored vault leaves the categories empty, as
// does a failure, so in both cases a query ends at the no-results page and the window stays
// usable.
void QuickPasswordSearchPanel::loadCategories() {
    categories_.clear();
    try {
        if (std::optional<VaultData> vault = VaultRepository::instance().readStored()) {
            for (const VaultCategory& category : vault->categories) {
                std::vector<std::vector<std::pair<QString, QString>>> entries;
                for (const VaultEntry& entry : category.entries) {
                    std::vector<std::pair<QString, QString>> fields;
                    // Copies each field as stored; a password stays the token it is in the vault
                    // and is not decrypted here.
                    for (const auto& [key, value] : entry.fields) {
                        fields.emplace_back(QString::fromStdString(key),
                                            QString::fromStdString(value));
                    }
                    entries.push_back(std::move(fields));
                }
                categories_.emplace_back(QString::fromStdString(category.name), std::move(entries));
            }
        }
    } catch (const std::exception& e) {
        // One bad entry makes the whole vault unsearchable here; the vault page names it.
        categories_.clear();
        logLine(QStringLiteral("Quick search load error: ") + QString::fromUtf8(e.what()));
    }
    // Reached after success and failure alike; without it the progress page would stay up. The
    // refresh then applies a query typed or carried over during loading.
    loading_ = false;
    refresh();
}

// Flattens categories into hits, then filters them by the query's terms. Nothing is cached, so
// each caller pays for a full pass and gets its own copies.
std::vector<QuickPasswordSearchPanel::Hit> QuickPasswordSearchPanel::hits() const {
    const QStringList terms = QuickSearchQuery::tokenize(query_);
    // A query without terms gives no hits, not the whole vault.
    if (terms.isEmpty()) {
        return {};
    }
    std::vector<Hit> all;
    for (const auto& [category, entries] : categories_) {
        for (const auto& fields : entries) {
            Hit hit;
            hit.category = category;
            // Keys other than these four are skipped, and a missing one leaves its text empty. If
            // a key occurred twice, the later value would win.
            for (const auto& [key, value] : fields) {
                if (key == QLatin1String("title")) {
                    hit.title = value;
                } else if (key == QLatin1String("description")) {
                    hit.description = value;
                } else if (key == QLatin1String("password")) {
                    hit.password = value;
                } else if (key == QLatin1String("totpId")) {
                    hit.totpId = value;
                }
            }
            all.push_back(std::move(hit));
        }
    }
    // Passwords take no part, as on the vault page: the stored value is only a token.
    return QuickSearchQuery::filterProgressive(
        all,
        [](const Hit& hit, const QString& term) {
            // The title is passed last, after the term, while category and description come before
            // it; keep this order when changing the call.
            return QuickSearchQuery::matchesTerm(QuickSearchQuery::lowerCase(hit.category),
                                                 QuickSearchQuery::lowerCase(hit.description), term,
                                                 QuickSearchQuery::lowerCase(hit.title));
        },
        terms);
}

// Translates the page index set by refresh into a name, so it reports what is shown, not what the
// query would give.
QString QuickPasswordSearchPanel::bodyState() const {
    switch (body_->currentIndex()) {
        case 0:
            return QStringLiteral("loading");
        case 1:
            return QStringLiteral("empty");
        case 2:
            return QStringLiteral("noResults");
        default:
            return QStringLiteral("hits");
    }
}

// The raw text is kept for the host, but only a change of the trimmed text rebuilds the list.
// Going from "mail" to "mail " stores the space and leaves the rows alone.
void QuickPasswordSearchPanel::onTextChanged(const QString& text) {
    queryText_->text = text;
    const QString trimmed = text.trimmed();
    if (trimmed != query_) {
        query_ = trimmed;
        refresh();
    }
}

// The checks run in order of precedence: loading hides everything else, then an empty query, then
// a query without hits. These early returns leave old rows in the hidden list; they are cleared
// before the hits page is next shown.
void QuickPasswordSearchPanel::refresh() {
    clearAction_->setVisible(!query_.isEmpty());
    if (loading_) {
        body_->setCurrentIndex(0);
        return;
    }
    if (query_.isEmpty()) {
        body_->setCurrentIndex(1);
        return;
    }
    const std::vector<Hit> found = hits();
    if (found.empty()) {
        body_->setCurrentIndex(2);
        return;
    }
    // Also deletes the row widgets set on the items, so none of them may be kept elsewhere.
    list_->clear();
    const AppLocalizations& texts = l10n(this);
    for (const Hit& hit : found) {
        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::AccessibleTextRole,
                      hit.title.isEmpty() ? QStringLiteral("\u2014") : hit.title);
        // Both callbacks capture the hit by value, because the vector it comes from ends with this
        // function while the row stays.
        auto* row = new HitRow(
            hit, texts,
            [this, hit]() {
                startDetached(copyPassword(hit), QStringLiteral("QuickPasswordSearchPanel copy"));
            },
            [this, hit]() {
                startDetached(copyTotpCode(hit),
                              QStringLiteral("QuickPasswordSearchPanel copy code"));
            },
            list_);
        // The item has no text of its own to measure, so its height must come from the row widget.
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
    body_->setCurrentIndex(3);
}

// Finding the texts throws std::logic_error outside a localization scope. That is expected during
// construction, so the labels are simply left unset until a later call.
void QuickPasswordSearchPanel::retranslate() {
    const AppLocalizations* texts = nullptr;
    try {
        texts = &l10n(this);
    } catch (const std::logic_error&) {
        return;  // not inside a scope yet
    }
    title_->setText(texts->quickSearchTitle());
    close_->setToolTip(texts->commonCancel());
    close_->setAccessibleName(texts->commonCancel());
    field_->setHint(texts->quickSearchHint());
    // The field's icons are buttons of their own for screen readers, named as they are shown.
    searchIcon_->setText(texts->quickSearchHint());
    searchIcon_->setToolTip(texts->quickSearchHint());
    clearAction_->setText(texts->vaultClearSearchTooltip());
    clearAction_->setToolTip(texts->vaultClearSearchTooltip());
    field_->setAccessibleName(texts->quickSearchTitle());
    emptyHint_->setText(texts->quickSearchEmptyHint());
    noResultsTitle_->setText(texts->searchNoResultsTitle());
    noResultsSubtitle_->setText(texts->searchNoResultsSubtitle());
}

// Uses no member of the panel, so it can finish even if the panel is destroyed while it waits.
QCoro::Task<bool> QuickPasswordSearchPanel::lockAllowsCopy() {
    // The search was opened while no PIN was needed; lock now may have come since (the
    // window's host then replaces this panel, but a key may be on its way already). Asked only
    // then, so a copy does not read the secure store one more time.
    if (!LockService::appLocked()) {
        co_return true;
    }
    const bool required = co_await LockService::isUnlockRequired();
    if (required) {
        logLine(QStringLiteral("Quick search: lock now is in force, nothing is copied"));
    }
    co_return !required;
}

// Takes the hit by value, so the coroutine keeps its own copy across suspensions, when the
// caller's may be gone.
QCoro::Task<> QuickPasswordSearchPanel::copyPassword(Hit hit) {
    QPointer<QuickPasswordSearchPanel> self(this);
    // The pointer is tested after the wait, as the operands run from left to right. A refusal by
    // the lock ends here with the window left open.
    if (!co_await lockAllowsCopy() || !self) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        // The decrypted password stays in a SecretBuffer and goes to the clipboard service as
        // bytes, without becoming a QString here.
        SecretBuffer plain = co_await EncryptionService::decryptPassword(hit.password);
        co_await ClipboardService::copyPasswordBytes(plain);
    } catch (...) {
        // Kept for later, so that the check for a destroyed panel comes before the error is shown
        // on it.
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        showError(errorText(failure));
        co_return;
    }
    // Reached only after a successful copy, and the last step because the callback may destroy the
    // panel.
    onClose_();
}

// Follows the same order as copyPassword, but has a third outcome: if no code comes back, or an
// empty one, nothing is copied, no error appears and the window stays open.
QCoro::Task<> QuickPasswordSearchPanel::copyTotpCode(Hit hit) {
    if (hit.totpId.isEmpty()) {
        co_return;
    }
    QPointer<QuickPasswordSearchPanel> self(this);
    if (!co_await lockAllowsCopy() || !self) {
        co_return;
    }
    std::exception_ptr failure;
    bool copied = false;
    try {
        // A temporary entry carrying just the id, since the lookup takes vault fields and a hit
        // does not keep the original entry.
        VaultEntry entry;
        entry.set("totpId", hit.totpId.toStdString());
        const std::optional<QString> code = co_await TotpStore::currentCodeFromVaultFields(entry);
        if (code && !code->isEmpty()) {
            co_await ClipboardService::copyPassword(*code);
            copied = true;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        showError(errorText(failure));
    } else if (copied) {
        onClose_();
    }
}

// Shared by both copy paths, so a failed code shows the same message as a failed password.
void QuickPasswordSearchPanel::showError(const QString& error) {
    SnackBar::show(this, l10n(this).vaultDecryptPasswordError(error), SnackBar::kShortDuration);
}

// Gets Escape when the focused child leaves it unhandled, for instance with the focus in the list.
// The event is accepted before the callback, which may destroy the panel.
void QuickPasswordSearchPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        onClose_();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Sees the field's keys before the field does; returning true keeps them from it.
bool QuickPasswordSearchPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            onClose_();
            return true;
        }
        // Moves to the first row only while the hits page is up; otherwise Down goes on to the
        // field.
        if (key->key() == Qt::Key_Down && body_->currentIndex() == 3) {
            list_->setFocus();
            list_->setCurrentRow(0);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void QuickPasswordSearchPanel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
    QWidget::changeEvent(event);
}

// Sets the texts again, since the panel may have been built outside a localization scope.
void QuickPasswordSearchPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    retranslate();
    // Only the first showing takes the focus, so a later one leaves it where the user put it. The
    // queued call runs once the current event is done, and its guarded pointer covers a panel
    // destroyed before then.
    if (!focusedOnce_) {
        focusedOnce_ = true;
        QMetaObject::invokeMethod(
            this,
            [self = QPointer<QuickPasswordSearchPanel>(this)]() {
                if (self) {
                    self->field_->setFocus(Qt::OtherFocusReason);
                    // A query carried over is left unselected with the cursor behind it, so typing
                    // extends it: after "mail" the cursor stands at 4.
                    self->field_->deselect();
                    self->field_->setCursorPosition(self->field_->text().size());
                }
            },
            Qt::QueuedConnection);
    }
}

}  // namespace app
