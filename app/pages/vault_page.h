// The vault tab: the categories of the vault as cards in one column (narrow windows) or two
// (wide ones), the search over them, and every category, entry and authenticator operation,
// which the page asks the user about and hands to its model.
#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <utility>

#include "page_models/vault_page_model.h"
#include "pages/shell_page.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace app {

class CategorySection;
struct CategorySectionCallbacks;
class PageHeader;
class ReorderableColumn;
class VaultHeader;
class VaultNoticeBanner;
struct VaultEntryFields;
struct VaultEntryUpdate;

class VaultPage : public ShellPage {
    Q_OBJECT
public:
    VaultPage(TabSwitch onItemTapped, TabSelectedHook registerTabSelected,
              QWidget* parent = nullptr);
    ~VaultPage() override;

    VaultPageModel* model() const { return model_; }

    // For tests and the end-to-end driver.
    QLineEdit* searchField() const { return search_; }
    QPushButton* addCategoryButton() const { return addCategory_; }
    CategorySection* section(const QString& name) const;
    // The sections in the order shown: the single column, or left and right interleaved.
    std::vector<CategorySection*> shownSections() const;
    bool isShowingNoResults() const;
    bool isShowingLoading() const;
    ReorderableColumn* narrowColumn() const { return narrowColumn_; }
    ReorderableColumn* leftColumn() const { return leftColumn_; }
    ReorderableColumn* rightColumn() const { return rightColumn_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // The message about the whole vault; hidden while there is none.
    VaultNoticeBanner* noticeBanner() const { return notice_; }

    // The add-category flow, as its buttons start it.
    QCoro::Task<> addNewCategory();

protected:
    void wideLayoutChanged(bool wide) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateTabOrder();
    void rebuild();
    void retranslate();
    // Places the no-results view and the columns in the scrolled content, and sizes it.
    void layOutContent();
    int wideBlockWidth() const;
    // The width the cards are laid out in: the viewport's, less the room of a scroll bar that
    // is not shown yet. A search that makes the page tall enough to scroll, or short enough not
    // to, so moves the cards without changing their width, and they are not measured again.
    int contentWidth() const;
    int wideColumnWidth() const;
    void fitSearchField();
    CategorySection* sectionFor(const VaultShownCategory& shown);
    // Whether a rebuild for `shown` changes any card, or which cards show.
    bool cardsChange(const VaultShownCategories& shown) const;
    // What a category's card calls back; made anew when the search mode or moving changes.
    CategorySectionCallbacks sectionCallbacks(const QString& name);
    void showOutcome(const VaultOutcome& outcome);
    void updateNotice();
    QString noticeText() const;
    void afterFrame(std::function<void()> step);
    void scrollToTop();
    void materializeVisibleSections();
    // What is built of the cards: the view and a quarter of a screen above and below it, from
    // top to bottom in the scrolled content's coordinates.
    std::pair<int, int> liveBand() const;
    void updateHandleBands();

    // The operations behind the sections' controls; each checks after its waits that the page
    // is still there.
    static QCoro::Task<bool> updateEntry(QPointer<VaultPage> page, quint64 id,
                                         VaultEntryUpdate update);
    static QCoro::Task<> deleteEntry(QPointer<VaultPage> page, quint64 id);
    static QCoro::Task<> moveEntry(QPointer<VaultPage> page, quint64 id);
    static QCoro::Task<> copyEntryTotpCode(QPointer<VaultPage> page, quint64 id);
    static QCoro::Task<> manageEntryTotp(QPointer<VaultPage> page, quint64 id);
    static QCoro::Task<> openAuthenticator(QPointer<VaultPage> page, QString totpId);
    static QCoro::Task<> renameCategory(QPointer<VaultPage> page, QString name, QString newName);
    static QCoro::Task<> deleteCategory(QPointer<VaultPage> page, QString name);
    static QCoro::Task<> reload(QPointer<VaultPage> page);
    static QCoro::Task<> finishEdits(QPointer<VaultPage> page);
    static QCoro::Task<> startOver(QPointer<VaultPage> page);

    VaultPageModel* model_;
    bool translated_ = false;
    VaultNotice::Kind loggedNotice_ = VaultNotice::Kind::kNone;
    bool rebuilding_ = false;
    // A change came while the window showed another page: the cards follow when this one shows.
    bool rebuildWhenShown_ = false;
    // The content is hidden for a moment while a rebuild changes the cards.
    bool showsBatched_ = false;

    QStackedWidget* stack_;
    QWidget* loading_;
    QWidget* content_;
    PageHeader* wideHeader_;
    QLabel* statusChip_;
    QLabel* statusText_;
    QToolButton* lockButton_;
    VaultHeader* narrowHeader_;
    QWidget* searchRow_;
    QLineEdit* search_;
    QAction* clearSearch_;
    QPushButton* addCategory_;
    QWidget* noticeRow_;
    VaultNoticeBanner* notice_;
    QScrollArea* scroll_;
    QWidget* scrollContent_;
    QWidget* noResults_;
    QLabel* noResultsTitle_;
    QLabel* noResultsSubtitle_;
    ReorderableColumn* narrowColumn_;
    QWidget* wideBlock_;
    ReorderableColumn* leftColumn_;
    ReorderableColumn* rightColumn_;
    QHash<QString, CategorySection*> sections_;
    // The keyboard's chain as last set.
    std::vector<QWidget*> tabStops_;
    // What each card was last given: the same again leaves it alone.
    struct BuiltSection {
        quint64 revision = 0;
        bool searching = false;
        bool canMove = false;
        std::vector<const VaultEntry*> entries;
        bool operator==(const BuiltSection&) const = default;
    };
    QHash<CategorySection*, BuiltSection> built_;
    // The layout's mode the columns were built for: a change of search mode builds them anew.
    std::optional<bool> builtForSearch_;
    bool builtForWide_ = false;
};

}  // namespace app
