/*
 * Paints three meters: a ring with a number in it, a horizontal bar and a row of segments. In
 * each, a setter clamps the level, stores it with its colour and asks for a repaint, and
 * paintEvent draws from the stored values and the widget's size. They share one function for the
 * colour of the unfilled part. Bar and segments fill from the right in a right-to-left layout,
 * while the ring runs clockwise in both.
 */
#include "widgets/status_meters.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace app {

QColor meterTrackColor() {
    return QColor(0xE4, 0xE7, 0xEC);
}

// --- gauge ---

ScoreGauge::ScoreGauge(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("scoreGauge"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ScoreGauge::setMetrics(int diameter, int stroke, int numberPixelSize) {
    diameter_ = diameter;
    stroke_ = stroke;
    numberPixelSize_ = numberPixelSize;
    setFixedSize(diameter, diameter);
    updateGeometry();
    update();
}

void ScoreGauge::setValue(int value, const QColor& color) {
    value_ = std::clamp(value, 0, 100);
    color_ = color;
    update();
}

void ScoreGauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal half = stroke_ / 2.0;
    // A pen is centred on the line it follows, so the ring is inset by half the stroke. With a
    // diameter of 120 and a stroke of 12 its rectangle is 108 wide, and the outer edge just
    // touches the widget's border.
    const QRectF ring = QRectF(rect()).adjusted(half, half, -half, -half);
    painter.setPen(QPen(meterTrackColor(), stroke_));
    painter.drawEllipse(ring);
    if (value_ > 0) {
        // A value of 25 gives a span of -1440 sixteenths, a quarter turn. Multiplying before
        // dividing keeps the integer arithmetic exact to a sixteenth of a degree.
        painter.setPen(QPen(color_, stroke_, Qt::SolidLine, Qt::RoundCap));
        // From twelve o'clock, clockwise (Qt counts sixteenths of a degree, anticlockwise).
        painter.drawArc(ring, 90 * 16, -value_ * 360 * 16 / 100);
    }
    QFont number = font();
    number.setPixelSize(numberPixelSize_);
    number.setBold(true);
    painter.setFont(number);
    painter.setPen(color_);
    painter.drawText(rect(), Qt::AlignCenter, QString::number(value_));
}

// --- bar ---

LevelBar::LevelBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("levelBar"));
    setFixedHeight(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LevelBar::setValue(int value, const QColor& color) {
    value_ = std::clamp(value, 0, 100);
    color_ = color;
    update();
}

void LevelBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal radius = height() / 2.0;
    painter.setBrush(meterTrackColor());
    painter.drawRoundedRect(rect(), radius, radius);
    if (value_ <= 0) {
        return;
    }
    QRectF filled(rect());
    // Dividing by 100.0 keeps fractions: 33 on a bar 120 px wide fills 39.6 px.
    filled.setWidth(width() * value_ / 100.0);
    if (layoutDirection() == Qt::RightToLeft) {
        filled.moveRight(width());
    }
    painter.setBrush(color_);
    painter.drawRoundedRect(filled, radius, radius);
}

// --- segments ---

namespace {
constexpr int kSegmentWidth = 28;
constexpr int kSegmentGap = 4;
constexpr int kSegmentHeight = 6;
}  // namespace

SegmentBar::SegmentBar(int count, QWidget* parent) : QWidget(parent), count_(count) {
    setObjectName(QStringLiteral("segmentBar"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void SegmentBar::setLit(int lit, const QColor& color) {
    // The count must not be negative, since clamp needs its lower bound to be no greater than its
    // upper one.
    lit_ = std::clamp(lit, 0, count_);
    color_ = color;
    update();
}

QSize SegmentBar::sizeHint() const {
    // Gaps lie only between segments: four of them take 4 * 28 + 3 * 4 = 124 px.
    return {count_ * kSegmentWidth + (count_ - 1) * kSegmentGap, kSegmentHeight};
}

QSize SegmentBar::minimumSizeHint() const {
    return {count_ * 8 + (count_ - 1) * kSegmentGap, kSegmentHeight};
}

void SegmentBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Segments shrink evenly in a narrow widget but do not grow past 28 px: four in 92 px get (92
    // - 12) / 4 = 20 each, and spare room stays after the last.
    const qreal width = std::min<qreal>(
        kSegmentWidth, (this->width() - (count_ - 1) * kSegmentGap) / qreal(count_));
    const qreal top = (height() - kSegmentHeight) / 2.0;
    for (int i = 0; i < count_; ++i) {
        qreal x = i * (width + kSegmentGap);
        if (layoutDirection() == Qt::RightToLeft) {
            // Mirrors the position, so that segment 0 touches the right edge.
            x = this->width() - x - width;
        }
        painter.setBrush(i < lit_ ? color_ : meterTrackColor());
        painter.drawRoundedRect(QRectF(x, top, width, kSegmentHeight), 3, 3);
    }
}

}  // namespace app
