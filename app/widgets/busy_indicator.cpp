/*
 * Draws a faint full ring with a brighter arc over it, turned by a timer that runs only between
 * the show and hide events. Each 16 ms tick adds 6 degrees, so a turn takes 60 ticks, about a
 * second.
 */
#include "widgets/busy_indicator.h"

#include <QPainter>
#include <QVBoxLayout>

#include "theme/app_theme.h"

namespace app {

BusyIndicator::BusyIndicator(QWidget* parent, int size) : QWidget(parent), size_(size) {
    setObjectName(QStringLiteral("BusyIndicator"));
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("busy"));
    timer_.setInterval(16);
    connect(&timer_, &QTimer::timeout, this, [this]() {
        angle_ = (angle_ + 6) % 360;
        update();
    });
}

QWidget* BusyIndicator::centered(QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->addStretch(1);
    layout->addWidget(new BusyIndicator(page), 0, Qt::AlignCenter);
    layout->addStretch(1);
    return page;
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A tenth of the size but at least 3: size 36 gives 3, size 50 gives 5.
    const int pen = std::max(3, size_ / 10);
    const QRectF ring = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    const QColor color = color_.isValid() ? color_ : AppTheme::lightTheme().seed;
    QColor track = color;
    track.setAlphaF(0.15);
    painter.setPen(QPen(track, pen));
    painter.drawEllipse(ring);
    painter.setPen(QPen(color, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, anticlockwise; the minus sign makes the 100-degree
    // arc turn clockwise.
    painter.drawArc(ring, -angle_ * 16, 100 * 16);
}

void BusyIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_.start();
}

void BusyIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.stop();
}

}  // namespace app
