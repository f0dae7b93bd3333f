// Text of at most a given number of lines (one by default) that ends in an ellipsis when its
// room is too small for it; the whole text is then its tooltip. Screen readers read the whole
// text, whatever is drawn.
#pragma once

#include <QLabel>

namespace app {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    ElidedLabel(const QString& text, QWidget* parent);

    // More than one line wraps between words first; only the last line is cut.
    void setMaximumLines(int lines);
    int maximumLines() const { return maxLines_; }

    // The lines as drawn at the current width.
    QStringList shownLines() const;
    // The text as drawn at the current width (its lines joined by a space).
    QString shownText() const;
    bool isElided() const;

    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return maxLines_ > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList linesFor(int width) const;

    int maxLines_ = 1;
};

}  // namespace app
