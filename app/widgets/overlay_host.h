// Where layers over a screen (dialogs, sheets, messages) are placed: the outermost localization
// scope above the screen — the root view — so they take its theme and its texts; a screen outside
// any scope uses its window.
#pragma once

#include <QWidget>

#include "widgets/localization_scope.h"

namespace app {

inline QWidget* overlayHostFor(const QWidget* widget) {
    if (!widget) {
        return nullptr;
    }
    QWidget* host = nullptr;
    for (QWidget* w = const_cast<QWidget*>(widget); w; w = w->parentWidget()) {
        if (qobject_cast<LocalizationScope*>(w)) {
            host = w;
        }
        if (w->isWindow()) {
            break;
        }
    }
    return host ? host : widget->window();
}

}  // namespace app
