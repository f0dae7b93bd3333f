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

}  // namespace

SwitchTile::SwitchTile(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setChecked(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QFont f = font();
    f.setPixelSize(14);
    setFont(f);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QRect SwitchTile::textRect(int width) const {
    return QRect(0, 0, std::max(0, width - kTrackWidth - kGap - 2 * kPadding), 1 << 16);
}

int SwitchTile::heightForWidth(int width) const {
    const QRect text = fontMetrics().boundingRect(textRect(width), Qt::TextWordWrap, this->text());
    return std::max(kTrackHeight, text.height()) + 2 * kPadding;
}

QSize SwitchTile::sizeHint() const {
    const int textWidth = fontMetrics().horizontalAdvance(text());
    return {textWidth + kTrackWidth + kGap + 2 * kPadding,
            std::max(kTrackHeight, fontMetrics().height()) + 2 * kPadding};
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

    // The label.
    QRect text = textRect(width());
    text.setHeight(height() - 2 * kPadding);
    text.moveTop(kPadding);
    text.moveLeft(rtl ? width() - kPadding - text.width() : kPadding);
    painter.setPen(isEnabled() ? theme.onSurface : theme.outline);
    painter.drawText(text,
                     int(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft)) |
                         Qt::AlignVCenter | Qt::TextWordWrap,
                     this->text());

    // The switch: an accent track with the knob at the far end when on, grey when off.
    const int trackX = rtl ? kPadding : width() - kPadding - kTrackWidth;
    const QRectF track(trackX, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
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
    const bool knobAtEnd = isChecked() != rtl;
    const qreal knobX = knobAtEnd ? track.right() - 3 - knob : track.left() + 3;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(knobX, track.top() + 3, knob, knob));
}

}  // namespace app
