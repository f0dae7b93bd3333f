// The confirmations of the vault tab's operations, asked before an entry or a category is
// deleted and before a stored password is replaced.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

namespace app {

class VaultDialogs {
public:
    VaultDialogs() = delete;

    // True only for the confirm button; Cancel, a click outside and Escape are a no.
    static QCoro::Task<bool> confirmDeleteEntry(QWidget* context, QString title);
    // `entryCount`: the entries stored in the category (not only those a search shows).
    static QCoro::Task<bool> confirmDeleteCategory(QWidget* context, QString name,
                                                   qint64 entryCount);
    static QCoro::Task<bool> confirmPasswordChange(QWidget* context);
    // Before a new device key replaces the missing one.
    static QCoro::Task<bool> confirmStartOver(QWidget* context);
};

}  // namespace app
