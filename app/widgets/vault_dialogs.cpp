/*
 * Asks the yes/no questions of the vault and turns the results of its operations into snack bars.
 * A confirmation fetches its texts from the localization of the context, suspends on the dialog
 * and hands the answer on. Storing an edited entry builds on this: a first attempt may come back
 * asking for consent, and a yes leads to a second attempt with that consent. Messages for a vault
 * that refuses to be stored over come from the lasting notice, not from the outcome.
 */
#include "widgets/vault_dialogs.h"

#include "services/desktop_shell_service.h"
#include "utils/secure_bytes.h"
#include "widgets/snack_bar.h"
#include "widgets/vault_entry_item.h"

#include "widgets/localization_scope.h"
#include "widgets/modal_overlay.h"

namespace app {

QCoro::Task<bool> VaultDialogs::confirmDeleteEntry(QWidget* context, QString title) {
    const AppLocalizations& texts = l10n(context);
    const QString heading = texts.vaultDeleteEntryTitle();
    const QString message = texts.vaultDeleteEntryMessage(title);
    const QString confirm = texts.commonDelete();
    const QString cancel = texts.commonCancel();
    // The texts are locals of the coroutine, so they live on while the dialog is open. After it
    // closes only `yes` is read, so `context` and `texts` may be gone by then. The final true is
    // also passed for deleting a category and for starting over, but not for a password change.
    const bool yes = co_await AppDialog::confirm(context, heading, message, confirm, cancel, true);
    co_return yes;
}

QCoro::Task<bool> VaultDialogs::confirmDeleteCategory(QWidget* context, QString name,
                                                      qint64 entryCount) {
    const AppLocalizations& texts = l10n(context);
    const QString heading = texts.vaultDeleteCategoryTitle();
    // The count is shown as the caller gave it; nothing here compares it with the vault.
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

QCoro::Task<bool> VaultDialogs::confirmStartOver(QWidget* context, bool storedKey) {
    const AppLocalizations& texts = l10n(context);
    // `storedKey` changes the title and the message, while both variants share the same buttons.
    const QString heading =
        storedKey ? texts.vaultStartOverStoredKeyTitle() : texts.vaultStartOverTitle();
    const QString message =
        storedKey ? texts.vaultStartOverStoredKeyMessage() : texts.vaultStartOverMessage();
    const QString confirm = texts.vaultStartOver();
    const QString cancel = texts.commonCancel();
    const bool yes = co_await AppDialog::confirm(context, heading, message, confirm, cancel, true);
    co_return yes;
}

QString VaultDialogs::noticeText(const VaultNotice& notice, const AppLocalizations& texts) {
    switch (notice.kind) {
        // kNone leaves the switch and ends at the empty string below. There is no default case, so
        // a compiler that warns about switches can point out a kind added later.
        case VaultNotice::Kind::kNone:
            break;
        case VaultNotice::Kind::kUnreadable:
            return texts.vaultUnreadableNotice(notice.location, notice.backupKey);
        case VaultNotice::Kind::kKeyUnavailable:
            return texts.vaultKeyUnavailableNotice();
        case VaultNotice::Kind::kKeyMissing:
            return texts.vaultKeyMissingNotice();
        case VaultNotice::Kind::kKeyLocked:
            return texts.vaultKeyLockedNotice();
        case VaultNotice::Kind::kKeyMismatch:
            return texts.vaultKeyMismatchNotice();
    }
    return QString();
}

void VaultDialogs::showOutcome(QWidget* context, const VaultOutcome& outcome,
                               const VaultNotice& notice) {
    using Kind = VaultOutcome::Kind;
    const AppLocalizations& texts = l10n(context);
    const auto shortly = SnackBar::kShortDuration;
    switch (outcome.kind) {
        // These show nothing. kConfirmPasswordChange is a question rather than a result, and
        // storeEntryUpdate deals with it.
        case Kind::kDone:
        case Kind::kIgnored:
        case Kind::kConfirmPasswordChange:
            break;
        case Kind::kCategoryExists:
            SnackBar::show(context, texts.vaultCategoryExists(outcome.text), shortly);
            break;
        case Kind::kDuplicateEntry:
            SnackBar::show(context, texts.vaultDuplicateEntry(), shortly);
            break;
        case Kind::kTitleTooLong:
            SnackBar::show(context, texts.vaultTitleMaxLength(), shortly);
            break;
        case Kind::kPasswordTooLong:
            SnackBar::show(context, texts.vaultPasswordMaxLength(), shortly);
            break;
        case Kind::kDescriptionTooLong:
            SnackBar::show(context, texts.vaultDescriptionMaxLength(), shortly);
            break;
        case Kind::kMoved:
            SnackBar::show(context, texts.vaultMoveEntrySnackbar(outcome.text), shortly);
            break;
        case Kind::kNoTotpAccounts:
            // The messages about codes pass no duration and so get the default of SnackBar::show,
            // unlike the vault's own above.
            SnackBar::show(context, texts.totpEmptyTitle());
            break;
        case Kind::kTotpCodeCopied:
            SnackBar::show(context, texts.totpCodeCopied());
            break;
        case Kind::kTotpCodeFailed:
            SnackBar::show(context, texts.vaultDecryptPasswordError(outcome.text));
            break;
        // The text depends on `notice`, so the caller has to pass the one in force: with kNone the
        // snack bar would have an empty text.
        case Kind::kVaultUnreadable:
        case Kind::kKeyMissing:
            SnackBar::show(context, noticeText(notice, texts), SnackBar::kDefaultDuration,
                           SnackBar::Kind::Error);
            break;
        case Kind::kSaveFailed:
        case Kind::kLoadFailed:
        case Kind::kLinksFailed:
            SnackBar::show(context, texts.genericError(outcome.text), SnackBar::kDefaultDuration,
                           SnackBar::Kind::Error);
            break;
    }
}

QCoro::Task<VaultOutcome> VaultDialogs::storeEntryUpdate(QPointer<QWidget> context,
                                                         StoreEntryChanges store,
                                                         VaultEntryUpdate update) {
    using Kind = VaultOutcome::Kind;
    VaultEntryChanges changes;
    changes.newTitle = update.newTitle;
    // An edit that leaves the password alone has no value here, so `changes` carries no new
    // password either.
    if (update.newPassword) {
        changes.newPassword = SecureBytes::toUtf8(*update.newPassword);
        SecureBytes::clear(*update.newPassword);
    }
    changes.newDescription = update.newDescription;
    changes.editingFinished = update.editingFinished;
    // This is the answer when the context is already gone: `store` is then not called at all.
    VaultOutcome outcome{Kind::kIgnored, {}, false};
    if (context) {
        // kNotAsked lets `store` answer kConfirmPasswordChange, which leads to the question below.
        outcome = co_await store(changes, PasswordChangeConsent::kNotAsked);
    }
    if (outcome.kind == Kind::kConfirmPasswordChange) {
        bool confirmed = false;
        // Nobody is there to confirm while the program ends (the quit sequence saves an open
        // edit): a stored password is replaced only with the user's yes, so it stays.
        if (context && !DesktopShellService::instance().quitting()) {
            confirmed = co_await confirmPasswordChange(context);
        }
        // Set before the second attempt, so a no, a quitting program and a vanished context all
        // end as kIgnored instead of handing the open question to the caller.
        outcome.kind = Kind::kIgnored;
        // The context is a QPointer and is tested again because the widget can be destroyed while
        // the dialog is open. A yes given just before that stores nothing.
        if (context && confirmed) {
            outcome = co_await store(changes, PasswordChangeConsent::kConfirmed);
        }
    }
    if (changes.newPassword) {
        // This copy of the typed password; the model's copies are gone by now.
        changes.newPassword->fill(QChar(0));
    }
    co_return outcome;
}

}  // namespace app
