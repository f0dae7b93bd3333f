#include "pages/main_navigation.h"

#include <QResizeEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "config/app_config.h"
#include "page_models/vault_page_model.h"
#include "pages/shell_pages.h"
#include "pages/vault_page.h"
#include "utils/start_settled.h"
#include "widgets/bottom_nav_bar.h"
#include "widgets/sidebar_items.h"

namespace app {

MainNavigation::MainNavigation(QWidget* parent)
    : QWidget(parent), tabSwitch_([this](int index) { onItemTapped(index); }) {
    setObjectName(QStringLiteral("MainNavigation"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_, 1);

    // The vault's page first, and the others once it has drawn the vault: a start with a large
    // vault draws it without waiting for pages nobody sees yet. A page asked for before then
    // (a tab chosen, a caller) is built at once, so each has registered its callback before
    // its tab runs it.
    pages_.assign(AppConfig::isSingleEdition() ? tabs::kProfile : tabs::kProfile + 1, nullptr);
    if (auto* vault = qobject_cast<VaultPage*>(page(tabs::kVault))) {
        vault->installEventFilter(this);
    } else {
        buildNextPageLater();
    }

    bar_ = new BottomNavBar(selectedIndex_, tabSwitch_, this);
    layout->addWidget(bar_);
    build();
}

ShellPage* MainNavigation::page(int index) {
    if (index < 0 || index >= pageCount()) {
        return nullptr;
    }
    if (!pages_[index]) {
        using Register = void (MainNavigation::*)(std::function<void()>);
        static constexpr Register kHooks[] = {
            &MainNavigation::registerVaultTabSelectedCallback,
            nullptr,
            &MainNavigation::registerSecurityTabSelectedCallback,
            &MainNavigation::registerTotpTabSelectedCallback,
            &MainNavigation::registerSyncTabSelectedCallback,
            &MainNavigation::registerSettingsTabSelectedCallback,
            &MainNavigation::registerProfileRefreshCallback,
        };
        TabSelectedHook hook;
        if (const Register reg = kHooks[index]) {
            hook = [this, reg](std::function<void()> callback) {
                (this->*reg)(std::move(callback));
            };
        }
        ShellPage* made = createShellPage(ShellPageArgs{index, tabSwitch_, hook}, stack_);
        // The stack lowers each page it takes, which repaints the parent where the page is:
        // a page with no size yet repaints nothing of the page on the screen. The stack sizes
        // it when it is shown.
        made->setGeometry(QRect());
        stack_->addWidget(made);
        pages_[index] = made;
        if (wide_) {
            made->setWideLayout(*wide_);
        }
    }
    return pages_[index];
}

bool MainNavigation::eventFilter(QObject* watched, QEvent* event) {
    // The vault's page drawn with the vault, which is the moment it is on the screen (a lock
    // in front of the shell hides it until the unlock).
    if (event->type() == QEvent::Paint && watched == pages_[tabs::kVault] &&
        !static_cast<VaultPage*>(watched)->model()->isLoading()) {
        watched->removeEventFilter(this);
        StartSettled::instance().markSettled();
        buildNextPageLater();
    }
    return QWidget::eventFilter(watched, event);
}

void MainNavigation::buildNextPageLater() {
    // One page a turn of the event loop, so input and frames go on in between.
    QTimer::singleShot(0, this, [this] {
        const auto missing = std::find(pages_.begin(), pages_.end(), nullptr);
        if (missing != pages_.end()) {
            page(static_cast<int>(missing - pages_.begin()));
            buildNextPageLater();
        }
    });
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
    // The tab's page first: a page registers its callback as it is built. The callback runs
    // before the shell is drawn again; a copy, so that it may register anew.
    page(index);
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
    for (ShellPage* built : pages_) {
        if (built) {
            built->setWideLayout(wide);
        }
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
    const int before = shownIndex_;
    shownIndex_ = shown;
    stack_->setCurrentWidget(page(shown));
    if (before != shown && before >= 0 && before < pageCount() && pages_[before]) {
        emit pages_[before]->tabLeft();
    }

    bar_->setVisible(!wide);
    bar_->setSelectedIndex(selectedIndex_ == tabs::kAuthenticator ? tabs::kSecurity
                                                                  : selectedIndex_);
}

}  // namespace app
