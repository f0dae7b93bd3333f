/*
 * Cuts and draws a label's text itself instead of leaving that to QLabel. linesFor does the
 * wrapping and cutting for a given width, and painting, height calculation and the shown-text
 * queries all go through it, so they agree on what fits. Nothing is cached: a new text, font or
 * width takes effect at the next call.
 */
#include "widgets/elided_label.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>

namespace app {

ElidedLabel::ElidedLabel(QWidget* parent) : ElidedLabel(QString(), parent) {}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // Tests that look for cut texts leave these alone: they are cut on purpose.
    setProperty("elides", true);
    // Ignored lets a layout make the label narrower than its text, which is what gives the
    // ellipsis its use.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setTextFormat(Qt::PlainText);
}

void ElidedLabel::setMaximumLines(int lines) {
    // Zero or a negative count is taken as one line.
    maxLines_ = std::max(1, lines);
    QSizePolicy policy(QSizePolicy::Ignored,
                       maxLines_ > 1 ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    policy.setHeightForWidth(maxLines_ > 1);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

QStringList ElidedLabel::linesFor(int width) const {
    const QFontMetrics metrics = fontMetrics();
    // Without a positive width nothing can be wrapped, so even a label of several lines yields a
    // single entry here.
    if (maxLines_ == 1 || width <= 0) {
        return {metrics.elidedText(text(), Qt::ElideRight, std::max(0, width))};
    }
    QStringList lines;
    QTextLayout layout(text(), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // With a maximum of 3, two wrapped lines are stored first; the third then starts where the
        // layout put it and runs to the end of the text. Line breaks in that rest become spaces,
        // as it is drawn in one row.
        if (lines.size() == maxLines_ - 1) {
            // The last line takes the rest of the text, cut to fit.
            lines << metrics.elidedText(text().mid(line.textStart()).simplified(), Qt::ElideRight,
                                        width);
            break;
        }
        lines << text().mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

QStringList ElidedLabel::shownLines() const {
    return linesFor(contentsRect().width());
}

QString ElidedLabel::shownText() const {
    return shownLines().join(QLatin1Char(' '));
}

bool ElidedLabel::isElided() const {
    return maxLines_ == 1 ? shownText() != text() : shownText() != text().simplified();
}

int ElidedLabel::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    // Two lines at a spacing of 16 with margins of 4 above and below give 40. At least one line is
    // counted, so the label never collapses.
    const int lines = std::max<int>(1, linesFor(width - m.left() - m.right()).size());
    return lines * fontMetrics().lineSpacing() + m.top() + m.bottom();
}

QSize ElidedLabel::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("M\u2026")),
            maxLines_ > 1 ? fontMetrics().lineSpacing() : QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QStringList lines = shownLines();
    setToolTip(isElided() ? text() : QString());
    painter.setPen(palette().color(QPalette::WindowText));
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    const QRect area = contentsRect();
    if (lines.size() == 1) {
        // With no horizontal alignment set, left is assumed, which visualAlignment turns into
        // right in a right-to-left layout.
        const Qt::Alignment align = (horizontal ? horizontal : Qt::AlignLeft) | Qt::AlignVCenter;
        painter.drawText(area, int(QStyle::visualAlignment(layoutDirection(), align)),
                         lines.front());
        return;
    }
    const Qt::Alignment align = (horizontal ? horizontal : Qt::AlignLeft) | Qt::AlignTop;
    QRect line = area;
    line.setHeight(fontMetrics().lineSpacing());
    for (const QString& text : lines) {
        painter.drawText(line, int(QStyle::visualAlignment(layoutDirection(), align)), text);
        line.translate(0, fontMetrics().lineSpacing());
    }
}

}  // namespace app
