/*
 * Measures and paints a checkable row: a wrapping label, an optional description under it and a
 * switch at the other end. The base class keeps the checked state and handles clicks and keys.
 * textRect gives the column left beside the switch and textHeights measures both texts in it;
 * heightForWidth and paintEvent build on the two, so the height asked for matches what is drawn.
 * Measuring and drawing must therefore use the same fonts and wrapping.
 */
#include "widgets/switch_tile.h"

#include <QPainter>
#include <QStyle>

#include "theme/app_theme.h"

namespace app {

namespace {

constexpr int kTrackWidth = 44;
constexpr int kTrackHeight = 24;
constexpr int kGap = 16;
constexpr int kPadding = 6;
constexpr int kDescriptionGap = 2;

}  // namespace

SwitchTile::SwitchTile(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    // The row starts switched on. This has to follow setCheckable, since a button that is not
    // checkable ignores it.
    setChecked(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QFont f = font();
    // The size is set in pixels because descriptionFont() computes from pixelSize(), which is -1
    // for a font sized in points.
    f.setPixelSize(14);
    setFont(f);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QRect SwitchTile::textRect(int width) const {
    // A row of 300 px leaves 300 - 44 - 16 - 12 = 228 for the text, and a very narrow one leaves
    // 0. The great height only gives wrapping room while measuring; paintEvent replaces it before
    // drawing.
    return QRect(0, 0, std::max(0, width - kTrackWidth - kGap - 2 * kPadding), 1 << 16);
}

void SwitchTile::setDescription(const QString& description) {
    description_ = description;
    setAccessibleDescription(description);
    // A description changes the height the row needs, so the layout has to ask again, besides the
    // repaint.
    updateGeometry();
    update();
}

QFont SwitchTile::labelFont() const {
    QFont f = font();
    if (!description_.isEmpty()) {
        f.setWeight(QFont::DemiBold);
    }
    return f;
}

QFont SwitchTile::descriptionFont() const {
    QFont f = font();
    // Two pixels smaller than the label, so 14 gives 12, but not below 10.
    f.setPixelSize(std::max(10, f.pixelSize() - 2));
    return f;
}

// The QSize is used as a pair of heights: width() holds the label's and height() the
// description's.
QSize SwitchTile::textHeights(int width) const {
    const QRect area = textRect(width);
    const int label =
        QFontMetrics(labelFont()).boundingRect(area, Qt::TextWordWrap, text()).height();
    const int below = description_.isEmpty()
                          ? 0
                          : QFontMetrics(descriptionFont())
                                .boundingRect(area, Qt::TextWordWrap, description_)
                                .height();
    return {label, below};
}

int SwitchTile::heightForWidth(int width) const {
    const QSize heights = textHeights(width);
    const int texts =
        heights.width() + (heights.height() > 0 ? kDescriptionGap + heights.height() : 0);
    // The switch sets the least height. A label of 17 px alone gives 24 + 12 = 36; with a
    // description of 30 px the texts take 17 + 2 + 30 = 49, and the row 61.
    return std::max(kTrackHeight, texts) + 2 * kPadding;
}

QSize SwitchTile::sizeHint() const {
    const int textWidth = QFontMetrics(labelFont()).horizontalAdvance(text());
    const int width = textWidth + kTrackWidth + kGap + 2 * kPadding;
    // The height is worked out for at least 320 px, so a short label does not make the hint tall
    // by wrapping the description in a narrow column.
    if (!description_.isEmpty()) {
        // As wide as the label asks, the description wrapping below it.
        return {width, heightForWidth(std::max(width, 320))};
    }
    return {width, std::max(kTrackHeight, fontMetrics().height()) + 2 * kPadding};
}

QSize SwitchTile::minimumSizeHint() const {
    return {
        kTrackWidth + kGap + 2 * kPadding + fontMetrics().horizontalAdvance(QStringLiteral("MMMM")),
        kTrackHeight + 2 * kPadding};
}

void SwitchTile::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::lightTheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool rtl = layoutDirection() == Qt::RightToLeft;

    // The label, and the description under it.
    QRect text = textRect(width());
    text.moveLeft(rtl ? width() - kPadding - text.width() : kPadding);
    // The result is an absolute alignment, left or right by layout direction, which the painter
    // does not mirror again.
    const int leading = int(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft));
    painter.setPen(isEnabled() ? theme.onSurface : theme.outline);
    if (description_.isEmpty()) {
        text.setHeight(height() - 2 * kPadding);
        text.moveTop(kPadding);
        painter.drawText(text, leading | Qt::AlignVCenter | Qt::TextWordWrap, this->text());
    } else {
        const QSize heights = textHeights(width());
        const int block = heights.width() + kDescriptionGap + heights.height();
        text.moveTop(std::max(kPadding, (height() - block) / 2));
        text.setHeight(heights.width());
        painter.setFont(labelFont());
        painter.drawText(text, leading | Qt::AlignTop | Qt::TextWordWrap, this->text());
        painter.setFont(descriptionFont());
        painter.setPen(theme.onSurfaceVariant);
        // text.top() is still the label's top here, so the description lands 2 px under the label.
        text.moveTop(text.top() + heights.width() + kDescriptionGap);
        text.setHeight(heights.height());
        painter.drawText(text, leading | Qt::AlignTop | Qt::TextWordWrap, description_);
    }

    // The switch: an accent track with the knob at the far end when on, grey when off.
    const int trackX = rtl ? kPadding : width() - kPadding - kTrackWidth;
    const QRectF track(trackX, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
    // The focus ring lies 4 px outside the track and its radius grows by the same 4, which keeps
    // the curves parallel. With half its pen it reaches 5 px out, inside the padding of 6.
    if (hasFocus()) {
        painter.setPen(QPen(theme.seed, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-4, -4, 4, 4), kTrackHeight / 2.0 + 4,
                                kTrackHeight / 2.0 + 4);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? theme.seed : theme.outline);
    painter.drawRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);
    const qreal knob = kTrackHeight - 6;
    // On means the right end in a left-to-right layout and the left end in a right-to-left one;
    // the inequality covers all four cases.
    const bool knobAtEnd = isChecked() != rtl;
    const qreal knobX = knobAtEnd ? track.right() - 3 - knob : track.left() + 3;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(knobX, track.top() + 3, knob, knob));
}

}  // namespace app
