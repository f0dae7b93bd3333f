// Finding texts that do not fit on screen: one-line labels and buttons narrower than their
// text, wrapping labels shorter than their text needs or narrower than their longest word (a
// word broken in the middle). Labels that elide on purpose (property "elides") are left out.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QWidget>

namespace testsupport {

// The widest piece of `text` between two places where a line may break (spaces, and between
// the characters of Japanese or Chinese text).
inline int longestWordWidth(const QFontMetrics& metrics, const QString& text) {
    int widest = 0;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qsizetype start = 0;
    while (breaks.toNextBoundary() != -1) {
        const qsizetype end = breaks.position();
        widest =
            std::max(widest, metrics.horizontalAdvance(text.mid(start, end - start).trimmed()));
        start = end;
    }
    return widest;
}

// "objectName: text" of every visible text under `root` that is cut.
inline QStringList cutTexts(const QWidget* root) {
    QStringList cut;
    auto name = [](const QWidget* w, const QString& text) {
        return (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                          : w->objectName()) +
               QStringLiteral(": ") + text;
    };
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(root->window()) || !label->isVisible() ||
            label->property("elides").toBool() || label->text().isEmpty() ||
            !label->pixmap().isNull()) {
            continue;
        }
        const QRect area = label->contentsRect();
        const QFontMetrics metrics = label->fontMetrics();
        if (label->wordWrap()) {
            const bool tooShort = label->height() < label->heightForWidth(label->width());
            if (tooShort || longestWordWidth(metrics, label->text()) > area.width()) {
                cut << name(label, label->text());
            }
        } else if (metrics.horizontalAdvance(label->text()) > area.width()) {
            cut << name(label, label->text());
        }
    }
    for (const QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (!button->isVisible() || button->text().isEmpty() ||
            button->property("elides").toBool()) {
            continue;
        }
        if (button->width() < button->minimumSizeHint().width() ||
            button->height() < (button->hasHeightForWidth()
                                    ? button->heightForWidth(button->width())
                                    : button->minimumSizeHint().height())) {
            cut << name(button, button->text());
        }
    }
    return cut;
}

}  // namespace testsupport
