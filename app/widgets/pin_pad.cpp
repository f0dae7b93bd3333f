/*
 * Paints and drives the parts of a PIN entry: round keys, a keypad made of them and a row of dots.
 * PinKeypad turns clicks on its keys into digitPressed and backspacePressed and stores no PIN;
 * PinDots shows just a count given to setFilled(). The two don't know each other, so their user
 * keeps the digits and passes the count on. pinDigitOf() reads the same digits from the keyboard.
 */
#include "widgets/pin_pad.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "theme/app_icons.h"
#include "theme/app_theme.h"

namespace app {

namespace {

// The number of dots drawn, and the upper limit for setFilled().
constexpr int kPinLength = 6;
constexpr qreal kShakeDistance = 10;

}  // namespace

std::optional<QChar> pinDigitOf(const QKeyEvent* event) {
    // A digit key held down counts once, because repeated presses are refused.
    if (event->type() != QEvent::KeyPress || event->isAutoRepeat()) {
        return std::nullopt;
    }
    // Shortcuts (Ctrl+V and the like) carry control characters or letters: no digit.
    const Qt::KeyboardModifiers held =
        event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier | Qt::GroupSwitchModifier);
    // Whatever is left here, such as Ctrl or Alt, marks a shortcut. Keypad and Shift were masked
    // out: number pad digits carry the first, and some keyboard layouts need the second to type
    // digits.
    if (held != Qt::NoModifier) {
        return std::nullopt;
    }
    const QString text = event->text();
    // The length is checked first, so text[0] is not read from an empty string. Digits of other
    // scripts are refused as well.
    if (text.size() != 1 || text[0] < QLatin1Char('0') || text[0] > QLatin1Char('9')) {
        return std::nullopt;
    }
    return text[0];
}

// --- one key ---

PinKey::PinKey(QChar digit, QWidget* parent) : QAbstractButton(parent), digit_(digit) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAutoRepeat(false);
    // A null digit marks the backspace key; it has no text, and its accessible name comes from
    // setBackspaceName().
    if (!digit.isNull()) {
        setText(QString(digit));
        setAccessibleName(QString(digit));
        setObjectName(QStringLiteral("pinKey") + digit);
    } else {
        setObjectName(QStringLiteral("pinKeyBackspace"));
    }
    setFixedSize(diameter_, diameter_);
}

void PinKey::setDiameter(int diameter) {
    diameter_ = diameter;
    setFixedSize(diameter, diameter);
    update();
}

void PinKey::keyPressEvent(QKeyEvent* event) {
    // Desktop users press the focused key with Enter as well as with Space.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !event->isAutoRepeat()) {
        event->accept();
        // Shows the key pressed for a moment and then clicks it, so Enter looks and acts like a
        // mouse click.
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void PinKey::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The press was handled above, so the base class must not get a release without its press.
        event->accept();
        return;
    }
    QAbstractButton::keyReleaseEvent(event);
}

void PinKey::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::lightTheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 3 pixel inset leaves room for the focus ring. That ring is 2.5 wide around an inset of
    // 1.5, so it covers 0.25 to 2.75 and touches neither the widget's edge nor the face.
    const QRectF circle = QRectF(rect()).adjusted(3, 3, -3, -3);
    QColor fill = digit_.isNull() ? QColor(Qt::transparent) : QColor(0xF1, 0xF3, 0xF4);
    // Pressed wins over hovered. The backspace key has no face of its own until one of the two
    // applies.
    if (isDown()) {
        fill = theme.seed.lighter(170);
    } else if (underMouse()) {
        fill = digit_.isNull() ? QColor(0, 0, 0, 15) : QColor(0xE8, 0xEA, 0xED);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    if (hasFocus()) {
        // The focus ring: the accent, outside the key's face.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(theme.seed, 2.5));
        painter.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    }
    if (digit_.isNull()) {
        // A key of 72 gets an icon of 27; small keys stop at 16.
        const int size = std::max(16, diameter_ * 3 / 8);
        const QPixmap icon = AppIcons::pixmap(QStringLiteral("backspace"), theme.onSurfaceVariant,
                                              size, devicePixelRatioF());
        if (!icon.isNull()) {
            // The pixmap's size is in device pixels, so it is divided by its ratio before
            // centring: 54 pixels at ratio 2 take up 27.
            const QSizeF logical = QSizeF(icon.size()) / icon.devicePixelRatio();
            painter.drawPixmap(
                QPointF((width() - logical.width()) / 2, (height() - logical.height()) / 2), icon);
            return;
        }
        // Without an icon a character takes its place, so the key is not left blank.
        painter.setPen(theme.onSurfaceVariant);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("\u232B"));
        return;
    }
    QFont font = this->font();
    // A key of 72 gets digits 26 pixels high; the floor of 12 keeps them readable on tiny keys.
    font.setPixelSize(std::max(12, diameter_ * 11 / 30));
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(theme.onSurface);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// --- the keypad ---

PinKeypad::PinKeypad(QWidget* parent, int keyDiameter, int spacing)
    : QWidget(parent), diameter_(keyDiameter), spacing_(spacing) {
    setObjectName(QStringLiteral("PinKeypad"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(spacing);
    grid->setVerticalSpacing(spacing);
    // The digits read left to right in every language, as on a phone.
    setLayoutDirection(Qt::LeftToRight);
    const QString order = QStringLiteral("1234567890");
    for (int i = 0; i < order.size(); ++i) {
        auto* key = new PinKey(order[i], this);
        key->setDiameter(keyDiameter);
        keys_.push_back(key);
        // The first nine digits fill three rows of three, so "5" at i = 4 lands in row 1, column
        // 1. The "0" at i = 9 goes to the middle of row 3.
        const int row = i < 9 ? i / 3 : 3;
        const int column = i < 9 ? i % 3 : 1;
        grid->addWidget(key, row, column);
        connect(key, &PinKey::clicked, this,
                [this, digit = order[i]]() { emit digitPressed(digit); });
    }
    auto* backspace = new PinKey(QChar(), this);
    backspace->setDiameter(keyDiameter);
    // Added after the digits, which makes it the last stop in the tab order built below.
    keys_.push_back(backspace);
    grid->addWidget(backspace, 3, 2);
    connect(backspace, &PinKey::clicked, this, [this]() { emit backspacePressed(); });
    // The empty place keeps the keypad's width on the last row.
    grid->setColumnMinimumWidth(0, keyDiameter);
    // Tab goes through the keys in reading order.
    for (size_t i = 1; i < keys_.size(); ++i) {
        setTabOrder(keys_[i - 1], keys_[i]);
    }
}

QSize PinKeypad::sizeFor(int keyDiameter, int spacing) {
    // Three keys and two gaps across, four keys and three gaps down: 72 with a spacing of 16 gives
    // 248 by 336. The spacing is taken as given, without the scaling in setKeyDiameter().
    return {3 * keyDiameter + 2 * spacing, 4 * keyDiameter + 3 * spacing};
}

PinKey* PinKeypad::key(QChar digit) const {
    for (PinKey* key : keys_) {
        // A null QChar finds the backspace key; a character without a key gives null.
        if (key->digit() == digit) {
            return key;
        }
    }
    return nullptr;
}

void PinKeypad::setKeyDiameter(int diameter) {
    if (diameter == diameter_) {
        return;
    }
    diameter_ = diameter;
    for (PinKey* key : keys_) {
        key->setDiameter(diameter);
    }
    static_cast<QGridLayout*>(layout())->setColumnMinimumWidth(0, diameter);
    // Computed from the spacing given at construction, not from the last result, so repeated
    // resizing adds up no rounding. A spacing of 16 becomes 12 at diameter 54, and at 24 it stops
    // at the floor of 6.
    const int spacing = std::max(6, spacing_ * diameter / 72);
    static_cast<QGridLayout*>(layout())->setHorizontalSpacing(spacing);
    static_cast<QGridLayout*>(layout())->setVerticalSpacing(spacing);
    updateGeometry();
}

void PinKeypad::setBackspaceName(const QString& name) {
    backspaceKey()->setAccessibleName(name);
    backspaceKey()->setToolTip(name);
}

// --- the dots ---

PinDots::PinDots(QWidget* parent, int dotDiameter, int spacing)
    : QWidget(parent), dot_(dotDiameter), spacing_(spacing) {
    setObjectName(QStringLiteral("PinDots"));
    setLayoutDirection(Qt::LeftToRight);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    shake_.setDuration(500);
    shake_.setStartValue(0.0);
    shake_.setEndValue(1.0);
    shake_.setEasingCurve(QEasingCurve::InElastic);
    connect(&shake_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // The elastic curve swings around zero with growing force before it reaches 1, and this
        // turns it into a sideways offset in pixels.
        offset_ = value.toReal() * kShakeDistance;
        update();
    });
    // Once forward, then back to the start.
    connect(&shake_, &QVariantAnimation::finished, this, [this]() {
        // The curve ends at 1, which would leave the dots 10 pixels off centre.
        offset_ = 0;
        update();
    });
}

QSize PinDots::sizeHint() const {
    // Room for the row plus the shake distance on both sides, so moving dots are not cut off: dots
    // of 16 with a spacing of 12 ask for 180 by 20.
    return {
        kPinLength * dot_ + (kPinLength - 1) * spacing_ + 2 * static_cast<int>(kShakeDistance) + 4,
        dot_ + 4};
}

void PinDots::setFilled(int filled) {
    // Counts out of range are accepted and limited, so 9 fills all six dots and -1 none.
    filled_ = std::clamp(filled, 0, kPinLength);
    update();
}

void PinDots::shake() {
    // Starting a running animation does nothing, so it is stopped first and a second shake begins
    // anew.
    shake_.stop();
    shake_.start();
}

void PinDots::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::lightTheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal rowWidth = kPinLength * dot_ + (kPinLength - 1) * spacing_;
    // The row is centred in the width it gets, then moved by the current shake offset.
    const qreal x0 = (width() - rowWidth) / 2 + offset_;
    const qreal y = (height() - dot_) / 2.0;
    for (int i = 0; i < kPinLength; ++i) {
        const QRectF dot(x0 + i * (dot_ + spacing_), y, dot_, dot_);
        if (i < filled_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(theme.seed);
            painter.drawEllipse(dot);
        } else {
            painter.setPen(QPen(theme.outline, 2));
            painter.setBrush(Qt::NoBrush);
            // The 2 pixel pen is centred on its path, so pulling the path in by 1 gives empty dots
            // the same outer size as filled ones.
            painter.drawEllipse(dot.adjusted(1, 1, -1, -1));
        }
    }
}

}  // namespace app
