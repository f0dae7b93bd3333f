/*
 * Paints a vault entry as a card with three lines and their action buttons, and turns mouse,
 * keyboard and accessibility input into edits and actions. The lines and buttons are not widgets:
 * refreshTexts builds the text blocks, geometryFor places them for a width, and painting, hit
 * tests and focus stops all read that result. A change of text, callbacks or editing state
 * therefore has to pass through refreshTexts or invalidateGeometry, or stale rectangles stay in
 * use. Input ends in trigger or startEditing, which call the owner's callbacks or launch
 * coroutines. The decrypted password is held only while it is needed, and its presence, like an
 * open edit, keeps the row from being reused for another entry.
 */
#include "widgets/vault_entry_item.h"

#include <QApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <exception>

#include "theme/app_icons.h"
#include "theme/app_theme.h"
#include "utils/detached_task.h"
#include "widgets/localization_scope.h"
#include "widgets/snack_bar.h"
#include "widgets/vault_entry_accessible.h"

namespace app {

using namespace vault_entry_layout;

namespace {

// The bullet sign, repeated in place of a password that is not shown.
constexpr QChar kMaskCharacter(0x2022);

// Keyboard stops: the three lines are 0 to 2, the actions follow from here.
constexpr int kActionStopBase = 10;

const QColor& PlaceholderColor() {
    static const QColor color(0x9A, 0xA0, 0xA6);
    return color;
}

}  // namespace

// Builds the row with its texts ready for measuring. If no localization scope is found from here
// yet, the translated strings stay empty for now and showEvent fetches them later.
VaultEntryItem::VaultEntryItem(quint64 entryId, VaultEntryFields fields,
                               VaultEntryCallbacks callbacks, bool autoFocusTitle, QWidget* parent)
    : QWidget(parent),
      entryId_(entryId),
      fields_(std::move(fields)),
      callbacks_(std::move(callbacks)),
      autoFocusTitle_(autoFocusTitle) {
    InstallVaultEntryAccessibility();
    setObjectName(QStringLiteral("VaultEntryItem"));
    // The actions are painted, so hover has to be tracked without a pressed button.
    setMouseTracking(true);
    // The row takes the focus by Tab but not by a click, which acts on the part under the pointer.
    setFocusPolicy(Qt::TabFocus);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes layouts ask heightForWidth, because wrapped lines make the height depend on the width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    if (LocalizationScope::find(this)) {
        retranslate();
    } else {
        refreshTexts();
    }
    if (autoFocusTitle_) {
        reusable_ = false;
        // Started from the event loop, after the constructor has returned. The test is repeated
        // because an edit may have begun in between.
        QTimer::singleShot(0, this, [this]() {
            if (!isEditing(Field::Title)) {
                startEditingTitle(false);
            }
        });
    }
}

// Removes the filters first, then wipes the password field and the decrypted copy. The children
// are destroyed later, by the base class, when this class's members are already gone.
VaultEntryItem::~VaultEntryItem() {
    // Editors are children and go with the row; the plaintext is zeroed here at the latest.
    for (QWidget* edit :
         {static_cast<QWidget*>(titleEdit_.data()), static_cast<QWidget*>(passwordEdit_.data()),
          static_cast<QWidget*>(descriptionEdit_.data())}) {
        if (edit) {
            // The text change below and the destruction of the editors must not call back into
            // eventFilter.
            edit->removeEventFilter(this);
        }
    }
    if (passwordEdit_) {
        passwordEdit_->setText(QString());  // clear() would keep the text in the undo history
    }
    if (decryptedPasswordCache_) {
        SecureBytes::clear(*decryptedPasswordCache_);
        decryptedPasswordCache_.reset();
    }
}

// --- inputs ---

void VaultEntryItem::setEntry(const VaultEntryFields& fields) {
    // Equal data returns early, which spares the row a new text layout and keeps its decrypted
    // copy.
    if (fields.title == fields_.title && fields.passwordToken == fields_.passwordToken &&
        fields.description == fields_.description && fields.hasTotpLink == fields_.hasTotpLink) {
        return;
    }
    // Compared before fields_ is overwritten. A new token means that the decrypted copy belongs to
    // the old password.
    const bool tokenChanged = fields.passwordToken != fields_.passwordToken;
    fields_ = fields;
    if (tokenChanged && !isEditing(Field::Password) && decryptedPasswordCache_) {
        // The line falls back to the mask until the new password is decrypted again.
        SecureBytes::clear(*decryptedPasswordCache_);
        decryptedPasswordCache_.reset();
    }
    // An open editor keeps what was typed; only the painted lines take the new data.
    refreshTexts();
}

void VaultEntryItem::setCallbacks(VaultEntryCallbacks callbacks) {
    callbacks_ = std::move(callbacks);
    // hasAction depends on which callbacks are set, so buttons may appear or go and the cached
    // layouts no longer hold.
    invalidateGeometry();
}

void VaultEntryItem::setAutoFocusTitle(bool autoFocusTitle) {
    // Only the change from off to on starts an edit; passing true again does not reopen a title
    // the user has closed.
    const bool turnedOn = autoFocusTitle && !autoFocusTitle_;
    autoFocusTitle_ = autoFocusTitle;
    if (autoFocusTitle) {
        reusable_ = false;
    }
    if (turnedOn && !isEditing(Field::Title)) {
        // Deferred and tested again, as in the constructor.
        QTimer::singleShot(0, this, [this]() {
            if (!isEditing(Field::Title)) {
                startEditingTitle(false);
            }
        });
    }
}

// True only for a row with no trace of its entry: no step launched, no edit, no pending change, no
// plaintext and no focus. A launched coroutine remembers nothing but the row itself, so giving the
// row another entry would make the coroutine act on the wrong one.
bool VaultEntryItem::isReusable() const {
    return reusable_ && !autoFocusTitle_ && !isEditingAny() && !passwordVisible_ &&
           !decryptedPasswordCache_ && !hasPendingSessionChanges_ && !hasFocus();
}

// Gives an idle row to another entry without building a new widget. isReusable() must be true;
// that is why no editor is closed and no plaintext wiped here. The callbacks stay as they are.
void VaultEntryItem::reuseFor(quint64 entryId, const VaultEntryFields& fields) {
    Q_ASSERT(isReusable());
    entryId_ = entryId;
    fields_ = fields;
    fieldStates_ = {};
    // Pointer and keyboard state belong to the old entry; a press begun there must not trigger
    // anything on the new one.
    hovered_.reset();
    pressed_.reset();
    pressedLine_.reset();
    focusedStop_ = -1;
    refreshTexts();
}

// --- what the row shows ---

int VaultEntryItem::maskLength() const {
    // Depends on the width of the whole window, not of the row, so showEvent and resizeEvent check
    // whether it has changed.
    return window()->width() > kNarrowLayoutMaxWidth ? 12 : 8;
}

QString VaultEntryItem::passwordDisplayText() const {
    // Both tests are needed: setEntry can drop the copy for a new token while the password is set
    // to be visible, and then the mask is shown.
    if (passwordVisible_ && decryptedPasswordCache_) {
        try {
            return SecureBytes::toUtf8(*decryptedPasswordCache_);
        } catch (const Utf8Error&) {
            // Not text: the mask stands in for it.
        }
    }
    return QString(maskLength(), kMaskCharacter);
}

// The text as painted, so an empty description yields its placeholder and a hidden password its
// mask.
QString VaultEntryItem::lineText(Field field) const {
    return blocks_[Index(field)].text();
}

void VaultEntryItem::refreshTexts() {
    // Rebuilds the three text blocks from fields_, the translated strings and the password's
    // visibility. Whatever changes one of these calls this afterwards.
    const QFont base = font();
    blocks_[Index(Field::Title)].set(fields_.title, RowFont(base, 15, QFont::DemiBold));
    setAccessibleName(fields_.title);

    const bool plain = passwordVisible_ && decryptedPasswordCache_;
    // Remembers the number of marks on display, with 0 for a password in clear. showEvent and
    // resizeEvent compare it with maskLength() and skip the value 0.
    shownMaskLength_ = plain ? 0 : maskLength();
    QFont password = RowFont(base, 14, QFont::Normal);
    password.setLetterSpacing(QFont::AbsoluteSpacing, plain ? 0.5 : 2.0);
    // The mask is one line whatever the room; a password shown in clear wraps to be read whole.
    blocks_[Index(Field::Password)].set(passwordDisplayText(), password,
                                        plain ? VaultTextMode::WrapAnywhere : VaultTextMode::Marks);

    QFont description = RowFont(base, 13, QFont::Normal);
    // Italic marks the placeholder, which stands in for an empty description.
    description.setItalic(fields_.description.isEmpty());
    blocks_[Index(Field::Description)].set(
        fields_.description.isEmpty() ? texts_.placeholder : fields_.description, description,
        VaultTextMode::WrapWords);
    // The blocks' heights may have changed, so the cached layouts are dropped.
    invalidateGeometry();
}

void VaultEntryItem::retranslate() {
    const AppLocalizations& texts = l10n(this);
    // Tells showEvent that the strings are there and need not be fetched again.
    translated_ = true;
    texts_.move = texts.vaultMoveEntryTooltip();
    texts_.remove = texts.vaultDeleteEntryTitle();
    texts_.show = texts.vaultShowPasswordTooltip();
    texts_.hide = texts.vaultHidePasswordTooltip();
    texts_.copy = texts.quickSearchCopyPassword();
    texts_.copyCode = texts.vaultEntryPinnedTooltip();
    texts_.openTotp = texts.totpOpenAuthenticator();
    texts_.attachTotp = texts.totpVaultAttach();
    texts_.generate = texts.generateNewPassword();
    texts_.passwordLine = texts.passwordLabel();
    texts_.placeholder = texts.vaultTapToAddDescription();
    texts_.descriptionHint = texts.vaultDescriptionOptional();
    // Open editor widgets hold their own copies of these strings and are updated one by one; the
    // painted parts follow with refreshTexts.
    if (generateButton_) {
        setVaultTooltip(generateButton_, texts_.generate);
    }
    if (descriptionEdit_) {
        descriptionEdit_->setPlaceholderText(texts_.descriptionHint);
    }
    refreshTexts();
}

// The one rule for which actions exist at the moment; layout, painting, hit tests and focus stops
// all rely on it. A line's actions go while that line is being edited, which leaves its room to
// the editor.
bool VaultEntryItem::hasAction(Action action) const {
    switch (action) {
        case Action::Move:
            return callbacks_.onMove && !isEditing(Field::Title);
        case Action::Delete:
            // Needs no callback to be shown; trigger tests for one before it calls.
            return !isEditing(Field::Title);
        case Action::Visibility:
        case Action::Copy:
            return !isEditing(Field::Password);
        case Action::CopyCode:
            return fields_.hasTotpLink && callbacks_.onCopyTotpCode && !isEditing(Field::Password);
        case Action::Totp:
            return callbacks_.onManageTotp && !isEditing(Field::Password);
    }
    return false;
}

// Serves as the tooltip and, through accessibleStopName, as the name a screen reader gets.
QString VaultEntryItem::actionTooltip(Action action) const {
    switch (action) {
        case Action::Move:
            return texts_.move;
        case Action::Delete:
            return texts_.remove;
        case Action::Visibility:
            return passwordVisible_ ? texts_.hide : texts_.show;
        case Action::Copy:
            return texts_.copy;
        case Action::CopyCode:
            return texts_.copyCode;
        case Action::Totp:
            return fields_.hasTotpLink ? texts_.openTotp : texts_.attachTotp;
    }
    return {};
}

QString VaultEntryItem::actionIcon(Action action) const {
    switch (action) {
        case Action::Move:
            return QStringLiteral("drive_file_move");
        case Action::Delete:
            return QStringLiteral("delete");
        case Action::Visibility:
            return passwordVisible_ ? QStringLiteral("visibility_off")
                                    : QStringLiteral("visibility");
        case Action::Copy:
            return QStringLiteral("content_copy");
        case Action::CopyCode:
            return QStringLiteral("pin");
        case Action::Totp:
            // Linked: a filled shield in the accent; not linked: a grey one with a plus.
            return fields_.hasTotpLink ? QStringLiteral("shield") : QStringLiteral("add_moderator");
    }
    return {};
}

// --- geometry ---

void VaultEntryItem::invalidateGeometry() {
    // Marks the cached layouts as empty, since -1 matches no real width. Open editors are placed
    // again at once, which already fills a slot for the current width.
    for (VaultEntryGeometry& g : geometries_) {
        g.width = -1;
    }
    updateGeometry();
    placeChildren();
    update();
}

// Returns the layout for a width, computing it only if no slot holds it. The result is a reference
// into the cache: a later call with another width may overwrite it, so it is to be used at once
// and not kept.
const VaultEntryGeometry& VaultEntryItem::geometryFor(int width) const {
    // Layouts ask for the size hints and the real width in turn: each keeps its own slot.
    for (const VaultEntryGeometry& cached : geometries_) {
        if (cached.width == width) {
            return cached;
        }
    }
    // Everything the layout depends on is gathered here. When one of these inputs changes,
    // invalidateGeometry has to be called, because the slots are found by width alone.
    VaultEntryLayoutInput input;
    input.width = width;
    input.direction = layoutDirection();
    for (Field field : {Field::Title, Field::Password, Field::Description}) {
        input.blocks[Index(field)] = &blocks_[Index(field)];
        input.editing[Index(field)] = isEditing(field);
    }
    input.actionShown = shownActions();
    input.descriptionEditorHeight = DescriptionEditorHeight(font());
    // The slots are filled in turn, so the oldest one is replaced.
    VaultEntryGeometry& slot = geometries_[nextGeometry_];
    nextGeometry_ = (nextGeometry_ + 1) % geometries_.size();
    slot = layOutVaultEntry(input);
    return slot;
}

// Indexed like the actions in the geometry, so that the layout and the hit test agree on what is
// there.
std::array<bool, 6> VaultEntryItem::shownActions() const {
    std::array<bool, 6> shown{};
    for (Action action : {Action::Move, Action::Delete, Action::Visibility, Action::Copy,
                          Action::CopyCode, Action::Totp}) {
        shown[Index(action)] = hasAction(action);
    }
    return shown;
}

int VaultEntryItem::heightForWidth(int width) const {
    return geometryFor(width).height;
}

// The hints take their height from the lines unwrapped: measuring them at a width the row never
// gets would wrap (and shape) every title again, for every row of a large vault. Layouts take
// the real height from heightForWidth.
QSize VaultEntryItem::sizeHint() const {
    return {420, heightForWidth(kUnwrappedWidth)};
}

// The four actions are those of the password line: Visibility, Copy, CopyCode and Totp. The title
// line has two.
QSize VaultEntryItem::minimumSizeHint() const {
    // Every action of a line fits, below its text if need be.
    return {kCompactPadLeft + kCompactPadRight + 4 * kActionSize, heightForWidth(kUnwrappedWidth)};
}

QRect VaultEntryItem::lineRect(Field field) const {
    return geometryFor(width()).lines[Index(field)];
}

QRect VaultEntryItem::actionRect(Action action) const {
    // An action that is not shown gets an empty rectangle, whatever the layout holds for it.
    if (!hasAction(action)) {
        return {};
    }
    return geometryFor(width()).actions[Index(action)];
}

void VaultEntryItem::placeChildren() {
    // Most of the time no editor is open; returning here avoids working out a layout just for
    // this.
    if (!titleEdit_ && !passwordEdit_ && !descriptionEdit_ && !generateButton_) {
        return;
    }
    const VaultEntryGeometry& g = geometryFor(width());
    if (titleEdit_) {
        titleEdit_->setGeometry(g.editors[Index(Field::Title)]);
    }
    if (passwordEdit_) {
        passwordEdit_->setGeometry(g.editors[Index(Field::Password)]);
    }
    if (generateButton_) {
        generateButton_->setGeometry(g.generate);
    }
    if (descriptionEdit_) {
        descriptionEdit_->setGeometry(g.editors[Index(Field::Description)]);
    }
}

std::optional<VaultEntryItem::Action> VaultEntryItem::actionAt(const QPoint& pos) const {
    return vaultEntryActionAt(geometryFor(width()), shownActions(), pos);
}

std::optional<VaultEntryItem::Field> VaultEntryItem::lineAt(const QPoint& pos) const {
    // Passes on which lines are being edited, because those are covered by an editor and are not
    // painted.
    std::array<bool, 3> editing{};
    for (Field field : {Field::Title, Field::Password, Field::Description}) {
        editing[Index(field)] = isEditing(field);
    }
    return vaultEntryLineAt(geometryFor(width()), editing, pos);
}

// --- painting ---

void VaultEntryItem::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::lightTheme();
    QPainter painter(this);
    drawVaultRowCard(&painter, rect(), devicePixelRatioF());
    painter.setRenderHint(QPainter::Antialiasing);

    const VaultEntryGeometry& g = geometryFor(width());
    const Qt::LayoutDirection direction = layoutDirection();
    // A line being edited is left out of the painting; its editor stands in its place.
    if (!isEditing(Field::Title)) {
        blocks_[Index(Field::Title)].draw(&painter, g.texts[Index(Field::Title)].topLeft(),
                                          g.texts[Index(Field::Title)].width(), theme.onSurface,
                                          direction);
    }
    if (!isEditing(Field::Password)) {
        // The same test as in refreshTexts, so the clear text gets the strong colour and the mask
        // the muted one.
        const bool plain = passwordVisible_ && decryptedPasswordCache_;
        blocks_[Index(Field::Password)].draw(&painter, g.texts[Index(Field::Password)].topLeft(),
                                             g.texts[Index(Field::Password)].width(),
                                             plain ? theme.onSurface : theme.onSurfaceVariant,
                                             direction);
    }
    if (!isEditing(Field::Description)) {
        blocks_[Index(Field::Description)].draw(
            &painter, g.texts[Index(Field::Description)].topLeft(),
            g.texts[Index(Field::Description)].width(),
            fields_.description.isEmpty() ? PlaceholderColor() : theme.onSurfaceVariant, direction);
    }

    const qreal ratio = devicePixelRatioF();
    for (Action action : {Action::Move, Action::Delete, Action::Visibility, Action::Copy,
                          Action::CopyCode, Action::Totp}) {
        if (!hasAction(action)) {
            continue;
        }
        const QRect r = g.actions[Index(action)];
        // Both are optionals and are empty when no action is hovered or pressed, so the comparison
        // is then false.
        if (hovered_ == action || pressed_ == action) {
            painter.setPen(Qt::NoPen);
            // A faint black disc, darker while pressed: an alpha of 26 against 15 out of 255.
            painter.setBrush(QColor(0, 0, 0, pressed_ == action ? 26 : 15));
            painter.drawEllipse(r.adjusted(1, 1, -1, -1));
        }
        QColor color = theme.onSurfaceVariant;
        int size = 20;
        if (action == Action::Delete) {
            color = theme.error;
        } else if (action == Action::CopyCode || (action == Action::Totp && fields_.hasTotpLink)) {
            color = theme.seed;
        } else if (action == Action::Copy) {
            size = 18;
        }
        const QPixmap icon = AppIcons::pixmap(actionIcon(action), color, size, ratio);
        // Centres the icon: with 18 px in a rectangle 32 px wide it starts (32 - 18) / 2 = 7 px
        // from the left.
        painter.drawPixmap(r.x() + (r.width() - size) / 2, r.y() + (r.height() - size) / 2, icon);
    }

    // The keyboard's current stop.
    if (hasFocus() && focusedStop_ >= 0) {
        QRect r;
        // Undoes the coding of focusStops: stop 13 is the action with the value 13 - 10 = 3, while
        // stops 0 to 2 are the lines themselves.
        if (focusedStop_ >= kActionStopBase) {
            r = actionRect(static_cast<Action>(focusedStop_ - kActionStopBase))
                    .adjusted(1, 1, -1, -1);
        } else {
            r = lineRect(static_cast<Field>(focusedStop_)).adjusted(-4, 0, 4, 0);
        }
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(theme.seed, 2));
        painter.drawRoundedRect(QRectF(r), 8, 8);
    }
}

// --- mouse, tooltips and keyboard stops of the painted parts ---

bool VaultEntryItem::event(QEvent* event) {
    // The actions are painted, not widgets, so the row looks up the tooltip for the spot itself.
    // The rectangle passed along makes Qt hide the tip once the pointer leaves that action.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const std::optional<Action> action = actionAt(help->pos())) {
            QToolTip::showText(help->globalPos(), actionTooltip(*action), this,
                               actionRect(*action));
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

void VaultEntryItem::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const std::optional<Action> action = actionAt(pos);
    // Repaints only when another action comes under the pointer, not on each move.
    if (action != hovered_) {
        hovered_ = action;
        update();
    }
    const Qt::CursorShape shape = action        ? Qt::PointingHandCursor
                                  : lineAt(pos) ? Qt::IBeamCursor
                                                : Qt::ArrowCursor;
    // The cursor is set only when its shape changes, since moves arrive in quick succession.
    if (cursor().shape() != shape) {
        setCursor(shape);
    }
    QWidget::mouseMoveEvent(event);
}

void VaultEntryItem::leaveEvent(QEvent* event) {
    // No move event follows once the pointer is outside, so the hover mark has to be taken off
    // here.
    if (hovered_) {
        hovered_.reset();
        update();
    }
    QWidget::leaveEvent(event);
}

void VaultEntryItem::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    // Only remembers where the press began; the release decides. An action wins over the line it
    // lies on, so at most one of the two is set.
    pressed_ = actionAt(pos);
    pressedLine_ = pressed_ ? std::nullopt : lineAt(pos);
    update();
    event->accept();
}

void VaultEntryItem::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    // Copied and reset before anything is triggered, because the action may open an editor or let
    // the owner change the row.
    const std::optional<Action> action = pressed_;
    const std::optional<Field> line = pressedLine_;
    pressed_.reset();
    pressedLine_.reset();
    update();
    event->accept();
    // Acts only if the release is on the part that was pressed: a press on Copy that ends on
    // Delete does nothing.
    if (action && actionAt(pos) == action) {
        trigger(*action);
    } else if (line && lineAt(pos) == line) {
        startEditing(*line);
    }
}

// Common end of a click and a key press on an action. Move, Delete, CopyCode and Totp call the
// owner directly and do nothing without a callback; Visibility and Copy are coroutines and go
// through launch.
void VaultEntryItem::trigger(Action action) {
    // Copies of the callbacks: the owner may replace them, or this row, from inside.
    const quint64 id = entryId_;
    switch (action) {
        case Action::Move:
            if (auto onMove = callbacks_.onMove) {
                onMove(id);
            }
            break;
        case Action::Delete:
            if (auto onDelete = callbacks_.onDelete) {
                onDelete(id);
            }
            break;
        case Action::Visibility:
            launch(togglePasswordVisibility());
            break;
        case Action::Copy:
            launch(copyPassword());
            break;
        case Action::CopyCode:
            if (auto onCopyTotpCode = callbacks_.onCopyTotpCode) {
                onCopyTotpCode(id);
            }
            break;
        case Action::Totp:
            if (auto onManageTotp = callbacks_.onManageTotp) {
                onManageTotp(id);
            }
            break;
    }
}

// Begins a new session on one line, from a click or a key press. A line that is already being
// edited is left alone.
void VaultEntryItem::startEditing(Field field) {
    if (isEditing(field)) {
        return;
    }
    // A click on another line ends the edit of the current one first, so its session is
    // finished before the new one begins (the focus-out's own save would come too late).
    for (Field other : {Field::Title, Field::Password, Field::Description}) {
        // A line whose save is already running is skipped, as a second save would return at once
        // anyway.
        if (other != field && isEditing(other) && !state(other).saving) {
            launch(saveField(other, false));
        }
    }
    switch (field) {
        case Field::Title:
            startEditingTitle(false);
            break;
        case Field::Password:
            launch(startEditingPassword(false));
            break;
        case Field::Description:
            startEditingDescription(false);
            break;
    }
}

// Lists the stops in reading order: title, its actions, password, its actions, description. Edited
// lines and hidden actions are left out, so the list must be built anew for each use. Example: an
// idle title is stop 0, and an action with the value 1 is stop 11.
std::vector<int> VaultEntryItem::focusStops() const {
    std::vector<int> stops;
    auto addLine = [&](Field field) {
        if (!isEditing(field)) {
            stops.push_back(static_cast<int>(field));
        }
    };
    auto addAction = [&](Action action) {
        if (hasAction(action)) {
            stops.push_back(kActionStopBase + static_cast<int>(action));
        }
    };
    addLine(Field::Title);
    addAction(Action::Move);
    addAction(Action::Delete);
    addLine(Field::Password);
    for (Action action : {Action::Visibility, Action::Copy, Action::CopyCode, Action::Totp}) {
        addAction(action);
    }
    addLine(Field::Description);
    return stops;
}

// Like focusStops, but the three lines stay in the list during an edit; accessibleStopShown then
// reports the edited one as not shown, and accessibleEditorFor gives its editor.
std::vector<int> VaultEntryItem::accessibleStops() const {
    std::vector<int> stops;
    stops.push_back(static_cast<int>(Field::Title));
    for (Action action : {Action::Move, Action::Delete}) {
        if (hasAction(action)) {
            stops.push_back(kActionStopBase + static_cast<int>(action));
        }
    }
    stops.push_back(static_cast<int>(Field::Password));
    for (Action action : {Action::Visibility, Action::Copy, Action::CopyCode, Action::Totp}) {
        if (hasAction(action)) {
            stops.push_back(kActionStopBase + static_cast<int>(action));
        }
    }
    stops.push_back(static_cast<int>(Field::Description));
    return stops;
}

bool VaultEntryItem::accessibleStopIsAction(int stop) const {
    return stop >= kActionStopBase;
}

// The range test comes before the cast to Field, so that -1, the value for no stop, is answered
// with false.
bool VaultEntryItem::accessibleStopShown(int stop) const {
    if (accessibleStopIsAction(stop)) {
        return hasAction(static_cast<Action>(stop - kActionStopBase));
    }
    return stop >= 0 && stop < 3 && !isEditing(static_cast<Field>(stop));
}

// Names an action by its tooltip and a line by its text, except for the password, which gets a
// fixed label.
QString VaultEntryItem::accessibleStopName(int stop) const {
    if (accessibleStopIsAction(stop)) {
        return actionTooltip(static_cast<Action>(stop - kActionStopBase));
    }
    switch (static_cast<Field>(stop)) {
        case Field::Title:
            return fields_.title;
        case Field::Password:
            // The mask would be read out mark by mark.
            return texts_.passwordLine;
        case Field::Description:
            return lineText(Field::Description);
    }
    return {};
}

// Gives out the password only while the row itself shows it in clear; otherwise the value is
// empty.
QString VaultEntryItem::accessibleStopValue(int stop) const {
    if (stop == static_cast<int>(Field::Password) && passwordVisible_ && decryptedPasswordCache_) {
        return passwordDisplayText();
    }
    return {};
}

// Empty for an action that is not shown, as actionRect has it.
QRect VaultEntryItem::accessibleStopRect(int stop) const {
    if (accessibleStopIsAction(stop)) {
        return actionRect(static_cast<Action>(stop - kActionStopBase));
    }
    return lineRect(static_cast<Field>(stop));
}

void VaultEntryItem::focusAccessibleStop(int stop) {
    // Set before the focus arrives: focusInEvent keeps a stop that is in its list when the reason
    // is neither Tab nor Backtab.
    focusedStop_ = stop;
    setFocus(Qt::OtherFocusReason);
    update();
}

QWidget* VaultEntryItem::accessibleEditorFor(int stop) const {
    // Actions and values outside 0 to 2 have no editor; the test also guards the casts below.
    if (accessibleStopIsAction(stop) || stop < 0 || stop >= 3) {
        return nullptr;
    }
    return isEditing(static_cast<Field>(stop)) ? editor(static_cast<Field>(stop)) : nullptr;
}

// The generate button belongs to the password line and is returned only while that line has an
// open editor.
QWidget* VaultEntryItem::accessibleGenerateFor(int stop) const {
    return stop == static_cast<int>(Field::Password) && accessibleEditorFor(stop)
               ? generateButton_.data()
               : nullptr;
}

// Acts on the stop the keyboard is on. The action is tested again because it may have gone since
// it was focused, and -1 passes neither branch, so nothing happens.
void VaultEntryItem::activateStop(int stop) {
    if (stop >= kActionStopBase) {
        const auto action = static_cast<Action>(stop - kActionStopBase);
        if (hasAction(action)) {
            trigger(action);
        }
    } else if (stop >= 0) {
        startEditing(static_cast<Field>(stop));
    }
}

void VaultEntryItem::focusInEvent(QFocusEvent* event) {
    const std::vector<int> stops = focusStops();
    if (!stops.empty()) {
        // Coming in backwards starts at the last stop and Tab at the first. For other reasons,
        // such as the window becoming active again, the former stop is kept if it still exists.
        if (event->reason() == Qt::BacktabFocusReason) {
            focusedStop_ = stops.back();
        } else if (std::find(stops.begin(), stops.end(), focusedStop_) == stops.end() ||
                   event->reason() == Qt::TabFocusReason) {
            focusedStop_ = stops.front();
        }
    }
    update();
    QWidget::focusInEvent(event);
    // Reported after the stop has been settled, so that accessibility gets the one now marked.
    NotifyVaultEntryStopFocused(this, focusedStop_);
}

void VaultEntryItem::focusOutEvent(QFocusEvent* event) {
    // Takes the focus ring off. focusedStop_ keeps its value for the next focus-in.
    update();
    QWidget::focusOutEvent(event);
}

void VaultEntryItem::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        // These keys act like a click on the current stop; all others go to the base class.
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            activateStop(focusedStop_);
            event->accept();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

// Qt calls this for Tab and Backtab. It first moves within the card and lets the base class take
// the focus to another widget only when there is no further stop in that direction.
bool VaultEntryItem::focusNextPrevChild(bool next) {
    // A move of the focus from anywhere in the card saves the line being edited and goes on.
    for (Field field : {Field::Title, Field::Password, Field::Description}) {
        if (state(field).editing || state(field).saving) {
            // True keeps Qt from moving the focus, as saveField opens the next line itself. This
            // goes forward even for a step backwards.
            launch(saveField(field, true));
            return true;
        }
    }
    // The row's own stops come before the next widget.
    if (hasFocus()) {
        // Example: with the stops 0, 10, 11, 1, 2 and the focus on 11, next goes to 1 and back
        // goes to 10. From 2 onwards or from 0 backwards the row is left.
        const std::vector<int> stops = focusStops();
        auto it = std::find(stops.begin(), stops.end(), focusedStop_);
        if (it != stops.end()) {
            if (next && std::next(it) != stops.end()) {
                focusedStop_ = *std::next(it);
                update();
                NotifyVaultEntryStopFocused(this, focusedStop_);
                return true;
            }
            if (!next && it != stops.begin()) {
                focusedStop_ = *std::prev(it);
                update();
                NotifyVaultEntryStopFocused(this, focusedStop_);
                return true;
            }
        }
    }
    return QWidget::focusNextPrevChild(next);
}

void VaultEntryItem::showMessage(const QString& text) {
    SnackBar::show(this, text, SnackBar::kShortDuration);
}

void VaultEntryItem::launch(QCoro::Task<> task) {
    // A step may wait, and comes back to this row expecting the entry it began with.
    reusable_ = false;
    // Nobody awaits the task. Steps that wait therefore keep a QPointer to the row and test it
    // when they resume.
    startDetached(std::move(task), QStringLiteral("VaultEntryItem step"));
}

// --- events ---

void VaultEntryItem::changeEvent(QEvent* event) {
    // The fonts of the text blocks are derived from the row's font and the layout from its
    // direction, so a change of either needs new blocks and places. A new language also needs new
    // strings.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && LocalizationScope::find(this)) {
        retranslate();
    } else if (event->type() == QEvent::FontChange ||
               event->type() == QEvent::LayoutDirectionChange) {
        refreshTexts();
    }
}

// Catches up on what could not be known earlier: a localization scope that was out of reach in the
// constructor, and the width of the window the row has been put into.
void VaultEntryItem::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!translated_ && LocalizationScope::find(this)) {
        retranslate();
    } else if (shownMaskLength_ != 0 && shownMaskLength_ != maskLength()) {
        refreshTexts();
    }
}

void VaultEntryItem::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The mask follows the window's width; rows resize with it.
    if (shownMaskLength_ != 0 && shownMaskLength_ != maskLength()) {
        refreshTexts();
    } else {
        // Needed only here: refreshTexts in the other branch already places the editors by way of
        // invalidateGeometry.
        placeChildren();
    }
}

}  // namespace app
