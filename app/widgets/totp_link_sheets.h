// The bottom sheets through which a vault entry gets an authenticator account: the choice
// between attaching an existing account and creating a new one, and the picker of existing
// accounts with its search field (the shared search rule over issuer and label).
#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <optional>

#include "models/totp_item.h"
#include "widgets/modal_overlay.h"

class QAbstractButton;
class QAction;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace app {

enum class TotpLinkChoice { Attach, Create };

// The choice sheet of an entry without an account: "Attach" or "Create & link".
class TotpLinkChoiceSheet : public BottomSheet {
    Q_OBJECT
public:
    explicit TotpLinkChoiceSheet(QWidget* context);

    // Shows the sheet over the root view of `context`; the chosen row, or nothing when the
    // sheet was dismissed (a click outside, Escape).
    static QCoro::Task<std::optional<TotpLinkChoice>> ask(QWidget* context);

    QAbstractButton* attachRow() const { return attachRow_; }
    QAbstractButton* createRow() const { return createRow_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QAbstractButton* attachRow_;
    QAbstractButton* createRow_;
};

// The picker of authenticator accounts: a search field over the accounts as given, one row per
// account. A click on a row (or Enter / Space on a focused row) answers the account's id.
class TotpItemPickerSheet : public BottomSheet {
    Q_OBJECT
public:
    // `items`: the accounts to offer, in the order to list them.
    TotpItemPickerSheet(QWidget* context, QList<TotpItem> items);

    // Shows the sheet over the root view of `context`; the id of the chosen account, or nothing
    // when it was dismissed.
    static QCoro::Task<std::optional<QString>> pick(QWidget* context, QList<TotpItem> items);

    // The accounts listed for the current query, in the order given.
    QList<TotpItem> filtered() const;
    // The search field's text, trimmed.
    const QString& query() const { return query_; }
    QLineEdit* searchField() const { return searchField_; }

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Positions in items_ of the accounts listed for the current query.
    QList<qsizetype> filteredPositions() const;
    void onSearchChanged(const QString& text);
    void rebuildList();
    void updateListHeight();
    void retranslate();

    QList<TotpItem> items_;
    // Lower-cased issuer and label of each account, read by every search.
    QList<QString> lowerIssuers_;
    QList<QString> lowerLabels_;
    QString query_;
    int fullListHeight_ = 0;

    QLabel* title_;
    QLineEdit* searchField_;
    QAction* clearAction_;
    QScrollArea* scroll_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
    QWidget* noResults_;
    QLabel* noResultsTitle_;
    QLabel* noResultsSubtitle_;
};

}  // namespace app
