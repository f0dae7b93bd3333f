/*
 * Lays out one button per item from navItems(false) and paints the bar's surface with a shadow
 * along its top edge. A click only passes the button's tab to onTap_; selectedIndex_ stays as it
 * was until setSelectedIndex is called. Texts are set once a localization scope is found: at
 * construction, on show or on a language change.
 */
#include "widgets/bottom_nav_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>

#include "theme/app_theme.h"
#include "widgets/localization_scope.h"
#include "widgets/sidebar_items.h"

namespace app {

BottomNavBar::BottomNavBar(int selectedIndex, std::function<void(int)> onTap, QWidget* parent)
    : QWidget(parent), selectedIndex_(selectedIndex), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("BottomNavBar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    // The top margin holds the soft shadow cast onto the page above.
    row->setContentsMargins(8, kShadow + 2, 8, 4);
    row->setSpacing(4);
    for (const NavItem& item : navItems(false)) {
        auto* button = new NavButton(item, NavButton::Shape::Column, this);
        button->setSelected(item.tab == selectedIndex_);
        // Copied out as an int because the lambda outlives the loop's reference to item.
        const int tab = item.tab;
        connect(button, &QAbstractButton::clicked, this, [this, tab] {
            if (onTap_) {
                onTap_(tab);
            }
        });
        row->addWidget(button, 1);
        items_.push_back(button);
    }
    if (LocalizationScope::find(this)) {
        retranslate();
    }
}

// Matches by tab number, not by position in the row. An index that no button carries leaves them
// all unselected, yet selectedIndex() still returns it.
void BottomNavBar::setSelectedIndex(int index) {
    selectedIndex_ = index;
    for (NavButton* item : items_) {
        item->setSelected(item->tab() == index);
    }
}

std::vector<int> BottomNavBar::tabs() const {
    std::vector<int> result;
    for (const NavButton* item : items_) {
        result.push_back(item->tab());
    }
    return result;
}

void BottomNavBar::retranslate() {
    const AppLocalizations& texts = l10n(this);
    for (NavButton* item : items_) {
        item->retranslate(texts);
    }
}

void BottomNavBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Runs from transparent at y = 0 to alpha 22 at y = 6, where the surface begins.
    QLinearGradient shadow(0, 0, 0, kShadow);
    shadow.setColorAt(0, QColor(0, 0, 0, 0));
    shadow.setColorAt(1, QColor(0, 0, 0, 22));
    painter.fillRect(QRect(0, 0, width(), kShadow), shadow);
    painter.fillRect(QRect(0, kShadow, width(), height() - kShadow),
                     AppTheme::lightTheme().surface);
}

// A bar built outside a localization scope gets its texts here.
void BottomNavBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (LocalizationScope::find(this)) {
        retranslate();
    }
}

void BottomNavBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && LocalizationScope::find(this)) {
        retranslate();
    }
}

}  // namespace app
