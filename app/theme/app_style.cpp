/*
 * Builds Qt widgets that carry their look as dynamic properties: a "variant" string on buttons and
 * a "card" flag on frames. The application's style reads those properties when it polishes,
 * measures and paints, so they are set here before a widget is first shown. The search field is
 * the exception and brings a style sheet of its own. Icons are drawn once in a fixed colour and do
 * not follow later changes of a button's text colour.
 */
#include "theme/app_style.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include "theme/app_icons.h"
#include "theme/app_theme.h"

namespace app {

namespace {

// These strings are a contract with VariantOf in theme/app_widget_style.cpp: a name it does not
// know is drawn as a plain button.
const char* VariantName(AppStyle::Button variant) {
    switch (variant) {
        case AppStyle::Button::Primary:
            return "primary";
        case AppStyle::Button::Danger:
            return "danger";
        case AppStyle::Button::Outlined:
            return "outlined";
        case AppStyle::Button::Text:
            return "text";
    }
    return "primary";
}

// White on the filled variants, the accent on those whose background shows through.
QColor IconColor(AppStyle::Button variant) {
    switch (variant) {
        case AppStyle::Button::Primary:
        case AppStyle::Button::Danger:
            return Qt::white;
        default:
            return AppTheme::lightTheme().seed;
    }
}

}  // namespace

QPushButton* AppStyle::button(Button variant, const QString& text, QWidget* parent,
                              const QString& iconName) {
    auto* button = new QPushButton(text, parent);
    button->setProperty("variant", QString::fromLatin1(VariantName(variant)));
    button->setCursor(Qt::PointingHandCursor);
    if (!iconName.isEmpty()) {
        // The icon is drawn at 18 and shown at 18, so it is not scaled.
        button->setIcon(AppIcons::icon(iconName, IconColor(variant), 18));
        button->setIconSize(QSize(18, 18));
    }
    return button;
}

QToolButton* AppStyle::iconButton(const QString& iconName, const QString& tooltip, QWidget* parent,
                                  const QColor& color, int size) {
    auto* button = new QToolButton(parent);
    button->setProperty("variant", QStringLiteral("icon"));
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    setIcon(button, iconName, color, size);
    if (!AppIcons::available()) {
        // Without the icon font the button still says what it does.
        button->setText(tooltip);
    }
    return button;
}

void AppStyle::setIcon(QToolButton* button, const QString& iconName, const QColor& color,
                       int size) {
    // An invalid colour, the default of iconButton, means the secondary text grey.
    const QColor c = color.isValid() ? color : AppTheme::lightTheme().onSurfaceVariant;
    button->setIcon(AppIcons::icon(iconName, c, size));
    button->setIconSize(QSize(size, size));
    // Kept on the button because the QIcon itself holds no glyph name.
    button->setProperty("iconName", iconName);
}

QLineEdit* AppStyle::searchField(QWidget* parent, QAction** clearAction) {
    const AppTheme& theme = AppTheme::lightTheme();
    auto* field = new QLineEdit(parent);
    // On focus the border grows by a pixel and the padding shrinks by one, so the text stays put:
    // 1 + 8 = 2 + 7 vertically, 1 + 10 = 2 + 9 horizontally.
    field->setStyleSheet(
        QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 12px;"
                       " padding: 8px 10px; background: white; font-size: 14px; }"
                       "QLineEdit:focus { border: 2px solid %2; padding: 7px 9px; }")
            .arg(theme.outline.name(), theme.seed.name()));
    QAction* magnifier =
        field->addAction(AppIcons::icon(QStringLiteral("search"), theme.onSurfaceVariant, 20),
                         QLineEdit::LeadingPosition);
    // setSearchHint finds the icon by this name.
    magnifier->setObjectName(QStringLiteral("searchIconAction"));
    QAction* clear =
        field->addAction(AppIcons::icon(QStringLiteral("close"), theme.onSurfaceVariant, 18),
                         QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("clearSearchAction"));
    clear->setVisible(false);
    QObject::connect(clear, &QAction::triggered, field, &QLineEdit::clear);
    // Callers that need no handle on the action may pass null.
    if (clearAction) {
        *clearAction = clear;
    }
    return field;
}

void AppStyle::setSearchHint(QLineEdit* field, const QString& hint) {
    field->setPlaceholderText(hint);
    // A field that was not made by searchField has no such action and gets the placeholder alone.
    if (auto* magnifier = field->findChild<QAction*>(QStringLiteral("searchIconAction"))) {
        magnifier->setText(hint);
        magnifier->setIconText(hint);
        magnifier->setToolTip(hint);
    }
}

QFrame* AppStyle::card(QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setProperty("card", true);
    // Makes Qt paint the frame's background through the style's PE_Widget, which is where the card
    // is drawn.
    frame->setAttribute(Qt::WA_StyledBackground, true);
    return frame;
}

void AppStyle::text(QLabel* label, int pixelSize, QFont::Weight weight, const QColor& color) {
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    if (color.isValid()) {
        QPalette palette = label->palette();
        // Set without a colour group, so active, inactive and disabled labels all get this colour.
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
}

QLabel* AppStyle::label(const QString& text, int pixelSize, QWidget* parent, QFont::Weight weight,
                        const QColor& color) {
    auto* label = new QLabel(text, parent);
    AppStyle::text(label, pixelSize, weight, color);
    return label;
}

}  // namespace app
