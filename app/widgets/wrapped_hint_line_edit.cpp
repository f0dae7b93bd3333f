#include "widgets/wrapped_hint_line_edit.h"

#include <QEvent>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextLayout>
#include <QToolButton>
#include <cmath>

namespace app {

namespace {

// The toolkit keeps this much room between the text area's edge and the text of a line edit.
constexpr int kTextInset = 2;
// And this much above the text of a field aligned at its top.
constexpr int kTextInsetTop = 1;

}  // namespace

WrappedHintLineEdit::WrappedHintLineEdit(QWidget* parent) : QLineEdit(parent) {
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The hint is drawn here, whole; the toolkit's own drawing of it would be cut.
    QPalette colours = palette();
    colours.setColor(QPalette::PlaceholderText, Qt::transparent);
    setPalette(colours);
}

void WrappedHintLineEdit::setHint(const QString& hint) {
    setPlaceholderText(hint);
    followHint();
}

QRect WrappedHintLineEdit::hintRect() const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    area = area.marginsRemoved(textMargins());
    // The icons of the field's actions sit at its sides, each taking its room from the text.
    int left = 0;
    int right = 0;
    for (const QToolButton* icon : findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
        if (!icon->isVisibleTo(this)) {
            continue;
        }
        const QRect at = icon->geometry();
        if (at.center().x() < width() / 2) {
            left = std::max(left, at.right() + 1);
        } else {
            right = std::max(right, width() - at.left());
        }
    }
    return area.adjusted(left + kTextInset, 0, -(right + kTextInset), 0);
}

int WrappedHintLineEdit::horizontalChrome() const {
    return width() - hintRect().width();
}

QStringList WrappedHintLineEdit::layOutHint(int width, QTextLayout& layout, QRectF* bounds,
                                            qreal* firstLine) const {
    const QString hint = placeholderText();
    layout.setText(hint);
    layout.setFont(font());
    // In its own direction, as the toolkit lays out a hint: an Arabic hint from the right.
    const Qt::LayoutDirection direction = hint.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    QTextOption option(QStyle::visualAlignment(direction, Qt::AlignLeading));
    option.setWrapMode(QTextOption::WordWrap);
    option.setTextDirection(direction);
    layout.setTextOption(option);
    QStringList lines;
    QRectF covered;
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        if (lines.isEmpty() && firstLine) {
            *firstLine = line.height();
        }
        y += line.height();
        lines << hint.mid(line.textStart(), line.textLength());
        covered |= line.naturalTextRect();
    }
    layout.endLayout();
    if (bounds) {
        *bounds = covered;
    }
    return lines;
}

QStringList WrappedHintLineEdit::hintLines() const {
    QTextLayout layout;
    return layOutHint(hintRect().width(), layout, nullptr, nullptr);
}

QPointF WrappedHintLineEdit::hintOrigin(const QRectF& bounds) const {
    const QRect area = hintRect();
    // Several lines start at the top, where the caret then stands; one line stands in the
    // middle, as the typed text does.
    const qreal top = lineCount_ > 1 ? area.top() + kTextInsetTop
                                     : area.top() + (area.height() - bounds.height()) / 2;
    return QPointF(area.left(), std::round(top));
}

QRect WrappedHintLineEdit::hintBounds() const {
    QTextLayout layout;
    QRectF bounds;
    layOutHint(hintRect().width(), layout, &bounds, nullptr);
    return bounds.translated(hintOrigin(bounds)).toAlignedRect();
}

int WrappedHintLineEdit::heightForWidth(int width) const {
    const int oneLine = QLineEdit::sizeHint().height();
    if (placeholderText().isEmpty()) {
        return oneLine;
    }
    QTextLayout layout;
    QRectF bounds;
    qreal firstLine = 0;
    layOutHint(width - horizontalChrome(), layout, &bounds, &firstLine);
    // The first line takes the place of the field's own line; each further one adds its height.
    return oneLine + std::max(0, static_cast<int>(std::ceil(bounds.height() - firstLine)));
}

QSize WrappedHintLineEdit::sizeHint() const {
    const QSize hint = QLineEdit::sizeHint();
    return QSize(hint.width(), heightForWidth(width()));
}

QSize WrappedHintLineEdit::minimumSizeHint() const {
    const QSize hint = QLineEdit::minimumSizeHint();
    return QSize(hint.width(), std::max(hint.height(), heightForWidth(width())));
}

void WrappedHintLineEdit::followHint() {
    const int lines = std::max<int>(1, static_cast<int>(hintLines().size()));
    // Two lines or more: the text and the caret start where the hint starts.
    setAlignment((alignment() & ~Qt::AlignVertical_Mask) |
                 (lines > 1 ? Qt::AlignTop : Qt::AlignVCenter));
    if (lines != lineCount_) {
        lineCount_ = lines;
        updateGeometry();
    }
    update();
}

void WrappedHintLineEdit::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    if (!text().isEmpty() || placeholderText().isEmpty()) {
        return;
    }
    QTextLayout layout;
    QRectF bounds;
    layOutHint(hintRect().width(), layout, &bounds, nullptr);
    QPainter painter(this);
    QColor colour = palette().color(QPalette::Text);
    colour.setAlphaF(0.5);
    painter.setPen(colour);
    layout.draw(&painter, hintOrigin(bounds));
}

void WrappedHintLineEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    followHint();
}

void WrappedHintLineEdit::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        followHint();
    }
}

}  // namespace app
