// The card of one category on the vault page: a header with the category's name (renamed in
// place), the number of entries shown and the category's actions, and below it, while
// expanded, an add-entry button and one entry row per entry.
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
#include <functional>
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
    VaultEntryFields fields;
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
    // Read when the section is made: its rows wait for setRowsDeferred(false) (a page of many
    // sections builds the rows of those in view only).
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

    const QString& categoryName() const { return inputs_.categoryName; }
    bool isExpanded() const { return isExpanded_; }
    void setExpanded(bool expanded);
    bool isEditingName() const { return isEditingName_; }
    // The row of an entry, or null.
    VaultEntryItem* row(quint64 entryId) const;
    // The rows in display order; none while they are deferred.
    std::vector<VaultEntryItem*> rows() const;
    // Deferred: the section drops its rows (unless one is being edited) and keeps their room
    // with a stand-in of about their height; not deferred: the rows are built.
    void setRowsDeferred(bool deferred);
    bool rowsDeferred() const { return !rowsMaterialized_; }
    // Its keyboard stops in the order they appear: the name (or its editor), the header's
    // buttons, the add-entry button and the rows.
    std::vector<QWidget*> tabStops() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void startEditingCategoryName();
    void saveCategoryName();
    void syncRows();
    VaultEntryCallbacks rowCallbacks() const;
    void refreshHeader();
    void retranslate();

    CategorySectionInputs inputs_;
    CategorySectionCallbacks callbacks_;
    bool isExpanded_ = true;
    bool rowsMaterialized_ = true;
    QWidget* rowsStandIn_ = nullptr;
    bool isEditingName_ = false;
    bool translated_ = false;
    // Which optional row buttons the rows were built with.
    bool rowsHaveMove_ = false;
    bool rowsHaveCopyCode_ = false;
    bool rowsHaveTotp_ = false;

    QHBoxLayout* nameRow_;
    VaultText* nameText_;
    QPointer<QLineEdit> nameEdit_;
    QLabel* badge_;
    QToolButton* deleteButton_;
    QToolButton* anchorButton_;
    QToolButton* expandButton_;
    QWidget* body_;
    QPushButton* addEntryButton_;
    QVBoxLayout* rowsLayout_;
    QHash<quint64, VaultEntryItem*> rowsById_;
    std::vector<VaultEntryItem*> order_;
    TapOutsideWatcher* tapWatcher_ = nullptr;
};

}  // namespace app
