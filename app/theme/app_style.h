// Building blocks with the program's look: buttons by variant, icon buttons, cards and text
// styles. Sizes are logical pixels.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QWidget;

namespace app {

class AppStyle {
public:
    AppStyle() = delete;

    enum class Button {
        Primary,   // filled with the accent
        Danger,    // filled red, for destructive confirmations
        Outlined,  // accent text in a grey outline
        Text,      // accent text only
    };

    static QPushButton* button(Button variant, const QString& text, QWidget* parent,
                               const QString& iconName = {});
    // A round, borderless button that shows one icon; `tooltip` is also its accessible name.
    static QToolButton* iconButton(const QString& iconName, const QString& tooltip, QWidget* parent,
                                   const QColor& color = {}, int size = 20);
    static void setIcon(QToolButton* button, const QString& iconName, const QColor& color,
                        int size = 20);
    // A rounded search field with a search icon in front and a clear button at the end; the
    // button (object name "clearSearchAction") starts hidden, its owner shows it as its rule says,
    // and it empties the field.
    static QLineEdit* searchField(QWidget* parent, QAction** clearAction);
    // The search field's hint, which also names its magnifier icon for screen readers (the
    // icon is a button of the field's own and would otherwise be an unnamed control).
    static void setSearchHint(QLineEdit* field, const QString& hint);
    // A white card with rounded corners and a hairline border.
    static QFrame* card(QWidget* parent);

    // Text in `pixelSize` with `weight`, in `color` (none keeps the palette's text colour).
    static void text(QLabel* label, int pixelSize, QFont::Weight weight = QFont::Normal,
                     const QColor& color = {});
    static QLabel* label(const QString& text, int pixelSize, QWidget* parent,
                         QFont::Weight weight = QFont::Normal, const QColor& color = {});
};

}  // namespace app
