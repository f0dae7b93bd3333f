#include "theme/app_theme.h"

#include <QWidget>

namespace app {

namespace {

QColor Mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(a.redF() * (1 - t) + b.redF() * t,
                            a.greenF() * (1 - t) + b.greenF() * t,
                            a.blueF() * (1 - t) + b.blueF() * t);
}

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

    QPalette& p = t.palette;
    p.setColor(QPalette::Window, t.background);
    p.setColor(QPalette::WindowText, t.onSurface);
    p.setColor(QPalette::Base, t.surface);
    p.setColor(QPalette::AlternateBase, Mix(t.surface, t.seed, 0.04));
    p.setColor(QPalette::Text, t.onSurface);
    p.setColor(QPalette::PlaceholderText, t.onSurfaceVariant);
    p.setColor(QPalette::Button, t.surface);
    p.setColor(QPalette::ButtonText, t.onSurface);
    p.setColor(QPalette::Highlight, t.seed);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, t.seed);
    p.setColor(QPalette::ToolTipBase, t.onSurface);
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::Disabled, QPalette::Text, t.outline);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, t.outline);

    // Controls pick their look with the "variant" property (see AppStyle), cards with theirs.
    const QString seed = t.seed.name();
    const QString seedHover = t.seed.darker(110).name();
    const QString seedTint = QStringLiteral("rgba(66, 133, 244, 0.10)");
    t.styleSheet =
        QStringLiteral(
            "QToolTip { color: white; background: %1; border: none; padding: 4px 8px;"
            " border-radius: 4px; }"
            "QPushButton { border-radius: 8px; padding: 8px 16px; min-height: 20px;"
            " text-align: center; background: white; color: %1; border: 1px solid %4; }"
            "QPushButton:hover { background: %6; }"
            "QPushButton[variant=\"primary\"] { background: %2; color: white; border: none;"
            " font-weight: 600; }"
            "QPushButton[variant=\"primary\"]:hover { background: %3; }"
            "QPushButton[variant=\"primary\"]:disabled { background: %4; color: white; }"
            "QPushButton[variant=\"danger\"] { background: %5; color: white; border: none;"
            " font-weight: 600; }"
            "QPushButton[variant=\"outlined\"] { background: transparent; color: %2;"
            " border: 1px solid %4; }"
            "QPushButton[variant=\"outlined\"]:hover { background: %6; }"
            "QPushButton[variant=\"outlined\"]:disabled { color: %4; }"
            "QPushButton[variant=\"text\"] { background: transparent; color: %2; border: none;"
            " font-weight: 600; padding: 8px 12px; }"
            "QPushButton[variant=\"text\"]:hover { background: %6; }"
            "QToolButton[variant=\"icon\"] { background: transparent; border: none;"
            " border-radius: 18px; padding: 6px; }"
            "QToolButton[variant=\"icon\"]:hover { background: rgba(0, 0, 0, 0.06); }"
            "QToolButton[variant=\"icon\"]:pressed { background: rgba(0, 0, 0, 0.10); }"
            // A visible ring on the control that has the keyboard focus, in every variant; the
            // padding gives back what the wider border takes, so nothing moves.
            "QPushButton:focus { border: 2px solid %2; padding: 7px 15px; }"
            "QPushButton[variant=\"primary\"]:focus, QPushButton[variant=\"danger\"]:focus {"
            " border: 2px solid %8; padding: 6px 14px; }"
            "QPushButton[variant=\"outlined\"]:focus { border: 2px solid %2; padding: 7px 15px; }"
            "QPushButton[variant=\"text\"]:focus { border: 2px solid %2; padding: 6px 10px; }"
            "QToolButton[variant=\"icon\"]:focus { border: 2px solid %2; padding: 4px; }"
            "QFrame[card=\"true\"] { background: white; border: 1px solid %7;"
            " border-radius: 12px; }"
            "QLineEdit, QPlainTextEdit, QTextEdit { background: white; border: 1px solid %4;"
            " border-radius: 8px; padding: 6px 10px; selection-background-color: %2; }"
            "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 2px solid %2;"
            " padding: 5px 9px; }"
            "QScrollArea { background: transparent; border: none; }"
            "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
            "QScrollBar::handle:vertical { background: rgba(0, 0, 0, 0.22); border-radius: 3px;"
            " min-height: 32px; }"
            "QScrollBar::handle:vertical:hover { background: rgba(0, 0, 0, 0.35); }"
            "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"
            "QScrollArea > QWidget > QWidget { background: transparent; }")
            .arg(t.onSurface.name(), seed, seedHover, t.outline.name(), t.error.name(), seedTint,
                 Mix(t.outline, t.surface, 0.5).name(), t.seed.darker(190).name());
    return t;
}

}  // namespace

const AppTheme& AppTheme::lightTheme() {
    static const AppTheme theme = Build();
    return theme;
}

void AppTheme::apply(QWidget* root) {
    const AppTheme& theme = lightTheme();
    root->setPalette(theme.palette);
    root->setAutoFillBackground(true);
    root->setStyleSheet(theme.styleSheet);
}

}  // namespace app
