// A one-line field whose hint is always shown whole. The window of quick search has a fixed
// width, and in several languages the field's hint is longer than one line of it: the toolkit
// would end it in an ellipsis. Here a hint that does not fit wraps between words onto as many
// lines as it needs, the field grows to hold them (its height follows its width), and the text
// typed and the caret stand on the first line. The hint is the placeholder text, as in any line
// edit (screen readers find it there); set it with setHint so that the field's height follows.
#pragma once

#include <QLineEdit>
#include <QStringList>

class QRectF;
class QTextLayout;

namespace app {

class WrappedHintLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit WrappedHintLineEdit(QWidget* parent = nullptr);

    void setHint(const QString& hint);

    // Where the hint is drawn: the text area between the field's icons, as wide as the text the
    // field shows on its line.
    QRect hintRect() const;
    // The hint's lines as drawn at the field's present width, and the rectangle their text
    // covers.
    QStringList hintLines() const;
    QRect hintBounds() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The hint laid out into `layout`, `width` pixels wide: its lines, the rectangle their text
    // covers and the height of the first.
    QStringList layOutHint(int width, QTextLayout& layout, QRectF* bounds, qreal* firstLine) const;
    // Where the laid-out hint is drawn.
    QPointF hintOrigin(const QRectF& bounds) const;
    // What the frame, the padding and the icons take of the field's width.
    int horizontalChrome() const;
    void followHint();

    int lineCount_ = 1;
};

}  // namespace app
