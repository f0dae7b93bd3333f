// The navigation bar of the narrow layout, shown by the shell below the page: every tab but the
// authenticator, spread evenly; the selected one in the accent.
#pragma once

#include <QWidget>
#include <functional>
#include <vector>

namespace app {

class NavButton;

class BottomNavBar : public QWidget {
    Q_OBJECT
public:
    BottomNavBar(int selectedIndex, std::function<void(int)> onTap, QWidget* parent = nullptr);

    int selectedIndex() const { return selectedIndex_; }
    void setSelectedIndex(int index);
    // The tab indexes of the items, in display order.
    std::vector<int> tabs() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void retranslate();

    static constexpr int kShadow = 6;

    int selectedIndex_;
    std::function<void(int)> onTap_;
    std::vector<NavButton*> items_;
};

}  // namespace app
