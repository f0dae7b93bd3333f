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
    rowsLayout_ = new QVBoxLayout();
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(8);
    bodyLayout->addLayout(rowsLayout_);
    rowsStandIn_ = new QWidget(body_);
    rowsStandIn_->setObjectName(QStringLiteral("rowsStandIn"));
    rowsStandIn_->hide();
    bodyLayout->addWidget(rowsStandIn_);
    rowsMaterialized_ = !inputs.startWithRowsDeferred;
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

namespace {

// The height of an idle row with one line each, measured once on a real row.
int EstimatedRowHeight() {
    static const int height = [] {
        VaultEntryItem sample(0, VaultEntryFields{QStringLiteral("Title"), QString(), QString()},
                              VaultEntryCallbacks{});
        return sample.heightForWidth(600);
    }();
    return height;
}

}  // namespace

void CategorySection::setRowsDeferred(bool deferred) {
    if (deferred == !rowsMaterialized_) {
        return;
    }
    if (deferred) {
        for (VaultEntryItem* row : order_) {
            if (row->isEditing(VaultEntryItem::Field::Title) ||
                row->isEditing(VaultEntryItem::Field::Password) ||
                row->isEditing(VaultEntryItem::Field::Description)) {
                return;  // the user's typing stays where it is
            }
        }
    }
    rowsMaterialized_ = !deferred;
    syncRows();
}

void CategorySection::syncRows() {
    if (!rowsMaterialized_) {
        for (VaultEntryItem* row : order_) {
            rowsLayout_->removeWidget(row);
            row->hide();
            row->deleteLater();
        }
        rowsById_.clear();
        order_.clear();
        const int count = static_cast<int>(inputs_.entries.size());
        rowsStandIn_->setFixedHeight(count > 0 ? count * EstimatedRowHeight() + (count - 1) * 8
                                               : 0);
        rowsStandIn_->setVisible(count > 0);
        return;
    }
    rowsStandIn_->hide();
    const bool haveMove = static_cast<bool>(callbacks_.onMoveEntry);
    const bool haveCopyCode = static_cast<bool>(callbacks_.onCopyEntryTotpCode);
    const bool haveTotp = static_cast<bool>(callbacks_.onManageEntryTotp);
    const bool buttonsChanged =
        haveMove != rowsHaveMove_ || haveCopyCode != rowsHaveCopyCode_ || haveTotp != rowsHaveTotp_;
    rowsHaveMove_ = haveMove;
    rowsHaveCopyCode_ = haveCopyCode;
    rowsHaveTotp_ = haveTotp;

    std::vector<VaultEntryItem*> next;
    next.reserve(inputs_.entries.size());
    QSet<quint64> seen;
    seen.reserve(static_cast<qsizetype>(inputs_.entries.size()));
    for (const CategorySectionEntry& entry : inputs_.entries) {
        if (seen.contains(entry.id)) {
            continue;  // one row per entry
        }
        seen.insert(entry.id);
        const bool autoFocus = inputs_.autoFocusEntryId == entry.id;
        VaultEntryItem* row = rowsById_.value(entry.id, nullptr);
        if (!row) {
            row = new VaultEntryItem(entry.id, entry.fields, rowCallbacks(), autoFocus, body_);
            rowsById_.insert(entry.id, row);
        } else {
            if (buttonsChanged) {
                row->setCallbacks(rowCallbacks());
            }
            row->setEntry(entry.fields);
            row->setAutoFocusTitle(autoFocus);
        }
        next.push_back(row);
    }
    // Rows of entries no longer shown go; later, since one of them may be the sender of the
    // action that led here.
    for (auto it = rowsById_.begin(); it != rowsById_.end();) {
        if (!seen.contains(it.key())) {
            VaultEntryItem* row = it.value();
            rowsLayout_->removeWidget(row);
            row->hide();
            row->deleteLater();
            it = rowsById_.erase(it);
        } else {
            ++it;
        }
    }
    if (next != order_) {
        for (VaultEntryItem* row : order_) {
            if (rowsById_.contains(row->entryId())) {
                rowsLayout_->removeWidget(row);
            }
        }
        for (VaultEntryItem* row : next) {
            rowsLayout_->addWidget(row);
        }
        order_ = std::move(next);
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
}

void CategorySection::refreshHeader() {
    const AppTheme& theme = AppTheme::lightTheme();
    badge_->setText(QString::number(inputs_.entries.size()));
    deleteButton_->setVisible(inputs_.showDeleteCategory);
    anchorButton_->setVisible(inputs_.showAnchorButton && static_cast<bool>(callbacks_.onAnchor));
    setVaultIcon(expandButton_,
                 isExpanded_ ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
                 theme.onSurfaceVariant, 24);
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
