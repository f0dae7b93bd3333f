// The one theme of the program: light, generated from the accent colour.
#pragma once

#include <QColor>
#include <QString>

class QWidget;

namespace app {

struct AppTheme {
    QColor seed;              // the accent: primary buttons, active states
    QColor background;        // page background
    QColor surface;           // cards and bars
    QColor onSurface;         // text
    QColor onSurfaceVariant;  // secondary text
    QColor outline;           // borders, inactive marks
    QColor error;
    QColor success;
    QColor warning;

    static const AppTheme& lightTheme();
    // The background of `root` and the program's style (theme/app_widget_style.h) for the
    // controls under it.
    static void apply(QWidget* root);
};

}  // namespace app
