/*
 * Keeps one table of navigation entries and draws an entry as a custom-painted button. navItems
 * filters the table by edition and by the caller's flag, while navLabel searches it unfiltered. A
 * NavButton copies its entry and renders its grey and accent pixmaps once, in the constructor, but
 * starts without text, so its owner has to call retranslate before a label appears. Size hints and
 * painting share the same constants and labelFont(), which keeps measured and drawn text in step.
 */
#include "widgets/sidebar_items.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include "config/app_config.h"
#include "theme/app_icons.h"
#include "theme/app_theme.h"

namespace app {

namespace {

// The order of the rows is the display order, since navItems copies them from top to bottom.
// Labels are pointers to member functions, so the text is looked up in whichever AppLocalizations
// is passed in later and the table itself holds no language.
const NavItem kItems[] = {
    {tabs::kVault, "shield", &AppLocalizations::navVault},
    {tabs::kGenerator, "vpn_key", &AppLocalizations::navGenerator},
    {tabs::kSecurity, "error_outline", &AppLocalizations::navSecurity},
    {tabs::kAuthenticator, "phonelink_lock", &AppLocalizations::totpAuthenticatorTitle},
    {tabs::kSync, "sync", &AppLocalizations::navSyncData},
    {tabs::kSettings, "settings", &AppLocalizations::navSettings},
    {tabs::kProfile, "person", &AppLocalizations::navProfile},
};

}  // namespace

std::vector<NavItem> navItems(bool withAuthenticator) {
    const bool single = AppConfig::isSingleEdition();
    std::vector<NavItem> items;
    for (const NavItem& item : kItems) {
        if (item.tab == tabs::kAuthenticator && !withAuthenticator) {
            continue;
        }
        // The single edition has no profile entry, whatever the flag says. With the flag false as
        // well, five of the seven entries remain.
        if (item.tab == tabs::kProfile && single) {
            continue;
        }
        items.push_back(item);
    }
    return items;
}

// The edition is not considered here, so the profile label is found even when navItems leaves that
// entry out.
QString navLabel(const AppLocalizations& texts, int tab) {
    for (const NavItem& item : kItems) {
        if (item.tab == tab) {
            return (texts.*item.label)();
        }
    }
    return {};
}

namespace {

// Pixel metrics that sizeHint and paintEvent both use. Changing one moves the drawing and the
// reserved space together.
constexpr int kRowHeight = 44;
constexpr int kRowPadding = 14;
constexpr int kRowIcon = 20;
constexpr int kRowGap = 12;
constexpr int kColumnIcon = 24;
constexpr int kColumnTop = 8;
constexpr int kColumnGap = 4;
constexpr int kColumnBottom = 8;

}  // namespace

NavButton::NavButton(const NavItem& item, Shape shape, QWidget* parent)
    : QAbstractButton(parent), item_(item), shape_(shape) {
    setObjectName(QStringLiteral("navItem%1").arg(item.tab));
    setProperty("tab", item.tab);
    setCursor(Qt::PointingHandCursor);
    // Focus comes by Tab and not by mouse click, so clicking an item does not leave the focus mark
    // on it.
    setFocusPolicy(Qt::TabFocus);
    // Makes Qt repaint when the pointer enters or leaves; paintEvent reads underMouse() and would
    // otherwise show a stale hover fill.
    setAttribute(Qt::WA_Hover, true);
    const AppTheme& theme = AppTheme::lightTheme();
    const int size = shape == Shape::Row ? kRowIcon : kColumnIcon;
    icon_ = AppIcons::pixmap(QString::fromLatin1(item.icon), theme.onSurfaceVariant, size);
    selectedIcon_ = AppIcons::pixmap(QString::fromLatin1(item.icon), theme.seed, size);
    setSizePolicy(shape == Shape::Row ? QSizePolicy::Expanding : QSizePolicy::Preferred,
                  QSizePolicy::Fixed);
}

void NavButton::setSelected(bool selected) {
    if (selected_ != selected) {
        selected_ = selected;
        // The selected label is set in a heavier weight and may be wider, so the layout has to ask
        // for the size again.
        updateGeometry();
        update();
    }
}

void NavButton::retranslate(const AppLocalizations& texts) {
    const QString label = (texts.*item_.label)();
    setText(label);
    setAccessibleName(label);
    updateGeometry();
}

// Used for measuring and for painting alike. Measuring with another weight would make the reserved
// width differ from the drawn one.
QFont NavButton::labelFont() const {
    QFont f = font();
    f.setPixelSize(shape_ == Shape::Row ? 14 : 12);
    f.setWeight(selected_ ? QFont::DemiBold : QFont::Normal);
    return f;
}

QSize NavButton::sizeHint() const {
    const QFontMetrics metrics(labelFont());
    if (shape_ == Shape::Row) {
        // A label 80 pixels wide gives 14 * 2 + 20 + 12 + 80 = 140 by 44.
        return {kRowPadding * 2 + kRowIcon + kRowGap + metrics.horizontalAdvance(text()),
                kRowHeight};
    }
    // The icon's width is the lower bound, so a very short label still leaves room for it. With a
    // text height of 15 the button is 8 + 24 + 4 + 15 + 8 = 59 high.
    return {std::max(kColumnIcon, metrics.horizontalAdvance(text())) + 16,
            kColumnTop + kColumnIcon + kColumnGap + metrics.height() + kColumnBottom};
}

QSize NavButton::minimumSizeHint() const {
    // Long labels are cut with an ellipsis rather than pushing the column wider.
    const QSize hint = sizeHint();
    // Only the width may shrink, to 48 for a row and 32 for a column; the height stays that of
    // sizeHint.
    return {shape_ == Shape::Row ? kRowPadding * 2 + kRowIcon : kColumnIcon + 8, hint.height()};
}

void NavButton::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::lightTheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = selected_ ? theme.seed : theme.onSurfaceVariant;
    const QPixmap& icon = selected_ ? selectedIcon_ : icon_;
    const bool hovered = underMouse() && isEnabled();

    if (shape_ == Shape::Row) {
        // The half-pixel inset keeps the antialiased edge inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (selected_ || hovered || isDown()) {
            QColor fill = theme.seed;
            fill.setAlphaF(selected_ ? 0.10 : 0.05);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(box, 10, 10);
        }
        if (hasFocus()) {
            QColor ring = theme.seed;
            ring.setAlphaF(0.6);
            painter.setPen(QPen(ring, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 9, 9);
        }
        const QRect iconRect(kRowPadding, (height() - kRowIcon) / 2, kRowIcon, kRowIcon);
        // Positions are computed for left-to-right and mirrored here. In a row 200 wide the icon's
        // left edge is at 14, or at 200 - 14 - 20 = 166 in a right-to-left layout.
        painter.drawPixmap(QStyle::visualRect(layoutDirection(), rect(), iconRect), icon);
        const int textLeft = kRowPadding + kRowIcon + kRowGap;
        // The width is held at zero or more because a row at its minimum of 48 has no room left
        // after the icon, gap and padding.
        const QRect textRect(textLeft, 0, std::max(0, width() - textLeft - kRowPadding), height());
        painter.setFont(labelFont());
        painter.setPen(color);
        // The font must already be set on the painter, because fontMetrics() measures with the
        // current one.
        const QString shown =
            painter.fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width());
        painter.drawText(
            QStyle::visualRect(layoutDirection(), rect(), textRect),
            int(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter)),
            shown);
        return;
    }

    if (hovered || isDown() || hasFocus()) {
        QColor fill = theme.seed;
        // Focus takes the stronger tint here, as the column shape draws no ring of its own.
        fill.setAlphaF(hasFocus() ? 0.12 : 0.05);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 10, 10);
    }
    if (selected_) {
        // A light pill behind the selected icon, as in the sidebar's selected row.
        QColor fill = theme.seed;
        fill.setAlphaF(0.10);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        // The pill extends 3 pixels above and below the icon: it starts at y = 5 and is 30 high,
        // so a radius of 15 makes its ends half circles.
        const QRectF pill((width() - 56) / 2.0, kColumnTop - 3, 56, kColumnIcon + 6);
        painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    }
    // Icon and label are centred, so this shape needs no mirroring for right-to-left layouts.
    painter.drawPixmap((width() - kColumnIcon) / 2, kColumnTop, icon);
    painter.setFont(labelFont());
    painter.setPen(color);
    const QRect textRect(2, kColumnTop + kColumnIcon + kColumnGap, width() - 4,
                         painter.fontMetrics().height());
    painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop,
                     painter.fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}

}  // namespace app
