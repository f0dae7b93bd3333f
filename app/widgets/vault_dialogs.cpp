#include "widgets/vault_dialogs.h"

#include "widgets/localization_scope.h"
#include "widgets/modal_overlay.h"

namespace app {

QCoro::Task<bool> VaultDialogs::confirmDeleteEntry(QWidget* context, QString title) {
    const AppLocalizations& texts = l10n(context);
    const QString heading = texts.vaultDeleteEntryTitle();
    const QString message = texts.vaultDeleteEntryMessage(title);
    const QString confirm = texts.commonDelete();
    const QString cancel = texts.commonCancel();
    const bool yes = co_await AppDialog::confirm(context, heading, message, confirm, cancel, true);
    co_return yes;
}

QCoro::Task<bool> VaultDialogs::confirmDeleteCategory(QWidget* context, QString name,
                                                      qint64 entryCount) {
    const AppLocalizations& texts = l10n(context);
    const QString heading = texts.vaultDeleteCategoryTitle();
    const QString message = texts.vaultDeleteCategoryMessage(name, entryCount);
    const QString confirm = texts.commonDelete();
    const QString cancel = texts.commonCancel();
    const bool yes = co_await AppDialog::confirm(context, heading, message, confirm, cancel, true);
    co_return yes;
}

QCoro::Task<bool> VaultDialogs::confirmPasswordChange(QWidget* context) {
    const AppLocalizations& texts = l10n(context);
    const QString heading = texts.vaultConfirmPasswordChangeTitle();
    const QString message = texts.vaultConfirmPasswordChangeMessage();
    const QString confirm = texts.commonConfirm();
    const QString cancel = texts.commonCancel();
    const bool yes = co_await AppDialog::confirm(context, heading, message, confirm, cancel);
    co_return yes;
}

QCoro::Task<bool> VaultDialogs::confirmStartOver(QWidget* context) {
    const AppLocalizations& texts = l10n(context);
    const QString heading = texts.vaultStartOverTitle();
    const QString message = texts.vaultStartOverMessage();
    const QString confirm = texts.vaultStartOver();
    const QString cancel = texts.commonCancel();
    const bool yes = co_await AppDialog::confirm(context, heading, message, confirm, cancel, true);
    co_return yes;
}

}  // namespace app
