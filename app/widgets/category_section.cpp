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

// Between the header and the body, between the add-entry button and the rows, and below the
// rows.
constexpr int kBodyGap = 8;
// Every action of a line fits, below its text if need be.
constexpr int kMinimumRowWidth = vault_entry_layout::kCompactPadLeft +
                                 vault_entry_layout::kCompactPadRight +
                                 4 * vault_entry_layout::kActionSize;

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

// The number of entries shown, in a pale pill of the accent colour. Painted rather than styled by
// a style sheet of its own, which every card would parse and cascade again.
class CountBadge : public QLabel {
public:
    explicit CountBadge(QWidget* parent) : QLabel(parent) {
        QFont small = font();
        small.setPixelSize(12);
        small.setWeight(QFont::DemiBold);
        setFont(small);
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {std::max(kHeight, metrics.horizontalAdvance(text()) + 2 * kPadding),
                std::max(kHeight, metrics.height() + 2)};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = AppTheme::lightTheme().seed;
        QColor fill = accent;
        fill.setAlphaF(0.12f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        painter.setPen(accent);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    static constexpr int kHeight = 20;
    static constexpr int kPadding = 8;
};

}  // namespace

CategorySection::CategorySection(CategorySectionInputs inputs, CategorySectionCallbacks callbacks,
                                 QWidget* parent)
    : QWidget(parent), callbacks_(std::move(callbacks)) {
    setObjectName(QStringLiteral("CategorySection"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (LocalizationScope::find(this)) {
        translated_ = true;
    }
    if (inputs.startWithRowsDeferred) {
        // Far from the view: neither rows nor parts until the owner names a live part.
        liveTop_ = 0;
        liveBottom_ = -1;
        near_ = false;
    } else {
        buildParts();
    }
    setInputs(std::move(inputs));
}

void CategorySection::buildParts() {
    if (header_) {
        return;
    }
    const AppTheme& theme = AppTheme::lightTheme();
    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("categoryHeader"));
    auto* header = new QHBoxLayout(header_);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(4);
    auto* nameRow = new QHBoxLayout();
    nameRow_ = nameRow;
    nameRow->setSpacing(10);
    nameText_ = new VaultText(18, QFont::Bold, header_);
    nameText_->setObjectName(QStringLiteral("categoryName"));
    nameText_->setCursor(Qt::PointingHandCursor);
    // Renaming is a click away, so it is a key away too (Enter or Space on the name).
    nameText_->setFocusPolicy(Qt::TabFocus);
    nameText_->setText(inputs_.categoryName);
    nameRow->addWidget(nameText_, 0, Qt::AlignVCenter);
    badge_ = new CountBadge(header_);
    badge_->setObjectName(QStringLiteral("entryCountBadge"));
    nameRow->addWidget(badge_, 0, Qt::AlignVCenter);
    nameRow->addStretch(1);
    header->addLayout(nameRow, 1);

    deleteButton_ = vaultIconButton(QStringLiteral("delete"), QString(), header_, theme.error, 20);
    deleteButton_->setObjectName(QStringLiteral("deleteCategoryButton"));
    anchorButton_ = vaultIconButton(QStringLiteral("push_pin"), QString(), header_, theme.seed, 20);
    anchorButton_->setObjectName(QStringLiteral("anchorButton"));
    expandButton_ = vaultIconButton(QStringLiteral("expand_less"), QString(), header_, {}, 24);
    expandButton_->setObjectName(QStringLiteral("expandButton"));
    header->addWidget(deleteButton_, 0, Qt::AlignVCenter);
    header->addWidget(anchorButton_, 0, Qt::AlignVCenter);
    header->addWidget(expandButton_, 0, Qt::AlignVCenter);

    // The body holds the add-entry button and the rows, placed by the section.
    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("categoryBody"));
    addEntryButton_ =
        AppStyle::button(AppStyle::Button::Outlined, QString(), body_, QStringLiteral("add"));
    addEntryButton_->setObjectName(QStringLiteral("addEntryButton"));
    // Reached with Tab, but a click leaves the focus where it is (an editor saves on losing it).
    addEntryButton_->setFocusPolicy(Qt::TabFocus);
    body_->installEventFilter(this);

    connect(nameText_, &VaultText::clicked, this, [this]() { startEditingCategoryName(); });
    connect(deleteButton_, &QToolButton::clicked, this,
            [this]() { CallCopy(callbacks_.onDeleteCategory); });
    connect(anchorButton_, &QToolButton::clicked, this,
            [this]() { CallCopy(callbacks_.onAnchor); });
    connect(expandButton_, &QToolButton::clicked, this, [this]() { setExpanded(!isExpanded_); });
    connect(addEntryButton_, &QPushButton::clicked, this,
            [this]() { CallCopy(callbacks_.onAddEntry); });

    header_->setVisible(near_);
    body_->setVisible(near_ && isExpanded_);
    refreshHeader();
    if (translated_) {
        retranslate();
    }
    // Measured once the parts have their style; cards without parts take these sizes.
    header_->ensurePolished();
    body_->ensurePolished();
    rememberMetrics();
}

CategorySection::~CategorySection() {
    if (nameEdit_) {
        nameEdit_->removeEventFilter(this);
    }
}

// --- inputs ---

void CategorySection::setInputs(CategorySectionInputs inputs) {
    inputs_ = std::move(inputs);
    if (nameText_ && !isEditingName_) {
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
    const bool same = top == liveTop_ && bottom == liveBottom_;
    liveTop_ = top;
    liveBottom_ = bottom;
    // The same part again still lets go of a row, or of the parts, kept while they were used.
    updateNear();
    if (same && rowsById_.isEmpty()) {
        return;
    }
    placeRows();
}

void CategorySection::updateNear() {
    if (isHidden()) {
        return;  // decided again once the card is shown
    }
    bool near = liveBottom_ >= liveTop_ || isEditingName_;
    if (!near) {
        // What the user is doing stays where it is: the keyboard focus, an edit.
        const QWidget* focus = QApplication::focusWidget();
        near = focus && isAncestorOf(focus);
        for (auto it = rowsById_.cbegin(); !near && it != rowsById_.cend(); ++it) {
            near = it.value()->isEditingAny();
        }
    }
    if (near == near_) {
        return;
    }
    near_ = near;
    if (near && !header_) {
        buildParts();
        updateGeometry();
        placeChildren();
    }
    if (!header_) {
        return;
    }
    // A card far from the view keeps its place and its white, but none of its parts: they
    // neither lay themselves out nor paint while a search changes its count and entries.
    header_->setVisible(near);
    body_->setVisible(near && isExpanded_);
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

int CategorySection::layOutSlots(int width, std::vector<RowSlot>* places, bool exact) const {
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
            const VaultEntryItem* row = rowsById_.value(entry.id, nullptr);
            // A row laid out at another width that may go (a card shown again after a search,
            // a resize) takes the room of one not built until it is known to stay: measuring it
            // anew would shape its texts for nothing.
            if (row && (exact || row->width() == width || !row->isReusable())) {
                height = row->heightForWidth(width);
            }
        }
        if (height < 0) {
            const std::array<bool, 6> actions = idleActions(entry);
            if (!measured_.isEmpty()) {
                const auto measured = measured_.constFind(entry.id);
                if (measured != measured_.cend() && measured->width == width &&
                    measured->actions == ActionBits(actions) &&
                    measured->descriptionLength == descriptionLengthOf(entry)) {
                    height = measured->height;
                }
            }
            if (height < 0) {
                height = estimate_->height(width, actions, descriptionLengthOf(entry));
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
    heightCache_.fill({-1, 0});
    updateGeometry();
}

// --- geometry ---

QMargins CategorySection::margins(int width) const {
    return Margins(width < kCompactWidth);
}

int CategorySection::innerWidth(int width) const {
    const QMargins m = margins(width);
    return std::max(0, width - m.left() - m.right());
}

namespace {

// The sizes of a card's parts for a font and style sheet, as the last card that had its parts
// measured them: a card without parts (far from the view) takes its room from them.
struct PartsMetrics {
    int header = 0;
    int addEntry = 0;
    bool operator==(const PartsMetrics&) const = default;
};

struct KnownMetrics {
    QHash<QString, PartsMetrics> byKey;
    // Changes whenever a size changes, so cards look them up again.
    quint64 generation = 1;
};

KnownMetrics& Known() {
    static KnownMetrics known;
    return known;
}

}  // namespace

const QString& CategorySection::metricsKey() const {
    if (metricsKey_.isEmpty()) {
        const QWidget* styled = this;
        while (styled && styled->styleSheet().isEmpty()) {
            styled = styled->parentWidget();
        }
        metricsKey_ = font().key() + QLatin1Char('|') +
                      QString::number(styled ? qHash(styled->styleSheet()) : 0);
    }
    return metricsKey_;
}

void CategorySection::rememberMetrics() const {
    if (!header_) {
        return;
    }
    const PartsMetrics measured{header_->sizeHint().height(), addEntryButton_->sizeHint().height()};
    KnownMetrics& known = Known();
    const auto it = known.byKey.constFind(metricsKey());
    if (it == known.byKey.cend() || !(*it == measured)) {
        known.byKey.insert(metricsKey(), measured);
        ++known.generation;
    }
}

bool CategorySection::lookUpMetrics() const {
    const KnownMetrics& known = Known();
    if (metricsGeneration_ != known.generation || metricsKey_.isEmpty()) {
        const auto it = known.byKey.constFind(metricsKey());
        metricsKnown_ = it != known.byKey.cend();
        if (metricsKnown_) {
            metricsHeader_ = it->header;
            metricsAddEntry_ = it->addEntry;
        }
        metricsGeneration_ = known.generation;
    }
    return metricsKnown_;
}

int CategorySection::headerHeight(int width) const {
    if (!header_) {
        if (!lookUpMetrics()) {
            // The first card of its kind measures them.
            const_cast<CategorySection*>(this)->buildParts();
            return headerHeight(width);
        }
        return metricsHeader_;
    }
    const int inner = innerWidth(width);
    return header_->hasHeightForWidth() ? header_->heightForWidth(inner)
                                        : header_->sizeHint().height();
}

int CategorySection::addEntryHeight() const {
    if (!inputs_.showAddEntry) {
        return 0;
    }
    if (!header_) {
        headerHeight(0);  // knows the metrics, or builds the parts
        if (!header_) {
            return metricsAddEntry_;
        }
    }
    return addEntryButton_->sizeHint().height();
}

int CategorySection::rowsTop() const {
    return inputs_.showAddEntry ? addEntryHeight() + kBodyGap : 0;
}

int CategorySection::bodyHeight(int bodyWidth) const {
    int height = addEntryHeight();
    if (!shown_.empty()) {
        height += (inputs_.showAddEntry ? kBodyGap : 0) + rowsHeight(bodyWidth);
    }
    return height + kBodyGap;
}

int CategorySection::heightForWidth(int width) const {
    const QMargins m = margins(width);
    int height = m.top() + headerHeight(width) + m.bottom();
    if (isExpanded_) {
        height += kBodyGap + bodyHeight(innerWidth(width));
    }
    return height;
}

QSize CategorySection::sizeHint() const {
    const int width = this->width() > 0 ? this->width() : 420;
    return {width, heightForWidth(width)};
}

QSize CategorySection::minimumSizeHint() const {
    const QMargins m = margins(0);
    return {m.left() + m.right() + kMinimumRowWidth, 0};
}

void CategorySection::placeChildren() {
    if (!header_) {
        return;  // nothing to place but the card's own look
    }
    const QMargins m = margins(width());
    const int inner = innerWidth(width());
    const int headerTop = m.top();
    const int header = headerHeight(width());
    const QRect headerPlace(m.left(), headerTop, inner, header);
    if (header_->geometry() != headerPlace) {
        header_->setGeometry(headerPlace);
    }
    const QRect bodyPlace(m.left(), headerTop + header + kBodyGap, inner,
                          isExpanded_ ? bodyHeight(inner) : 0);
    if (body_->geometry() != bodyPlace) {
        body_->setGeometry(bodyPlace);
    }
    const QRect addPlace(0, 0, inner, addEntryHeight());
    if (addEntryButton_->geometry() != addPlace) {
        addEntryButton_->setGeometry(addPlace);
    }
    rememberMetrics();
    placeRows();
}

bool CategorySection::keepsRow(VaultEntryItem* row) const {
    // The user's typing stays where it is, and so does the keyboard focus.
    return row->isEditingAny() || row->hasFocus() || inputs_.autoFocusEntryId == row->entryId();
}

void CategorySection::rememberHeight(VaultEntryItem* row) {
    const int width = row->width();
    if (width > 0 && !row->isPasswordVisible()) {
        const VaultEntryFields& fields = row->fields();
        CategorySectionEntry entry{row->entryId(), fields, fields.description.size()};
        measured_.insert(row->entryId(),
                         MeasuredRow{width, row->heightForWidth(width),
                                     ActionBits(idleActions(entry)), fields.description.size()});
    }
}

void CategorySection::dropRow(VaultEntryItem* row) {
    rememberHeight(row);
    rowsById_.remove(row->entryId());
    // Later: the row may be the sender of the action that led here.
    row->hide();
    row->deleteLater();
}

void CategorySection::releaseRow(VaultEntryItem* row) {
    if (!row->isReusable()) {
        dropRow(row);
        return;
    }
    rememberHeight(row);
    rowsById_.remove(row->entryId());
    std::erase(order_, row);
    spare_.push_back(row);
}

VaultEntryItem* CategorySection::makeRow(const CategorySectionEntry& entry) {
    const bool autoFocus = inputs_.autoFocusEntryId == entry.id;
    VaultEntryItem* row = nullptr;
    if (!autoFocus && !spare_.empty()) {
        row = spare_.back();
        spare_.pop_back();
        row->reuseFor(entry.id, fieldsFor(entry));
    } else {
        row = new VaultEntryItem(entry.id, fieldsFor(entry), rowCallbacks(), autoFocus, body_);
    }
    rowsById_.insert(entry.id, row);
    return row;
}

void CategorySection::dropSpareRows() {
    for (VaultEntryItem* row : spare_) {
        row->hide();
        row->deleteLater();
    }
    spare_.clear();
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
            row->setEntry(fieldsFor(entry));
            row->setAutoFocusTitle(inputs_.autoFocusEntryId == entry.id);
        }
    }
    // Rows of entries no longer shown go, or serve entries coming into view. Spare rows made
    // with other row buttons go for good.
    if (buttonsChanged) {
        dropSpareRows();
    }
    for (VaultEntryItem* row : rowsById_.values()) {
        if (!seen.contains(row->entryId())) {
            if (buttonsChanged) {
                dropRow(row);
            } else {
                releaseRow(row);
            }
        }
    }
    rowsChanged();
    placeChildren();
}

void CategorySection::placeRows() {
    // A hidden card (one a search hides) keeps what it has until it is shown again.
    if (placing_ || held_ || !body_ || isHidden()) {
        return;
    }
    placing_ = true;
    const auto done = qScopeGuard([this] { placing_ = false; });
    // A card given another width inside a hidden parent gets its resize event only once shown:
    // its parts are placed for the width it has now, so that its rows are built and measured
    // once, at the width they keep (placing the parts asks for the rows again, which waits).
    if (body_->width() != innerWidth(this->width())) {
        placeChildren();
    }
    const int width = body_->width();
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
        const int offset = body_->y() + rowsTop();
        const qint64 top = everything ? std::numeric_limits<qint64>::min()
                                      : static_cast<qint64>(liveTop_) - offset;
        const qint64 bottom = everything ? std::numeric_limits<qint64>::max()
                                         : static_cast<qint64>(liveBottom_) - offset;
        // Rows leaving the live part go first, so that those coming in can take their place.
        auto isLive = [&](size_t i) {
            return (places_[i].top <= bottom && places_[i].top + places_[i].height >= top) ||
                   inputs_.autoFocusEntryId == inputs_.entries[shown_[i]].id;
        };
        for (size_t i = 0; i < shown_.size(); ++i) {
            VaultEntryItem* row = rowsById_.value(inputs_.entries[shown_[i]].id, nullptr);
            if (row && !isLive(i) && !keepsRow(row)) {
                releaseRow(row);
            }
        }
        for (size_t i = 0; i < shown_.size(); ++i) {
            const CategorySectionEntry& entry = inputs_.entries[shown_[i]];
            if (isLive(i) && !rowsById_.contains(entry.id)) {
                makeRow(entry);
                built = true;
            }
        }
        // The new rows measure themselves, and so do those that stay at another width.
        const bool stale =
            std::any_of(rowsById_.cbegin(), rowsById_.cend(),
                        [width](const VaultEntryItem* row) { return row->width() != width; });
        if (built || stale) {
            layOutSlots(width, &places_, true);
            heightCache_.fill({-1, 0});
        }
    }
    dropSpareRows();

    std::vector<VaultEntryItem*> order;
    order.reserve(static_cast<size_t>(rowsById_.size()));
    for (size_t i = 0; i < shown_.size(); ++i) {
        VaultEntryItem* row = rowsById_.value(inputs_.entries[shown_[i]].id, nullptr);
        if (!row) {
            continue;
        }
        order.push_back(row);
        const QRect place(0, rowsTop() + places_[i].top, std::max(width, 0), places_[i].height);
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
    // the card was given.
    if (width > 0 && isExpanded_ && bodyHeight(width) != body_->height()) {
        updateGeometry();
    }
}

VaultEntryFields CategorySection::fieldsFor(const CategorySectionEntry& entry) const {
    if (!inputs_.fieldsOf) {
        return entry.fields;
    }
    VaultEntryFields fields = inputs_.fieldsOf(entry.id);
    fields.hasTotpLink = entry.fields.hasTotpLink;
    return fields;
}

qsizetype CategorySection::descriptionLengthOf(const CategorySectionEntry& entry) {
    return entry.descriptionLength >= 0 ? entry.descriptionLength : entry.fields.description.size();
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
    updateGeometry();
    placeChildren();
}

void CategorySection::refreshHeader() {
    if (!header_) {
        return;
    }
    const AppTheme& theme = AppTheme::lightTheme();
    badge_->setText(QString::number(inputs_.entries.size()));
    deleteButton_->setVisible(inputs_.showDeleteCategory);
    anchorButton_->setVisible(inputs_.showAnchorButton && static_cast<bool>(callbacks_.onAnchor));
    if (expandIconExpanded_ != isExpanded_) {
        expandIconExpanded_ = isExpanded_;
        setVaultIcon(expandButton_,
                     isExpanded_ ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
                     theme.onSurfaceVariant, 24);
    }
    addEntryButton_->setVisible(inputs_.showAddEntry);
    body_->setVisible(near_ && isExpanded_);
}

void CategorySection::retranslate() {
    translated_ = true;
    if (!header_) {
        return;  // the texts come with the parts
    }
    const AppLocalizations& texts = l10n(this);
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
    auto* edit = new QLineEdit(header_);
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
    if (!header_) {
        return stops;  // a card far from the view has none until it comes near
    }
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
    if (watched == body_ && event->type() == QEvent::LayoutRequest) {
        // A row's height changed (an editor opened or closed, a password shown in clear).
        rowsChanged();
        placeChildren();
        return false;
    }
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
    } else if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        metricsKey_.clear();
        metricsGeneration_ = 0;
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
    placeChildren();
}

bool CategorySection::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        metricsKey_.clear();
        metricsGeneration_ = 0;
    }
    if (event->type() == QEvent::LayoutRequest) {
        // The header's parts changed their size (a rename's field, the badge's number).
        updateGeometry();
        placeChildren();
    }
    return QWidget::event(event);
}

namespace {

// Room the card's picture keeps at each corner: the rounding and the shadow beside it.
constexpr int kCardCorner = kRadius + kShadow + 2;

// The card's look, a white rounded rectangle with a soft shadow, drawn once on a small square
// whose corners are kept and whose middle lines are stretched along the card (a path as tall
// as a card of thousands of rows would cost the rasteriser on every paint).
const QPixmap& CardPicture(qreal ratio) {
    static QHash<int, QPixmap> pictures;
    return cardPicture(pictures, kCardCorner, ratio, [](QPainter& painter, int side) {
        const QRectF card =
            QRectF(0, 0, side, side).adjusted(kShadow, kShadow - 1, -kShadow, -kShadow);
        // A few faint rounded rectangles, each a little larger and lower.
        for (int i = 3; i >= 1; --i) {
            QPainterPath shadow;
            shadow.addRoundedRect(card.adjusted(-i * 0.8, -i * 0.3, i * 0.8, i * 1.0), kRadius + i,
                                  kRadius + i);
            painter.fillPath(shadow, QColor(0, 0, 0, 6 + 3 * (3 - i)));
        }
        QPainterPath path;
        path.addRoundedRect(card, kRadius, kRadius);
        painter.fillPath(path, Qt::white);
    });
}

}  // namespace

void CategorySection::paintEvent(QPaintEvent* event) {
    QRect card = rect().adjusted(0, 0, 0, -kGapBelow);
    // A card of many rows is drawn only around the part being painted: its far corners are out
    // of sight.
    const QRect exposed = event->rect();
    constexpr int kBeyond = 64;
    card.setTop(std::max(card.top(), exposed.top() - kBeyond));
    card.setBottom(std::min(card.bottom(), exposed.bottom() + kBeyond));
    if (card.height() <= 0) {
        return;
    }
    QPainter painter(this);
    drawCardPicture(&painter, card, CardPicture(devicePixelRatioF()), kCardCorner, Qt::white);
}

}  // namespace app
