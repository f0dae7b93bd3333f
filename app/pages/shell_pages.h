// The page of each tab of the navigation shell. New screens are plugged in here.
#pragma once

#include "pages/shell_page.h"

namespace app {

struct ShellPageArgs {
    int tab;
    TabSwitch onItemTapped;
    // The hook of the tab's callback; empty for a tab without one (the generator).
    TabSelectedHook registerTabSelected;
};

ShellPage* createShellPage(const ShellPageArgs& args, QWidget* parent);

}  // namespace app
