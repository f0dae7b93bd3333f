// The view of one vault entry: a card of three lines (title, password, description), each shown
// as text and edited in place after a click, with the entry's actions beside them.
//
// The row does not know where its entry is stored. Its owner gives it an opaque entry id with
// the entry's values and answers every accepted edit through `onUpdate`; every callback hands
// the id back. After answering true the owner shows the stored values again with setEntry.
//
// An idle row is one widget: it draws its texts and action icons itself and handles hover,
// clicks, tooltips and keyboard stops for them, so a vault of thousands of entries builds and
// lays out quickly. Editors (and the generate button) are made when a line starts editing and
// dropped, with their text and undo history, when the edit ends. The only plaintext of the password
// kept outside a single operation is the decrypted copy held while the password is shown or edited;
// it is zeroed as soon as neither holds.
#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "utils/secure_bytes.h"
#include "widgets/vault_entry_layout.h"
#include "widgets/vault_view_parts.h"

class QHBoxLayout;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

namespace app {

// One edit handed to the owner. Only changed values are set.
struct VaultEntryUpdate {
    // Trimmed, never empty.
    std::optional<QString> newTitle;
    // The plaintext exactly as typed, as UTF-8; an empty buffer is the empty password.
    std::optional<SecretBuffer> newPassword;
    // Exactly as typed; the empty text is allowed.
    std::optional<QString> newDescription;
    // True when this save ends the edit session (stamp the time and re-sort), false when the
    // user moved on to the next field. A call without values and true finishes the session's
    // earlier accepted changes.
    bool editingFinished = true;

    bool hasChanges() const { return newTitle || newPassword || newDescription; }
};

// The entry's values as the owner stores them.
struct VaultEntryFields {
    QString title;
    // The stored token; the empty text stands for the empty password.
    QString passwordToken;
    QString description;
    // The entry is linked to an authenticator account.
    bool hasTotpLink = false;
};

// The answer of onUpdate: true when the change was stored; false when it was refused, after
// the owner has told the user why. Write callbacks as plain functions returning a task (or as
// coroutines that only use their parameters): the row keeps a copy of the callback alive while
// its task runs, but not the objects its captures point to.
using VaultEntryUpdateCallback = std::function<QCoro::Task<bool>(quint64, VaultEntryUpdate)>;

struct VaultEntryCallbacks {
    VaultEntryUpdateCallback onUpdate;
    std::function<void(quint64)> onDelete;
    // No move button when empty.
    std::function<void(quint64)> onMove;
    // The copy-code button, shown only for a linked entry.
    std::function<void(quint64)> onCopyTotpCode;
    // No authenticator button when empty.
    std::function<void(quint64)> onManageTotp;
    // The plaintext of the row's stored token, for showing, editing and copying it; nothing is
    // shown or copied while empty. The page serves it from its model.
    std::function<QCoro::Task<SecretBuffer>(QString token)> decryptPassword;
    // Puts a plaintext on the clipboard marked as a secret, zeroing the buffer; true when the
    // clipboard will be cleared later. No copy while empty.
    std::function<QCoro::Task<bool>(SecretBuffer plaintext)> copyPassword;
};

class VaultEntryItem : public QWidget {
    Q_OBJECT
public:
    // Limits in UTF-16 code units, checked on save. The editors take whatever is typed or
    // pasted: a text over its limit is refused with its message, never stored cut short.
    static constexpr int kTitleMaxLength = 255;
    static constexpr int kPasswordMaxLength = 128;
    static constexpr int kDescriptionMaxLength = 256;
    // Wider windows than this show the long password mask.
    static constexpr int kNarrowLayoutMaxWidth = 768;

    using Field = VaultEntryField;
    using Action = VaultEntryAction;

    // `autoFocusTitle`: start editing the title once shown (a freshly added entry).
    VaultEntryItem(quint64 entryId, VaultEntryFields fields, VaultEntryCallbacks callbacks,
                   bool autoFocusTitle = false, QWidget* parent = nullptr);
    ~VaultEntryItem() override;

    quint64 entryId() const { return entryId_; }
    const VaultEntryFields& fields() const { return fields_; }

    // The owner's current values. A line being edited keeps what the user typed; a new token
    // drops the decrypted copy unless the password is being edited.
    void setEntry(const VaultEntryFields& fields);
    void setCallbacks(VaultEntryCallbacks callbacks);
    // Turning it on while the title is not edited starts a fresh edit of the title.
    void setAutoFocusTitle(bool autoFocusTitle);
    // The row has only ever been looked at: never edited, its password never shown or copied,
    // no step of it under way, and it holds neither the keyboard focus nor a plaintext. Such a
    // row can show another entry (reuseFor) instead of being dropped and a new one made.
    bool isReusable() const;
    // Shows another entry, as a row made for it would; only for a reusable row.
    void reuseFor(quint64 entryId, const VaultEntryFields& fields);

    bool isEditing(Field field) const { return state(field).editing; }
    // Some line is being edited, or its save is still under way.
    bool isEditingAny() const;
    // Ends the open edit session as a loss of focus would, for the quit sequence: each line
    // being edited is saved, so the session's accepted changes are stored and finished, and a
    // value over its limit is refused with its message as always. A save already under way is
    // waited for first.
    QCoro::Task<> finishEditing();
    bool isPasswordVisible() const { return passwordVisible_; }
    // True while a decrypted copy of the password is held.
    bool holdsPlaintext() const { return decryptedPasswordCache_.has_value(); }
    // The password line's text: the plaintext while shown, else the mask.
    QString passwordDisplayText() const;
    // What a line shows while not edited (the description's placeholder when it is empty).
    QString lineText(Field field) const;
    // The area of a line that starts its edit when clicked.
    QRect lineRect(Field field) const;
    // An action shown right now, where it is and what its tooltip says.
    bool hasAction(Action action) const;
    QRect actionRect(Action action) const;
    QString actionTooltip(Action action) const;
    QString actionIcon(Action action) const;

    // The painted parts for assistive technology (vault_entry_accessible.h), by keyboard stop:
    // each line, then each action shown, in Tab's order.
    std::vector<int> accessibleStops() const;
    bool accessibleStopShown(int stop) const;
    bool accessibleStopIsAction(int stop) const;
    QString accessibleStopName(int stop) const;
    // The password while it is shown in clear; nothing else has a value.
    QString accessibleStopValue(int stop) const;
    QRect accessibleStopRect(int stop) const;
    void activateAccessibleStop(int stop) { activateStop(stop); }
    void focusAccessibleStop(int stop);
    int focusedStop() const { return focusedStop_; }
    // The editor of a line being edited (and the generate button beside the password's).
    QWidget* accessibleEditorFor(int stop) const;
    QWidget* accessibleGenerateFor(int stop) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct FieldState {
        bool editing = false;
        bool hadFocus = false;
        bool awaitingFocus = false;
        bool saving = false;
    };
    FieldState& state(Field field) { return fieldStates_[static_cast<size_t>(field)]; }
    const FieldState& state(Field field) const { return fieldStates_[static_cast<size_t>(field)]; }

    // Where everything goes for one width (vault_entry_layout.h).
    const VaultEntryGeometry& geometryFor(int width) const;
    std::array<bool, 6> shownActions() const;
    void invalidateGeometry();

    // Edit sessions (vault_entry_edit.cpp).
    void startEditingTitle(bool continueSession = false);
    QCoro::Task<> startEditingPassword(bool continueSession = false);
    void startEditingDescription(bool continueSession = false);
    QCoro::Task<> saveTitle(bool moveToNext = false);
    QCoro::Task<> savePassword(bool moveToNext = false);
    QCoro::Task<> saveDescription(bool moveToNext = false);
    QCoro::Task<> saveField(Field field, bool moveToNext);
    // Escape: the line's old value back, nothing of it stored.
    QCoro::Task<> cancelEdit(Field field);
    void startEditing(Field field);
    // Stores one change through the owner's callback; the callback, the id and the row's state
    // are taken before the first wait, so an edit the user accepted is still handed over when
    // the row goes away meanwhile.
    static QCoro::Task<bool> persistUpdate(QPointer<VaultEntryItem> self,
                                           VaultEntryUpdateCallback onUpdate, quint64 entryId,
                                           VaultEntryUpdate update);

    // Keys and focus of the editors.
    bool onFieldKey(Field field, QKeyEvent* event);
    void onFieldFocusIn(Field field);
    void onFieldFocusOut(Field field, Qt::FocusReason reason);
    void scheduleBlurSave(Field field);

    // Password actions (vault_entry_actions.cpp). ensureDecrypted makes the decrypted copy
    // when it is missing (as text when asked); false when there is none, after telling the user
    // why, or when the row went away meanwhile.
    QCoro::Task<bool> ensureDecrypted(bool asText);
    QCoro::Task<> togglePasswordVisibility();
    QCoro::Task<> copyPassword();
    // Copy or Cut of a selection in the password editor; `text` is wiped afterwards.
    QCoro::Task<> copySelectedPassword(QString text);
    void fillGeneratedPassword();
    void clearDecryptedPasswordCache();
    // Hides the shown password again and drops its plaintext.
    void concealPassword();
    void populatePasswordControllerFromCache();

    // The editors come and go with the edits.
    QWidget* editor(Field field) const;
    void openEditor(Field field);
    // Clears the field's editing, had-focus and awaiting-focus flags, takes the focus from its
    // editor and drops the editor with its text.
    void endEdit(Field field);
    void focusEditor(Field field, bool selectAll);
    void placeChildren();
    void updateTapWatcher();

    // The painted actions and the keyboard stops.
    void trigger(Action action);
    std::optional<Action> actionAt(const QPoint& pos) const;
    std::optional<Field> lineAt(const QPoint& pos) const;
    // Keyboard stops in order: each line's text, then its actions.
    std::vector<int> focusStops() const;
    void activateStop(int stop);

    void refreshTexts();
    void retranslate();
    int maskLength() const;
    void showMessage(const QString& text);
    void launch(QCoro::Task<> task);

    quint64 entryId_;
    VaultEntryFields fields_;
    VaultEntryCallbacks callbacks_;
    bool autoFocusTitle_;
    // Cleared for good by the first edit, password action or auto-focus (isReusable).
    bool reusable_ = true;

    std::array<FieldState, 3> fieldStates_{};
    bool passwordVisible_ = false;
    // The window watched while the password is shown, to hide it again when the window goes.
    QPointer<QWidget> hideWatchedWindow_;
    bool suppressPasswordBlurSave_ = false;
    bool hasPendingSessionChanges_ = false;
    std::optional<SecretBuffer> decryptedPasswordCache_;
    int shownMaskLength_ = 0;

    // Texts of the current language (empty until the row is inside a localization scope).
    bool translated_ = false;
    struct Texts {
        QString move, remove, show, hide, copy, copyCode, openTotp, attachTotp, generate,
            placeholder, descriptionHint, passwordLine;
    } texts_;

    std::array<VaultTextBlock, 3> blocks_;
    mutable std::array<VaultEntryGeometry, 3> geometries_;
    mutable size_t nextGeometry_ = 0;
    static constexpr int kUnwrappedWidth = 1 << 14;
    std::optional<Action> hovered_;
    std::optional<Action> pressed_;
    std::optional<Field> pressedLine_;
    int focusedStop_ = -1;

    QPointer<QToolButton> generateButton_;
    QPointer<QLineEdit> titleEdit_;
    QPointer<QLineEdit> passwordEdit_;
    QPointer<QPlainTextEdit> descriptionEdit_;
    TapOutsideWatcher* tapWatcher_ = nullptr;
};

}  // namespace app
