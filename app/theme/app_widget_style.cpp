/*
 * Gives the program's controls their look as a proxy over Qt's Fusion style: push buttons, icon
 * buttons, cards, text fields, tooltips and vertical scroll bars are handled here, the rest falls
 * through to Fusion. A control is recognised by its class and by dynamic properties such as
 * "variant" and "card", read again at each call. Measuring (sizeFromContents), placing
 * (subElementRect, subControlRect) and painting share the same constants and helpers, so a changed
 * number must stay consistent across them. Installing the style also adds one application-wide
 * filter that scrolls a newly focused control into view.
 */
#include "theme/app_widget_style.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QIcon>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "theme/app_theme.h"

namespace app {

namespace {

enum class Variant { Plain, Primary, Danger, Outlined, Text };

// A null widget, a missing property and an unknown name, "icon" included, all give Plain.
Variant VariantOf(const QWidget* widget) {
    if (!widget) {
        return Variant::Plain;
    }
    const QString name = widget->property("variant").toString();
    if (name == QLatin1String("primary")) {
        return Variant::Primary;
    }
    if (name == QLatin1String("danger")) {
        return Variant::Danger;
    }
    if (name == QLatin1String("outlined")) {
        return Variant::Outlined;
    }
    if (name == QLatin1String("text")) {
        return Variant::Text;
    }
    return Variant::Plain;
}

// Null for a null widget as well as for another class, so callers use it as the whole test.
const QPushButton* PushButton(const QWidget* widget) {
    return qobject_cast<const QPushButton*>(widget);
}

bool IsIconButton(const QWidget* widget) {
    return qobject_cast<const QToolButton*>(widget) &&
           widget->property("variant").toString() == QLatin1String("icon");
}

// The property is needed besides the class, because labels and scroll areas are frames too.
bool IsCard(const QWidget* widget) {
    return qobject_cast<const QFrame*>(widget) && widget->property("card").toBool();
}

// A line edit of its own, not the editor inside a spin box or a combo box.
bool IsTextField(const QWidget* widget) {
    // Also stops a null widget here, before its parent is asked for.
    if (!qobject_cast<const QLineEdit*>(widget)) {
        return false;
    }
    const QWidget* parent = widget->parentWidget();
    // QAbstractSpinBox is matched by class name, which covers the spin boxes derived from it.
    return !(qobject_cast<const QComboBox*>(parent) ||
             (parent && parent->inherits("QAbstractSpinBox")));
}

bool IsScrollArea(const QWidget* widget) {
    return qobject_cast<const QScrollArea*>(widget) != nullptr;
}

// False for a null option or one of another type; pixelMetric relies on that when it is called
// without an option.
bool IsVerticalBar(const QStyleOption* option) {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    return bar && bar->orientation == Qt::Vertical;
}

// The content of a scroll area: its viewport's widget.
bool IsScrollContent(const QWidget* widget) {
    const QWidget* viewport = widget ? widget->parentWidget() : nullptr;
    // The chain is area, viewport, content. Comparing with viewport() rules out widgets that sit
    // elsewhere in the area, such as those inside a scroll bar's container.
    const auto* area =
        viewport ? qobject_cast<const QScrollArea*>(viewport->parentWidget()) : nullptr;
    return area && area->viewport() == viewport;
}

// The result is translucent, so it blends with whatever lies behind the button.
QColor Tint(const QColor& color, double alpha) {
    QColor tinted = color;
    tinted.setAlphaF(alpha);
    return tinted;
}

// Room between a push button's edge and its label.
struct ButtonBox {
    int border = 1;
    int paddingX = 16;
    int paddingY = 8;
};

// The box used both to size a button and to place its label. Outlined and plain give 1 + 16 pixels
// at each side, primary and danger 0 + 16, text 0 + 12.
ButtonBox BoxOf(const QWidget* widget) {
    ButtonBox box;
    const Variant variant = VariantOf(widget);
    if (variant == Variant::Primary || variant == Variant::Danger || variant == Variant::Text) {
        box.border = 0;
    }
    if (variant == Variant::Text) {
        box.paddingX = 12;
    }
    if (widget) {
        bool given = false;
        // A "paddingX" property wins over the variant's padding. The flag tells a given 0 from a
        // missing property.
        const int paddingX = widget->property("paddingX").toInt(&given);
        if (given) {
            box.paddingX = paddingX;
        }
    }
    return box;
}

// A "radius" of 0 counts as given and makes square corners; without a usable property the fallback
// holds.
int RadiusOf(const QWidget* widget, int fallback) {
    bool given = false;
    const int radius = widget ? widget->property("radius").toInt(&given) : 0;
    return given ? radius : fallback;
}

// Keeps buttons with a small font or no icon at one height: a plain button is at least 20 + 2 * (1
// + 8) = 38 pixels high.
constexpr int kMinLabelHeight = 20;
constexpr int kIconButtonPadding = 6;
// DrawBox cuts the radius to half the shorter side, so a 35 pixel button becomes a circle of
// radius 17.5.
constexpr int kIconButtonRadius = 18;
constexpr int kCardRadius = 12;
constexpr int kFieldRadius = 8;
constexpr int kFieldPaddingX = 10;
constexpr int kFieldPaddingY = 6;
// With a margin of 2 on both sides the handle is 6 pixels wide, and its radius of 3 rounds the
// ends fully.
constexpr int kBarWidth = 10;
constexpr int kBarMargin = 2;
constexpr int kHandleRadius = 3;
constexpr int kHandleMinLength = 32;

// A rounded box `rect` filled with `fill` inside a border of `width` pixels in `border`
// (none when width is 0); the border lies inside the rectangle.
void DrawBox(QPainter* painter, const QRectF& rect, qreal radius, const QColor& fill,
             const QColor& border, qreal width) {
    // Fill and border share one outline, half the border's width inside the rectangle.
    const QRectF line = rect.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    // The outline runs half a border inside the edge, so its radius shrinks by the same amount: a
    // card with radius 12 and border 1 is drawn with 11.5. The outer max keeps a tiny box from
    // getting a negative radius.
    const qreal r = std::max<qreal>(
        0, std::min(radius, std::min(rect.width(), rect.height()) / 2.0) - width / 2);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // A QPen of width 0 would still draw a hairline, so no border needs an explicit NoPen.
    painter->setPen(width > 0 && border.alpha() > 0 ? QPen(border, width) : QPen(Qt::NoPen));
    painter->setBrush(fill.alpha() > 0 ? QBrush(fill) : QBrush(Qt::NoBrush));
    painter->drawRoundedRect(line, r, r);
    painter->restore();
}

// What a button looks like in one state. The bevel uses the fill and border, the label uses the
// text colour.
struct ButtonLook {
    QColor fill;
    QColor border;
    int borderWidth = 0;
    QColor text;
};

// Works in layers: the variant sets the base, then checked, disabled text and focus each overwrite
// part of it. The order matters, since a later layer wins.
ButtonLook LookOf(const QStyleOption* option, const QWidget* widget) {
    const AppTheme& theme = AppTheme::lightTheme();
    const QColor tint = Tint(theme.seed, 0.10);
    const bool enabled = option->state & QStyle::State_Enabled;
    // A disabled button does not react to the pointer.
    const bool hover = enabled && (option->state & QStyle::State_MouseOver);
    const bool focus = option->state & QStyle::State_HasFocus;
    const bool checked = option->state & QStyle::State_On;
    const Variant variant = VariantOf(widget);
    // No colour (an invalid one) when the button names none.
    const QColor accent = widget ? widget->property("accent").value<QColor>() : QColor();
    ButtonLook look;
    switch (variant) {
        case Variant::Plain:
            look.fill = hover ? tint : QColor(Qt::white);
            look.border = theme.outline;
            look.borderWidth = 1;
            look.text = theme.onSurface;
            break;
        case Variant::Primary:
            look.fill = !enabled ? theme.outline : hover ? theme.seed.darker(110) : theme.seed;
            look.text = Qt::white;
            break;
        case Variant::Danger:
            look.fill = theme.error;
            look.text = Qt::white;
            break;
        case Variant::Outlined:
            look.fill = hover ? tint : QColor(Qt::transparent);
            // An "accent" property recolours the border and text of an outlined button; the other
            // variants do not use it.
            look.border = accent.isValid() ? accent : theme.outline;
            look.borderWidth = 1;
            look.text = !enabled ? theme.outline : accent.isValid() ? accent : theme.seed;
            break;
        case Variant::Text:
            look.fill = hover ? tint : QColor(Qt::transparent);
            look.text = theme.seed;
            break;
    }
    if (checked) {
        // Replaces the fill chosen above, hover included, so a checked button keeps the same fill
        // under the pointer.
        look.fill = Tint(theme.seed, 0.08);
    }
    if (!enabled && widget) {
        // A button may name its own disabled text colour; without the property the variant's
        // choice stands.
        if (const QVariant disabledText = widget->property("disabledText");
            disabledText.isValid()) {
            look.text = disabledText.value<QColor>();
        }
    }
    if (focus) {
        // On the filled variants the ring is a much darker accent, to stand out from the fill. It
        // is drawn inside the button's rectangle, and BoxOf does not count it, so gaining focus
        // changes neither the size nor the label's place.
        look.border = (variant == Variant::Primary || variant == Variant::Danger)
                          ? theme.seed.darker(190)
                          : theme.seed;
        look.borderWidth = 2;
    }
    return look;
}

// The icon and the label centred together, 4 pixels apart (the room QPushButton's size hint
// leaves between them; the base style puts the text half of that from the icon).
void DrawIconAndText(const QStyle* style, const QStyleOptionButton& button, QPainter* painter,
                     const QWidget* widget) {
    const QIcon::Mode mode = !(button.state & QStyle::State_Enabled)   ? QIcon::Disabled
                             : (button.state & QStyle::State_HasFocus) ? QIcon::Active
                                                                       : QIcon::Normal;
    const QIcon::State state = (button.state & QStyle::State_On) ? QIcon::On : QIcon::Off;
    const qreal ratio = painter->device()->devicePixelRatio();
    // The ratio asks for a pixmap in device pixels. The divisions below bring it back to logical
    // ones: at ratio 2 an 18 pixel icon comes as 36 and is laid out as 18.
    const QPixmap pixmap = button.icon.pixmap(button.iconSize, ratio, mode, state);
    const int iconWidth = qRound(pixmap.width() / pixmap.devicePixelRatio());
    const int iconHeight = qRound(pixmap.height() / pixmap.devicePixelRatio());
    constexpr int kIconSpacing = 4;
    int flags = Qt::TextShowMnemonic | Qt::AlignVCenter | Qt::AlignLeft;
    if (!style->styleHint(QStyle::SH_UnderlineShortcut, &button, widget)) {
        flags |= Qt::TextHideMnemonic;
    }
    int labelWidth = iconWidth;
    if (!button.text.isEmpty()) {
        // The icon, gap and text are centred as one block. With an 18 pixel icon and 60 pixels of
        // text in a width of 100, the block is 82 wide, the icon starts at 9 and the text at 31.
        labelWidth +=
            button.fontMetrics.boundingRect(button.rect, flags, button.text).width() + kIconSpacing;
    }
    QRect textRect = button.rect;
    QRect iconRect(textRect.x() + (textRect.width() - labelWidth) / 2,
                   textRect.y() + (textRect.height() - iconHeight) / 2, iconWidth, iconHeight);
    // Mirrors the icon's place for right-to-left layouts; the text then takes the room on its
    // left.
    iconRect = QStyle::visualRect(button.direction, textRect, iconRect);
    if (button.direction == Qt::RightToLeft) {
        textRect.setRight(iconRect.left() - kIconSpacing);
    } else {
        // QRect::right() is the last pixel inside the rectangle, hence the extra 1.
        textRect.setLeft(iconRect.right() + 1 + kIconSpacing);
    }
    painter->drawPixmap(iconRect, pixmap);
    // The colour comes from the palette's ButtonText, which drawControl has already set to the
    // button's own text colour.
    style->drawItemText(painter, textRect, flags, button.palette,
                        button.state & QStyle::State_Enabled, button.text, QPalette::ButtonText);
}

}  // namespace

namespace {

// Room kept between a control brought into view and the edge of its scroll area: its focus
// ring shows whole.
constexpr int kFocusViewMargin = 12;

// Brings the whole of `focused` into view in the scroll areas around it, innermost first, with
// the layouts inside them brought up to date first. (The area's own way looks at a text
// field's cursor alone, which leaves the field's lower edge and ring cut off.)
void ScrollIntoView(QWidget* focused) {
    // Goes from the inside out, so each outer area sees the position the control has after the
    // inner ones have scrolled. The walk ends at the window.
    for (QWidget* w = focused->parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(w);
        QWidget* content = area ? area->widget() : nullptr;
        // Skips areas that hold the control outside their content, for example on a scroll bar.
        if (!content || !content->isAncestorOf(focused)) {
            continue;
        }
        if (QLayout* layout = content->layout()) {
            // Without this a pending layout would leave the control's old position in the
            // calculation below.
            layout->activate();
        }
        const QRect box(focused->mapTo(content, QPoint(0, 0)), focused->size());
        // ensureVisible takes a point and the room to keep around it, so the centre with half the
        // size plus the margin covers the whole box: a field 40 high asks for 20 + 12 = 32 pixels
        // above and below its centre.
        area->ensureVisible(box.center().x(), box.center().y(), box.width() / 2 + kFocusViewMargin,
                            box.height() / 2 + kFocusViewMargin);
    }
}

// Brings the control that gets the focus into view. A scroll area does so by itself only for
// Tab between its own controls.
class FocusIntoView : public QObject {
public:
    using QObject::QObject;

protected:
    // Installed on the application, so it sees the events of all its objects and must return
    // quickly. It returns false on every path, so no event is held back.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusIn || !watched->isWidgetType()) {
            return false;
        }
        // A click lands on what the user sees; moving the page under the pointer would only
        // shift what was clicked.
        if (static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason) {
            return false;
        }
        QPointer<QWidget> focused(static_cast<QWidget*>(watched));
        ScrollIntoView(focused);
        // Again once the layouts that came with the focus are done (a page's first field is
        // focused as the page is shown, before it has its size).
        QTimer::singleShot(0, focused, [focused]() {
            // The focus may have moved on in the meantime, and scrolling back to the old control
            // would be wrong.
            if (focused && focused->hasFocus()) {
                ScrollIntoView(focused);
            }
        });
        return false;
    }
};

}  // namespace

// The proxy takes ownership of the Fusion style it wraps.
AppWidgetStyle::AppWidgetStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
    setObjectName(QStringLiteral("AppWidgetStyle"));
}

// May be called repeatedly, as AppTheme::apply does for each root: if the style is already in
// place nothing happens. It needs an existing QApplication.
void AppWidgetStyle::install() {
    if (qobject_cast<AppWidgetStyle*>(QApplication::style())) {
        return;
    }
    // The application takes ownership of the style and deletes the one it had.
    QApplication::setStyle(new AppWidgetStyle());
    // Outlives the style: if another style replaces this one and install runs again, a second
    // filter would scroll twice for each focus change.
    static bool following = false;
    if (!following) {
        following = true;
        qApp->installEventFilter(new FocusIntoView(qApp));
    }
}

// Qt calls this before a widget is first shown and again after a style change, so each step must
// bear repeating.
void AppWidgetStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    if (PushButton(widget) || IsIconButton(widget)) {
        // Without this attribute Qt would not repaint the button as the pointer enters and leaves,
        // and the hover fill would not appear.
        widget->setAttribute(Qt::WA_Hover, true);
    }
    if (PushButton(widget)) {
        const Variant variant = VariantOf(widget);
        // The marker property lets the weight be set once. A later polish then leaves alone a font
        // that was given to the button in between.
        if ((variant == Variant::Primary || variant == Variant::Danger ||
             variant == Variant::Text) &&
            !widget->property("_app_bold").toBool()) {
            QFont font = widget->font();
            font.setWeight(QFont::DemiBold);
            widget->setFont(font);
            widget->setProperty("_app_bold", true);
        }
    }
    if (IsTextField(widget) || qobject_cast<QPlainTextEdit*>(widget)) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Highlight, AppTheme::lightTheme().seed);
        widget->setPalette(palette);
    }
    // The tooltip's class is private to Qt, so it can only be recognised by name.
    if (widget->inherits("QTipLabel")) {
        const AppTheme& theme = AppTheme::lightTheme();
        QPalette palette = widget->palette();
        palette.setColor(QPalette::ToolTipBase, theme.onSurface);
        palette.setColor(QPalette::Window, theme.onSurface);
        palette.setColor(QPalette::ToolTipText, Qt::white);
        palette.setColor(QPalette::WindowText, Qt::white);
        widget->setPalette(palette);
        // Room around the text: 18 pixels to the sides and 13 above and below, with the
        // label's own margin.
        widget->setContentsMargins(13, 9, 13, 9);
    }
    if (IsScrollArea(widget)) {
        auto* area = static_cast<QScrollArea*>(widget);
        // The viewport and content are left unfilled so that the page's background shows through.
        area->viewport()->setAutoFillBackground(false);
        // Watches for content that is set after the area was polished; see eventFilter.
        area->viewport()->installEventFilter(this);
        if (QWidget* content = area->widget()) {
            content->setAutoFillBackground(false);
        }
    } else if (IsScrollContent(widget)) {
        // Covers content that is polished on its own, after or without its area.
        widget->setAutoFillBackground(false);
    }
    if (IsCard(widget)) {
        // The frame's width comes from the style: the border's pixel is kept clear.
        auto* frame = static_cast<QFrame*>(widget);
        // Setting the same style again makes the frame measure itself anew, now through
        // subElementRect, which knows it as a card.
        frame->setFrameStyle(frame->frameStyle());
    }
}

void AppWidgetStyle::unpolish(QWidget* widget) {
    if (IsScrollArea(widget)) {
        // Takes back the filter that polish installed, so a viewport that outlives the style's use
        // no longer reports to it.
        static_cast<QScrollArea*>(widget)->viewport()->removeEventFilter(this);
    }
    QProxyStyle::unpolish(widget);
}

bool AppWidgetStyle::eventFilter(QObject* watched, QEvent* event) {
    // A scroll area's new content is made opaque by the area itself once it takes it.
    if (event->type() == QEvent::ChildAdded) {
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) {
            QPointer<QWidget> content(child);
            // Waits for the event loop, by which time the call that added the child has returned.
            // The check inside is made then, because a child of the viewport need not be its
            // content and may have moved away.
            QTimer::singleShot(0, child, [content]() {
                if (content && IsScrollContent(content)) {
                    content->setAutoFillBackground(false);
                }
            });
        }
    }
    return QProxyStyle::eventFilter(watched, event);
}

int AppWidgetStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                const QWidget* widget) const {
    switch (metric) {
        case PM_ButtonShiftHorizontal:
        case PM_ButtonShiftVertical:
            // Keeps the label and icon from moving while the button is pressed.
            if (PushButton(widget) || IsIconButton(widget)) {
                return 0;
            }
            break;
        case PM_ScrollBarExtent:
            // Some callers pass no option, so the direction is then read from the scroll bar
            // itself. Horizontal bars keep Fusion's width.
            if (IsVerticalBar(option) ||
                (!option && qobject_cast<const QScrollBar*>(widget) &&
                 static_cast<const QScrollBar*>(widget)->orientation() == Qt::Vertical)) {
                return kBarWidth;
            }
            break;
        case PM_ScrollBarSliderMin:
            if (IsVerticalBar(option)) {
                return kHandleMinLength;
            }
            break;
        case PM_ToolTipLabelFrameWidth:
            return 3;
        default:
            break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

// Adds to the content's size exactly what subElementRect later takes off. If the two disagreed,
// labels would be cut or sit off centre.
QSize AppWidgetStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                       const QSize& size, const QWidget* widget) const {
    switch (type) {
        case CT_PushButton:
            if (PushButton(widget)) {
                const ButtonBox box = BoxOf(widget);
                // A plain button with a label of 60 by 16 becomes 60 + 2 * 17 = 94 wide and 20 + 2
                // * 9 = 38 high; as a text button it is 84 by 36.
                return QSize(
                    size.width() + 2 * (box.border + box.paddingX),
                    std::max(size.height(), kMinLabelHeight) + 2 * (box.border + box.paddingY));
            }
            break;
        case CT_ToolButton:
            if (IsIconButton(widget)) {
                // The padding on each side, and the 3 pixels a styled tool button has always
                // had around its icon.
                return size + QSize(2 * kIconButtonPadding + 3, 2 * kIconButtonPadding + 3);
            }
            break;
        case CT_LineEdit:
            if (IsTextField(widget)) {
                // One pixel of border plus the padding at each side: 22 pixels more in width and
                // 14 in height.
                return size + QSize(2 * (1 + kFieldPaddingX), 2 * (1 + kFieldPaddingY));
            }
            break;
        default:
            break;
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

QRect AppWidgetStyle::subElementRect(SubElement element, const QStyleOption* option,
                                     const QWidget* widget) const {
    switch (element) {
        case SE_PushButtonContents:
            if (PushButton(widget)) {
                const ButtonBox box = BoxOf(widget);
                const int x = box.border + box.paddingX;
                const int y = box.border + box.paddingY;
                // The reverse of the push button's sizeFromContents, from the same BoxOf.
                return option->rect.adjusted(x, y, -x, -y);
            }
            break;
        case SE_PushButtonFocusRect:
            if (PushButton(widget)) {
                // No separate focus rectangle: LookOf shows the focus through the border.
                return QRect();
            }
            break;
        case SE_LineEditContents:
            if (IsTextField(widget)) {
                // Counts a border of 1 even with focus, when 2 are drawn, so the text does not
                // shift as the ring appears.
                return option->rect.adjusted(1 + kFieldPaddingX, 1 + kFieldPaddingY,
                                             -1 - kFieldPaddingX, -1 - kFieldPaddingY);
            }
            break;
        case SE_FrameContents:
        case SE_ShapedFrameContents:
            if (IsCard(widget)) {
                // Keeps the card's children off its one pixel border.
                return option->rect.adjusted(1, 1, -1, -1);
            }
            if (IsScrollArea(widget)) {
                // A scroll area has no frame here, so its content may reach the edge.
                return option->rect;
            }
            break;
        default:
            break;
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

// Lays out the vertical bar without arrow buttons: the area before the handle, the handle and the
// area after it fill the groove with no gap. Painting and hit testing both go through here.
QRect AppWidgetStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                     SubControl subControl, const QWidget* widget) const {
    if (control == CC_ScrollBar && IsVerticalBar(option)) {
        const auto* bar = static_cast<const QStyleOptionSlider*>(option);
        const QRect groove =
            option->rect.adjusted(kBarMargin, kBarMargin, -kBarMargin, -kBarMargin);
        switch (subControl) {
            case SC_ScrollBarAddLine:
            case SC_ScrollBarSubLine:
                return QRect();
            case SC_ScrollBarGroove:
                return groove;
            case SC_ScrollBarSlider:
            case SC_ScrollBarAddPage:
            case SC_ScrollBarSubPage: {
                const int range = bar->maximum - bar->minimum;
                int length = groove.height();
                if (range > 0) {
                    // A page step of 0 counts as 1, which keeps the divisor positive. The 64-bit
                    // type keeps the product from overflowing with long documents.
                    const qint64 page = std::max(1, bar->pageStep);
                    // The handle takes the page's share of the whole. In a groove of 296 with a
                    // range of 900 and a page of 300 it is 296 * 300 / 1200 = 74 long; with a
                    // range of 0 it fills the groove.
                    length = static_cast<int>(qint64(groove.height()) * page / (range + page));
                }
                // Never shorter than 32, so it can still be grabbed, unless the groove itself is
                // shorter. The inner min also keeps the lower bound from passing the upper one,
                // which std::clamp requires.
                length = std::clamp(length, std::min(kHandleMinLength, groove.height()),
                                    groove.height());
                const int start =
                    sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                            groove.height() - length, bar->upsideDown);
                const QRect slider(groove.left(), groove.top() + start, groove.width(), length);
                if (subControl == SC_ScrollBarSlider) {
                    return slider;
                }
                if (subControl == SC_ScrollBarSubPage) {
                    return QRect(groove.left(), groove.top(), groove.width(),
                                 slider.top() - groove.top());
                }
                // From the pixel after the handle to the groove's end; empty when the handle is at
                // the bottom.
                return QRect(groove.left(), slider.bottom() + 1, groove.width(),
                             groove.bottom() - slider.bottom());
            }
            default:
                break;
        }
    }
    return QProxyStyle::subControlRect(control, option, subControl, widget);
}

// Tests the same rectangles that are drawn, so a click matches what is seen. The three parts cover
// the groove, and the margin around it hits nothing.
QStyle::SubControl AppWidgetStyle::hitTestComplexControl(ComplexControl control,
                                                         const QStyleOptionComplex* option,
                                                         const QPoint& position,
                                                         const QWidget* widget) const {
    if (control == CC_ScrollBar && IsVerticalBar(option)) {
        for (const SubControl part :
             {SC_ScrollBarSlider, SC_ScrollBarSubPage, SC_ScrollBarAddPage}) {
            if (subControlRect(control, option, part, widget).contains(position)) {
                return part;
            }
        }
        return SC_None;
    }
    return QProxyStyle::hitTestComplexControl(control, option, position, widget);
}

void AppWidgetStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                   QPainter* painter, const QWidget* widget) const {
    const AppTheme& theme = AppTheme::lightTheme();
    switch (element) {
        case PE_Widget:
            if (IsCard(widget)) {
                // Halfway between the outline grey and the surface, which makes a fainter line
                // than the border of a button: a red of 196 against 255 gives about 225.
                const QColor border =
                    QColor::fromRgbF((theme.outline.redF() + theme.surface.redF()) / 2,
                                     (theme.outline.greenF() + theme.surface.greenF()) / 2,
                                     (theme.outline.blueF() + theme.surface.blueF()) / 2);
                DrawBox(painter, option->rect, kCardRadius, theme.surface, border, 1);
                return;
            }
            break;
        case PE_PanelLineEdit:
            if (IsTextField(widget)) {
                const bool focus = option->state & State_HasFocus;
                // With focus the outline turns to the accent and grows from 1 to 2 pixels, inward.
                DrawBox(painter, option->rect, kFieldRadius, Qt::white,
                        focus ? theme.seed : theme.outline, focus ? 2 : 1);
                return;
            }
            break;
        case PE_FrameLineEdit:
            if (IsTextField(widget)) {
                return;  // the panel draws the outline
            }
            break;
        case PE_FrameFocusRect:
            if (PushButton(widget) || IsIconButton(widget)) {
                return;  // the ring is part of the button
            }
            break;
        case PE_PanelTipLabel:
            // Uses the text colour as background; polish gives the tooltip white text to match.
            painter->fillRect(option->rect, theme.onSurface);
            return;
        default:
            break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void AppWidgetStyle::drawControl(ControlElement element, const QStyleOption* option,
                                 QPainter* painter, const QWidget* widget) const {
    switch (element) {
        case CE_PushButton:
            if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
                button && PushButton(widget)) {
                // The bevel and label go through this method again and meet the cases below. The
                // option is const, so the label's smaller rectangle goes into a copy.
                drawControl(CE_PushButtonBevel, button, painter, widget);
                QStyleOptionButton label = *button;
                label.rect = subElementRect(SE_PushButtonContents, button, widget);
                drawControl(CE_PushButtonLabel, &label, painter, widget);
                return;
            }
            break;
        case CE_PushButtonBevel:
            if (PushButton(widget)) {
                const ButtonLook look = LookOf(option, widget);
                // Corners of 8 pixels unless the button has a "radius" property.
                DrawBox(painter, option->rect, RadiusOf(widget, 8), look.fill, look.border,
                        look.borderWidth);
                return;
            }
            break;
        case CE_PushButtonLabel:
            if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
                button && PushButton(widget)) {
                QStyleOptionButton label = *button;
                const QColor text = LookOf(option, widget).text;
                // The group that is read depends on the button's state, so the colour goes into
                // all three. LookOf has already taken the disabled state into account.
                for (const QPalette::ColorGroup group :
                     {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                    label.palette.setColor(group, QPalette::ButtonText, text);
                }
                // No pressed look but the fill: the label stays where it is.
                label.state &= ~(State_Sunken | State_On);
                // Fusion can draw a label of text alone; with an icon the spacing is done here.
                if (label.icon.isNull()) {
                    QProxyStyle::drawControl(element, &label, painter, widget);
                } else {
                    DrawIconAndText(this, label, painter, widget);
                }
                return;
            }
            break;
        case CE_ShapedFrame:
            if (IsCard(widget) || IsScrollArea(widget)) {
                return;  // a card's border is drawn with its background; a scroll area has none
            }
            break;
        default:
            break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void AppWidgetStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                        QPainter* painter, const QWidget* widget) const {
    const AppTheme& theme = AppTheme::lightTheme();
    if (control == CC_ToolButton && IsIconButton(widget)) {
        if (const auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option)) {
            const bool enabled = option->state & State_Enabled;
            QColor fill(Qt::transparent);
            // Pressed is tested first, because a pressed button is usually under the pointer too.
            // The fills are black at about 10 and 6 percent, so they darken any background.
            if (enabled && (option->state & State_Sunken)) {
                fill = QColor(0, 0, 0, 26);
            } else if (enabled && (option->state & State_MouseOver)) {
                fill = QColor(0, 0, 0, 15);
            }
            const bool focus = option->state & State_HasFocus;
            // Without focus the width is 0 and DrawBox draws no ring.
            DrawBox(painter, option->rect, kIconButtonRadius, fill, theme.seed, focus ? 2 : 0);
            QStyleOptionToolButton label = *button;
            label.rect = option->rect.adjusted(kIconButtonPadding, kIconButtonPadding,
                                               -kIconButtonPadding, -kIconButtonPadding);
            // With these flags cleared the base style draws the icon as at rest; the fill alone
            // shows the press.
            label.state &= ~(State_Sunken | State_On);
            QProxyStyle::drawControl(CE_ToolButtonLabel, &label, painter, widget);
            return;
        }
    }
    if (control == CC_ScrollBar && IsVerticalBar(option)) {
        const QRect handle = subControlRect(control, option, SC_ScrollBarSlider, widget);
        // The rectangle is invalid when the bar is too small to hold a groove. A disabled bar
        // shows no handle.
        if (handle.isValid() && (option->state & State_Enabled)) {
            // The handle darkens when the pointer is on the handle itself, not just anywhere on
            // the bar.
            const bool hover = (option->state & State_MouseOver) &&
                               (option->activeSubControls & SC_ScrollBarSlider);
            DrawBox(painter, handle, kHandleRadius, QColor(0, 0, 0, hover ? 89 : 56),
                    Qt::transparent, 0);
        }
        // Returns without drawing a groove, so what lies behind the bar shows around the handle.
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

}  // namespace app
