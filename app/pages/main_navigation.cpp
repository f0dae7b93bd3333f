#include "pages/main_navigation.h"

#include <QResizeEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "config/app_config.h"
#include "pages/shell_pages.h"
#include "widgets/bottom_nav_bar.h"
#include "widgets/sidebar_items.h"

namespace app {

MainNavigation::MainNavigation(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MainNavigation"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_, 1);

    // Every page is built now, so each has registered its callback before a tab can be chosen.
    const TabSwitch tabSwitch = [this](int index) { onItemTapped(index); };
    using Register = void (MainNavigation::*)(std::function<void()>);
    const Register hooks[] = {
        &MainNavigation::registerVaultTabSelectedCallback,
        nullptr,
        &MainNavigation::registerSecurityTabSelectedCallback,
        &MainNavigation::registerTotpTabSelectedCallback,
        &MainNavigation::registerSyncTabSelectedCallback,
        &MainNavigation::registerSettingsTabSelectedCallback,
        &MainNavigation::registerProfileRefreshCallback,
    };
    const int count = AppConfig::isSingleEdition() ? tabs::kProfile : tabs::kProfile + 1;
    for (int tab = 0; tab < count; ++tab) {
        TabSelectedHook hook;
        if (const Register reg = hooks[tab]) {
            hook = [this, reg](std::function<void()> callback) {
                (this->*reg)(std::move(callback));
            };
        }
        ShellPage* page = createShellPage(ShellPageArgs{tab, tabSwitch, hook}, stack_);
        stack_->addWidget(page);
        pages_.push_back(page);
    }

    bar_ = new BottomNavBar(selectedIndex_, tabSwitch, this);
    layout->addWidget(bar_);
    build();
}

ShellPage* MainNavigation::page(int index) const {
    return index >= 0 && index < pageCount() ? pages_[index] : nullptr;
}

void MainNavigation::registerVaultTabSelectedCallback(std::function<void()> callback) {
    vaultCallback_ = std::move(callback);
}
void MainNavigation::registerSecurityTabSelectedCallback(std::function<void()> callback) {
    securityCallback_ = std::move(callback);
}
void MainNavigation::registerTotpTabSelectedCallback(std::function<void()> callback) {
    totpCallback_ = std::move(callback);
}
void MainNavigation::registerSyncTabSelectedCallback(std::function<void()> callback) {
    syncCallback_ = std::move(callback);
}
void MainNavigation::registerSettingsTabSelectedCallback(std::function<void()> callback) {
    settingsCallback_ = std::move(callback);
}
void MainNavigation::registerProfileRefreshCallback(std::function<void()> callback) {
    profileRefreshCallback_ = std::move(callback);
}

std::function<void()>* MainNavigation::callbackFor(int index) {
    switch (index) {
        case tabs::kVault:
            return &vaultCallback_;
        case tabs::kSecurity:
            return &securityCallback_;
        case tabs::kAuthenticator:
            return &totpCallback_;
        case tabs::kSync:
            return &syncCallback_;
        case tabs::kSettings:
            return &settingsCallback_;
        case tabs::kProfile:
            return AppConfig::isSingleEdition() ? nullptr : &profileRefreshCallback_;
        default:
            return nullptr;  // the generator has none
    }
}

void MainNavigation::onItemTapped(int index) {
    if (index == tabs::kProfile && AppConfig::isSingleEdition()) {
        return;
    }
    selectedIndex_ = index;
    // The callback runs before the shell is drawn again; a copy, so that it may register anew.
    if (std::function<void()>* slot = callbackFor(index); slot && *slot) {
        const std::function<void()> callback = *slot;
        callback();
    }
    build();
}

void MainNavigation::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (wide_ != (width() > kWideBreakpoint)) {
        build();
    }
}

void MainNavigation::build() {
    const bool wide = width() > kWideBreakpoint;
    wide_ = wide;
    for (ShellPage* page : pages_) {
        page->setWideLayout(wide);
    }

    int shown = selectedIndex_;
    if (shown < 0 || shown >= pageCount()) {
        // An index outside the pages shows the vault and becomes 0 after this frame.
        shown = 0;
        QTimer::singleShot(0, this, [this] {
            if (selectedIndex_ < 0 || selectedIndex_ >= pageCount()) {
                selectedIndex_ = 0;
                build();
            }
        });
    }
    if (!wide && shown == tabs::kAuthenticator) {
        // The narrow layout has no authenticator tab: the security page stands in at once, and
        // the selection follows after this frame.
        shown = tabs::kSecurity;
        QTimer::singleShot(0, this, [this] {
            if (selectedIndex_ == tabs::kAuthenticator) {
                selectedIndex_ = tabs::kSecurity;
                build();
            }
        });
    }
    shownIndex_ = shown;
    stack_->setCurrentIndex(shown);

    bar_->setVisible(!wide);
    bar_->setSelectedIndex(selectedIndex_ == tabs::kAuthenticator ? tabs::kSecurity
                                                                  : selectedIndex_);
}

}  // namespace app
