// The navigation items of the shell, in display order: tab index, icon and label. The sidebar
// shows all of them, the bottom bar all but the authenticator; the profile item exists only in
// the account edition.
#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QString>
#include <vector>

#include "l10n/l10n.h"

namespace app {

struct NavItem {
    int tab;
    const char* icon;
    QString (AppLocalizations::*label)() const;
};

// Tab indexes of the shell.
namespace tabs {
constexpr int kVault = 0;
constexpr int kGenerator = 1;
constexpr int kSecurity = 2;
constexpr int kAuthenticator = 3;
constexpr int kSync = 4;
constexpr int kSettings = 5;
constexpr int kProfile = 6;
}  // namespace tabs

// The items of the edition in force; `withAuthenticator` false leaves out tab 3.
std::vector<NavItem> navItems(bool withAuthenticator);

// The label of `tab` in `texts`; empty for an index without an item.
QString navLabel(const AppLocalizations& texts, int tab);

// One navigation item as a button: its icon beside its label (sidebar rows) or above it (bottom
// bar). The selected item is drawn in the accent, the others in grey.
class NavButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Shape { Row, Column };

    NavButton(const NavItem& item, Shape shape, QWidget* parent);

    int tab() const { return item_.tab; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    void retranslate(const AppLocalizations& texts);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;

    NavItem item_;
    Shape shape_;
    bool selected_ = false;
    QPixmap icon_;
    QPixmap selectedIcon_;
};

}  // namespace app
