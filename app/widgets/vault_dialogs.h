// The confirmations of the vault's operations, asked before an entry or a category is deleted
// and before a stored password is replaced, and the messages that tell how an operation ended.
// The vault tab and the security tab's edit dialog both use them.
#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <functional>

#include "page_models/vault_page_model.h"

class QWidget;

namespace app {

class AppLocalizations;
struct VaultEntryUpdate;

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
    // `storedKey`: starting over keeps the key stored now (it matched none of the passwords)
    // instead of making a new one.
    static QCoro::Task<bool> confirmStartOver(QWidget* context, bool storedKey = false);

    // The text of the vault's lasting notice; empty for none.
    static QString noticeText(const VaultNotice& notice, const AppLocalizations& texts);
    // The snack bar of an operation's outcome (2 seconds for the vault's own messages); the
    // refusals of a vault that may not be stored over say `notice`.
    static void showOutcome(QWidget* context, const VaultOutcome& outcome,
                            const VaultNotice& notice);

    // Stores an entry row's edit, asking first when it would replace a stored password: `store`
    // is called once, and once more with the consent when the user confirms. The plaintext the
    // row handed over is wiped, also on every way out. Answers how it ended (kIgnored when the
    // change was not confirmed or the context went away).
    using StoreEntryChanges =
        std::function<QCoro::Task<VaultOutcome>(VaultEntryChanges, PasswordChangeConsent)>;
    static QCoro::Task<VaultOutcome> storeEntryUpdate(QPointer<QWidget> context,
                                                      StoreEntryChanges store,
                                                      VaultEntryUpdate update);
};

}  // namespace app
