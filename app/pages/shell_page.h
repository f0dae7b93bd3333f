// What every page of the navigation shell has in common: its tab index, the shell's tab switch,
// and the sidebar it draws at its leading edge while the layout is wide. A page puts its own
// views into body(); the shell tells it the layout's width class each time it builds.
#pragma once

#include <QWidget>
#include <functional>

class QHBoxLayout;

namespace app {

class Sidebar;

// The shell's tab switch, given a tab index.
using TabSwitch = std::function<void(int)>;
// A hook through which a page registers, once while it initialises, what runs each time its tab
// is selected.
using TabSelectedHook = std::function<void(std::function<void()>)>;

class ShellPage : public QWidget {
    Q_OBJECT
public:
    ShellPage(int tabIndex, TabSwitch onItemTapped, QWidget* parent = nullptr);

    int tabIndex() const { return tabIndex_; }
    // Wide: a sidebar of this page's own, made anew each time the layout turns wide; narrow:
    // none. A page outside the shell is never told and stays without one.
    void setWideLayout(bool wide);
    bool isWideLayout() const { return wide_; }
    Sidebar* sidebar() const { return sidebar_; }
    // Where the page's own views go, beside the sidebar.
    QWidget* body() const { return body_; }

signals:
    // Emitted by the shell each time another tab's page has taken this one's place on the
    // screen. The shell keeps every page, so this is where a page ends what must not outlive its
    // being shown; selecting the tab again restarts nothing unless the page registers it.
    void tabLeft();

protected:
    const TabSwitch& onItemTapped() const { return onItemTapped_; }
    // What the sidebar's sign-out button runs (the sign-out confirmation unless a page says
    // otherwise); without one the button is disabled. Applies to sidebars made afterwards.
    void setSidebarLogout(std::function<void()> onLogout) { onLogout_ = std::move(onLogout); }
    // After the width class changed and the sidebar was added or removed.
    virtual void wideLayoutChanged(bool wide) { (void)wide; }
    // Puts the sidebar's controls before the page's own in the Tab order, as they stand on
    // screen: a sidebar made after the page's views would otherwise come last. For pages whose
    // controls all exist once built (each call walks them all).
    void tabSidebarFirst();

private:
    int tabIndex_;
    TabSwitch onItemTapped_;
    std::function<void()> onLogout_;
    bool wide_ = false;
    QHBoxLayout* row_;
    Sidebar* sidebar_ = nullptr;
    QWidget* body_;
};

}  // namespace app
