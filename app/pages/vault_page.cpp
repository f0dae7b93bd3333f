#include "pages/vault_page.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "pages/login_page.h"
#include "pages/logout_flow.h"
#include "pages/totp_page.h"
#include "services/desktop_shell_service.h"
#include "services/lock_service.h"
#include "services/totp_focus_request.h"
#include "theme/app_icons.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "utils/detached_task.h"
#include "utils/log.h"
#include "utils/secure_bytes.h"
#include "widgets/busy_indicator.h"
#include "widgets/category_section.h"
#include "widgets/localization_scope.h"
#include "widgets/move_entry_category_picker.h"
#include "widgets/page_header.h"
#include "widgets/reorderable_column.h"
#include "widgets/route_stack.h"
#include "widgets/sidebar.h"
#include "widgets/sidebar_items.h"
#include "widgets/snack_bar.h"
#include "widgets/totp_link_sheets.h"
#include "widgets/vault_dialogs.h"
#include "widgets/vault_entry_item.h"
#include "widgets/vault_header.h"
#include "widgets/vault_notice_banner.h"

namespace app {

namespace {

using Kind = VaultOutcome::Kind;

// How deep a card's parts lie below the scroll content: column, card, header, its texts.
constexpr int kCardPartDepth = 4;

constexpr int kColumnGap = 16;
constexpr int kTileGap = 12;
constexpr int kMaxBlockWidth = 1400;
constexpr int kSearchMaxWidth = 600;
// Around the scrolled cards.
constexpr int kContentTopMargin = 8;
constexpr int kContentBottomMargin = 24;
constexpr int kNarrowSideMargin = 16;

QString Text(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

VaultEntryFields FieldsOf(const VaultEntry& entry) {
    VaultEntryFields fields;
    fields.title = Text(entry.value(vault_keys::kTitle));
    fields.passwordToken = Text(entry.value(vault_keys::kPassword));
    fields.description = Text(entry.value(vault_keys::kDescription));
    fields.hasTotpLink = !entry.value(vault_keys::kTotpId).empty();
    return fields;
}

}  // namespace

VaultPage::VaultPage(TabSwitch onItemTapped, TabSelectedHook registerTabSelected, QWidget* parent)
    : ShellPage(tabs::kVault, std::move(onItemTapped), parent), model_(new VaultPageModel(this)) {
    setObjectName(QStringLiteral("VaultPage"));
    const AppTheme& theme = AppTheme::lightTheme();

    auto* outer = new QVBoxLayout(body());
    outer->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(body());
    outer->addWidget(stack_);
    loading_ = BusyIndicator::centered(stack_);
    stack_->addWidget(loading_);
    content_ = new QWidget(stack_);
    stack_->addWidget(content_);

    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Wide: the title bar with the protection status and the lock button.
    wideHeader_ = new PageHeader(QString(), content_);
    auto* chip = new QWidget(wideHeader_);
    chip->setObjectName(QStringLiteral("vaultStatusChip"));
    chip->setAttribute(Qt::WA_StyledBackground, true);
    chip->setStyleSheet(QStringLiteral(
        "QWidget#vaultStatusChip { background: rgba(30, 142, 62, 0.10); border-radius: 12px; }"));
    auto* chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(10, 4, 12, 4);
    chipRow->setSpacing(6);
    statusChip_ = AppIcons::label(QStringLiteral("cloud_done"), theme.success, 16, chip);
    statusText_ = AppStyle::label(QString(), 12, chip, QFont::DemiBold, theme.success);
    statusText_->setObjectName(QStringLiteral("vaultStatusText"));
    chipRow->addWidget(statusChip_);
    chipRow->addWidget(statusText_);
    wideHeader_->addLeading(chip);
    lockButton_ = AppStyle::iconButton(QStringLiteral("lock"), QString(), wideHeader_,
                                       theme.onSurfaceVariant, 22);
    lockButton_->setObjectName(QStringLiteral("vaultLockButton"));
    connect(lockButton_, &QToolButton::clicked, this, [this]() { VaultHeader::lockNow(this); });
    wideHeader_->addAction(lockButton_);
    column->addWidget(wideHeader_);

    // Narrow: the vault's own top bar.
    narrowHeader_ = new VaultHeader(
        false, [this]() { LogoutFlow::showLogoutDialog(this); }, content_);
    connect(narrowHeader_, &VaultHeader::signInRequested, this,
            [this]() { LoginPage::replaceShownPage(this); });
    column->addWidget(narrowHeader_);

    // The search field and the add-category button.
    searchRow_ = new QWidget(content_);
    auto* searchLayout = new QVBoxLayout(searchRow_);
    searchLayout->setContentsMargins(24, 4, 24, 8);
    searchLayout->setSpacing(12);
    search_ = AppStyle::searchField(searchRow_, &clearSearch_);
    search_->setObjectName(QStringLiteral("vaultSearchField"));
    search_->setMinimumHeight(40);
    clearSearch_->setObjectName(QStringLiteral("vaultClearSearch"));
    searchLayout->addWidget(search_, 0, Qt::AlignHCenter);
    addCategory_ =
        AppStyle::button(AppStyle::Button::Primary, QString(), searchRow_, QStringLiteral("add"));
    addCategory_->setObjectName(QStringLiteral("vaultAddCategory"));
    connect(addCategory_, &QPushButton::clicked, this,
            [this]() { startDetached(addNewCategory(), QStringLiteral("Vault add category")); });
    searchLayout->addWidget(addCategory_, 0, Qt::AlignHCenter);
    column->addWidget(searchRow_);

    // What is wrong with the vault as a whole, said once above the categories. Centred by
    // stretches rather than an alignment flag: an aligned item would be laid out at its size
    // hint, one line high, and cut the wrapped message.
    noticeRow_ = new QWidget(content_);
    auto* noticeLayout = new QHBoxLayout(noticeRow_);
    noticeLayout->setContentsMargins(24, 0, 24, 8);
    notice_ = new VaultNoticeBanner(noticeRow_);
    notice_->setMaximumWidth(900);
    noticeLayout->addStretch(0);
    noticeLayout->addWidget(notice_, 1);
    noticeLayout->addStretch(0);
    noticeRow_->hide();
    column->addWidget(noticeRow_);
    connect(notice_, &VaultNoticeBanner::actionTriggered, this,
            [this]() { startDetached(startOver(this), QStringLiteral("Vault start over")); });

    // The body: the no-results view, the narrow list or the wide block of two columns. The
    // page places them itself (layOutContent) rather than through layouts: a large vault is
    // taller than a layout can arrange (524,287 pixels).
    scroll_ = new QScrollArea(content_);
    scroll_->setObjectName(QStringLiteral("vaultScroll"));
    scroll_->setWidgetResizable(false);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves between the cards' controls, and the area follows the focus; as a stop of its
    // own it would show no focus at all.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scrollContent_ = new QWidget(scroll_);
    scrollContent_->setObjectName(QStringLiteral("vaultScrollContent"));

    noResults_ = new QWidget(scrollContent_);
    auto* noResultsLayout = new QVBoxLayout(noResults_);
    noResultsLayout->setContentsMargins(0, 48, 0, 0);
    noResultsLayout->setSpacing(8);
    noResultsLayout->addWidget(
        AppIcons::label(QStringLiteral("search_off"), theme.outline, 56, noResults_), 0,
        Qt::AlignHCenter);
    noResultsTitle_ = AppStyle::label(QString(), 18, noResults_, QFont::DemiBold);
    noResultsTitle_->setObjectName(QStringLiteral("vaultNoResultsTitle"));
    noResultsSubtitle_ =
        AppStyle::label(QString(), 14, noResults_, QFont::Normal, theme.onSurfaceVariant);
    noResultsLayout->addWidget(noResultsTitle_, 0, Qt::AlignHCenter);
    noResultsLayout->addWidget(noResultsSubtitle_, 0, Qt::AlignHCenter);
    noResults_->hide();

    narrowColumn_ = new ReorderableColumn(scrollContent_);
    narrowColumn_->setObjectName(QStringLiteral("vaultNarrowColumn"));
    wideBlock_ = new QWidget(scrollContent_);
    wideBlock_->setObjectName(QStringLiteral("vaultWideBlock"));
    leftColumn_ = new ReorderableColumn(wideBlock_);
    leftColumn_->setObjectName(QStringLiteral("vaultLeftColumn"));
    rightColumn_ = new ReorderableColumn(wideBlock_);
    rightColumn_->setObjectName(QStringLiteral("vaultRightColumn"));
    for (ReorderableColumn* c : {narrowColumn_, leftColumn_, rightColumn_}) {
        c->setSpacing(kTileGap);
        // A search hides and brings back the same cards with every keystroke.
        c->setKeepsLeftOutTiles(true);
    }
    // A search moves cards between the even and the odd column; as children of the block they
    // keep their parent, and with it their style.
    leftColumn_->setTileHost(wideBlock_);
    rightColumn_->setTileHost(wideBlock_);
    scroll_->setWidget(scrollContent_);
    column->addWidget(scroll_, 1);
    // A column that grows or shrinks asks its parent to place it again, and so does the
    // viewport when the window is resized.
    scrollContent_->installEventFilter(this);
    wideBlock_->installEventFilter(this);
    scroll_->viewport()->installEventFilter(this);

    QPointer<VaultPage> self(this);
    narrowColumn_->setOnReorder([self](int from, int to) {
        if (self) {
            self->showOutcome(self->model_->onReorderCategoriesList(from, to));
        }
    });
    leftColumn_->setOnReorder([self](int from, int to) {
        if (self) {
            self->showOutcome(self->model_->onReorderDesktopEvenColumn(
                from, ReorderableColumn::finalIndex(from, to)));
        }
    });
    rightColumn_->setOnReorder([self](int from, int to) {
        if (self) {
            self->showOutcome(self->model_->onReorderDesktopOddColumn(
                from, ReorderableColumn::finalIndex(from, to)));
        }
    });

    connect(model_, &VaultPageModel::changed, this, &VaultPage::rebuild);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this]() { materializeVisibleSections(); });
    // Cards that grow or shrink move the ones below them.
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this]() { materializeVisibleSections(); });
    connect(model_, &VaultPageModel::searchQueryChanged, this, [this](const QString& text) {
        if (search_->text() != text) {
            search_->setText(text);
        }
    });
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        clearSearch_->setVisible(!text.isEmpty());
        model_->setSearchQuery(text);
    });
    search_->installEventFilter(this);
    // Ctrl+F finds, from anywhere on the page.
    auto* find =
        new QShortcut(QKeySequence::Find, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this]() {
        search_->setFocus(Qt::ShortcutFocusReason);
        search_->selectAll();
    });

    // Quitting saves an open edit as a loss of focus would, before the stores close.
    DesktopShellService::instance().addQuitStep(this, [self]() { return finishEdits(self); });

    if (registerTabSelected) {
        registerTabSelected([self]() {
            if (self) {
                startDetached(reload(self), QStringLiteral("Vault reload"));
            }
        });
    }
    if (LocalizationScope::find(this)) {
        retranslate();
    }
    rebuild();
    // The first load; the page shows its progress ring until it ends.
    startDetached(
        [](QPointer<VaultPage> page) -> QCoro::Task<> {
            const VaultOutcome outcome = co_await page->model_->loadCategories();
            if (page) {
                page->showOutcome(outcome);
            }
        }(self),
        QStringLiteral("Vault first load"));
}

VaultPage::~VaultPage() {
    // The columns hand back the cards they hold rather than delete them; the page owns them.
    const QList<CategorySection*> sections = sections_.values();
    sections_.clear();
    built_.clear();
    qDeleteAll(sections);
}

QCoro::Task<> VaultPage::finishEdits(QPointer<VaultPage> page) {
    if (!page) {
        co_return;
    }
    std::vector<QPointer<VaultEntryItem>> open;
    for (CategorySection* section : page->sections_) {
        for (VaultEntryItem* row : section->rows()) {
            if (row->isEditingAny()) {
                open.emplace_back(row);
            }
        }
    }
    for (const QPointer<VaultEntryItem>& row : open) {
        if (row) {
            co_await row->finishEditing();
        }
    }
}

QCoro::Task<> VaultPage::reload(QPointer<VaultPage> page) {
    const VaultOutcome outcome = co_await page->model_->onTabVisible();
    if (page) {
        page->showOutcome(outcome);
    }
}

CategorySection* VaultPage::section(const QString& name) const {
    return sections_.value(name, nullptr);
}

std::vector<CategorySection*> VaultPage::shownSections() const {
    std::vector<CategorySection*> shown;
    auto collect = [](const ReorderableColumn* column) {
        std::vector<CategorySection*> out;
        for (QWidget* tile : column->tiles()) {
            out.push_back(static_cast<CategorySection*>(tile));
        }
        return out;
    };
    if (!isWideLayout()) {
        return collect(narrowColumn_);
    }
    const auto left = collect(leftColumn_);
    const auto right = collect(rightColumn_);
    for (size_t i = 0; i < left.size() + right.size(); ++i) {
        shown.push_back(i % 2 ? right[i / 2] : left[i / 2]);
    }
    return shown;
}

bool VaultPage::isShowingNoResults() const {
    return stack_->currentWidget() == content_ && !noResults_->isHidden();
}

bool VaultPage::isShowingLoading() const {
    return stack_->currentWidget() == loading_;
}

void VaultPage::wideLayoutChanged(bool) {
    rebuild();
}

void VaultPage::fitSearchField() {
    // The room beside the sidebar: measured on the whole page, the field would be wider than
    // its row on windows under about 930 pixels and cut at the right.
    const int room = std::max(0, width() - Sidebar::kWidth - 48);
    search_->setMinimumWidth(isWideLayout() ? std::min(kSearchMaxWidth, room) : 0);
}

void VaultPage::resizeEvent(QResizeEvent* event) {
    ShellPage::resizeEvent(event);
    fitSearchField();
    QPointer<VaultPage> self(this);
    afterFrame([self]() {
        if (self) {
            self->materializeVisibleSections();
        }
    });
}

void VaultPage::retranslate() {
    translated_ = true;
    const AppLocalizations& texts = l10n(this);
    wideHeader_->setTitle(texts.vaultTitle());
    lockButton_->setToolTip(texts.lockVault());
    lockButton_->setAccessibleName(texts.lockVault());
    AppStyle::setSearchHint(search_, texts.vaultSearchHint());
    clearSearch_->setToolTip(texts.vaultClearSearchTooltip());
    clearSearch_->setText(texts.vaultClearSearchTooltip());
    noResultsTitle_->setText(texts.searchNoResultsTitle());
    noResultsSubtitle_->setText(texts.searchNoResultsSubtitle());
    statusText_->setText(model_->isLoggedIn() ? texts.vaultStatusEncryptedSynced()
                                              : texts.vaultStatusEncrypted());
    addCategory_->setText(isWideLayout() ? texts.vaultCenterButtonLabel()
                                         : texts.vaultAddCategoryCtaMobile());
    updateNotice();
}

void VaultPage::showEvent(QShowEvent* event) {
    ShellPage::showEvent(event);
    if (!translated_ && LocalizationScope::find(this)) {
        retranslate();
        rebuild();
    } else if (rebuildWhenShown_) {
        rebuild();
    }
    QPointer<VaultPage> self(this);
    afterFrame([self]() {
        if (self) {
            self->materializeVisibleSections();
        }
    });
}

void VaultPage::changeEvent(QEvent* event) {
    ShellPage::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && LocalizationScope::find(this)) {
        retranslate();
    }
}

int VaultPage::wideColumnWidth() const {
    return std::max(0, (wideBlockWidth() - kColumnGap) / 2);
}

int VaultPage::wideBlockWidth() const {
    return std::min(std::max(0, contentWidth() - 48), kMaxBlockWidth);
}

int VaultPage::contentWidth() const {
    const int width = scroll_->viewport()->width();
    const QScrollBar* bar = scroll_->verticalScrollBar();
    if (bar->isVisibleTo(scroll_)) {
        return width;
    }
    return std::max(0, width - bar->sizeHint().width());
}

void VaultPage::layOutContent() {
    const bool wide = isWideLayout();
    const int width = scroll_->viewport()->width();
    const int side = wide ? 0 : kNarrowSideMargin;
    const int inner = std::max(0, contentWidth() - 2 * side);
    // Without the scroll bar the narrow column stands in the middle of the room it leaves.
    const int left = wide ? 0 : (width - inner) / 2;
    auto place = [](QWidget* widget, const QRect& rect) {
        if (widget->geometry() != rect) {
            widget->setGeometry(rect);
        }
    };
    int y = kContentTopMargin;
    if (!noResults_->isHidden()) {
        const int height = noResults_->sizeHint().height();
        place(noResults_, QRect(left, y, inner, height));
        y += height;
    }
    if (wide) {
        const int block = wideBlockWidth();
        const int columnWidth = wideColumnWidth();
        const int leftHeight = leftColumn_->heightForWidth(columnWidth);
        const int rightHeight = rightColumn_->heightForWidth(columnWidth);
        const int height = std::max(leftHeight, rightHeight);
        const QRect blockRect((width - block) / 2, y, block, height);
        place(wideBlock_, blockRect);
        // Even positions lead: on the left, or on the right in right-to-left languages.
        const QRect inBlock(0, 0, block, height);
        place(leftColumn_,
              QStyle::visualRect(layoutDirection(), inBlock, QRect(0, 0, columnWidth, leftHeight)));
        place(rightColumn_,
              QStyle::visualRect(layoutDirection(), inBlock,
                                 QRect(columnWidth + kColumnGap, 0, columnWidth, rightHeight)));
        y += height;
    } else {
        const int height = narrowColumn_->heightForWidth(inner);
        place(narrowColumn_, QRect(left, y, inner, height));
        y += height;
    }
    y += kContentBottomMargin;
    const QSize size(width, std::min(std::max(y, scroll_->viewport()->height()), QWIDGETSIZE_MAX));
    if (scrollContent_->size() != size) {
        scrollContent_->resize(size);
    }
}

CategorySectionCallbacks VaultPage::sectionCallbacks(const QString& name) {
    QPointer<VaultPage> self(this);
    CategorySectionCallbacks callbacks;
    // Pinning is offered only while a search is active (the section shows its button only
    // then), so the callbacks stay the same when a search begins or ends.
    callbacks.onAnchor = [self, name]() {
        if (!self || !self->model_->isSearchMode()) {
            return;
        }
        self->showOutcome(self->model_->anchorCategory(name));
        self->afterFrame([self]() {
            if (!self) {
                return;
            }
            const VaultOutcome finished = self->model_->finishAnchorCategory();
            self->showOutcome(finished);
        });
    };
    callbacks.onRename = [self, name](const QString& newName) {
        startDetached(renameCategory(self, name, newName), QStringLiteral("Vault rename"));
    };
    callbacks.onUpdateEntry = [self](quint64 id, VaultEntryUpdate update) {
        return updateEntry(self, id, std::move(update));
    };
    callbacks.onDeleteEntry = [self](quint64 id) {
        startDetached(deleteEntry(self, id), QStringLiteral("Vault delete entry"));
    };
    if (model_->canMoveEntries()) {
        callbacks.onMoveEntry = [self](quint64 id) {
            startDetached(moveEntry(self, id), QStringLiteral("Vault move entry"));
        };
    }
    callbacks.onCopyEntryTotpCode = [self](quint64 id) {
        startDetached(copyEntryTotpCode(self, id), QStringLiteral("Vault copy code"));
    };
    callbacks.onManageEntryTotp = [self](quint64 id) {
        startDetached(manageEntryTotp(self, id), QStringLiteral("Vault authenticator"));
    };
    callbacks.onAddEntry = [self, name]() {
        if (self) {
            self->showOutcome(self->model_->addEntry(name, l10n(self).vaultNewEntryTitle()));
        }
    };
    callbacks.onDeleteCategory = [self, name]() {
        startDetached(deleteCategory(self, name), QStringLiteral("Vault delete category"));
    };
    callbacks.decryptPassword = &VaultPageModel::decryptPassword;
    callbacks.copyPassword = &VaultPageModel::copyPassword;

    return callbacks;
}

CategorySection* VaultPage::sectionFor(const VaultShownCategory& shown) {
    const bool searching = model_->isSearchMode();
    const std::optional<int> autoFocus =
        model_->autoFocusEntryIndexForCategory(shown.name, shown.entries);
    CategorySection* existing = sections_.value(shown.name, nullptr);
    BuiltSection built{model_->dataRevision(), searching, model_->canMoveEntries(), shown.entries};
    if (existing && !autoFocus) {
        // A keystroke that leaves a card as it was costs nothing more for it.
        const auto it = built_.constFind(existing);
        if (it != built_.cend() && *it == built) {
            return existing;
        }
    }
    CategorySectionInputs inputs;
    inputs.categoryName = shown.name;
    inputs.entries.reserve(shown.entries.size());
    for (size_t i = 0; i < shown.entries.size(); ++i) {
        // The texts are converted only for the rows the card builds (fieldsOf).
        CategorySectionEntry& shownEntry = inputs.entries.emplace_back();
        shownEntry.id = shown.entries[i]->id;
        shownEntry.fields.hasTotpLink = shown.hints[i].linked;
        shownEntry.descriptionLength = shown.hints[i].descriptionLength;
    }
    QPointer<VaultPageModel> model(model_);
    inputs.fieldsOf = [model](quint64 id) {
        const VaultEntry* entry = model ? model->entry(id) : nullptr;
        return entry ? FieldsOf(*entry) : VaultEntryFields{};
    };
    if (const std::optional<int> index = autoFocus) {
        const quint64 id = shown.entries[static_cast<size_t>(*index)]->id;
        inputs.autoFocusEntryId = id;
        QPointer<VaultPage> self(this);
        afterFrame([self, id]() {
            if (self) {
                self->model_->clearPendingFocus(id);
            }
        });
    }
    inputs.isSearching = searching;
    inputs.showAddEntry = !searching;
    inputs.showDeleteCategory = !searching;
    inputs.showAnchorButton = searching;

    const QString& name = shown.name;
    CategorySection* section = existing;
    if (!section) {
        // Its rows come once it scrolls into view (materializeVisibleSections).
        inputs.startWithRowsDeferred = true;
        section = new CategorySection(std::move(inputs), sectionCallbacks(name), scrollContent_);
        sections_.insert(name, section);
    } else {
        // The callbacks change with whether entries can move.
        const auto before = built_.constFind(section);
        if (before == built_.cend() || before->canMove != built.canMove) {
            section->setInputs(std::move(inputs), sectionCallbacks(name));
        } else {
            section->setInputs(std::move(inputs));
        }
    }
    if (autoFocus) {
        built_.remove(section);
    } else {
        built_.insert(section, std::move(built));
    }
    return section;
}

void VaultPage::rebuild() {
    // Behind the lock or another tab, the page waits until it is shown: only then has it the
    // size and layout it is seen in, and a large vault is built once, not once for the hidden
    // page's default size and again when the lock opens.
    if (!isVisible() && window() != this && window()->isVisible()) {
        rebuildWhenShown_ = true;
        return;
    }
    rebuildWhenShown_ = false;
    if (model_->isLoading()) {
        stack_->setCurrentWidget(loading_);
        return;
    }
    stack_->setCurrentWidget(content_);
    const bool wide = isWideLayout();
    const bool searching = model_->isSearchMode();
    wideHeader_->setVisible(wide);
    narrowHeader_->setVisible(!wide);
    narrowHeader_->setLoggedIn(model_->isLoggedIn());
    search_->setMaximumWidth(wide ? kSearchMaxWidth : QWIDGETSIZE_MAX);
    fitSearchField();
    static_cast<QVBoxLayout*>(searchRow_->layout())
        ->setAlignment(search_, wide ? Qt::AlignHCenter : Qt::Alignment());
    addCategory_->setVisible(!searching);
    clearSearch_->setVisible(!search_->text().isEmpty());
    if (translated_) {
        retranslate();  // also the notice, which follows the model
    }
    const VaultShownCategories& shown = model_->filteredCategories();

    // A widget shown on its own asks the window system where the pointer is, for the enter and
    // leave events (a round trip to the X server each), and a search shows and hides cards,
    // their parts, rows and drag handles by the dozen; inside a hidden parent they ask nothing.
    // So the cards change inside the content hidden for the moment, unless the keyboard focus
    // is in it (hiding would take it away).
    QWidget* focus = QApplication::focusWidget();
    const bool batch = scrollContent_->isVisible() &&
                       !(focus && scrollContent_->isAncestorOf(focus)) && cardsChange(shown);
    if (batch) {
        showsBatched_ = true;
        scrollContent_->hide();
    }
    const auto showContent = [this, batch] {
        if (batch) {
            scrollContent_->show();
            showsBatched_ = false;
        }
    };
    auto showAgain = qScopeGuard(showContent);
    // The columns are in flux until the end: nothing measures them meanwhile, and the cards
    // build no rows until they are in their new places.
    rebuilding_ = true;
    auto done = qScopeGuard([this] { rebuilding_ = false; });
    for (CategorySection* section : std::as_const(sections_)) {
        section->holdRows(true);
    }
    noResults_->setVisible(shown.empty() && !model_->searchQuery().isEmpty());

    std::vector<QWidget*> tiles;
    tiles.reserve(shown.size());
    for (const VaultShownCategory& category : shown) {
        tiles.push_back(sectionFor(category));
    }
    // Sections of categories that are gone go with them.
    for (auto it = sections_.begin(); it != sections_.end();) {
        if (!model_->categories().find(it.key().toStdString())) {
            built_.remove(it.value());
            it.value()->hide();
            it.value()->deleteLater();
            it = sections_.erase(it);
        } else {
            ++it;
        }
    }

    // A change of search mode starts the columns afresh at the top.
    if (builtForSearch_ && *builtForSearch_ != searching) {
        scroll_->verticalScrollBar()->setValue(0);
    }
    builtForSearch_ = searching;
    builtForWide_ = wide;

    if (wide) {
        std::vector<QWidget*> left, right;
        for (size_t i = 0; i < tiles.size(); ++i) {
            (i % 2 ? right : left).push_back(tiles[i]);
        }
        narrowColumn_->setTiles({});
        narrowColumn_->hide();
        // The columns get their final width first, so the cards are measured once, at it.
        wideBlock_->show();
        for (ReorderableColumn* c : {leftColumn_, rightColumn_}) {
            c->resize(wideColumnWidth(), c->height());
        }
        // The handles first: they take room from the cards, which are then measured once, at
        // the width they keep.
        const auto mode =
            searching ? ReorderableColumn::DragMode::None : ReorderableColumn::DragMode::Handle;
        leftColumn_->setDragMode(mode);
        rightColumn_->setDragMode(mode);
        updateHandleBands();
        leftColumn_->setTiles(left);
        rightColumn_->setTiles(right);
    } else {
        leftColumn_->setTiles({});
        rightColumn_->setTiles({});
        wideBlock_->hide();
        narrowColumn_->resize(std::max(0, contentWidth() - 2 * kNarrowSideMargin),
                              narrowColumn_->height());
        narrowColumn_->setDragMode(searching ? ReorderableColumn::DragMode::None
                                             : ReorderableColumn::DragMode::LongPress);
        narrowColumn_->setTiles(tiles);
        narrowColumn_->show();
    }
    layOutContent();
    // Those a search hides wait, hidden in their column, with the rows they had: the end of the
    // search shows them again as they were.
    const QSet<QWidget*> shownTiles(tiles.begin(), tiles.end());
    for (CategorySection* section : std::as_const(sections_)) {
        if (!shownTiles.contains(section)) {
            section->setRowsDeferred(true);
            section->holdRows(false);
        }
    }
    done.dismiss();
    rebuilding_ = false;
    // The cards in view get their rows before this frame is drawn; once the layout has settled
    // the places are checked again.
    materializeVisibleSections();
    showAgain.dismiss();
    showContent();
    // What changed is laid out before the frame is drawn. A layout hands its change to its
    // parent's layout by a posted request, one parent a turn of the event loop, and the frame
    // is drawn in the first of those turns: a key of a search drew the page, then drew it again
    // a few milliseconds later with the cards moved (the first key hides the add button above
    // them). So the requests go out now, a generation at a time (a delivery leaves those it
    // makes for the next), from a card's parts up through the page to the window.
    int generations = kCardPartDepth;
    for (const QWidget* w = scrollContent_; w; w = w->parentWidget()) {
        ++generations;
    }
    for (int i = 0; i < generations; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    // A widget shown meanwhile asks to be drawn by a posted event as well: delivered now, it is
    // drawn in this frame rather than in one of its own after it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    QPointer<VaultPage> self(this);
    afterFrame([self]() {
        if (self) {
            self->materializeVisibleSections();
        }
    });
}

bool VaultPage::cardsChange(const VaultShownCategories& shown) const {
    if (!builtForSearch_ || *builtForSearch_ != model_->isSearchMode() ||
        builtForWide_ != isWideLayout()) {
        return true;
    }
    const std::vector<CategorySection*> current = shownSections();
    if (current.size() != shown.size()) {
        return true;
    }
    for (size_t i = 0; i < shown.size(); ++i) {
        CategorySection* section = sections_.value(shown[i].name, nullptr);
        const auto built = built_.constFind(section);
        if (section != current[i] || built == built_.cend() ||
            built->revision != model_->dataRevision() || built->entries != shown[i].entries ||
            built->canMove != model_->canMoveEntries()) {
            return true;
        }
    }
    return false;
}

void VaultPage::materializeVisibleSections() {
    if (rebuilding_) {
        return;
    }
    const std::vector<CategorySection*> shown = shownSections();
    if (!scrollContent_->isVisible() && !showsBatched_) {
        // Nothing is seen: the cards wait, without rows, until the page is shown.
        for (CategorySection* section : shown) {
            section->setRowsDeferred(true);
            section->holdRows(false);
        }
        return;
    }
    // The rows in view and a margin above and below it are built; the others are not.
    const auto [top, bottom] = liveBand();
    updateHandleBands();
    for (CategorySection* section : shown) {
        const int at = section->mapTo(scrollContent_, QPoint(0, 0)).y();
        if (at > bottom || at + section->height() < top) {
            section->setRowsDeferred(true);
        } else {
            section->setLiveArea(std::max(0, top - at), std::min(section->height(), bottom - at));
        }
        section->holdRows(false);
    }
    updateTabOrder();
}

std::pair<int, int> VaultPage::liveBand() const {
    // A quarter of a screen is more than a wheel's step, so scrolling by steps finds what it
    // shows already built; a larger jump builds what it shows before its frame either way, and
    // every row built beyond the view is work that a search's key pays for nothing on screen.
    const int viewport = scroll_->viewport()->height();
    const int margin = viewport / 4;
    const int value = scroll_->verticalScrollBar()->value();
    return {value - margin, value + viewport + margin};
}

// Like the rows, the cards' drag handles are made for the view and the margin around it.
void VaultPage::updateHandleBands() {
    const auto [top, bottom] = liveBand();
    for (ReorderableColumn* c : {leftColumn_, rightColumn_}) {
        const int at = c->mapTo(scrollContent_, QPoint(0, 0)).y();
        c->setHandleBand(top - at, bottom - at);
    }
}

void VaultPage::updateTabOrder() {
    // Tab follows what the eye reads: the header, the search field, the add button, then each
    // card in reading order (left, right, next line), whatever order the cards were made in.
    std::vector<QWidget*> stops;
    if (isWideLayout()) {
        stops.push_back(lockButton_);
    } else {
        for (QWidget* stop : narrowHeader_->tabStops()) {
            stops.push_back(stop);
        }
    }
    stops.push_back(search_);
    stops.push_back(addCategory_);
    stops.push_back(notice_->actionButton());
    for (CategorySection* section : shownSections()) {
        for (QWidget* stop : section->tabStops()) {
            stops.push_back(stop);
        }
    }
    if (stops == tabStops_) {
        return;  // the chain is as it was
    }
    for (size_t i = 1; i < stops.size(); ++i) {
        QWidget::setTabOrder(stops[i - 1], stops[i]);
    }
    tabStops_ = std::move(stops);
}

bool VaultPage::eventFilter(QObject* watched, QEvent* event) {
    if (((watched == scrollContent_ || watched == wideBlock_) &&
         event->type() == QEvent::LayoutRequest) ||
        (watched == scroll_->viewport() && event->type() == QEvent::Resize)) {
        if (!rebuilding_) {
            layOutContent();
            materializeVisibleSections();
        }
        return false;
    }
    if (watched == search_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !search_->text().isEmpty()) {
        // Escape in the search field clears it, as the clear button does.
        search_->clear();
        return true;
    }
    return ShellPage::eventFilter(watched, event);
}

QString VaultPage::noticeText() const {
    return VaultDialogs::noticeText(model_->notice(), l10n(this));
}

void VaultPage::updateNotice() {
    if (!translated_) {
        return;
    }
    const QString text = noticeText();
    const VaultNotice::Kind kind = model_->notice().kind;
    if (kind != loggedNotice_) {
        static const char* const kNames[] = {"none",        "unreadable vault", "key unavailable",
                                             "key missing", "keyring locked",   "key mismatch"};
        logLine(QStringLiteral("[VaultPage] notice: ") +
                QString::fromLatin1(kNames[static_cast<int>(kind)]));
        loggedNotice_ = kind;
    }
    if (!text.isEmpty()) {
        const bool startOver = model_->notice().refusesNewPasswords();
        notice_->setMessage(text, startOver ? l10n(this).vaultStartOver() : QString());
    }
    noticeRow_->setVisible(!text.isEmpty());
}

void VaultPage::showOutcome(const VaultOutcome& outcome) {
    VaultDialogs::showOutcome(this, outcome, model_->notice());
    if (outcome.scrollToTop) {
        QPointer<VaultPage> self(this);
        afterFrame([self]() {
            if (self) {
                self->scrollToTop();
            }
        });
    }
}

void VaultPage::afterFrame(std::function<void()> step) {
    QTimer::singleShot(0, this, std::move(step));
}

void VaultPage::scrollToTop() {
    QScrollBar* bar = scroll_->verticalScrollBar();
    if (bar->value() == 0) {
        return;
    }
    auto* animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(300);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(0);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// --- Operations ---

QCoro::Task<> VaultPage::addNewCategory() {
    QPointer<VaultPage> self(this);
    const AppLocalizations& texts = l10n(this);
    auto* dialog = new AppDialog(this, texts.vaultAddCategoryTitle());
    dialog->setObjectName(QStringLiteral("vaultAddCategoryDialog"));
    auto* field = new QLineEdit(dialog->panel());
    field->setObjectName(QStringLiteral("vaultCategoryNameField"));
    field->setPlaceholderText(texts.vaultCategoryNameHint());
    dialog->setContent(field);
    dialog->addButton(texts.commonCancel(), 0);
    QPushButton* create = AppStyle::button(AppStyle::Button::Primary, texts.commonCreate(), dialog);
    create->setObjectName(QStringLiteral("vaultCreateCategory"));
    auto name = std::make_shared<QString>();
    auto submit = [dialog, field, name]() {
        const QString trimmed = field->text().trimmed();
        if (!trimmed.isEmpty()) {
            *name = trimmed;
            dialog->done(1);
        }
    };
    connect(create, &QPushButton::clicked, dialog, submit);
    connect(field, &QLineEdit::returnPressed, dialog, submit);
    dialog->addCustomButton(create);
    const int result = co_await dialog->exec();
    if (!self || result != 1 || name->isEmpty()) {
        co_return;
    }
    self->showOutcome(self->model_->addNewCategory(*name));
}

QCoro::Task<> VaultPage::startOver(QPointer<VaultPage> page) {
    if (!page || !page->model_->notice().refusesNewPasswords()) {
        co_return;
    }
    const bool storedKey = page->model_->notice().kind == VaultNotice::Kind::kKeyMismatch;
    const bool confirmed = co_await VaultDialogs::confirmStartOver(page, storedKey);
    if (!page || !confirmed) {
        co_return;
    }
    const VaultOutcome outcome = co_await page->model_->startOver();
    if (page) {
        page->showOutcome(outcome);
    }
}

QCoro::Task<> VaultPage::renameCategory(QPointer<VaultPage> page, QString name, QString newName) {
    if (!page) {
        co_return;
    }
    const VaultOutcome outcome = co_await page->model_->updateCategoryName(name, newName);
    if (page) {
        page->showOutcome(outcome);
    }
}

QCoro::Task<> VaultPage::deleteCategory(QPointer<VaultPage> page, QString name) {
    if (!page) {
        co_return;
    }
    const qint64 count = page->model_->storedEntryCount(name);
    const bool confirmed = co_await VaultDialogs::confirmDeleteCategory(page, name, count);
    if (!page || !confirmed) {
        co_return;
    }
    page->showOutcome(page->model_->deleteCategory(name));
}

QCoro::Task<bool> VaultPage::updateEntry(QPointer<VaultPage> page, quint64 id,
                                         VaultEntryUpdate update) {
    if (!page) {
        co_return false;
    }
    VaultPageModel* model = page->model_;
    // Named before the wait: a lambda made inside an awaited expression would be destroyed twice
    // by this compiler's coroutines.
    VaultDialogs::StoreEntryChanges store = [model, id](VaultEntryChanges changes,
                                                        PasswordChangeConsent consent) {
        return model->updateEntry(id, std::move(changes), consent);
    };
    const VaultOutcome outcome = co_await VaultDialogs::storeEntryUpdate(
        QPointer<QWidget>(page.data()), std::move(store), std::move(update));
    if (page) {
        page->showOutcome(outcome);
    }
    co_return outcome.stored();
}

QCoro::Task<> VaultPage::deleteEntry(QPointer<VaultPage> page, quint64 id) {
    if (!page) {
        co_return;
    }
    const VaultEntry* entry = page->model_->entry(id);
    if (!entry) {
        co_return;
    }
    const QString title = Text(entry->value(vault_keys::kTitle));
    const bool confirmed = co_await VaultDialogs::confirmDeleteEntry(page, title);
    if (!page || !confirmed) {
        co_return;
    }
    const VaultOutcome outcome = co_await page->model_->deleteEntry(id);
    if (page) {
        page->showOutcome(outcome);
    }
}

QCoro::Task<> VaultPage::moveEntry(QPointer<VaultPage> page, quint64 id) {
    if (!page) {
        co_return;
    }
    const QStringList targets = page->model_->moveTargets(page->model_->categoryOf(id));
    const std::optional<QString> chosen = co_await MoveEntryCategoryPicker::pick(page, targets);
    if (!page || !chosen) {
        co_return;
    }
    const VaultOutcome outcome = co_await page->model_->moveEntryToCategory(id, *chosen);
    if (page) {
        page->showOutcome(outcome);
    }
}

QCoro::Task<> VaultPage::copyEntryTotpCode(QPointer<VaultPage> page, quint64 id) {
    if (!page) {
        co_return;
    }
    const VaultOutcome outcome = co_await page->model_->copyEntryTotpCode(id);
    if (page) {
        page->showOutcome(outcome);
    }
}

QCoro::Task<> VaultPage::openAuthenticator(QPointer<VaultPage> page, QString totpId) {
    if (!page) {
        co_return;
    }
    if (page->isWideLayout()) {
        // The authenticator tab opens (and reloads); once it is drawn, its page is asked to
        // reveal and open the account.
        page->onItemTapped()(tabs::kAuthenticator);
        if (!totpId.isEmpty()) {
            page->afterFrame([totpId]() { TotpFocusRequest::focus(totpId); });
        }
        co_return;
    }
    RouteStack* stack = RouteStack::of(page);
    if (!stack) {
        co_return;
    }
    co_await stack->pushAndWait(new TotpPage(totpId));
}

QCoro::Task<> VaultPage::manageEntryTotp(QPointer<VaultPage> page, quint64 id) {
    if (!page) {
        co_return;
    }
    const std::optional<VaultTotpTarget> target = page->model_->totpTarget(id);
    if (!target) {
        co_return;
    }
    if (target->isLinked()) {
        co_await openAuthenticator(page, target->totpId);
        if (page) {
            co_await reload(page);
        }
        co_return;
    }
    const std::optional<TotpLinkChoice> choice = co_await TotpLinkChoiceSheet::ask(page);
    if (!page || !choice) {
        co_return;
    }
    if (*choice == TotpLinkChoice::Attach) {
        const VaultAttachChoice attach = co_await page->model_->loadAttachChoice();
        if (!page) {
            co_return;
        }
        if (attach.accounts.isEmpty()) {
            page->showOutcome(attach.outcome);
            co_return;
        }
        const std::optional<QString> accountId =
            co_await TotpItemPickerSheet::pick(page, attach.accounts);
        if (!page || !accountId) {
            co_return;
        }
        const VaultOutcome outcome = co_await page->model_->attachTotp(*target, *accountId);
        if (page) {
            page->showOutcome(outcome);
        }
        co_return;
    }
    // Create & link: the authenticator page on top, then the account made there.
    const VaultCreateLinkTicket ticket = co_await page->model_->beginCreateAndLink(*target);
    RouteStack* stack = page ? RouteStack::of(page) : nullptr;
    if (!stack) {
        co_return;
    }
    co_await stack->pushAndWait(new TotpPage());
    if (!page) {
        co_return;
    }
    const VaultOutcome outcome = co_await page->model_->finishCreateAndLink(ticket);
    if (page) {
        page->showOutcome(outcome);
    }
}

}  // namespace app
