// The program's look for the standard controls, drawn by a style rather than a style sheet.
//
// A style sheet above a widget makes the toolkit keep caches of its own for that widget (some
// 9 KB each, whether the widget is ever drawn or not), and the program keeps every page built,
// so a sheet over the whole window cost about 5 MiB. This style draws the same looks:
// - QPushButton, by its "variant" property (none, "primary", "danger", "outlined", "text"):
//   rounded corners, the variant's fill, border and text colour, a lighter fill under the
//   pointer, a 2-pixel ring in the accent while it has the keyboard focus. A checked button
//   takes a faint accent fill. The dynamic properties "radius" (corner radius) and
//   "paddingX" (room left and right of the label) change those of one button; "accent" (a
//   colour) gives an outlined button that colour for its text and border, "disabledText" (a
//   colour) the label's colour while the button is disabled.
// - QToolButton with variant "icon": a round, borderless button with a tint under the pointer
//   or the press and the focus ring.
// - QFrame with the property card=true (and WA_StyledBackground): a white card with a hairline
//   border and rounded corners.
// - QLineEdit (not the editor of a combo box or spin box): white, rounded, outlined, the
//   outline in the accent and 2 pixels wide while focused. Selected text in line edits and
//   plain text edits is marked in the accent.
// - QScrollArea: no frame, no background of its own or of its content; vertical scroll bars
//   are a thin rounded handle without arrows. A control that gets the keyboard focus other than
//   by a click (Tab from outside the area, a page's first field, the focus given back when a
//   dialog closes) is scrolled into view in every area it lies in, as Tab inside an area does.
// - Tool tips: light text on the dark text colour.
// Everything else is the base style's (Fusion). A style sheet of a widget's own still applies
// on top of this style, as the toolkit always does.
#pragma once

#include <QProxyStyle>

namespace app {

class AppWidgetStyle : public QProxyStyle {
    Q_OBJECT
public:
    AppWidgetStyle();

    // Makes this style the application's, once; later calls do nothing.
    static void install();

    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                         SubControl subControl, const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                     const QPoint& position,
                                     const QWidget* widget = nullptr) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace app
