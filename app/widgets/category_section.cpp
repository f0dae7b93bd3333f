#include "widgets/category_section.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "widgets/localization_scope.h"
#include "widgets/vault_view_parts.h"

namespace app {

namespace {

// Room around the card for its shadow, and the gap below it.
constexpr int kShadow = 3;
constexpr int kGapBelow = 10;
constexpr int kRadius = 12;
constexpr int kRowSpacing = 8;
// Cards narrower than this (two columns beside the sidebar on a small window) give their rows
// some of the padding.
constexpr int kCompactWidth = 280;

QMargins Margins(bool compact) {
    return compact ? QMargins(kShadow + 8, kShadow + 10, kShadow + 6, kShadow + kGapBelow + 10)
                   : QMargins(kShadow + 16, kShadow + 12, kShadow + 12, kShadow + kGapBelow + 12);
}

// Keeps the owner's callback alive in the task's frame while it runs, whatever happens to the
// section meanwhile.
QCoro::Task<bool> ForwardUpdate(VaultEntryUpdateCallback onUpdate, quint64 entryId,
                                VaultEntryUpdate update) {
    if (!onUpdate) {
        co_return false;
    }
    const bool stored = co_await onUpdate(entryId, std::move(update));
    co_return stored;
}

// Calls a copy, so a callback that replaces the section's callbacks does not destroy itself.
template <typename Callback, typename... Args>
void CallCopy(const Callback& callback, Args&&... args) {
    const Callback copy = callback;
    if (copy) {
        copy(std::forward<Args>(args)...);
    }
}

}  // namespace

// The rows of the card: as tall as all of them, built or not; the rows it holds are placed by
// the section.
class CategorySection::RowsArea : public QWidget {
public:
    RowsArea(CategorySection* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
        setObjectName(QStringLiteral("categoryRows"));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return owner_->rowsHeight(width); }
    QSize sizeHint() const override {
        return {kMinimumWidth, owner_->rowsHeight(width() > 0 ? width() : kHintWidth)};
    }
    QSize minimumSizeHint() const override { return {kMinimumWidth, 0}; }

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) {
            // A row's height changed.
            owner_->placesDirty_ = true;
            owner_->heightCache_ = {{{-1, 0}, {-1, 0}}};
            owner_->placeRows();
        }
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        owner_->placeRows();
    }

private:
    // Every action of a line fits, below its text if need be.
    static constexpr int kMinimumWidth = vault_entry_layout::kCompactPadLeft +
                                         vault_entry_layout::kCompactPadRight +
                                         4 * vault_entry_layout::kActionSize;
    static constexpr int kHintWidth = 420;
    CategorySection* owner_;
};

CategorySection::CategorySection(CategorySectionInputs inputs, CategorySectionCallbacks callbacks,
                                 QWidget* parent)
    : QWidget(parent), callbacks_(std::move(callbacks)) {
    setObjectName(QStringLiteral("CategorySection"));
    const AppTheme& theme = AppTheme::lightTheme();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(Margins(false));
    outer->setSpacing(8);

    auto* header = new QHBoxLayout();
    header->setSpacing(4);
    auto* nameRow = new QHBoxLayout();
    nameRow_ = nameRow;
    nameRow->setSpacing(10);
    nameText_ = new VaultText(18, QFont::Bold, this);
    nameText_->setObjectName(QStringLiteral("categoryName"));
    nameText_->setCursor(Qt::PointingHandCursor);
    // Renaming is a click away, so it is a key away too (Enter or Space on the name).
    nameText_->setFocusPolicy(Qt::TabFocus);
    nameRow->addWidget(nameText_, 0, Qt::AlignVCenter);
    badge_ = new QLabel(this);
    badge_->setObjectName(QStringLiteral("entryCountBadge"));
    badge_->setAlignment(Qt::AlignCenter);
    badge_->setStyleSheet(QStringLiteral("QLabel { background: rgba(66, 133, 244, 0.12); color: %1;"
                                         " border-radius: 10px; padding: 1px 8px; font-size: 12px;"
                                         " font-weight: 600; }")
                              .arg(theme.seed.name()));
    badge_->setMinimumHeight(20);
    nameRow->addWidget(badge_, 0, Qt::AlignVCenter);
    nameRow->addStretch(1);
    header->addLayout(nameRow, 1);

    deleteButton_ = vaultIconButton(QStringLiteral("delete"), QString(), this, theme.error, 20);
    deleteButton_->setObjectName(QStringLiteral("deleteCategoryButton"));
    anchorButton_ = vaultIconButton(QStringLiteral("push_pin"), QString(), this, theme.seed, 20);
    anchorButton_->setObjectName(QStringLiteral("anchorButton"));
    expandButton_ = vaultIconButton(QStringLiteral("expand_less"), QString(), this, {}, 24);
    expandButton_->setObjectName(QStringLiteral("expandButton"));
    header->addWidget(deleteButton_, 0, Qt::AlignVCenter);
    header->addWidget(anchorButton_, 0, Qt::AlignVCenter);
    header->addWidget(expandButton_, 0, Qt::AlignVCenter);
    outer->addLayout(header);

    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("categoryBody"));
    auto* bodyLayout = new QVBoxLayout(body_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(8);
    addEntryButton_ =
        AppStyle::button(AppStyle::Button::Outlined, QString(), body_, QStringLiteral("add"));
    addEntryButton_->setObjectName(QStringLiteral("addEntryButton"));
    // Reached with Tab, but a click leaves the focus where it is (an editor saves on losing it).
    addEntryButton_->setFocusPolicy(Qt::TabFocus);
    bodyLayout->addWidget(addEntryButton_);
    rowsArea_ = new RowsArea(this, body_);
    bodyLayout->addWidget(rowsArea_);
    if (inputs.startWithRowsDeferred) {
        liveTop_ = 0;
        liveBottom_ = -1;
    }
    bodyLayout->addSpacing(8);
    outer->addWidget(body_);

    connect(nameText_, &VaultText::clicked, this, [this]() { startEditingCategoryName(); });
    connect(deleteButton_, &QToolButton::clicked, this,
            [this]() { CallCopy(callbacks_.onDeleteCategory); });
    connect(anchorButton_, &QToolButton::clicked, this,
            [this]() { CallCopy(callbacks_.onAnchor); });
    connect(expandButton_, &QToolButton::clicked, this, [this]() { setExpanded(!isExpanded_); });
    connect(addEntryButton_, &QPushButton::clicked, this,
            [this]() { CallCopy(callbacks_.onAddEntry); });

    if (LocalizationScope::find(this)) {
        translated_ = true;
    }
    setInputs(std::move(inputs));
    if (translated_) {
        retranslate();
    }
}

CategorySection::~CategorySection() {
    if (nameEdit_) {
        nameEdit_->removeEventFilter(this);
    }
}

// --- inputs ---

void CategorySection::setInputs(CategorySectionInputs inputs) {
    inputs_ = std::move(inputs);
    if (!isEditingName_) {
        nameText_->setText(inputs_.categoryName);
    }
    refreshHeader();
    syncRows();
}

void CategorySection::setInputs(CategorySectionInputs inputs, CategorySectionCallbacks callbacks) {
    callbacks_ = std::move(callbacks);
    setInputs(std::move(inputs));
}

void CategorySection::setCallbacks(CategorySectionCallbacks callbacks) {
    callbacks_ = std::move(callbacks);
    refreshHeader();
    syncRows();
}

VaultEntryCallbacks CategorySection::rowCallbacks() const {
    QPointer<CategorySection> self(const_cast<CategorySection*>(this));
    VaultEntryCallbacks row;
    row.onUpdate = [self](quint64 id, VaultEntryUpdate update) {
        VaultEntryUpdateCallback onUpdate = self ? self->callbacks_.onUpdateEntry : nullptr;
        return ForwardUpdate(std::move(onUpdate), id, std::move(update));
    };
    row.onDelete = [self](quint64 id) {
        if (self) {
            CallCopy(self->callbacks_.onDeleteEntry, id);
        }
    };
    if (callbacks_.onMoveEntry) {
        row.onMove = [self](quint64 id) {
            if (self) {
                CallCopy(self->callbacks_.onMoveEntry, id);
            }
        };
    }
    if (callbacks_.onCopyEntryTotpCode) {
        row.onCopyTotpCode = [self](quint64 id) {
            if (self) {
                CallCopy(self->callbacks_.onCopyEntryTotpCode, id);
            }
        };
    }
    if (callbacks_.onManageEntryTotp) {
        row.onManageTotp = [self](quint64 id) {
            if (self) {
                CallCopy(self->callbacks_.onManageEntryTotp, id);
            }
        };
    }
    row.decryptPassword = callbacks_.decryptPassword;
    row.copyPassword = callbacks_.copyPassword;
    return row;
}

void CategorySection::setLiveArea(int top, int bottom) {
    // The same part again still lets go of a row that was kept while it was edited.
    if (top == liveTop_ && bottom == liveBottom_ && rowsById_.isEmpty()) {
        return;
    }
    liveTop_ = top;
    liveBottom_ = bottom;
    placeRows();
}

void CategorySection::setRowsDeferred(bool deferred) {
    if (deferred) {
        setLiveArea(0, -1);
    } else {
        setLiveArea(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    }
}

void CategorySection::holdRows(bool hold) {
    if (hold == held_) {
        return;
    }
    held_ = hold;
    if (!hold) {
        placeRows();
    }
}

std::array<bool, 6> CategorySection::idleActions(const CategorySectionEntry& entry) const {
    using Action = VaultEntryItem::Action;
    std::array<bool, 6> shown{};
    shown[static_cast<size_t>(Action::Move)] = static_cast<bool>(callbacks_.onMoveEntry);
    shown[static_cast<size_t>(Action::Delete)] = true;
    shown[static_cast<size_t>(Action::Visibility)] = true;
    shown[static_cast<size_t>(Action::Copy)] = true;
    shown[static_cast<size_t>(Action::CopyCode)] =
        entry.fields.hasTotpLink && static_cast<bool>(callbacks_.onCopyEntryTotpCode);
    shown[static_cast<size_t>(Action::Totp)] = static_cast<bool>(callbacks_.onManageEntryTotp);
    return shown;
}

namespace {

unsigned ActionBits(const std::array<bool, 6>& shown) {
    unsigned bits = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        bits |= shown[i] ? 1u << i : 0u;
    }
    return bits;
}

}  // namespace

int CategorySection::layOutSlots(int width, std::vector<RowSlot>* places) const {
    if (!estimate_ || estimate_->base() != font()) {
        estimate_ = std::make_unique<VaultEntryHeightEstimate>(font());
    }
    if (places) {
        places->resize(shown_.size());
    }
    int y = 0;
    int height = 0;
    for (size_t i = 0; i < shown_.size(); ++i) {
        const CategorySectionEntry& entry = inputs_.entries[shown_[i]];
        height = -1;
        if (!rowsById_.isEmpty()) {
            if (const VaultEntryItem* row = rowsById_.value(entry.id, nullptr)) {
                height = row->heightForWidth(width);
            }
        }
        if (height < 0) {
            const std::array<bool, 6> actions = idleActions(entry);
            if (!measured_.isEmpty()) {
                const auto measured = measured_.constFind(entry.id);
                if (measured != measured_.cend() && measured->width == width &&
                    measured->actions == ActionBits(actions) &&
                    measured->description == entry.fields.description) {
                    height = measured->height;
                }
            }
            if (height < 0) {
                height = estimate_->height(width, actions, entry.fields.description.size());
            }
        }
        if (places) {
            (*places)[i] = {y, height};
        }
        y += height + kRowSpacing;
    }
    return shown_.empty() ? 0 : y - kRowSpacing;
}

int CategorySection::rowsHeight(int width) const {
    if (width == placesWidth_ && !placesDirty_) {
        return places_.empty() ? 0 : places_.back().top + places_.back().height;
    }
    for (const auto& [cachedWidth, height] : heightCache_) {
        if (cachedWidth == width) {
            return height;
        }
    }
    const int height = layOutSlots(width, nullptr);
    heightCache_[nextHeightSlot_] = {width, height};
    nextHeightSlot_ = (nextHeightSlot_ + 1) % heightCache_.size();
    return height;
}

void CategorySection::rowsChanged() {
    placesDirty_ = true;
    heightCache_ = {{{-1, 0}, {-1, 0}}};
    rowsArea_->updateGeometry();
}

bool CategorySection::keepsRow(VaultEntryItem* row) const {
    // The user's typing stays where it is, and so does the keyboard focus.
    return row->isEditingAny() || row->hasFocus() || inputs_.autoFocusEntryId == row->entryId();
}

void CategorySection::dropRow(VaultEntryItem* row) {
    const int width = row->width();
    if (width > 0 && !row->isPasswordVisible()) {
        const VaultEntryFields& fields = row->fields();
        CategorySectionEntry entry{row->entryId(), fields};
        measured_.insert(row->entryId(),
                         MeasuredRow{width, row->heightForWidth(width),
                                     ActionBits(idleActions(entry)), fields.description});
    }
    rowsById_.remove(row->entryId());
    // Later: the row may be the sender of the action that led here.
    row->hide();
    row->deleteLater();
}

void CategorySection::syncRows() {
    const bool haveMove = static_cast<bool>(callbacks_.onMoveEntry);
    const bool haveCopyCode = static_cast<bool>(callbacks_.onCopyEntryTotpCode);
    const bool haveTotp = static_cast<bool>(callbacks_.onManageEntryTotp);
    const bool buttonsChanged =
        haveMove != rowsHaveMove_ || haveCopyCode != rowsHaveCopyCode_ || haveTotp != rowsHaveTotp_;
    rowsHaveMove_ = haveMove;
    rowsHaveCopyCode_ = haveCopyCode;
    rowsHaveTotp_ = haveTotp;

    shown_.clear();
    shown_.reserve(inputs_.entries.size());
    QSet<quint64> seen;
    seen.reserve(static_cast<qsizetype>(inputs_.entries.size()));
    for (size_t i = 0; i < inputs_.entries.size(); ++i) {
        const CategorySectionEntry& entry = inputs_.entries[i];
        if (seen.contains(entry.id)) {
            continue;  // one row per entry
        }
        seen.insert(entry.id);
        shown_.push_back(i);
        if (VaultEntryItem* row = rowsById_.value(entry.id, nullptr)) {
            if (buttonsChanged) {
                row->setCallbacks(rowCallbacks());
            }
            row->setEntry(entry.fields);
            row->setAutoFocusTitle(inputs_.autoFocusEntryId == entry.id);
        }
    }
    // Rows of entries no longer shown go.
    for (VaultEntryItem* row : rowsById_.values()) {
        if (!seen.contains(row->entryId())) {
            dropRow(row);
        }
    }
    rowsArea_->setVisible(!shown_.empty());
    rowsChanged();
    placeRows();
}

void CategorySection::placeRows() {
    if (placing_ || held_) {
        return;
    }
    placing_ = true;
    const auto done = qScopeGuard([this] { placing_ = false; });
    const int width = rowsArea_->width();
    if (placesDirty_ || width != placesWidth_) {
        layOutSlots(width, &places_);
        placesWidth_ = width;
        placesDirty_ = false;
    }

    const bool everything = liveTop_ == std::numeric_limits<int>::min() &&
                            liveBottom_ == std::numeric_limits<int>::max();
    // A collapsed card keeps what it has, and so does a held one; a card not laid out yet
    // knows where its rows go only when everything is live.
    bool built = false;
    if (isExpanded_ && (everything || width > 0)) {
        const int offset = rowsArea_->mapTo(this, QPoint(0, 0)).y();
        const qint64 top = everything ? std::numeric_limits<qint64>::min()
                                      : static_cast<qint64>(liveTop_) - offset;
        const qint64 bottom = everything ? std::numeric_limits<qint64>::max()
                                         : static_cast<qint64>(liveBottom_) - offset;
        for (size_t i = 0; i < shown_.size(); ++i) {
            const CategorySectionEntry& entry = inputs_.entries[shown_[i]];
            const bool live =
                (places_[i].top <= bottom && places_[i].top + places_[i].height >= top) ||
                inputs_.autoFocusEntryId == entry.id;
            VaultEntryItem* row = rowsById_.value(entry.id, nullptr);
            if (live && !row) {
                row = new VaultEntryItem(entry.id, entry.fields, rowCallbacks(),
                                         inputs_.autoFocusEntryId == entry.id, rowsArea_);
                rowsById_.insert(entry.id, row);
                built = true;
            } else if (!live && row && !keepsRow(row)) {
                dropRow(row);
            }
        }
        if (built) {
            layOutSlots(width, &places_);  // the new rows measure themselves
            heightCache_ = {{{-1, 0}, {-1, 0}}};
        }
    }

    std::vector<VaultEntryItem*> order;
    order.reserve(static_cast<size_t>(rowsById_.size()));
    for (size_t i = 0; i < shown_.size(); ++i) {
        VaultEntryItem* row = rowsById_.value(inputs_.entries[shown_[i]].id, nullptr);
        if (!row) {
            continue;
        }
        order.push_back(row);
        const QRect place(0, places_[i].top, std::max(width, 0), places_[i].height);
        if (row->geometry() != place) {
            row->setGeometry(place);
        }
        if (row->isHidden()) {
            row->show();
        }
    }
    const bool reordered = order != order_;
    order_ = std::move(order);
    if (built || reordered) {
        // Tab goes through the rows as they are shown, whenever they were made.
        for (size_t i = 1; i < order_.size(); ++i) {
            QWidget::setTabOrder(order_[i - 1], order_[i]);
        }
    }

    // Rows that measured themselves anew, or were built at last, may need another height than
    // the layout gave the area.
    const int total = places_.empty() ? 0 : places_.back().top + places_.back().height;
    if (width > 0 && total != rowsArea_->height()) {
        rowsArea_->updateGeometry();
    }
}

VaultEntryItem* CategorySection::row(quint64 entryId) const {
    return rowsById_.value(entryId, nullptr);
}

std::vector<VaultEntryItem*> CategorySection::rows() const {
    return order_;
}

void CategorySection::setExpanded(bool expanded) {
    if (expanded == isExpanded_) {
        return;
    }
    isExpanded_ = expanded;
    refreshHeader();
    if (translated_) {
        retranslate();
    }
    if (expanded) {
        placeRows();
    }
}

void CategorySection::refreshHeader() {
    const AppTheme& theme = AppTheme::lightTheme();
    badge_->setText(QString::number(inputs_.entries.size()));
    deleteButton_->setVisible(inputs_.showDeleteCategory);
    anchorButton_->setVisible(inputs_.showAnchorButton && static_cast<bool>(callbacks_.onAnchor));
    const QString expandIcon =
        isExpanded_ ? QStringLiteral("expand_less") : QStringLiteral("expand_more");
    if (expandButton_->property("iconName").toString() != expandIcon) {
        setVaultIcon(expandButton_, expandIcon, theme.onSurfaceVariant, 24);
    }
    addEntryButton_->setVisible(inputs_.showAddEntry);
    body_->setVisible(isExpanded_);
}

void CategorySection::retranslate() {
    const AppLocalizations& texts = l10n(this);
    translated_ = true;
    setVaultTooltip(deleteButton_, texts.vaultDeleteCategoryTitle());
    setVaultTooltip(anchorButton_, texts.vaultAnchorCategoryTooltip());
    setVaultTooltip(expandButton_, isExpanded_ ? texts.vaultCollapseCategoryTooltip()
                                               : texts.vaultExpandCategoryTooltip());
    addEntryButton_->setText(texts.vaultAddEntry());
}

// --- renaming ---

void CategorySection::startEditingCategoryName() {
    if (inputs_.isSearching || isEditingName_) {
        return;
    }
    isEditingName_ = true;
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QStringLiteral("categoryNameEdit"));
    edit->setStyleSheet(
        QStringLiteral("QLineEdit { background: #F6F7F9; border: none;"
                       " border-radius: 6px; padding: 2px 6px; }"));
    QFont font = edit->font();
    font.setPixelSize(18);
    font.setWeight(QFont::Bold);
    edit->setFont(font);
    edit->setText(inputs_.categoryName);
    edit->installEventFilter(this);
    connect(edit, &QLineEdit::returnPressed, this, [this]() { saveCategoryName(); });
    nameRow_->insertWidget(0, edit, 1, Qt::AlignVCenter);
    nameText_->hide();
    edit->show();
    nameEdit_ = edit;
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();

    if (!tapWatcher_) {
        tapWatcher_ = new TapOutsideWatcher(this, [this]() {
            if (nameEdit_ && nameEdit_->hasFocus()) {
                nameEdit_->clearFocus();  // saves through the focus-out
            } else if (isEditingName_) {
                saveCategoryName();
            }
        });
    }
    tapWatcher_->setInside({QPointer<QWidget>(edit)});
    tapWatcher_->setActive(true);
}

void CategorySection::saveCategoryName() {
    if (!isEditingName_) {
        return;
    }
    const QString text = nameEdit_ ? nameEdit_->text().trimmed() : QString();
    // The field goes first: the owner's rename may redraw this section or replace it.
    isEditingName_ = false;
    if (tapWatcher_) {
        tapWatcher_->setActive(false);
    }
    if (QLineEdit* edit = nameEdit_) {
        if (edit->hasFocus()) {
            edit->clearFocus();
        }
        edit->removeEventFilter(this);
        edit->setObjectName(QString());
        edit->hide();
        edit->deleteLater();
        nameEdit_ = nullptr;
    }
    // A blank name brings the old one back; the same name changes nothing.
    nameText_->setText(inputs_.categoryName);
    nameText_->show();
    if (!text.isEmpty() && text != inputs_.categoryName) {
        CallCopy(callbacks_.onRename, text);
    }
}

std::vector<QWidget*> CategorySection::tabStops() const {
    std::vector<QWidget*> stops;
    stops.push_back(nameEdit_ ? static_cast<QWidget*>(nameEdit_.data()) : nameText_);
    stops.push_back(deleteButton_);
    stops.push_back(anchorButton_);
    stops.push_back(expandButton_);
    stops.push_back(addEntryButton_);
    for (VaultEntryItem* row : order_) {
        stops.push_back(row);
    }
    return stops;
}

bool CategorySection::eventFilter(QObject* watched, QEvent* event) {
    if (watched == nameEdit_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Escape cancels the rename: the old name back, nothing renamed.
        nameEdit_->setText(inputs_.categoryName);
        saveCategoryName();
        nameText_->setFocus(Qt::OtherFocusReason);
        return true;
    }
    if (watched == nameEdit_ && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        const bool keepsEditing =
            reason == Qt::ActiveWindowFocusReason ||
            (reason == Qt::PopupFocusReason && QApplication::activePopupWidget());
        if (!keepsEditing && isEditingName_) {
            QMetaObject::invokeMethod(
                this, [this]() { saveCategoryName(); }, Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- events ---

void CategorySection::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && LocalizationScope::find(this)) {
        retranslate();
    } else if (event->type() == QEvent::FontChange) {
        rowsChanged();
    }
}

void CategorySection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!translated_ && LocalizationScope::find(this)) {
        retranslate();
    }
}

void CategorySection::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QMargins margins = Margins(width() < kCompactWidth);
    if (layout()->contentsMargins() != margins) {
        layout()->setContentsMargins(margins);
    }
}

void CategorySection::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card =
        QRectF(rect()).adjusted(kShadow, kShadow - 1, -kShadow, -(kShadow + kGapBelow));
    // A soft shadow: a few faint rounded rectangles, each a little larger and lower.
    for (int i = 3; i >= 1; --i) {
        QPainterPath shadow;
        shadow.addRoundedRect(card.adjusted(-i * 0.8, -i * 0.3, i * 0.8, i * 1.0), kRadius + i,
                              kRadius + i);
        painter.fillPath(shadow, QColor(0, 0, 0, 6 + 3 * (3 - i)));
    }
    QPainterPath path;
    path.addRoundedRect(card, kRadius, kRadius);
    painter.fillPath(path, Qt::white);
}

}  // namespace app
