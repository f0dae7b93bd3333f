/*
 * Paints text, cards and icons for long lists cheaply by keeping what has been worked out once:
 * shaped layouts, elided strings, small card pictures and icons. A text block gets its content
 * first, which drops its old results; questions about its size then fill its mutable caches, and
 * drawing reads the same ones, so measuring and painting share a layout. The text widget puts
 * hints, focus and clicks around one such block. The card and icon caches are static hashes
 * without locks and belong to the GUI thread. Separately, an application-wide event filter reports
 * mouse presses outside a set of widgets.
 */
#include "widgets/vault_view_parts.h"

#include <qdrawutil.h>
#include <QApplication>
#include <QFontMetrics>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QToolButton>
#include <algorithm>

#include "theme/app_icons.h"
#include "theme/app_theme.h"

namespace app {

// --- VaultTextBlock ---

namespace {

// Wider than any text of the vault's limits, narrower than a text layout's fixed-point limit.
constexpr qreal kOneLineWidth = 1 << 20;

}  // namespace

// The first strong character ends the scan: in "12 abc" the digits and the space are passed over
// and the "a" gives left to right. An empty text has no direction either.
std::optional<Qt::LayoutDirection> textDirectionOf(const QString& text) {
    for (const QChar c : text) {
        switch (c.direction()) {
            case QChar::DirL:
                return Qt::LeftToRight;
            case QChar::DirR:
            case QChar::DirAL:
                return Qt::RightToLeft;
            default:
                break;
        }
    }
    return std::nullopt;
}

// A new text, font or mode throws away the cached results, since they all depend on these three.
// lineHeight_ starts at 0, so the first call goes through even when its arguments equal the
// defaults; later, the same values cost only the comparison.
void VaultTextBlock::set(const QString& text, const QFont& font, VaultTextMode mode) {
    if (text == text_ && font == font_ && mode == mode_ && lineHeight_ != 0) {
        return;
    }
    text_ = text;
    font_ = font;
    mode_ = mode;
    own_ = textDirectionOf(text);
    lineHeight_ = qCeil(QFontMetricsF(font).height());
    oneLine_.reset();
    natural_ = -1;
    wrapped_ = {};
    elidedWidth_ = -1;
    elided_.clear();
    breaksLines_ = std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        return c == u'\n' || c == u'\r' || c == QChar::LineSeparator ||
               c == QChar::ParagraphSeparator;
    });
    // A text that may wrap is shaped when it is first laid out at the width it gets: one that
    // fits tells its width on the way, and one that wraps is not shaped twice.
    const bool wraps = mode == VaultTextMode::WrapWords || mode == VaultTextMode::WrapAnywhere;
    // Broken and empty texts are measured here too, so their natural_ is never -1 by the time
    // wrapped() runs and it does not take their layout for a one-line one.
    if (!wraps || breaksLines_ || text.isEmpty()) {
        measure();
    }
}

// Sets natural_, and oneLine_ as well unless the text is empty or has line breaks; draw() then
// finds oneLine_ null and takes another path.
void VaultTextBlock::measure() const {
    if (breaksLines_ || text_.isEmpty()) {
        natural_ = qCeil(QFontMetricsF(font_).horizontalAdvance(text_)) + 1;
        return;
    }
    oneLine_ = std::make_shared<QTextLayout>(text_, font_);
    QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(own_.value_or(Qt::LeftToRight));
    oneLine_->setTextOption(option);
    oneLine_->setCacheEnabled(true);  // kept shaped for drawing
    oneLine_->beginLayout();
    QTextLine line = oneLine_->createLine();
    line.setLineWidth(kOneLineWidth);
    oneLine_->endLayout();
    // Rounded up with one spare pixel: 57.2 gives 58 + 1 = 59, so a block given exactly its
    // natural width has a little more than the text needs.
    natural_ = qCeil(line.naturalTextWidth()) + 1;
}

int VaultTextBlock::naturalWidth() const {
    if (natural_ < 0) {
        measure();
    }
    return natural_;
}

// A wrapping text that is not measured yet is laid out at `width`; if it takes several lines,
// natural_ stays -1 and the answer is no. One line is not yet a yes: under WrapWords a single word
// wider than `width` makes one line too, and then the last comparison fails, as in 300 <= 120.
bool VaultTextBlock::fits(int width) const {
    if (natural_ < 0) {
        wrapped(width);  // learns the width of a text that takes one line
        if (natural_ < 0) {
            return false;
        }
    }
    return natural_ <= width;
}

int VaultTextBlock::height(int width) const {
    if (mode_ == VaultTextMode::Elide || mode_ == VaultTextMode::Marks || text_.isEmpty() ||
        fits(width)) {
        return lineHeight_;
    }
    // Fills or finds the slot for this width. Slots are keyed by a width of at least 1, so the
    // lookup below has to clamp in the same way: a width of 0 is stored as 1.
    wrapped(width);
    for (const Wrapped& w : wrapped_) {
        if (w.width == std::max(width, 1)) {
            return w.height;
        }
    }
    return lineHeight_;
}

QString VaultTextBlock::shownText(int width) const {
    if (fits(width)) {
        return text_;
    }
    // One cut text is kept, for the last width asked; set() puts -1 in elidedWidth_ so that a new
    // text is cut afresh.
    if (elidedWidth_ != width) {
        elidedWidth_ = width;
        const QFontMetricsF metrics(font_);
        if (mode_ == VaultTextMode::Marks) {
            // Marks go one by one from the end until the rest fits: ten marks of 8 pixels in 50
            // pixels leave 6, as 48 <= 50. With no room for even one, the result is empty.
            qsizetype count = text_.size();
            while (count > 0 && metrics.horizontalAdvance(text_.left(count)) > width) {
                --count;
            }
            elided_ = text_.left(count);
        } else {
            elided_ = metrics.elidedText(text_, Qt::ElideRight, std::max(width, 0));
        }
    }
    return elided_;
}

// The reference can be relied on only until set() is called or layouts at two further widths have
// reused its slot, so callers use it at once and do not keep it.
const QTextLayout& VaultTextBlock::wrapped(int width) const {
    width = std::max(width, 1);
    for (const Wrapped& w : wrapped_) {
        if (w.width == width && w.layout) {
            return *w.layout;
        }
    }
    auto layout = std::make_shared<QTextLayout>(text_, font_);
    QTextOption option;
    option.setWrapMode(mode_ == VaultTextMode::WrapWords
                           ? QTextOption::WordWrap
                           : QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(own_.value_or(Qt::LeftToRight));
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);  // kept shaped for drawing
    qreal y = 0;
    layout->beginLayout();
    // createLine() returns an invalid line once the text is used up. QTextLayout does not stack
    // its lines, so each one is placed below the last, and y ends as the total height.
    for (;;) {
        QTextLine line = layout->createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout->endLayout();
    if (natural_ < 0 && layout->lineCount() == 1) {
        // The whole text on one line: its width is known, and it is drawn from this layout.
        natural_ = qCeil(layout->lineAt(0).naturalTextWidth()) + 1;
        // Shared with the slot below, so the layout stays alive for draw() after other widths have
        // overwritten that slot.
        oneLine_ = layout;
    }
    // The slots are filled in turn, 0, 1, 0, so a third width replaces the older of the two.
    Wrapped& slot = wrapped_[static_cast<size_t>(nextSlot_)];
    nextSlot_ = (nextSlot_ + 1) % static_cast<int>(wrapped_.size());
    slot.width = width;
    slot.height = std::max(qCeil(y), lineHeight_);
    slot.layout = std::move(layout);
    return *slot.layout;
}

// `direction` is the interface's and picks the side the text is placed at; own_ picks the order
// the text is read in, with `direction` standing in when it is empty.
void VaultTextBlock::draw(QPainter* painter, const QPoint& topLeft, int width, const QColor& color,
                          Qt::LayoutDirection direction) const {
    painter->setPen(color);
    painter->setFont(font_);
    const Qt::LayoutDirection own = own_.value_or(direction);
    const Qt::Alignment leading =
        (direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
    auto singleLine = [&](const QString& text, const QRectF& rect) {
        QTextOption option(leading | Qt::AlignTop);
        option.setTextDirection(own);
        option.setWrapMode(QTextOption::NoWrap);
        painter->drawText(rect, text, option);
    };
    // This has to come before the look at oneLine_, because fits() may be the call that creates
    // it.
    const bool fitsLine = fits(width);
    // A text without a direction was shaped left to right, so in a right-to-left interface the
    // kept line cannot be used and the text is laid out again by singleLine.
    if (fitsLine && oneLine_ && (own_ || direction == Qt::LeftToRight)) {
        const QTextLine line = oneLine_->lineAt(0);
        // At the right edge the free room goes in front: a text of 57.2 in a width of 200 starts
        // 142.8 from the left.
        const qreal x = direction == Qt::RightToLeft ? topLeft.x() + width - line.naturalTextWidth()
                                                     : topLeft.x();
        line.draw(painter, QPointF(x, topLeft.y()));
        return;
    }
    if (mode_ == VaultTextMode::Elide || mode_ == VaultTextMode::Marks || fitsLine) {
        singleLine(shownText(width), QRectF(topLeft, QSizeF(width, lineHeight_)));
        return;
    }
    const QTextLayout& layout = wrapped(width);
    const QFontMetrics metrics(font_);
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const qreal natural = line.naturalTextWidth();
        // WordWrap does not break inside a word, which is how a line can get wider than asked. The
        // half pixel allows for rounding: at a width of 120, a line of 120.3 is still drawn whole.
        if (natural > width + 0.5) {
            // A word longer than the whole line: its start and an ellipsis, never cut inside.
            const QString part = text_.mid(line.textStart(), line.textLength()).trimmed();
            singleLine(metrics.elidedText(part, Qt::ElideRight, width),
                       QRectF(topLeft.x(), topLeft.y() + line.y(), width, line.height()));
            continue;
        }
        const qreal x = direction == Qt::RightToLeft ? topLeft.x() + width - natural : topLeft.x();
        // line.draw() adds the position wrapped() gave the line, so only the block's top is passed
        // here; the elided branch above has to add line.y() itself.
        line.draw(painter, QPointF(x, topLeft.y()));
    }
}

// --- VaultText ---

VaultText::VaultText(int pixelSize, QFont::Weight weight, QWidget* parent, VaultTextMode mode)
    : QWidget(parent), mode_(mode), color_(AppTheme::lightTheme().onSurface) {
    font_ = font();
    font_.setPixelSize(pixelSize);
    font_.setWeight(weight);
    // Even the empty text gives the block its font and line height, so the size hints are usable
    // before setText().
    block_.set(QString(), font_, mode_);
    setCursor(Qt::IBeamCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void VaultText::setText(const QString& text) {
    if (text == block_.text()) {
        return;
    }
    // The block changes before updateGeometry(), since the layout then asks for hints and heights
    // that are computed from it.
    block_.set(text, font_, mode_);
    setAccessibleName(text);
    updateGeometry();
    update();
}

void VaultText::setColor(const QColor& color) {
    color_ = color;
    update();
}

QSize VaultText::sizeHint() const {
    // A natural width of 600 asks for 480 and the height the text takes there; one of 20 asks for
    // 40.
    const int width = std::clamp(block_.naturalWidth(), 40, 480);
    return {width, block_.height(width)};
}

QSize VaultText::minimumSizeHint() const {
    // An ellipsis with a letter or two before it: the rest of its row keeps its room.
    return {std::min(block_.naturalWidth(), 40), block_.lineHeight()};
}

int VaultText::heightForWidth(int width) const {
    return block_.height(width);
}

void VaultText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    block_.draw(&painter, QPoint(0, 0), width(), color_, layoutDirection());
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        // The pen is 2 wide and centred on its path, so moving the path in by 1 keeps the whole
        // ring inside the widget.
        painter.setPen(QPen(AppTheme::lightTheme().seed, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }
}

void VaultText::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            event->accept();
            emit clicked();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void VaultText::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void VaultText::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void VaultText::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

// The widget that took the press gets the release even when the pointer has left it, so rect() is
// tested: dragging away before letting go cancels the click. pressed_ is cleared whatever the
// button or place, so an old press cannot count later.
void VaultText::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasPressed = pressed_;
    pressed_ = false;
    if (wasPressed && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint())) {
        event->accept();
        emit clicked();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// --- cards ---

void drawCardPicture(QPainter* painter, const QRect& target, const QPixmap& picture, int corner,
                     const QColor& middle) {
    const int c = corner;
    const int l = target.left();
    const int t = target.top();
    const int w = target.width();
    const int h = target.height();
    const QMargins margins(c, c, c, c);
    const qreal ratio = picture.devicePixelRatio();
    // Below this size two corners would overlap, so the parts cannot be drawn one by one.
    if (w < 2 * c || h < 2 * c) {
        qDrawBorderPixmap(painter, target, margins, picture, picture.rect(), margins * ratio,
                          QTileRules());
        return;
    }
    // Source rectangles in the picture's own pixels.
    auto part = [&](int x, int y, int width, int height, int sx, int sy, int sw, int sh) {
        // When the target is exactly two corners wide or high, the edges between them have no
        // length and are left out. At a ratio of 2, a corner of 12 is read from 24 pixels of the
        // picture.
        if (width > 0 && height > 0) {
            painter->drawPixmap(QRectF(x, y, width, height), picture,
                                QRectF(sx * ratio, sy * ratio, sw * ratio, sh * ratio));
        }
    };
    const int mw = w - 2 * c;
    const int mh = h - 2 * c;
    part(l, t, c, c, 0, 0, c, c);
    part(l + w - c, t, c, c, c + 1, 0, c, c);
    part(l, t + h - c, c, c, 0, c + 1, c, c);
    part(l + w - c, t + h - c, c, c, c + 1, c + 1, c, c);
    part(l + c, t, mw, c, c, 0, 1, c);
    part(l + c, t + h - c, mw, c, c, c + 1, 1, c);
    part(l, t + c, c, mh, 0, c, c, 1);
    part(l + w - c, t + c, c, mh, c + 1, c, c, 1);
    if (mw > 0 && mh > 0) {
        painter->fillRect(QRect(l + c, t + c, mw, mh), middle);
    }
}

// The key is the ratio alone, 1.25 becoming 125, so each cache must serve a single corner and a
// single `paint`. Use the reference before the next insertion into the cache, which may move its
// entries.
const QPixmap& cardPicture(QHash<int, QPixmap>& cache, int corner, qreal ratio,
                           const std::function<void(QPainter&, int side)>& paint) {
    const int key = qRound(ratio * 100);
    auto it = cache.find(key);
    if (it == cache.end()) {
        const int side = 2 * corner + 1;
        QPixmap picture(QSize(side, side) * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(painter, side);
        // Painting ends before the pixmap is copied into the cache, so the shared copy is not made
        // from one that still has a painter on it.
        painter.end();
        it = cache.insert(key, picture);
    }
    return it.value();
}

namespace {

constexpr int kRowRadius = 10;
// The rounding, the half pixel the border is set in by, and its soft edge.
constexpr int kRowCorner = kRowRadius + 2;
const QColor kRowFill(0xF6, 0xF7, 0xF9);
const QColor kRowBorder(0xE1, 0xE4, 0xE8);

const QPixmap& RowPicture(qreal ratio) {
    static QHash<int, QPixmap> pictures;
    return cardPicture(pictures, kRowCorner, ratio, [](QPainter& painter, int side) {
        QPainterPath card;
        // A border 1 wide centred half a pixel in covers exactly the outermost pixel; on the edge
        // itself, half of it would be cut off.
        card.addRoundedRect(QRectF(0, 0, side, side).adjusted(0.5, 0.5, -0.5, -0.5), kRowRadius,
                            kRowRadius);
        painter.fillPath(card, kRowFill);
        painter.setPen(QPen(kRowBorder, 1));
        painter.drawPath(card);
    });
}

}  // namespace

// The fill passed here must stay the one RowPicture paints with, or the inside of the card would
// differ from its edges.
void drawVaultRowCard(QPainter* painter, const QRect& rect, qreal ratio) {
    drawCardPicture(painter, rect, RowPicture(ratio), kRowCorner, kRowFill);
}

// --- icon buttons ---

namespace {

QIcon SharedIcon(const QString& name, const QColor& color, int size) {
    static QHash<QString, QIcon> cache;
    // HexArgb keeps the alpha in the key, so two colours that differ only in opacity do not share
    // an icon.
    const QString key = QStringLiteral("%1|%2|%3").arg(name, color.name(QColor::HexArgb)).arg(size);
    auto it = cache.constFind(key);
    if (it != cache.constEnd()) {
        return *it;
    }
    const QIcon icon = AppIcons::icon(name, color, size);
    cache.insert(key, icon);
    return icon;
}

}  // namespace

QToolButton* vaultIconButton(const QString& iconName, const QString& tooltip, QWidget* parent,
                             const QColor& color, int size) {
    auto* button = new QToolButton(parent);
    button->setProperty("variant", QStringLiteral("icon"));
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    setVaultTooltip(button, tooltip);
    setVaultIcon(button, iconName, color, size);
    return button;
}

void setVaultIcon(QToolButton* button, const QString& iconName, const QColor& color, int size) {
    // An invalid colour, which is what vaultIconButton() passes by default, stands for the theme's
    // onSurfaceVariant.
    const QColor c = color.isValid() ? color : AppTheme::lightTheme().onSurfaceVariant;
    button->setIcon(SharedIcon(iconName, c, size));
    button->setIconSize(QSize(size, size));
    button->setProperty("iconName", iconName);
}

void setVaultTooltip(QToolButton* button, const QString& tooltip) {
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    if (!AppIcons::available()) {
        // Without the icon font the button still says what it does.
        button->setText(tooltip);
    }
}

// --- tap outside ---

TapOutsideWatcher::TapOutsideWatcher(QWidget* owner, std::function<void()> pressedOutside)
    : QObject(owner), owner_(owner), pressedOutside_(std::move(pressedOutside)) {}

TapOutsideWatcher::~TapOutsideWatcher() {
    setActive(false);
}

void TapOutsideWatcher::setInside(std::vector<QPointer<QWidget>> inside) {
    inside_ = std::move(inside);
}

// The filter is installed and removed only on a real change, which keeps active_ in step with it.
// Without an application object there is nothing to filter, so a watcher destroyed after it
// returns here.
void TapOutsideWatcher::setActive(bool active) {
    if (active == active_ || !qApp) {
        return;
    }
    active_ = active;
    if (active) {
        qApp->installEventFilter(this);
    } else {
        qApp->removeEventFilter(this);
    }
}

// Sees the events of every object in the application's main thread, so the cheap type test comes
// first, and isWidgetType() has to hold before the cast. owner_ is null once the owner is gone,
// and nothing is reported then.
bool TapOutsideWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType() || !owner_) {
        return false;
    }
    auto* target = static_cast<QWidget*>(watched);
    if (target->window() != owner_->window()) {
        return false;
    }
    for (const QPointer<QWidget>& widget : inside_) {
        // isAncestorOf() is false for the widget itself, hence the separate comparison. A widget
        // deleted since setInside() has become null and is skipped.
        if (widget && (widget == target || widget->isAncestorOf(target))) {
            return false;
        }
    }
    // The press still goes where it was meant to go.
    if (pressedOutside_) {
        pressedOutside_();
    }
    return false;
}

void wipeText(QString& text) {
    // The characters are overwritten first because clear() on its own lets go of the buffer
    // without changing what is in it.
    if (!text.isEmpty()) {
        text.fill(QChar(u'\0'));
    }
    text.clear();
}

}  // namespace app
