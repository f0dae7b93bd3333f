#include "theme/app_theme.h"

#include <QWidget>

#include "theme/app_widget_style.h"

namespace app {

namespace {

AppTheme Build() {
    AppTheme t;
    t.seed = QColor::fromRgba(0xFF4285F4);
    t.background = QColor::fromRgba(0xFFEEEEEE);
    t.surface = QColor(Qt::white);
    t.onSurface = QColor(0x1F, 0x23, 0x2B);
    t.onSurfaceVariant = QColor(0x5F, 0x66, 0x72);
    t.outline = QColor(0xC4, 0xC8, 0xD0);
    t.error = QColor(0xD9, 0x30, 0x25);
    t.success = QColor(0x1E, 0x8E, 0x3E);
    t.warning = QColor(0xF2, 0x99, 0x00);
    return t;
}

}  // namespace

const AppTheme& AppTheme::lightTheme() {
    static const AppTheme theme = Build();
    return theme;
}

void AppTheme::apply(QWidget* root) {
    const AppTheme& theme = lightTheme();
    // Only the background: the controls take their colours from the style, the text from the
    // application's palette, as each widget always has.
    QPalette background = root->palette();
    background.setColor(QPalette::Window, theme.background);
    root->setPalette(background);
    root->setAutoFillBackground(true);
    AppWidgetStyle::install();
}

}  // namespace app
