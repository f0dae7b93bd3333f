// The navigation shell: one page per tab, all kept alive once built, the selected one shown. The
// vault's page is built first; the others follow one at a time once it has drawn the vault on
// the screen, or at once when asked for. Wider than 768 logical pixels every page draws its
// sidebar; at 768 or less the shell shows the bottom bar, which has no authenticator tab.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QStackedWidget;

namespace app {

class BottomNavBar;
class ShellPage;

class MainNavigation : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideBreakpoint = 768;

    explicit MainNavigation(QWidget* parent = nullptr);

    // The tab switch, given to every page and to the bottom bar. Runs the tab's callback on
    // every selection, also of the tab already selected; tab 6 is refused in the local
    // edition. Any other index is taken as it is and corrected after the next build. The page
    // that was on the screen is told once another has replaced it (ShellPage::tabLeft).
    void onItemTapped(int index);

    // Each stores the callback of its tab, replacing the one before.
    void registerVaultTabSelectedCallback(std::function<void()> callback);
    void registerSecurityTabSelectedCallback(std::function<void()> callback);
    void registerTotpTabSelectedCallback(std::function<void()> callback);
    void registerSyncTabSelectedCallback(std::function<void()> callback);
    void registerSettingsTabSelectedCallback(std::function<void()> callback);
    void registerProfileRefreshCallback(std::function<void()> callback);

    int selectedIndex() const { return selectedIndex_; }
    // The page on screen: the selected one, 0 for an index outside the pages, 2 for the
    // authenticator in the narrow layout.
    int shownIndex() const { return shownIndex_; }
    bool isWideLayout() const { return wide_.value_or(false); }
    int pageCount() const { return static_cast<int>(pages_.size()); }
    // The tab's page, built now if it was not yet; nothing outside the tabs.
    ShellPage* page(int index);
    BottomNavBar* bottomBar() const { return bar_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void buildNextPageLater();
    std::function<void()>* callbackFor(int index);

    const std::function<void(int)> tabSwitch_;

    int selectedIndex_ = 0;
    int shownIndex_ = 0;
    std::optional<bool> wide_;

    std::function<void()> vaultCallback_;
    std::function<void()> securityCallback_;
    std::function<void()> totpCallback_;
    std::function<void()> syncCallback_;
    std::function<void()> settingsCallback_;
    std::function<void()> profileRefreshCallback_;

    QStackedWidget* stack_;
    std::vector<ShellPage*> pages_;
    BottomNavBar* bar_;
};

}  // namespace app
