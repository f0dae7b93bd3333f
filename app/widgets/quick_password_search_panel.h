// The quick-search window's search: one field over the whole vault, read once when the panel
// starts, and the matching entries; Enter copies the first one's password through the
// self-clearing clipboard, a row's buttons copy its password or its current authenticator code,
// and every copy closes the window. Escape closes it too. Nothing is copied while lock now is in
// force and a PIN would be needed. The query's text belongs to the host,
// so it is still there when quick search opens again.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "widgets/wrapped_hint_line_edit.h"

class QAction;
class QLabel;
class QListWidget;
class QStackedWidget;
class QToolButton;

namespace app {

class BusyIndicator;

// The query's text, kept by the host across panels.
struct QuickSearchQueryText {
    QString text;
};

class QuickPasswordSearchPanel : public QWidget {
    Q_OBJECT
public:
    QuickPasswordSearchPanel(std::function<void()> onClose,
                             std::shared_ptr<QuickSearchQueryText> query,
                             QWidget* parent = nullptr);
    ~QuickPasswordSearchPanel() override;

    struct Hit {
        QString category;
        QString title;
        QString description;
        QString password;  // the stored token
        QString totpId;
        bool hasTotp() const { return !totpId.isEmpty(); }
    };

    bool isLoading() const { return loading_; }
    QString query() const { return query_; }
    // The hits of the query in force, in vault order.
    std::vector<Hit> hits() const;

    WrappedHintLineEdit* searchField() const { return field_; }
    QListWidget* hitList() const { return list_; }
    QToolButton* closeButton() const { return close_; }
    // What the body shows: "loading", "empty", "noResults" or "hits".
    QString bodyState() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadCategories();
    void onTextChanged(const QString& text);
    void refresh();
    void retranslate();
    // False while lock now is in force and the PIN is needed (or cannot be checked).
    QCoro::Task<bool> lockAllowsCopy();
    QCoro::Task<> copyPassword(Hit hit);
    QCoro::Task<> copyTotpCode(Hit hit);
    void showError(const QString& error);

    std::function<void()> onClose_;
    std::shared_ptr<QuickSearchQueryText> queryText_;
    // Category name to its entries, each entry its texts, in stored order.
    std::vector<std::pair<QString, std::vector<std::vector<std::pair<QString, QString>>>>>
        categories_;
    bool loading_ = true;
    bool focusedOnce_ = false;
    QString query_;

    QLabel* title_;
    QToolButton* close_;
    QAction* searchIcon_;
    QAction* clearAction_;
    WrappedHintLineEdit* field_;
    QStackedWidget* body_;
    BusyIndicator* busy_;
    QLabel* emptyHint_;
    QLabel* noResultsTitle_;
    QLabel* noResultsSubtitle_;
    QListWidget* list_;
};

}  // namespace app
