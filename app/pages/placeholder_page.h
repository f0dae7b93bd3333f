// A page of the shell whose screen is not in the program yet: its title, an empty body, and
// the same wiring as the page that will take its place (sidebar, tab switch, tab-selected
// callback).
#pragma once

#include "pages/shell_page.h"

namespace app {

class PageHeader;

class PlaceholderPage : public ShellPage {
    Q_OBJECT
public:
    // `registerTabSelected` may be empty (the generator tab has no callback).
    PlaceholderPage(int tabIndex, TabSwitch onItemTapped, TabSelectedHook registerTabSelected,
                    QWidget* parent = nullptr);

    // How often the shell ran the callback this page registered.
    int timesSelected() const { return timesSelected_; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void retranslate();

    PageHeader* header_;
    int timesSelected_ = 0;
};

}  // namespace app
