// The card of one category on the vault page: a header with the category's name (renamed in
// place), the number of entries shown and the category's actions, and below it, while
// expanded, an add-entry button and one entry row per entry.
//
// Rows are built only where they can be seen: the owner names the live part of the section
// (setLiveArea) and only the rows in it exist as widgets; the others keep their room at the
// height measured when they were last built, or estimated from their texts' lengths. A row
// being edited, or holding the keyboard focus, stays built wherever it is. Without a live area
// every row is built.
//
// A card far from the view has no parts at all (no header, no body, no rows): it keeps its room
// from the sizes of other cards' parts and the rows' estimated heights, and builds its parts
// when it first comes near.
//
// The card places its parts itself rather than through a layout: a category of thousands of
// entries is taller than a layout can arrange (layouts stop at 524,287 pixels), and only widget
// geometry's own limit (16,777,215 pixels, some 120,000 entries in one card) holds.
//
// The section holds no vault data. It gets the name and the entries to show, each with the
// opaque id its owner addresses it by, and reports every action through callbacks that carry
// that id. Rows are kept by id: a row keeps its edit state while its entry changes and moves
// with it when the list is re-sorted.
#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "widgets/vault_entry_item.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace app {

class TapOutsideWatcher;
class VaultText;

struct CategorySectionEntry {
    quint64 id = 0;
    // The entry's values; with CategorySectionInputs::fieldsOf given, only hasTotpLink is read
    // from here (the texts come from fieldsOf for the rows the card builds).
    VaultEntryFields fields;
    // The description's length in UTF-16 code units, for the room of a row not built; -1 takes
    // it from fields.
    qsizetype descriptionLength = -1;
};

// Given again on every redraw.
struct CategorySectionInputs {
    QString categoryName;
    // In display order: all entries of the category, or only the matching ones during a search.
    // The header's badge counts them.
    std::vector<CategorySectionEntry> entries;
    // A freshly added entry whose title is edited at once.
    std::optional<quint64> autoFocusEntryId;
    // A search is active: the name cannot be changed.
    bool isSearching = false;
    bool showAddEntry = true;
    bool showDeleteCategory = true;
    // The pin-to-top button, shown when onAnchor is given as well.
    bool showAnchorButton = false;
    // The values of an entry, asked only for the rows the card builds: a large vault's texts are
    // not converted for entries far from the view. Without it, the entries' fields are used.
    std::function<VaultEntryFields(quint64 entryId)> fieldsOf;
    // Read when the section is made: no row is built until setLiveArea or setRowsDeferred(false)
    // (a page of many sections builds the rows of those in view only).
    bool startWithRowsDeferred = false;
};

struct CategorySectionCallbacks {
    // Pin this category to the top; given only while a search is active.
    std::function<void()> onAnchor;
    // A committed rename: trimmed, not empty, different from the current name.
    std::function<void(const QString& newName)> onRename;
    // The entry row's onUpdate (see VaultEntryItem).
    VaultEntryUpdateCallback onUpdateEntry;
    std::function<void(quint64 entryId)> onDeleteEntry;
    // No move buttons when empty (the vault has a single category).
    std::function<void(quint64 entryId)> onMoveEntry;
    std::function<void(quint64 entryId)> onCopyEntryTotpCode;
    std::function<void(quint64 entryId)> onManageEntryTotp;
    std::function<void()> onAddEntry;
    std::function<void()> onDeleteCategory;
    // The rows' password services (see VaultEntryCallbacks), handed to every row as they are.
    std::function<QCoro::Task<SecretBuffer>(QString token)> decryptPassword;
    std::function<QCoro::Task<bool>(SecretBuffer plaintext)> copyPassword;
};

class CategorySection : public QWidget {
    Q_OBJECT
public:
    CategorySection(CategorySectionInputs inputs, CategorySectionCallbacks callbacks,
                    QWidget* parent = nullptr);
    ~CategorySection() override;

    void setInputs(CategorySectionInputs inputs);
    void setCallbacks(CategorySectionCallbacks callbacks);
    // Both at once, the section redrawn once.
    void setInputs(CategorySectionInputs inputs, CategorySectionCallbacks callbacks);

    const QString& categoryName() const { return inputs_.categoryName; }
    bool isExpanded() const { return isExpanded_; }
    void setExpanded(bool expanded);
    bool isEditingName() const { return isEditingName_; }
    // The row of an entry, or null.
    VaultEntryItem* row(quint64 entryId) const;
    // The rows built, in display order.
    std::vector<VaultEntryItem*> rows() const;
    // The part of the section, from `top` to `bottom` in its own coordinates, whose rows are
    // built; the rows outside it are dropped (save one being edited or holding the focus).
    // An empty part (bottom < top) builds none.
    void setLiveArea(int top, int bottom);
    // Deferred: no live part; not deferred: every row is built.
    void setRowsDeferred(bool deferred);
    // No part of the section is live.
    bool rowsDeferred() const { return liveBottom_ < liveTop_; }
    // While held, the section builds no row and drops none but those of entries it no longer
    // shows: its owner is moving it and names its live part once it is in place.
    void holdRows(bool hold);
    // Its keyboard stops in the order they appear: the name (or its editor), the header's
    // buttons, the add-entry button and the rows.
    std::vector<QWidget*> tabStops() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct RowSlot {
        int top = 0;
        int height = 0;
    };
    struct MeasuredRow {
        int width = -1;
        int height = 0;
        unsigned actions = 0;
        qsizetype descriptionLength = 0;
    };

    // The header and the body with the add-entry button, made when the card first comes near.
    void buildParts();
    // Which cards' parts measure the same (font and style sheet).
    const QString& metricsKey() const;
    void rememberMetrics() const;
    // The known sizes for this card's kind, kept until they change; false when none is known.
    bool lookUpMetrics() const;
    void startEditingCategoryName();
    void saveCategoryName();
    void syncRows();
    VaultEntryFields fieldsFor(const CategorySectionEntry& entry) const;
    static qsizetype descriptionLengthOf(const CategorySectionEntry& entry);
    // Builds the rows in the live part, drops the others and places what is built.
    void placeRows();
    // The heights of the rows at `width`; the built ones as they measure themselves.
    int rowsHeight(int width) const;
    // Where each shown row goes at `width` (with `places` null, only the total height). Built
    // rows measure themselves; with `exact` false, one at another width that could go is
    // estimated instead.
    int layOutSlots(int width, std::vector<RowSlot>* places, bool exact = false) const;
    // The rows' heights may have changed: measured again when next asked.
    void rowsChanged();
    // Where the parts go for the card's width.
    QMargins margins(int width) const;
    // The width inside the margins of a card `width` wide: the header's and the body's.
    int innerWidth(int width) const;
    int headerHeight(int width) const;
    int addEntryHeight() const;
    // The body's height for its width: the add-entry button, the rows and the gap below them.
    int bodyHeight(int bodyWidth) const;
    // Where the first row starts in the body.
    int rowsTop() const;
    void placeChildren();
    void updateNear();
    std::array<bool, 6> idleActions(const CategorySectionEntry& entry) const;
    bool keepsRow(VaultEntryItem* row) const;
    // Keeps the height of a row about to go, for its entry's room while it is not built.
    void rememberHeight(VaultEntryItem* row);
    void dropRow(VaultEntryItem* row);
    // Lets go of a row: a reusable one is kept for the next entry that needs a row in this
    // pass (spare_), the others are dropped.
    void releaseRow(VaultEntryItem* row);
    // The row for an entry coming into the live part: a spare one, or a new one.
    VaultEntryItem* makeRow(const CategorySectionEntry& entry);
    void dropSpareRows();
    VaultEntryCallbacks rowCallbacks() const;
    void refreshHeader();
    void retranslate();

    CategorySectionInputs inputs_;
    CategorySectionCallbacks callbacks_;
    bool isExpanded_ = true;
    // Everything is live until the owner says otherwise.
    int liveTop_ = std::numeric_limits<int>::min();
    int liveBottom_ = std::numeric_limits<int>::max();
    bool held_ = false;
    // The header and the body are shown: the card is in view or near it, or holds the focus.
    bool near_ = true;
    bool placing_ = false;
    bool isEditingName_ = false;
    bool translated_ = false;
    // Which optional row buttons the rows were built with.
    bool rowsHaveMove_ = false;
    bool rowsHaveCopyCode_ = false;
    bool rowsHaveTotp_ = false;

    mutable QString metricsKey_;
    mutable quint64 metricsGeneration_ = 0;
    mutable bool metricsKnown_ = false;
    mutable int metricsHeader_ = 0;
    mutable int metricsAddEntry_ = 0;
    bool expandIconExpanded_ = true;
    // The parts: all null until built.
    QWidget* header_ = nullptr;
    QHBoxLayout* nameRow_ = nullptr;
    VaultText* nameText_ = nullptr;
    QPointer<QLineEdit> nameEdit_;
    QLabel* badge_ = nullptr;
    QToolButton* deleteButton_ = nullptr;
    QToolButton* anchorButton_ = nullptr;
    QToolButton* expandButton_ = nullptr;
    QWidget* body_ = nullptr;
    QPushButton* addEntryButton_ = nullptr;
    // The entries shown (positions in inputs_.entries), each once, in display order.
    std::vector<size_t> shown_;
    QHash<quint64, VaultEntryItem*> rowsById_;
    std::vector<VaultEntryItem*> order_;
    // Rows let go of since the rows were last placed, which the next placing gives to the
    // entries that need one before it drops the rest. A search that shows other entries in a
    // card's view so changes the rows' texts rather than making, polishing and showing new ones.
    std::vector<VaultEntryItem*> spare_;
    // Heights of rows that were built and dropped, for as long as their entry looks the same.
    QHash<quint64, MeasuredRow> measured_;
    mutable std::unique_ptr<VaultEntryHeightEstimate> estimate_;
    // The rows' places at the width they were last placed at.
    std::vector<RowSlot> places_;
    int placesWidth_ = -1;
    bool placesDirty_ = true;
    mutable std::array<std::pair<int, int>, 3> heightCache_{{{-1, 0}, {-1, 0}, {-1, 0}}};
    mutable size_t nextHeightSlot_ = 0;
    TapOutsideWatcher* tapWatcher_ = nullptr;
};

}  // namespace app
