/*
 * Fills one tab of the shell with a header, the tab's faint icon and a count of how often its
 * registered callback has run. The title needs a localization scope above the page, so
 * retranslate() runs wherever one may have appeared or changed: at construction, on each show and
 * on a language change.
 */
#include "pages/placeholder_page.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "theme/app_icons.h"
#include "theme/app_theme.h"
#include "widgets/localization_scope.h"
#include "widgets/page_header.h"
#include "widgets/sidebar_items.h"

namespace app {

PlaceholderPage::PlaceholderPage(int tabIndex, TabSwitch onItemTapped,
                                 TabSelectedHook registerTabSelected, QWidget* parent)
    : ShellPage(tabIndex, std::move(onItemTapped), parent) {
    setObjectName(QStringLiteral("placeholderPage%1").arg(tabIndex));
    auto* column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new PageHeader(QString(), body());
    column->addWidget(header_);
    column->addStretch(1);
    // The tab's icon, faint, where the page's content will be.
    const char* iconName = "";
    // An index that no item carries leaves the name empty.
    for (const NavItem& item : navItems(true)) {
        if (item.tab == tabIndex) {
            iconName = item.icon;
        }
    }
    auto* mark =
        AppIcons::label(QString::fromLatin1(iconName), QColor(0xD6, 0xD9, 0xDF), 64, body());
    column->addWidget(mark, 0, Qt::AlignCenter);
    // With a stretch of 1 above and 2 below, the icon sits a third of the way down: 300 spare
    // pixels become 100 over it and 200 under it.
    column->addStretch(2);

    if (registerTabSelected) {
        registerTabSelected([this] { ++timesSelected_; });
    }
    if (LocalizationScope::find(this)) {
        retranslate();
    }
}

void PlaceholderPage::retranslate() {
    header_->setTitle(navLabel(l10n(this), tabIndex()));
}

void PlaceholderPage::showEvent(QShowEvent* event) {
    ShellPage::showEvent(event);
    if (LocalizationScope::find(this)) {
        retranslate();
    }
}

void PlaceholderPage::changeEvent(QEvent* event) {
    ShellPage::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && LocalizationScope::find(this)) {
        retranslate();
    }
}

}  // namespace app
