// Icons of the screens, drawn from the Material Icons font by name ("shield", "vpn_key",
// "content_copy"...). Without the font an icon is empty and the control keeps its text or
// tooltip, so nothing breaks.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QLabel;
class QWidget;

namespace app {

class AppIcons {
public:
    AppIcons() = delete;

    // The family that draws the icons, or empty when the font is not installed.
    static QString family();
    static bool available() { return !family().isEmpty(); }

    // `size` in logical pixels; drawn sharp for the screen's pixel ratio.
    static QPixmap pixmap(const QString& name, const QColor& color, int size,
                          qreal devicePixelRatio = 0);
    // Normal in `color`, disabled in the theme's outline grey.
    static QIcon icon(const QString& name, const QColor& color, int size = 24);
    // A label that shows one icon.
    static QLabel* label(const QString& name, const QColor& color, int size, QWidget* parent);
};

}  // namespace app
