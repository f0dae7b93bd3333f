// The authenticator: a searchable grid of cards, one per account, each with its code on demand
// and the seconds left, and the ways to add accounts (the add button, paste, a text or QR image
// file, the camera). As tab 3 of the shell it draws the sidebar and a page header on wide
// windows; pushed on top of another screen it has an app bar with a way back.
#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <vector>

#include "page_models/totp_page_model.h"
#include "pages/shell_page.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace app {

class PageHeader;
class TotpCard;
class VaultNoticeBanner;

class TotpPage : public ShellPage {
    Q_OBJECT
public:
    // Tab 3 of the shell: the sidebar's taps go to `onItemTapped`; the reload is registered
    // through `registerTabSelected`.
    TotpPage(TabSwitch onItemTapped, TabSelectedHook registerTabSelected,
             QWidget* parent = nullptr);
    // Pushed on top of another screen; `totpId`: the account to reveal and open, empty for none.
    explicit TotpPage(QString totpId = {}, QWidget* parent = nullptr);
    ~TotpPage() override;

    const QString& totpId() const { return totpId_; }
    TotpPageModel* model() const { return model_; }
    // Leaves the pushed page (its back button).
    void leave();

    // For tests and the end-to-end driver.
    QLineEdit* searchField() const { return search_; }
    QPushButton* addButton() const { return add_; }
    QToolButton* scanButton() const { return scan_; }
    QToolButton* importButton() const { return importFile_; }
    QToolButton* pasteButton() const { return paste_; }
    QToolButton* tipsButton() const { return tips_; }
    QToolButton* backButton() const { return back_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // The cards in the order shown.
    std::vector<TotpCard*> shownCards() const;
    TotpCard* card(const QString& id) const { return cards_.value(id); }
    bool isShowingEmpty() const;
    bool isShowingNoResults() const;
    bool isShowingLoading() const;
    // The banner above the accounts while the stored ones cannot be read; hidden otherwise.
    VaultNoticeBanner* storeNoticeBanner() const { return notice_; }

    // The operations behind the page's controls, as they start them.
    QCoro::Task<> pasteImport();
    QCoro::Task<> pickImportFile();
    QCoro::Task<> scanQr();
    QCoro::Task<> handleImportText(QString text);

protected:
    void wideLayoutChanged(bool wide) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build();
    void retranslate();
    void rebuild();
    void updateCodes();
    void layoutGrid();
    void placeAddButton();
    void updateHeader();
    void updateStoreNotice();
    void scrollToCard(TotpCard* card);

    static QCoro::Task<> load(QPointer<TotpPage> page);
    static QCoro::Task<> consumePendingFocus(QPointer<TotpPage> page);
    static QCoro::Task<> openViewer(QPointer<TotpPage> page, TotpItem item);
    static QCoro::Task<> openEditor(QPointer<TotpPage> page, std::optional<TotpItem> existing);
    static QCoro::Task<> copyCode(QPointer<TotpPage> page, QString id);
    static QCoro::Task<> deleteAccount(QPointer<TotpPage> page, QString id);

    QString totpId_;
    bool inShell_;
    TotpPageModel* model_;
    QTimer timer_;
    bool translated_ = false;

    QWidget* wideHeaderSlot_;
    PageHeader* wideHeader_;
    QWidget* appBar_;
    QToolButton* back_ = nullptr;
    QLabel* appBarTitle_;
    QWidget* noticeRow_;
    VaultNoticeBanner* notice_;
    QWidget* actions_;
    QToolButton* scan_;
    QToolButton* importFile_;
    QToolButton* paste_;
    QToolButton* tips_;
    QStackedWidget* stack_;
    QWidget* loading_;
    QWidget* empty_;
    QLabel* emptyTitle_;
    QLabel* emptySubtitle_;
    QPushButton* emptyTips_;
    QScrollArea* scroll_;
    QWidget* content_;
    QLineEdit* search_;
    QAction* clearSearch_;
    QWidget* noResults_;
    QLabel* noResultsTitle_;
    QLabel* noResultsSubtitle_;
    QPushButton* add_;
    QHash<QString, TotpCard*> cards_;
    std::vector<TotpCard*> shown_;
};

}  // namespace app
