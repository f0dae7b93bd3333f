/*
 * Keeps a page as one row: the stretching body and, while the layout is wide, a sidebar inserted
 * before it. setWideLayout() creates or deletes that sidebar and then calls wideLayoutChanged(),
 * where a subclass can call tabSidebarFirst() to put the keyboard order right again.
 */
#include "pages/shell_page.h"

#include <QHBoxLayout>
#include <vector>

#include "pages/login_page.h"
#include "pages/logout_flow.h"
#include "widgets/sidebar.h"

namespace app {

ShellPage::ShellPage(int tabIndex, TabSwitch onItemTapped, QWidget* parent)
    : QWidget(parent), tabIndex_(tabIndex), onItemTapped_(std::move(onItemTapped)) {
    // Every page's sidebar signs out through the confirmation.
    onLogout_ = [this]() { LogoutFlow::showLogoutDialog(this); };
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("shellPageBody"));
    row_->addWidget(body_, 1);
}

void ShellPage::setWideLayout(bool wide) {
    // Being told the same width class twice neither adds a second sidebar nor runs the hook again.
    if (wide == wide_) {
        return;
    }
    wide_ = wide;
    if (wide) {
        // The sidebar forwards item taps to the shell's switch when the page was given one.
        TabSwitch forward = onItemTapped_;
        sidebar_ = new Sidebar(
            tabIndex_,
            [forward](int index) {
                if (forward) {
                    forward(index);
                }
            },
            onLogout_, this);
        connect(sidebar_, &Sidebar::signInRequested, this,
                [this]() { LoginPage::replaceShownPage(this); });
        row_->insertWidget(0, sidebar_);
    } else {
        // Deletion also takes the widget out of the row. The pointer is cleared before the hook
        // runs because tabSidebarFirst() tests it.
        delete sidebar_;
        sidebar_ = nullptr;
    }
    wideLayoutChanged(wide);
}

void ShellPage::tabSidebarFirst() {
    if (!sidebar_) {
        return;
    }
    std::vector<QWidget*> sidebar;
    std::vector<QWidget*> page;
    // The focus chain is a ring, so the walk ends on returning to this page.
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (!(w->focusPolicy() & Qt::TabFocus)) {
            continue;
        }
        if (sidebar_->isAncestorOf(w)) {
            sidebar.push_back(w);
        } else if (body_->isAncestorOf(w)) {
            page.push_back(w);
        }
    }
    sidebar.insert(sidebar.end(), page.begin(), page.end());
    // Links neighbours: sidebar controls a, b and page control c give (a, b), (b, c).
    for (size_t i = 1; i < sidebar.size(); ++i) {
        QWidget::setTabOrder(sidebar[i - 1], sidebar[i]);
    }
}

}  // namespace app
