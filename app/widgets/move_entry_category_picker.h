// The dialog that asks where a vault entry goes: the other categories, filtered by a search
// field with the shared search rule. It answers the chosen name, or nothing.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

#include "widgets/modal_overlay.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace app {

class MoveEntryCategoryPicker : public AppDialog {
    Q_OBJECT
public:
    // `categoryNames`: the candidates in vault order (every category but the entry's own).
    MoveEntryCategoryPicker(QWidget* context, QStringList categoryNames);

    // Shows the dialog over the window of `context`; the tapped name, or nothing when it was
    // cancelled or dismissed (a click outside, Escape).
    static QCoro::Task<std::optional<QString>> pick(QWidget* context, QStringList categoryNames);

    // The names listed for the current query, in the order given.
    QStringList filtered() const;
    QLineEdit* searchField() const { return searchField_; }

protected:
    void changeEvent(QEvent* event) override;
    // The arrow keys move from the search field through the names; Enter chooses the one with
    // the focus.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onSearchChanged(const QString& text);
    void rebuildList();
    void retranslate();

    QStringList categoryNames_;
    QString query_;
    QLineEdit* searchField_;
    QAction* clearAction_;
    QScrollArea* scroll_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
    QWidget* noResults_;
    QLabel* noResultsTitle_;
    QLabel* noResultsSubtitle_;
    QPushButton* cancelButton_;
};

}  // namespace app
