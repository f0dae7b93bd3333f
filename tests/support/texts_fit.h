// Widget tests: every visible text of a screen fits where it is shown.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>
#include <string>

namespace testsupport {

// Every visible text fits: one-line labels get their width, wrapped ones the height they need.
inline void expectTextsFit(QWidget* root, const std::string& where) {
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisible() || !label->pixmap().isNull() || label->text().isEmpty()) {
            continue;
        }
        if (label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                << where << ": " << label->objectName().toStdString() << " is cut";
        } else {
            EXPECT_GE(label->width(), label->sizeHint().width())
                << where << ": " << label->objectName().toStdString() << " is cut";
        }
    }
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (button->isVisible() && !button->text().isEmpty() && button->text().size() > 1) {
            EXPECT_GE(button->width(), button->sizeHint().width())
                << where << ": button " << button->objectName().toStdString() << " is cut";
        }
    }
}

}  // namespace testsupport
