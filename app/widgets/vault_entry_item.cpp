#include "widgets/vault_entry_item.h"

#include <QApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <exception>

#include "services/clipboard_service.h"
#include "services/encryption_service.h"
#include "theme/app_theme.h"
#include "utils/log.h"
#include "utils/password_generator.h"
#include "widgets/localization_scope.h"
#include "widgets/snack_bar.h"

namespace app {

namespace {

constexpr int kGeneratedPasswordLength = 16;
constexpr QChar kMaskCharacter(0x2022);

// Layout of a row, in logical pixels.
constexpr int kPadLeft = 16;
constexpr int kPadRight = 8;
constexpr int kPadTop = 8;
constexpr int kPadBottom = 10;
constexpr int kActionSize = 32;
constexpr int kActionGap = 4;
constexpr int kTitleEditorHeight = 32;
constexpr int kPasswordEditorHeight = 34;
constexpr int kDescriptionInset = 8;

// Keyboard stops: the three lines are 0 to 2, the actions follow from here.
constexpr int kActionStopBase = 10;

const QColor& PlaceholderColor() {
    static const QColor color(0x9A, 0xA0, 0xA6);
    return color;
}

// Runs `onExit` when the scope ends, also when a wait in between throws.
template <typename F>
class ScopeExit {
public:
    explicit ScopeExit(F onExit) : onExit_(std::move(onExit)) {}
    ~ScopeExit() { onExit_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    F onExit_;
};

QString ErrorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// A detached step: whatever it throws ends here with a log line (error texts carry no secrets).
QCoro::Task<> Guarded(QCoro::Task<> task) {
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        logLine(QStringLiteral("[VaultEntryItem] step failed: ") + ErrorText(error));
    } catch (...) {
        logLine(QStringLiteral("[VaultEntryItem] step failed"));
    }
}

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

size_t Index(VaultEntryItem::Action action) {
    return static_cast<size_t>(action);
}

size_t Index(VaultEntryItem::Field field) {
    return static_cast<size_t>(field);
}

QFont RowFont(const QFont& base, int pixelSize, QFont::Weight weight) {
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

int DescriptionEditorHeight(const QFont& base) {
    // Three visible lines, the padding and the focus border.
    return QFontMetrics(RowFont(base, 13, QFont::Normal)).lineSpacing() * 3 + 18;
}

}  // namespace

VaultEntryItem::VaultEntryItem(quint64 entryId, VaultEntryFields fields,
                               VaultEntryCallbacks callbacks, bool autoFocusTitle, QWidget* parent)
    : QWidget(parent),
      entryId_(entryId),
      fields_(std::move(fields)),
      callbacks_(std::move(callbacks)),
      autoFocusTitle_(autoFocusTitle) {
    setObjectName(QStringLiteral("VaultEntryItem"));
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    if (LocalizationScope::find(this)) {
        retranslate();
    } else {
        refreshTexts();
    }
    if (autoFocusTitle_) {
        QTimer::singleShot(0, this, [this]() {
            if (!isEditing(Field::Title)) {
                startEditingTitle(false);
            }
        });
    }
}

VaultEntryItem::~VaultEntryItem() {
    // Editors are children and go with the row; the plaintext is zeroed here at the latest.
    for (QWidget* edit :
         {static_cast<QWidget*>(titleEdit_.data()), static_cast<QWidget*>(passwordEdit_.data()),
          static_cast<QWidget*>(descriptionEdit_.data())}) {
        if (edit) {
            edit->removeEventFilter(this);
        }
    }
    if (passwordEdit_) {
        passwordEdit_->clear();
    }
    if (decryptedPasswordCache_) {
        SecureBytes::clear(*decryptedPasswordCache_);
        decryptedPasswordCache_.reset();
    }
}

// --- inputs ---

void VaultEntryItem::setEntry(const VaultEntryFields& fields) {
    if (fields.title == fields_.title && fields.passwordToken == fields_.passwordToken &&
        fields.description == fields_.description && fields.hasTotpLink == fields_.hasTotpLink) {
        return;
    }
    const bool tokenChanged = fields.passwordToken != fields_.passwordToken;
    fields_ = fields;
    if (tokenChanged && !isEditing(Field::Password) && decryptedPasswordCache_) {
        // The line falls back to the mask until the new password is decrypted again.
        SecureBytes::clear(*decryptedPasswordCache_);
        decryptedPasswordCache_.reset();
    }
    refreshTexts();
}

void VaultEntryItem::setCallbacks(VaultEntryCallbacks callbacks) {
    callbacks_ = std::move(callbacks);
    invalidateGeometry();
}

void VaultEntryItem::setAutoFocusTitle(bool autoFocusTitle) {
    const bool turnedOn = autoFocusTitle && !autoFocusTitle_;
    autoFocusTitle_ = autoFocusTitle;
    if (turnedOn && !isEditing(Field::Title)) {
        QTimer::singleShot(0, this, [this]() {
            if (!isEditing(Field::Title)) {
                startEditingTitle(false);
            }
        });
    }
}

// --- what the row shows ---

int VaultEntryItem::maskLength() const {
    return window()->width() > kNarrowLayoutMaxWidth ? 12 : 8;
}

QString VaultEntryItem::passwordDisplayText() const {
    if (passwordVisible_ && decryptedPasswordCache_) {
        try {
            return SecureBytes::toUtf8(*decryptedPasswordCache_);
        } catch (const Utf8Error&) {
            // Not text: the mask stands in for it.
        }
    }
    return QString(maskLength(), kMaskCharacter);
}

QString VaultEntryItem::lineText(Field field) const {
    return blocks_[Index(field)].text();
}

void VaultEntryItem::refreshTexts() {
    const QFont base = font();
    blocks_[Index(Field::Title)].set(fields_.title, RowFont(base, 15, QFont::DemiBold));
    setAccessibleName(fields_.title);

    const bool plain = passwordVisible_ && decryptedPasswordCache_;
    shownMaskLength_ = plain ? 0 : maskLength();
    QFont password = RowFont(base, 14, QFont::Normal);
    password.setLetterSpacing(QFont::AbsoluteSpacing, plain ? 0.5 : 2.0);
    blocks_[Index(Field::Password)].set(passwordDisplayText(), password);

    QFont description = RowFont(base, 13, QFont::Normal);
    description.setItalic(fields_.description.isEmpty());
    blocks_[Index(Field::Description)].set(
        fields_.description.isEmpty() ? texts_.placeholder : fields_.description, description);
    invalidateGeometry();
}

void VaultEntryItem::retranslate() {
    const AppLocalizations& texts = l10n(this);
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
    texts_.placeholder = texts.vaultTapToAddDescription();
    texts_.descriptionHint = texts.vaultDescriptionOptional();
    if (generateButton_) {
        setVaultTooltip(generateButton_, texts_.generate);
    }
    if (descriptionEdit_) {
        descriptionEdit_->setPlaceholderText(texts_.descriptionHint);
    }
    refreshTexts();
}

bool VaultEntryItem::hasAction(Action action) const {
    switch (action) {
        case Action::Move:
            return callbacks_.onMove && !isEditing(Field::Title);
        case Action::Delete:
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
    for (Geometry& g : geometries_) {
        g.width = -1;
    }
    updateGeometry();
    placeChildren();
    update();
}

const VaultEntryItem::Geometry& VaultEntryItem::geometryFor(int width) const {
    // Layouts ask for the size hints and the real width in turn: each keeps its own slot.
    for (const Geometry& cached : geometries_) {
        if (cached.width == width) {
            return cached;
        }
    }
    Geometry g;
    g.width = width;
    const int x0 = kPadLeft;
    const int x1 = std::max(x0, width - kPadRight);
    int y = kPadTop;

    // One line: its text area from the left, its actions at the right end.
    auto line = [&](Field field, const std::vector<Action>& actions, bool generate,
                    int editorHeight) {
        std::vector<Action> shown;
        for (Action action : actions) {
            if (hasAction(action)) {
                shown.push_back(action);
            }
        }
        const int buttons = static_cast<int>(shown.size()) + (generate ? 1 : 0);
        const int actionsWidth = buttons * kActionSize;
        const int textRight = std::max(x0, x1 - actionsWidth - (buttons ? kActionGap : 0));
        const int textWidth = textRight - x0;
        const bool editing = isEditing(field);
        const int content = editing ? editorHeight : blocks_[Index(field)].height(textWidth);
        const int height = std::max(content, kActionSize);
        g.lines[Index(field)] = QRect(x0, y, textWidth, height);
        const int top = y + (height - content) / 2;
        g.texts[Index(field)] = QRect(x0, top, textWidth, content);
        g.editors[Index(field)] =
            QRect(x0 - 6, y + (height - editorHeight) / 2, textWidth + 6, editorHeight);
        // Actions sit on the first line of a wrapped text.
        const int actionTop = content > kActionSize
                                  ? top + (blocks_[Index(field)].lineHeight() - kActionSize) / 2
                                  : y + (height - kActionSize) / 2;
        int x = x1 - actionsWidth;
        for (Action action : shown) {
            g.actions[Index(action)] = QRect(x, std::max(y, actionTop), kActionSize, kActionSize);
            x += kActionSize;
        }
        if (generate) {
            g.generate = QRect(x, y + (height - kActionSize) / 2, kActionSize, kActionSize);
        }
        y += height;
    };
    line(Field::Title, {Action::Move, Action::Delete}, false, kTitleEditorHeight);
    line(Field::Password, {Action::Visibility, Action::Copy, Action::CopyCode, Action::Totp},
         isEditing(Field::Password), kPasswordEditorHeight);

    y += 2;
    const int descriptionWidth = std::max(0, x1 - kDescriptionInset - x0);
    const bool editingDescription = isEditing(Field::Description);
    const int content = editingDescription
                            ? DescriptionEditorHeight(font())
                            : blocks_[Index(Field::Description)].height(descriptionWidth);
    g.lines[Index(Field::Description)] = QRect(x0, y, descriptionWidth, content);
    g.texts[Index(Field::Description)] = g.lines[Index(Field::Description)];
    g.editors[Index(Field::Description)] = QRect(x0 - 6, y, descriptionWidth + 6, content);
    y += content + kPadBottom;
    g.height = y;

    if (layoutDirection() == Qt::RightToLeft) {
        const QRect all(0, 0, width, y);
        auto mirror = [&](QRect& r) {
            if (!r.isNull()) {
                r = QStyle::visualRect(Qt::RightToLeft, all, r);
            }
        };
        for (QRect& r : g.lines)
            mirror(r);
        for (QRect& r : g.texts)
            mirror(r);
        for (QRect& r : g.editors)
            mirror(r);
        for (QRect& r : g.actions)
            mirror(r);
        mirror(g.generate);
    }
    Geometry& slot = geometries_[nextGeometry_];
    nextGeometry_ = (nextGeometry_ + 1) % geometries_.size();
    slot = std::move(g);
    return slot;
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

QSize VaultEntryItem::minimumSizeHint() const {
    return {220, heightForWidth(kUnwrappedWidth)};
}

QRect VaultEntryItem::lineRect(Field field) const {
    return geometryFor(width()).lines[Index(field)];
}

QRect VaultEntryItem::actionRect(Action action) const {
    if (!hasAction(action)) {
        return {};
    }
    return geometryFor(width()).actions[Index(action)];
}

void VaultEntryItem::placeChildren() {
    if (!titleEdit_ && !passwordEdit_ && !descriptionEdit_ && !generateButton_) {
        return;
    }
    const Geometry& g = geometryFor(width());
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
    for (Action action : {Action::Move, Action::Delete, Action::Visibility, Action::Copy,
                          Action::CopyCode, Action::Totp}) {
        if (hasAction(action) && actionRect(action).contains(pos)) {
            return action;
        }
    }
    return std::nullopt;
}

std::optional<VaultEntryItem::Field> VaultEntryItem::lineAt(const QPoint& pos) const {
    for (Field field : {Field::Title, Field::Password, Field::Description}) {
        if (!isEditing(field) && lineRect(field).contains(pos)) {
            return field;
        }
    }
    return std::nullopt;
}

// --- painting ---

void VaultEntryItem::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::lightTheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(card, QColor(0xF6, 0xF7, 0xF9));
    painter.setPen(QPen(QColor(0xE1, 0xE4, 0xE8), 1));
    painter.drawPath(card);

    const Geometry& g = geometryFor(width());
    const Qt::LayoutDirection direction = layoutDirection();
    if (!isEditing(Field::Title)) {
        blocks_[Index(Field::Title)].draw(&painter, g.texts[Index(Field::Title)].topLeft(),
                                          g.texts[Index(Field::Title)].width(), theme.onSurface,
                                          direction);
    }
    if (!isEditing(Field::Password)) {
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
        if (hovered_ == action || pressed_ == action) {
            painter.setPen(Qt::NoPen);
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
        const QPixmap icon = vaultIconPixmap(actionIcon(action), color, size, ratio);
        painter.drawPixmap(r.x() + (r.width() - size) / 2, r.y() + (r.height() - size) / 2, icon);
    }

    // The keyboard's current stop.
    if (hasFocus() && focusedStop_ >= 0) {
        QRect r;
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
    if (action != hovered_) {
        hovered_ = action;
        update();
    }
    const Qt::CursorShape shape = action        ? Qt::PointingHandCursor
                                  : lineAt(pos) ? Qt::IBeamCursor
                                                : Qt::ArrowCursor;
    if (cursor().shape() != shape) {
        setCursor(shape);
    }
    QWidget::mouseMoveEvent(event);
}

void VaultEntryItem::leaveEvent(QEvent* event) {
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
    const std::optional<Action> action = pressed_;
    const std::optional<Field> line = pressedLine_;
    pressed_.reset();
    pressedLine_.reset();
    update();
    event->accept();
    if (action && actionAt(pos) == action) {
        trigger(*action);
    } else if (line && lineAt(pos) == line) {
        startEditing(*line);
    }
}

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

void VaultEntryItem::startEditing(Field field) {
    if (isEditing(field)) {
        return;
    }
    // A click on another line ends the edit of the current one first, so its session is
    // finished before the new one begins (the focus-out's own save would come too late).
    for (Field other : {Field::Title, Field::Password, Field::Description}) {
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
        if (event->reason() == Qt::BacktabFocusReason) {
            focusedStop_ = stops.back();
        } else if (std::find(stops.begin(), stops.end(), focusedStop_) == stops.end() ||
                   event->reason() == Qt::TabFocusReason) {
            focusedStop_ = stops.front();
        }
    }
    update();
    QWidget::focusInEvent(event);
}

void VaultEntryItem::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

void VaultEntryItem::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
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

bool VaultEntryItem::focusNextPrevChild(bool next) {
    // A move of the focus from anywhere in the card saves the line being edited and goes on.
    for (Field field : {Field::Title, Field::Password, Field::Description}) {
        if (state(field).editing || state(field).saving) {
            launch(saveField(field, true));
            return true;
        }
    }
    // The row's own stops come before the next widget.
    if (hasFocus()) {
        const std::vector<int> stops = focusStops();
        auto it = std::find(stops.begin(), stops.end(), focusedStop_);
        if (it != stops.end()) {
            if (next && std::next(it) != stops.end()) {
                focusedStop_ = *std::next(it);
                update();
                return true;
            }
            if (!next && it != stops.begin()) {
                focusedStop_ = *std::prev(it);
                update();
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
    [[maybe_unused]] auto running = Guarded(std::move(task));
}

// --- editors ---

QWidget* VaultEntryItem::editor(Field field) const {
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

void VaultEntryItem::openEditor(Field field) {
    if (editor(field)) {
        return;
    }
    const AppTheme& theme = AppTheme::lightTheme();
    const QString outlined =
        QStringLiteral(
            "background: white; border: 1px solid %1; border-radius: 8px; padding: 3px 8px;")
            .arg(theme.outline.name());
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
            edit->setFont(RowFont(font(), 15, QFont::DemiBold));
            edit->setText(fields_.title);
            titleEdit_ = edit;
            created = edit;
            break;
        }
        case Field::Password: {
            auto* edit = new QLineEdit(this);
            edit->setStyleSheet(
                QStringLiteral("QLineEdit { %1 } QLineEdit:focus { %2 }").arg(outlined, focused));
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
            connect(generate, &QToolButton::pressed, this,
                    [this]() { suppressPasswordBlurSave_ = true; });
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
            edit->setUndoRedoEnabled(false);
            edit->setTabChangesFocus(true);
            edit->setStyleSheet(QStringLiteral("QPlainTextEdit { %1 } QPlainTextEdit:focus { %2 }")
                                    .arg(outlined, focused));
            edit->setFont(RowFont(font(), 13, QFont::Normal));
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
    created->installEventFilter(this);
    invalidateGeometry();
    created->show();
    updateTapWatcher();
}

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
        edit->removeEventFilter(this);
        edit->setObjectName(QString());
        if (auto* line = qobject_cast<QLineEdit*>(edit)) {
            line->clear();  // setText("") also drops the undo history
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(edit)) {
            plain->clear();
        }
        edit->hide();
        edit->deleteLater();
    }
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
                    scheduleBlurSave(field);
                }
            }
        });
    }
    tapWatcher_->setInside(
        {QPointer<QWidget>(titleEdit_.data()), QPointer<QWidget>(passwordEdit_.data()),
         QPointer<QWidget>(descriptionEdit_.data()), QPointer<QWidget>(generateButton_.data())});
    tapWatcher_->setActive(true);
}

// --- starting an edit ---

void VaultEntryItem::startEditingTitle(bool continueSession) {
    if (!continueSession) {
        hasPendingSessionChanges_ = false;
    }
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
    FieldState& st = state(Field::Description);
    st.hadFocus = false;
    st.awaitingFocus = true;
    st.editing = true;
    openEditor(Field::Description);
    focusEditor(Field::Description, true);
}

QCoro::Task<> VaultEntryItem::startEditingPassword(bool continueSession) {
    QPointer<VaultEntryItem> self(this);
    if (!continueSession) {
        hasPendingSessionChanges_ = false;
    }
    if (!decryptedPasswordCache_) {
        const QString token = fields_.passwordToken;
        try {
            SecretBuffer bytes = co_await EncryptionService::decryptPassword(token);
            if (!self) {
                SecureBytes::clear(bytes);
                co_return;
            }
            (void)SecureBytes::toUtf8(bytes);  // only text can be edited
            decryptedPasswordCache_ = std::move(bytes);
        } catch (const std::exception& error) {
            if (self) {
                showMessage(l10n(this).vaultDecryptPasswordError(ErrorText(error)));
            }
            co_return;
        }
    }
    FieldState& st = state(Field::Password);
    st.hadFocus = false;
    st.awaitingFocus = true;
    st.editing = true;
    passwordVisible_ = true;
    openEditor(Field::Password);
    populatePasswordControllerFromCache();
    refreshTexts();
    focusEditor(Field::Password, true);
}

// --- saving ---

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

QCoro::Task<> VaultEntryItem::saveTitle(bool moveToNext) {
    QPointer<VaultEntryItem> self(this);
    if (!isEditing(Field::Title) || state(Field::Title).saving) {
        if (moveToNext && !isEditing(Field::Password) && !isEditing(Field::Description)) {
            co_await startEditingPassword(true);
        }
        co_return;
    }
    state(Field::Title).saving = true;
    ScopeExit done([self]() {
        if (self) {
            self->state(Field::Title).saving = false;
        }
    });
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
    if (!text.isEmpty() && text != fields_.title) {
        newTitle = text;
    }
    endEdit(Field::Title);

    if (moveToNext) {
        co_await startEditingPassword(true);
    }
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

QCoro::Task<> VaultEntryItem::savePassword(bool moveToNext) {
    QPointer<VaultEntryItem> self(this);
    if (!isEditing(Field::Password) || state(Field::Password).saving) {
        co_return;
    }
    state(Field::Password).saving = true;
    ScopeExit done([self]() {
        if (self) {
            self->state(Field::Password).saving = false;
        }
    });
    const VaultEntryUpdateCallback onUpdate = callbacks_.onUpdate;
    const quint64 id = entryId_;
    QString text = passwordEdit_ ? passwordEdit_->text() : QString();
    ScopeExit wipe([&text]() { wipeText(text); });

    if (text.size() > kPasswordMaxLength) {
        // The old password stays on display in clear.
        showMessage(l10n(this).vaultPasswordMaxLength());
        endEdit(Field::Password);
        co_return;
    }
    const bool changed =
        !decryptedPasswordCache_ || !SecureBytes::equalsUtf8(*decryptedPasswordCache_, text);
    passwordVisible_ = false;
    endEdit(Field::Password);

    if (changed || !moveToNext) {
        VaultEntryUpdate update;
        if (changed) {
            update.newPassword = SecureBytes::fromUtf8(text);
        }
        wipeText(text);
        update.editingFinished = !moveToNext;
        const bool stored = co_await persistUpdate(self, onUpdate, id, std::move(update));
        if (!self || !stored) {
            // Refused: the decrypted copy stays for the old password.
            co_return;
        }
    }
    clearDecryptedPasswordCache();
    if (moveToNext) {
        startEditingDescription(true);
    }
}

QCoro::Task<> VaultEntryItem::saveDescription(bool moveToNext) {
    QPointer<VaultEntryItem> self(this);
    if (!isEditing(Field::Description) || state(Field::Description).saving) {
        co_return;
    }
    state(Field::Description).saving = true;
    ScopeExit done([self]() {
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
        if (self && !stored && changed && self->descriptionEdit_) {
            self->descriptionEdit_->setPlainText(self->fields_.description);
        }
    }
    if (!self) {
        co_return;
    }
    endEdit(Field::Description);
    if (moveToNext) {
        QTimer::singleShot(0, this, [this]() { startEditingTitle(true); });
    }
}

QCoro::Task<bool> VaultEntryItem::persistUpdate(QPointer<VaultEntryItem> self,
                                                VaultEntryUpdateCallback onUpdate, quint64 entryId,
                                                VaultEntryUpdate update) {
    const bool hasChanges = update.hasChanges();
    const bool editingFinished = update.editingFinished;
    const bool pending = self && self->hasPendingSessionChanges_;
    if (!hasChanges && !(editingFinished && pending)) {
        co_return true;
    }
    if (!onUpdate) {
        co_return false;
    }
    const bool stored = co_await onUpdate(entryId, std::move(update));
    if (stored) {
        if (self) {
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
        VaultEntryUpdate finish;
        finish.editingFinished = true;
        const bool finished = co_await onUpdate(entryId, std::move(finish));
        if (finished && self) {
            self->hasPendingSessionChanges_ = false;
        }
    }
    co_return false;
}

// --- keys and focus of the editors ---

bool VaultEntryItem::eventFilter(QObject* watched, QEvent* event) {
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
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            launch(saveField(field, true));
            return true;
        case Qt::Key_Return:
            launch(saveField(field, false));
            return true;
        case Qt::Key_Enter:
            // The keypad's Enter is the field's submit action: on to the next field from the
            // title and the password, a save that ends the session from the description.
            launch(saveField(field, field != Field::Description));
            return true;
        default:
            return false;
    }
}

void VaultEntryItem::onFieldFocusIn(Field field) {
    FieldState& st = state(field);
    st.hadFocus = true;
    st.awaitingFocus = false;
    if (field == Field::Password) {
        suppressPasswordBlurSave_ = false;
    }
}

void VaultEntryItem::onFieldFocusOut(Field field, Qt::FocusReason reason) {
    // Switching to another window, or a context menu opening, keeps the edit going; the focus
    // comes back to the field afterwards.
    if (reason == Qt::ActiveWindowFocusReason ||
        (reason == Qt::PopupFocusReason && QApplication::activePopupWidget())) {
        return;
    }
    const FieldState& st = state(field);
    if (!st.editing || !st.hadFocus || st.saving) {
        return;
    }
    if (field == Field::Password && suppressPasswordBlurSave_) {
        return;
    }
    scheduleBlurSave(field);
}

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

// --- password actions ---

QCoro::Task<> VaultEntryItem::togglePasswordVisibility() {
    QPointer<VaultEntryItem> self(this);
    if (passwordVisible_) {
        passwordVisible_ = false;
        clearDecryptedPasswordCache();
        co_return;
    }
    if (!decryptedPasswordCache_) {
        const QString token = fields_.passwordToken;
        try {
            SecretBuffer bytes = co_await EncryptionService::decryptPassword(token);
            if (!self) {
                SecureBytes::clear(bytes);
                co_return;
            }
            decryptedPasswordCache_ = std::move(bytes);
        } catch (const std::exception& error) {
            if (self) {
                showMessage(l10n(this).vaultDecryptPasswordError(ErrorText(error)));
            }
            co_return;
        }
    }
    passwordVisible_ = true;
    refreshTexts();
}

QCoro::Task<> VaultEntryItem::copyPassword() {
    QPointer<VaultEntryItem> self(this);
    try {
        // Never a pointer into the cache across a wait: the cache may go meanwhile.
        SecretBuffer forClipboard;
        if (decryptedPasswordCache_) {
            forClipboard = decryptedPasswordCache_->clone();
        } else {
            const QString token = fields_.passwordToken;
            SecretBuffer fresh = co_await EncryptionService::decryptPassword(token);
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
        // Zeroes the buffer before it first waits.
        const bool willClear = co_await ClipboardService::copyPasswordBytes(forClipboard);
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
            showMessage(l10n(this).vaultDecryptPasswordError(ErrorText(error)));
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
        passwordEdit_->clear();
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

// --- events ---

void VaultEntryItem::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && LocalizationScope::find(this)) {
        retranslate();
    } else if (event->type() == QEvent::FontChange ||
               event->type() == QEvent::LayoutDirectionChange) {
        refreshTexts();
    }
}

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
        placeChildren();
    }
}

}  // namespace app
