// The row's edit session: the editors that come and go with an edit, starting an edit, saving
// each line through the owner, and the keys and focus changes that save or cancel.
#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "theme/app_theme.h"
#include "widgets/localization_scope.h"
#include "widgets/secret_line_edit.h"
#include "widgets/vault_entry_item.h"

namespace app {

using namespace vault_entry_layout;

namespace {

// The names let an open editor be found by object name. endEdit blanks the name again, because a
// closed editor lives on until its deferred delete and would otherwise share the name with one
// opened meanwhile.
const char* FieldObjectName(VaultEntryItem::Field field) {
    switch (field) {
        case VaultEntryItem::Field::Title:
            return "titleEdit";
        case VaultEntryItem::Field::Password:
            return "passwordEdit";
        case VaultEntryItem::Field::Description:
            return "descriptionEdit";
    }
    return "";
}

}  // namespace

// --- editors ---

QWidget* VaultEntryItem::editor(Field field) const {
    // Null means that the line has no editor. openEditor, endEdit and the tap watcher test for
    // that, so the pointers have to be reset as soon as an edit ends.
    switch (field) {
        case Field::Title:
            return titleEdit_;
        case Field::Password:
            return passwordEdit_;
        case Field::Description:
            return descriptionEdit_;
    }
    return nullptr;
}

// Creates the line's editor as a child of the row, or does nothing if there is one already. The
// caller sets the field's editing flag first, since the layout worked out at the end depends on
// it. Title and description are filled here; the password field starts empty and
// startEditingPassword fills it from the decrypted copy.
void VaultEntryItem::openEditor(Field field) {
    if (editor(field)) {
        return;
    }
    // This makes isReusable() false, so the row is not handed on to another entry through
    // reuseFor.
    reusable_ = false;
    const AppTheme& theme = AppTheme::lightTheme();
    const QString outlined =
        QStringLiteral(
            "background: white; border: 1px solid %1; border-radius: 8px; padding: 3px 8px;")
            .arg(theme.outline.name());
    // Border plus padding is the same with and without focus, so the text does not jump: 1 + 3 = 2
    // + 2 px above and below, 1 + 8 = 2 + 7 px at the sides.
    const QString focused =
        QStringLiteral("border: 2px solid %1; padding: 2px 7px;").arg(theme.seed.name());
    QWidget* created = nullptr;
    switch (field) {
        case Field::Title: {
            auto* edit = new QLineEdit(this);
            // No border: the white field on the grey card is the whole cue.
            edit->setStyleSheet(
                QStringLiteral("QLineEdit { background: white; border: none;"
                               " border-radius: 6px; padding: 3px 6px; }"));
            // The size and weight refreshTexts gives the painted title, so the text keeps its look
            // when the editor opens.
            edit->setFont(RowFont(font(), 15, QFont::DemiBold));
            edit->setText(fields_.title);
            titleEdit_ = edit;
            created = edit;
            break;
        }
        case Field::Password: {
            // Shown in clear, so never offered as PRIMARY; Copy and Cut go the copy button's way.
            auto* edit = new SecretLineEdit(this);
            connect(edit, &SecretLineEdit::copyRequested, this,
                    [this](const QString& text) { launch(copySelectedPassword(text)); });
            edit->setStyleSheet(
                QStringLiteral("QLineEdit { %1 } QLineEdit:focus { %2 }").arg(outlined, focused));
            // Asks input methods not to store, predict or capitalise what is typed.
            edit->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                                      Qt::ImhNoAutoUppercase);
            edit->setFont(RowFont(font(), 14, QFont::Normal));
            passwordEdit_ = edit;
            created = edit;

            auto* generate =
                vaultIconButton(QStringLiteral("autorenew"), texts_.generate, this, theme.seed, 20);
            generate->setObjectName(QStringLiteral("generateButton"));
            // Clicking it must not take the focus from the password field.
            generate->setFocusPolicy(Qt::NoFocus);
            // While the flag is set, a focus loss of the password field does not save and close
            // it. It holds from the press until fillGeneratedPassword or the timer below clears
            // it.
            connect(generate, &QToolButton::pressed, this,
                    [this]() { suppressPasswordBlurSave_ = true; });
            // Qt emits released before clicked, so the flag is cleared one turn of the event loop
            // later, when the click has been handled.
            connect(generate, &QToolButton::released, this, [this]() {
                // A press that ends outside the button must not keep the blur save off.
                QTimer::singleShot(0, this, [this]() { suppressPasswordBlurSave_ = false; });
            });
            connect(generate, &QToolButton::clicked, this, [this]() { fillGeneratedPassword(); });
            generate->show();
            generateButton_ = generate;
            break;
        }
        case Field::Description: {
            auto* edit = new QPlainTextEdit(this);
            // Without a history, neither setPlainText nor the clear() in endEdit leaves old text
            // behind to be undone.
            edit->setUndoRedoEnabled(false);
            edit->setTabChangesFocus(true);
            edit->setStyleSheet(QStringLiteral("QPlainTextEdit { %1 } QPlainTextEdit:focus { %2 }")
                                    .arg(outlined, focused));
            edit->setFont(RowFont(font(), 13, QFont::Normal));
            // Nothing can be scrolled sideways, so the text has to wrap at the field's width; the
            // wrap mode below also breaks a word that is longer than a line.
            edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            edit->setPlaceholderText(texts_.descriptionHint);
            edit->setPlainText(fields_.description);
            descriptionEdit_ = edit;
            created = edit;
            break;
        }
    }
    created->setObjectName(QString::fromLatin1(FieldObjectName(field)));
    // Installed before the editor gets the focus, so that its first focus-in reaches
    // onFieldFocusIn and sets hadFocus. Without that a later focus loss would not save.
    created->installEventFilter(this);
    // Lays the row out with this line in its editing state and gives the editor its place before
    // it is shown.
    invalidateGeometry();
    created->show();
    updateTapWatcher();
}

// Closes a line without saving: what the editor holds is dropped, so the save methods read the
// text before they call this. The saving flag is left alone, as the scope guard of the running
// save owns it. The painted line shows fields_ again, which the save methods do not change; a new
// value arrives through setEntry.
void VaultEntryItem::endEdit(Field field) {
    FieldState& st = state(field);
    st.editing = false;
    st.hadFocus = false;
    st.awaitingFocus = false;
    QWidget* edit = editor(field);
    if (edit) {
        // The flags are already off, so the focus-out this causes saves nothing.
        if (edit->hasFocus()) {
            edit->clearFocus();
        }
        // Later events of the closed editor, such as its hiding, no longer reach the row.
        edit->removeEventFilter(this);
        edit->setObjectName(QString());
        if (auto* line = qobject_cast<QLineEdit*>(edit)) {
            line->setText(QString());  // clear() would keep the text in the undo history
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(edit)) {
            plain->clear();
        }
        edit->hide();
        // This may run inside the editor's own key event, so the widget has to outlive the call
        // and is deleted from the event loop.
        edit->deleteLater();
    }
    // Reset now and not at the deferred delete, so that editor() reports the line as closed and
    // openEditor can make a new editor at once.
    switch (field) {
        case Field::Title:
            titleEdit_ = nullptr;
            break;
        case Field::Password:
            passwordEdit_ = nullptr;
            if (generateButton_) {
                generateButton_->hide();
                generateButton_->setObjectName(QString());
                generateButton_->deleteLater();
                generateButton_ = nullptr;
            }
            break;
        case Field::Description:
            descriptionEdit_ = nullptr;
            break;
    }
    refreshTexts();
    updateTapWatcher();
}

void VaultEntryItem::focusEditor(Field field, bool selectAll) {
    QWidget* edit = editor(field);
    if (!edit) {
        return;
    }
    edit->setFocus(Qt::OtherFocusReason);
    if (!selectAll) {
        return;
    }
    if (auto* line = qobject_cast<QLineEdit*>(edit)) {
        line->selectAll();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(edit)) {
        plain->selectAll();
    }
}

// Has to run after each change to the set of editors, as openEditor and endEdit do. The watcher is
// made with the first editor, then only switched: on while at least one editor is open, off
// otherwise.
void VaultEntryItem::updateTapWatcher() {
    const bool anyEditor = titleEdit_ || passwordEdit_ || descriptionEdit_;
    if (!anyEditor) {
        if (tapWatcher_) {
            tapWatcher_->setActive(false);
        }
        return;
    }
    if (!tapWatcher_) {
        tapWatcher_ = new TapOutsideWatcher(this, [this]() {
            for (Field field : {Field::Title, Field::Password, Field::Description}) {
                QWidget* edit = editor(field);
                const FieldState& st = state(field);
                if (!edit || !st.editing) {
                    continue;
                }
                if (edit->hasFocus()) {
                    edit->clearFocus();  // saves through the focus-out
                } else if (st.hadFocus && !st.saving) {
                    // This field lost the focus earlier without a save, as on a switch to another
                    // window. No focus-out is left to come, so the save is scheduled directly.
                    scheduleBlurSave(field);
                }
            }
        });
    }
    // The generate button counts as inside, because a click on it belongs to the password edit.
    tapWatcher_->setInside(
        {QPointer<QWidget>(titleEdit_.data()), QPointer<QWidget>(passwordEdit_.data()),
         QPointer<QWidget>(descriptionEdit_.data()), QPointer<QWidget>(generateButton_.data())});
    tapWatcher_->setActive(true);
}

// --- starting an edit ---

void VaultEntryItem::startEditingTitle(bool continueSession) {
    // A session spans the lines walked through with Tab. A fresh start drops the pending flag; a
    // continued one keeps it, so that the last save still tells the owner the session is finished.
    if (!continueSession) {
        hasPendingSessionChanges_ = false;
    }
    // The flags come before openEditor, which lays the row out by them, and before the focus,
    // whose arrival sets hadFocus. Until then a focus-out saves nothing.
    FieldState& st = state(Field::Title);
    st.hadFocus = false;
    st.awaitingFocus = true;
    st.editing = true;
    openEditor(Field::Title);
    focusEditor(Field::Title, true);
}

void VaultEntryItem::startEditingDescription(bool continueSession) {
    if (!continueSession) {
        hasPendingSessionChanges_ = false;
    }
    // The same order as for the title: flags, editor, focus.
    FieldState& st = state(Field::Description);
    st.hadFocus = false;
    st.awaitingFocus = true;
    st.editing = true;
    openEditor(Field::Description);
    focusEditor(Field::Description, true);
}

// Needs the plaintext first, so the editor opens only after a possible wait for the owner's
// decryption. If that fails, ensureDecrypted has reported an error it caught and the line stays as
// it was.
QCoro::Task<> VaultEntryItem::startEditingPassword(bool continueSession) {
    QPointer<VaultEntryItem> self(this);
    if (!continueSession) {
        hasPendingSessionChanges_ = false;
    }
    // Only text can be edited.
    if (!co_await ensureDecrypted(true) || !self) {
        co_return;
    }
    // Nothing of the line's state is touched before the wait is over, so a failed decryption has
    // nothing to undo.
    FieldState& st = state(Field::Password);
    st.hadFocus = false;
    st.awaitingFocus = true;
    st.editing = true;
    // Besides the display, this keeps copyPassword from dropping the decrypted copy, which
    // savePassword later compares with the typed text.
    passwordVisible_ = true;
    openEditor(Field::Password);
    // Only now is there an editor to fill; openEditor leaves the password field empty.
    populatePasswordControllerFromCache();
    refreshTexts();
    focusEditor(Field::Password, true);
}

// --- saving ---

bool VaultEntryItem::isEditingAny() const {
    for (const FieldState& st : fieldStates_) {
        // A save can outlast its editor: saveTitle and savePassword close the line before the
        // owner has answered, so saving counts as well.
        if (st.editing || st.saving) {
            return true;
        }
    }
    return hasPendingSessionChanges_;
}

// Brings the session to its end in three steps: wait for running saves, save the lines still open,
// then send a bare finish if accepted changes are still pending. The row may be destroyed during
// any of the waits, so self is tested again after each one.
QCoro::Task<> VaultEntryItem::finishEditing() {
    QPointer<VaultEntryItem> self(this);
    // Dereferences self, so it may be called only after self has been tested, as the loop
    // condition does.
    auto saving = [self]() {
        return std::any_of(self->fieldStates_.begin(), self->fieldStates_.end(),
                           [](const FieldState& st) { return st.saving; });
    };
    // A save under way (a Tab that moved on, a focus loss) hands its change over first; the
    // owner's answer takes a read of the device key at most.
    for (int waited = 0; self && saving() && waited < 200; ++waited) {
        // 200 rounds of 10 ms limit the wait to about two seconds; after that the remaining steps
        // run even if a save has not returned.
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    }
    for (Field field : {Field::Title, Field::Password, Field::Description}) {
        if (self && self->isEditing(field) && !self->state(field).saving) {
            co_await self->saveField(field, false);
        }
    }
    if (self && self->hasPendingSessionChanges_) {
        // Accepted changes with no line open any more (between two lines of a Tab).
        VaultEntryUpdate finish;
        finish.editingFinished = true;
        // The update has no changes, yet persistUpdate lets it through because the session has
        // pending ones.
        co_await persistUpdate(self, self->callbacks_.onUpdate, self->entryId_, std::move(finish));
    }
}

QCoro::Task<> VaultEntryItem::saveField(Field field, bool moveToNext) {
    switch (field) {
        case Field::Title:
            return saveTitle(moveToNext);
        case Field::Password:
            return savePassword(moveToNext);
        case Field::Description:
            return saveDescription(moveToNext);
    }
    return saveTitle(moveToNext);
}

// Closes the title and, on Tab, opens the password before the owner is asked to store anything, so
// the typing can go on meanwhile. The new title is therefore taken from the editor first.
QCoro::Task<> VaultEntryItem::saveTitle(bool moveToNext) {
    QPointer<VaultEntryItem> self(this);
    if (!isEditing(Field::Title) || state(Field::Title).saving) {
        // With a title save already running or done, Tab still moves on to the password, unless
        // one of the other lines is being edited.
        if (moveToNext && !isEditing(Field::Password) && !isEditing(Field::Description)) {
            co_await startEditingPassword(true);
        }
        co_return;
    }
    state(Field::Title).saving = true;
    // Clears the flag on each way out, exceptions included. While it is set, another save or a
    // cancel of this field returns at once.
    const auto done = qScopeGuard([self]() {
        if (self) {
            self->state(Field::Title).saving = false;
        }
    });
    // Copied before the first wait: the row may be gone or hold other callbacks when the update is
    // sent.
    const VaultEntryUpdateCallback onUpdate = callbacks_.onUpdate;
    const quint64 id = entryId_;
    const QString text = titleEdit_ ? titleEdit_->text().trimmed() : fields_.title;

    if (text.size() > kTitleMaxLength) {
        showMessage(l10n(this).vaultTitleMaxLength());
        endEdit(Field::Title);
        co_return;
    }
    // A blank title silently keeps the old one.
    std::optional<QString> newTitle;
    // Example: "  Mail " is trimmed to "Mail"; if that is the stored title, newTitle stays empty
    // and no change is sent.
    if (!text.isEmpty() && text != fields_.title) {
        newTitle = text;
    }
    endEdit(Field::Title);

    if (moveToNext) {
        co_await startEditingPassword(true);
    }
    // An unchanged title left with Tab sends nothing. Without Tab the call is made even so,
    // because persistUpdate may have to finish a session with pending changes.
    if (newTitle || !moveToNext) {
        VaultEntryUpdate update;
        update.newTitle = newTitle;
        update.editingFinished = !moveToNext;
        co_await persistUpdate(self, onUpdate, id, std::move(update));
    }
    if (moveToNext && self && self->isEditing(Field::Password) && self->passwordEdit_) {
        // The owner's answer may have moved the focus (a message, a dialog).
        self->state(Field::Password).awaitingFocus = true;
        self->passwordEdit_->setFocus(Qt::OtherFocusReason);
    }
}

// Unlike the title, the password is stored before the next line opens, and a refusal stops the Tab
// there. The typed text exists here as a local copy that is wiped on each way out.
QCoro::Task<> VaultEntryItem::savePassword(bool moveToNext) {
    QPointer<VaultEntryItem> self(this);
    if (!isEditing(Field::Password) || state(Field::Password).saving) {
        co_return;
    }
    state(Field::Password).saving = true;
    const auto done = qScopeGuard([self]() {
        if (self) {
            self->state(Field::Password).saving = false;
        }
    });
    const VaultEntryUpdateCallback onUpdate = callbacks_.onUpdate;
    const quint64 id = entryId_;
    QString text = passwordEdit_ ? passwordEdit_->text() : QString();
    // Declared after text, so it runs before text is destroyed.
    const auto wipe = qScopeGuard([&text]() { wipeText(text); });

    if (text.size() > kPasswordMaxLength) {
        // The old password stays on display in clear.
        showMessage(l10n(this).vaultPasswordMaxLength());
        endEdit(Field::Password);
        co_return;
    }
    // Without a decrypted copy there is nothing to compare with, and the text counts as changed.
    // That happens when the window was hidden during the edit and concealPassword dropped the
    // copy.
    const bool changed =
        !decryptedPasswordCache_ || !SecureBytes::equalsUtf8(*decryptedPasswordCache_, text);
    // Comes before endEdit, whose refreshTexts would otherwise put the old password on display in
    // clear.
    passwordVisible_ = false;
    endEdit(Field::Password);

    if (changed || !moveToNext) {
        VaultEntryUpdate update;
        if (changed) {
            update.newPassword = SecureBytes::fromUtf8(text);
        }
        // Wiped before the wait, so the plain string does not sit in the suspended coroutine while
        // the owner answers.
        wipeText(text);
        update.editingFinished = !moveToNext;
        const bool stored = co_await persistUpdate(self, onUpdate, id, std::move(update));
        if (!self || !stored) {
            // Refused: the decrypted copy stays for the old password.
            co_return;
        }
    }
    // Reached when the change was stored or there was nothing to send: the copy of the old
    // password has no more use.
    clearDecryptedPasswordCache();
    if (moveToNext) {
        startEditingDescription(true);
    }
}

// The last line of the Tab order. The editor stays open until the owner has answered and is closed
// whether the text was accepted or refused; Tab then goes round to the title.
QCoro::Task<> VaultEntryItem::saveDescription(bool moveToNext) {
    QPointer<VaultEntryItem> self(this);
    if (!isEditing(Field::Description) || state(Field::Description).saving) {
        co_return;
    }
    state(Field::Description).saving = true;
    const auto done = qScopeGuard([self]() {
        if (self) {
            self->state(Field::Description).saving = false;
        }
    });
    const VaultEntryUpdateCallback onUpdate = callbacks_.onUpdate;
    const quint64 id = entryId_;
    const QString text = descriptionEdit_ ? descriptionEdit_->toPlainText() : fields_.description;

    if (text.size() > kDescriptionMaxLength) {
        showMessage(l10n(this).vaultDescriptionMaxLength());
        endEdit(Field::Description);
        co_return;
    }
    const bool changed = text != fields_.description;
    // The field stays open while the owner answers.
    if (changed || !moveToNext) {
        VaultEntryUpdate update;
        if (changed) {
            update.newDescription = text;
        }
        update.editingFinished = !moveToNext;
        const bool stored = co_await persistUpdate(self, onUpdate, id, std::move(update));
        // Refused: the field shows the stored description again.
        if (self && !stored && changed && self->descriptionEdit_) {
            self->descriptionEdit_->setPlainText(self->fields_.description);
        }
    }
    if (!self) {
        co_return;
    }
    endEdit(Field::Description);
    if (moveToNext) {
        // Put off to the next turn of the event loop, so this save has returned and cleared its
        // saving flag before the title opens. With the row as context, the timer does nothing once
        // the row is gone.
        QTimer::singleShot(0, this, [this]() { startEditingTitle(true); });
    }
}

// Sends one update to the owner and keeps the session's pending flag. It returns true when the
// owner accepted or nothing had to be sent, false when the owner refused or has no callback. It
// works on copies and reaches the row only through self, so an update is still delivered after the
// row is gone.
QCoro::Task<bool> VaultEntryItem::persistUpdate(QPointer<VaultEntryItem> self,
                                                VaultEntryUpdateCallback onUpdate, quint64 entryId,
                                                VaultEntryUpdate update) {
    // Read before the update is moved into the callback.
    const bool hasChanges = update.hasChanges();
    const bool editingFinished = update.editingFinished;
    const bool pending = self && self->hasPendingSessionChanges_;
    // Example: Return on an unchanged line calls the owner only if an earlier line of the session
    // was accepted; otherwise there is nothing to finish.
    if (!hasChanges && !(editingFinished && pending)) {
        co_return true;
    }
    if (!onUpdate) {
        co_return false;
    }
    const bool stored = co_await onUpdate(entryId, std::move(update));
    if (stored) {
        if (self) {
            // The order matters for an update that both changes and finishes: the flag is set,
            // then cleared, and ends up false.
            if (hasChanges) {
                self->hasPendingSessionChanges_ = true;
            }
            if (editingFinished) {
                self->hasPendingSessionChanges_ = false;
            }
        }
        co_return true;
    }
    // Refused: the session's earlier accepted changes are still finished.
    if (editingFinished && hasChanges && self && self->hasPendingSessionChanges_) {
        // Example: a title accepted with Tab, then a description refused on Return. The finish
        // went down with the refused update, so it is sent again alone; the result is still false.
        VaultEntryUpdate finish;
        finish.editingFinished = true;
        const bool finished = co_await onUpdate(entryId, std::move(finish));
        if (finished && self) {
            self->hasPendingSessionChanges_ = false;
        }
    }
    co_return false;
}

// Does nothing while the field is being saved, since the change is already on its way to the
// owner.
QCoro::Task<> VaultEntryItem::cancelEdit(Field field) {
    QPointer<VaultEntryItem> self(this);
    if (!isEditing(field) || state(field).saving) {
        co_return;
    }
    // The line goes back to what it showed; what was typed is dropped with the editor.
    endEdit(field);
    // After endEdit the password no longer counts as being edited, so both the flag and the
    // decrypted copy can go and the mask returns.
    if (field == Field::Password) {
        passwordVisible_ = false;
        clearDecryptedPasswordCache();
    }
    // The row takes the focus itself, so the keyboard stays on this card.
    setFocus(Qt::OtherFocusReason);
    if (hasPendingSessionChanges_) {
        // Lines of this session accepted before (with Tab) are stored: the session ends.
        VaultEntryUpdate finish;
        finish.editingFinished = true;
        co_await persistUpdate(self, callbacks_.onUpdate, entryId_, std::move(finish));
    }
}

// --- keys and focus of the editors ---

bool VaultEntryItem::eventFilter(QObject* watched, QEvent* event) {
    // Watches two kinds of objects: the window, while a password is shown, and the open editors.
    // Window events are only observed and passed on.
    if (watched == hideWatchedWindow_ && hideWatchedWindow_) {
        if (event->type() == QEvent::Hide ||
            (event->type() == QEvent::WindowStateChange && hideWatchedWindow_->isMinimized())) {
            concealPassword();
        }
        return QWidget::eventFilter(watched, event);
    }
    std::optional<Field> field;
    if (watched == titleEdit_) {
        field = Field::Title;
    } else if (watched == passwordEdit_) {
        field = Field::Password;
    } else if (watched == descriptionEdit_) {
        field = Field::Description;
    }
    if (!field) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
        case QEvent::KeyPress:
            // True swallows the key, so the editor does not see it; with false the editor handles
            // it as typing.
            return onFieldKey(*field, static_cast<QKeyEvent*>(event));
        case QEvent::FocusIn:
            onFieldFocusIn(*field);
            break;
        case QEvent::FocusOut:
            onFieldFocusOut(*field, static_cast<QFocusEvent*>(event)->reason());
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

bool VaultEntryItem::onFieldKey(Field field, QKeyEvent* event) {
    switch (event->key()) {
        // Both directions move on to the next line; the order is title, password, description and
        // round again.
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            launch(saveField(field, true));
            return true;
        // Taken in the description too, so Return saves there and does not start a new line.
        case Qt::Key_Return:
            launch(saveField(field, false));
            return true;
        case Qt::Key_Enter:
            // The keypad's Enter is the field's submit action: on to the next field from the
            // title and the password, a save that ends the session from the description.
            launch(saveField(field, field != Field::Description));
            return true;
        case Qt::Key_Escape:
            launch(cancelEdit(field));
            return true;
        default:
            return false;
    }
}

void VaultEntryItem::onFieldFocusIn(Field field) {
    FieldState& st = state(field);
    st.hadFocus = true;
    st.awaitingFocus = false;
    // With the focus back in the field, a press on the generate button no longer has to hold off
    // the save.
    if (field == Field::Password) {
        suppressPasswordBlurSave_ = false;
    }
}

// Decides whether losing the focus means the user is done with the line. If so, the save is only
// scheduled, since the focus may still come back.
void VaultEntryItem::onFieldFocusOut(Field field, Qt::FocusReason reason) {
    // Switching to another window, or a context menu opening, keeps the edit going; the focus
    // comes back to the field afterwards.
    if (reason == Qt::ActiveWindowFocusReason ||
        (reason == Qt::PopupFocusReason && QApplication::activePopupWidget())) {
        return;
    }
    const FieldState& st = state(field);
    // A field that is closing, never had the focus or is already being saved has nothing to save
    // here.
    if (!st.editing || !st.hadFocus || st.saving) {
        return;
    }
    if (field == Field::Password && suppressPasswordBlurSave_) {
        return;
    }
    scheduleBlurSave(field);
}

// Waits one turn of the event loop and looks again. By then a key may have saved or cancelled the
// line, or the focus may have returned; in either case nothing is done.
void VaultEntryItem::scheduleBlurSave(Field field) {
    QTimer::singleShot(0, this, [this, field]() {
        const FieldState& st = state(field);
        QWidget* edit = editor(field);
        if (!st.editing || st.saving || (edit && edit->hasFocus())) {
            return;
        }
        launch(saveField(field, false));
    });
}

}  // namespace app
