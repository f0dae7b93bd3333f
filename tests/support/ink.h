// Where a widget's picture has ink: the first and last columns with a pixel that is opaque and
// darker than light grey, in the coordinates of another widget. Lets a test say where a text
// was drawn (against which edge of its row) without knowing how the widget aligns it.
#pragma once

#include <QImage>
#include <QWidget>
#include <optional>

namespace testsupport {

struct InkColumns {
    int left;
    int right;
};

// `widget` drawn on its own (no background), columns inside `skip` (widget coordinates) left
// out; the columns are given in `to`'s coordinates.
inline std::optional<InkColumns> inkColumns(QWidget* widget, const QWidget* to,
                                            const QRect& skip = QRect()) {
    const QImage picture = widget->grab().toImage();
    const qreal ratio = picture.devicePixelRatio();
    std::optional<InkColumns> found;
    for (int x = 0; x < picture.width(); ++x) {
        const int column = int(x / ratio);
        if (skip.isValid() && column >= skip.left() && column <= skip.right()) {
            continue;
        }
        for (int y = 0; y < picture.height(); ++y) {
            const QRgb pixel = picture.pixel(x, y);
            if (qAlpha(pixel) > 128 && qGray(pixel) < 200) {
                if (!found) {
                    found = InkColumns{column, column};
                }
                found->right = column;
                break;
            }
        }
    }
    if (found) {
        const int offset = to->mapFromGlobal(widget->mapToGlobal(QPoint(0, 0))).x();
        found->left += offset;
        found->right += offset;
    }
    return found;
}

}  // namespace testsupport
