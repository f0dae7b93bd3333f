// The row's password actions: reveal, copy and generate, and the decrypted copy they share.
// Decrypting and copying are the owner's (the page serves them from its model); the row holds
// the plaintext only while it is shown or edited.
#include <QLineEdit>
#include <exception>

#include "utils/password_generator.h"
#include "widgets/localization_scope.h"
#include "widgets/vault_entry_item.h"

namespace app {

namespace {

constexpr int kGeneratedPasswordLength = 16;

}  // namespace

// --- password actions ---

QCoro::Task<bool> VaultEntryItem::ensureDecrypted(bool asText) {
    if (decryptedPasswordCache_) {
        co_return true;
    }
    QPointer<VaultEntryItem> self(this);
    // Copies: the owner may replace the callbacks, or the row may go, while this waits.
    const auto decrypt = callbacks_.decryptPassword;
    const QString token = fields_.passwordToken;
    if (!decrypt) {
        co_return false;
    }
    try {
        SecretBuffer bytes = co_await decrypt(token);
        if (!self) {
            SecureBytes::clear(bytes);
            co_return false;
        }
        if (asText) {
            (void)SecureBytes::toUtf8(bytes);
        }
        decryptedPasswordCache_ = std::move(bytes);
        co_return true;
    } catch (const std::exception& error) {
        if (self) {
            showMessage(l10n(this).vaultDecryptPasswordError(QString::fromUtf8(error.what())));
        }
        co_return false;
    }
}

QCoro::Task<> VaultEntryItem::togglePasswordVisibility() {
    if (passwordVisible_) {
        concealPassword();
        co_return;
    }
    QPointer<VaultEntryItem> self(this);
    if (!co_await ensureDecrypted(false) || !self) {
        co_return;
    }
    passwordVisible_ = true;
    refreshTexts();
    // A shown password is hidden again when the window goes (to the tray, minimised): it must
    // not be there when the window comes back, whoever brings it.
    if (!hideWatchedWindow_) {
        hideWatchedWindow_ = window();
        hideWatchedWindow_->installEventFilter(this);
    }
}

void VaultEntryItem::concealPassword() {
    if (hideWatchedWindow_) {
        hideWatchedWindow_->removeEventFilter(this);
        hideWatchedWindow_ = nullptr;
    }
    if (!passwordVisible_) {
        return;
    }
    passwordVisible_ = false;
    clearDecryptedPasswordCache();
}

QCoro::Task<> VaultEntryItem::copyPassword() {
    QPointer<VaultEntryItem> self(this);
    // Copies: the owner may replace the callbacks, or the row may go, while this waits.
    const auto decrypt = callbacks_.decryptPassword;
    const auto copy = callbacks_.copyPassword;
    if (!copy || (!decryptedPasswordCache_ && !decrypt)) {
        co_return;
    }
    try {
        // Never a pointer into the cache across a wait: the cache may go meanwhile.
        SecretBuffer forClipboard;
        if (decryptedPasswordCache_) {
            forClipboard = decryptedPasswordCache_->clone();
        } else {
            const QString token = fields_.passwordToken;
            SecretBuffer fresh = co_await decrypt(token);
            if (!self) {
                co_return;
            }
            if (passwordVisible_) {
                // Shown while its copy had been dropped by a new token: show it again.
                decryptedPasswordCache_ = fresh.clone();
                refreshTexts();
            }
            forClipboard = std::move(fresh);
        }
        const bool willClear = co_await copy(std::move(forClipboard));
        if (!self) {
            co_return;
        }
        if (!passwordVisible_ && !isEditing(Field::Password)) {
            clearDecryptedPasswordCache();
        }
        const AppLocalizations& texts = l10n(this);
        showMessage(willClear ? texts.passwordCopiedAutoClear() : texts.passwordCopied());
    } catch (const std::exception& error) {
        if (self) {
            if (!passwordVisible_ && !isEditing(Field::Password)) {
                clearDecryptedPasswordCache();
            }
            showMessage(l10n(this).vaultDecryptPasswordError(QString::fromUtf8(error.what())));
        }
    }
}

QCoro::Task<> VaultEntryItem::copySelectedPassword(QString text) {
    QPointer<VaultEntryItem> self(this);
    const auto copy = callbacks_.copyPassword;
    SecretBuffer forClipboard = SecureBytes::fromUtf8(text);
    wipeText(text);
    if (!copy) {
        SecureBytes::clear(forClipboard);
        co_return;
    }
    try {
        const bool willClear = co_await copy(std::move(forClipboard));
        if (self) {
            const AppLocalizations& texts = l10n(this);
            showMessage(willClear ? texts.passwordCopiedAutoClear() : texts.passwordCopied());
        }
    } catch (const std::exception& error) {
        if (self) {
            showMessage(l10n(this).vaultDecryptPasswordError(QString::fromUtf8(error.what())));
        }
    }
}

void VaultEntryItem::fillGeneratedPassword() {
    if (!isEditing(Field::Password) || !passwordEdit_) {
        return;
    }
    SecretBuffer generated = PasswordGenerator::generate(kGeneratedPasswordLength);
    passwordEdit_->setText(SecureBytes::toUtf8(generated));
    passwordEdit_->selectAll();
    passwordEdit_->setFocus(Qt::OtherFocusReason);
    // The field kept the focus throughout (the button takes none), so no focus-in clears this.
    suppressPasswordBlurSave_ = false;
}

void VaultEntryItem::clearDecryptedPasswordCache() {
    if (decryptedPasswordCache_) {
        SecureBytes::clear(*decryptedPasswordCache_);
        decryptedPasswordCache_.reset();
    }
    if (passwordEdit_ && !isEditing(Field::Password)) {
        passwordEdit_->setText(QString());  // clear() would keep the text in the undo history
    }
    refreshTexts();
}

void VaultEntryItem::populatePasswordControllerFromCache() {
    if (!passwordEdit_ || !decryptedPasswordCache_) {
        return;
    }
    QString text;
    try {
        text = SecureBytes::toUtf8(*decryptedPasswordCache_);
    } catch (const Utf8Error&) {
        return;
    }
    if (passwordEdit_->text() != text) {
        passwordEdit_->setText(text);
    }
}

}  // namespace app
