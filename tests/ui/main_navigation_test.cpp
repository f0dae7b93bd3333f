/*
 * Tests the navigation shell: when its pages are built, which page a tap or a resize brings up,
 * where the sidebar gives way to the bottom bar, and what the sidebar shows about the user. The
 * fixture puts in-memory stores behind the application's shared store instances and chooses the
 * edition through a replaced environment reader, so a test that wants another edition sets it
 * before creating a shell. Part of the shell's work runs later from the event loop, so several
 * tests check the state right after an action and again after NextFrame().
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPaintEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>
#include <functional>

#include "config/app_config.h"
#include "main.h"
#include "models/account.h"
#include "page_models/vault_page_model.h"
#include "pages/login_page.h"
#include "pages/main_navigation.h"
#include "pages/placeholder_page.h"
#include "pages/profile_page.h"
#include "pages/security_page.h"
#include "pages/vault_page.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/wait.h"
#include "utils/clock.h"
#include "utils/start_settled.h"
#include "widgets/app_header.h"
#include "widgets/bottom_nav_bar.h"
#include "widgets/category_section.h"
#include "widgets/localization_scope.h"
#include "widgets/route_stack.h"
#include "widgets/sidebar.h"
#include "widgets/sidebar_items.h"

namespace {

using app::AppLocale;
using app::BottomNavBar;
using app::MainNavigation;
using app::PlaceholderPage;
using app::Sidebar;

// The frame's follow-up work (index corrections) runs from the event loop.
void NextFrame() {
    // One round can post work for the next, hence several. Deferred deletes are sent by hand
    // because processEvents() does not deliver them when no event loop is running, and objects
    // given to deleteLater() would stay alive.
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Searches the whole subtree and keeps the order of findChildren(), so comparing with an exact
// list also checks the order of the items. Hidden items are included.
std::vector<int> ItemTabs(const QWidget* parent) {
    std::vector<int> tabs;
    for (const app::NavButton* item : parent->findChildren<app::NavButton*>()) {
        tabs.push_back(item->tab());
    }
    return tabs;
}

// Gives the first match, or null when the tab has no item. Pass one sidebar or the bar, not the
// shell: in the wide layout each page has a sidebar of its own, so the shell holds several items
// for the same tab.
app::NavButton* Item(const QWidget* parent, int tab) {
    for (app::NavButton* item : parent->findChildren<app::NavButton*>()) {
        if (item->tab() == tab) {
            return item;
        }
    }
    return nullptr;
}

// Counts the paints of a widget's top-left corner once `counting` holds.
struct CornerPaints : QObject {
    // The condition is stored before the filter goes in, because eventFilter() calls it at the
    // next paint and an empty std::function would throw.
    void watch(QWidget* widget, std::function<bool()> when) {
        counting = std::move(when);
        widget->installEventFilter(this);
    }
    // Returns false whatever the event, so the watched widget still gets its paints and looks the
    // same as without the counter.
    bool eventFilter(QObject*, QEvent* event) override {
        // The type is tested first: it guards the cast and keeps the condition from being called
        // for other events. The corner covers x 0 to 99 and y 0 to 29, so a repaint of the full
        // widget counts while one that starts at y 30 does not.
        if (event->type() == QEvent::Paint && counting() &&
            static_cast<QPaintEvent*>(event)->rect().intersects(QRect(0, 0, 100, 30))) {
            ++count;
        }
        return false;
    }
    // Asked again at each paint, so it can depend on state that changes during the test.
    std::function<bool()> counting;
    int count = 0;
};

class ShellTest : public ::testing::Test {
protected:
    // The stores are in place before a test can create a widget, since pages and sidebars start
    // loading from them on their own. The edition starts as the local one, and a test may change
    // it afterwards.
    void SetUp() override {
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secure);
        setEdition(std::nullopt);
    }
    // Runs before the fixture's members are destroyed, so widgets still in the scope are alive
    // here and may have loads pending. Those are run out first and the stores taken away last; the
    // other way round, a late load would find no store.
    void TearDown() override {
        // Loads still under way finish against this test's stores.
        for (int i = 0; i < 10; ++i) {
            NextFrame();
        }
        app::AppConfig::resetForTesting();
        app::SecureStorage::setInstance(nullptr);
        app::PreferenceStore::setInstance(nullptr);
    }

    // Nothing: the default, local edition.
    static void setEdition(std::optional<QString> feature) {
        // The order matters: the reset drops the configuration of the previous edition, then the
        // reader is replaced, and initialize() comes last so that it reads through the new reader.
        app::AppConfig::resetForTesting();
        // The feature is captured by value because the reader is still in use after this function
        // has returned. A name other than FEATURE reads as unset, which keeps the real environment
        // of the machine out of the tests.
        app::AppConfig::setEnvironmentReader([feature](const char* name) {
            return std::strcmp(name, "FEATURE") == 0 ? feature : std::nullopt;
        });
        app::AppConfig::initialize();
    }

    // Call it before the sidebar is created, which is when the record gets loaded. The expiry is
    // relative to now: 3600000 gives a record valid for another hour, -1000 one that ran out a
    // second ago.
    void storeAccount(const QString& email, qint64 expiresInMs) {
        const app::Account account(QStringLiteral("u1"), email, std::nullopt,
                                   QStringLiteral("token"), app::Clock::nowMs() + expiresInMs);
        secure.values.insert(QStringLiteral("account"),
                             QString::fromStdString(account.toJson().dump()));
    }

    // A shell of the given width inside a localization scope, shown, with every page built
    // (the pages after the vault's follow once it has drawn the vault).
    MainNavigation* shell(int width) {
        // The scope is the parent and deletes the shell with itself. A test that calls this in a
        // loop must delete each shell before the next, or both would share the layout and neither
        // would have the whole window.
        auto* nav = new MainNavigation(&scope);
        // The scope outlives the shells of a loop, so the layout is made on the first call and
        // used again afterwards.
        if (!scope.layout()) {
            auto* layout = new QVBoxLayout(&scope);
            layout->setContentsMargins(0, 0, 0, 0);
            // The program's window takes any size the user gives it, whatever its pages' size
            // hints say (a loaded vault's two columns ask for more than a narrow window has).
            layout->setSizeConstraint(QLayout::SetNoConstraint);
        }
        scope.layout()->addWidget(nav);
        scope.resize(width, 700);
        scope.show();
        QApplication::processEvents();
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot
        // be used in a function that returns one. After a time-out the test goes on with the pages
        // built so far.
        EXPECT_TRUE(testsupport::waitFor(
            [nav] { return nav->findChildren<app::ShellPage*>().size() == nav->pageCount(); }));
        return nav;
    }

    // Null for a tab that has a real page of its own; callers use this to tell the two kinds
    // apart.
    static PlaceholderPage* placeholder(MainNavigation* nav, int tab) {
        return qobject_cast<PlaceholderPage*>(nav->page(tab));
    }

    // Both stores are declared before the scope, so they are destroyed after it and after the
    // widgets the scope still owns.
    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
    app::LocalizationScope scope{AppLocale{"en", "", ""}};
};

// A start draws the vault without waiting for pages nobody sees yet: the shell builds the
// vault's page at once, another page when a tab asks for it, and the rest one by one only once
// the vault's page has drawn the vault on the screen.
TEST_F(ShellTest, OtherPagesWaitUntilTheVaultIsDrawnUnlessATabAsksForThem) {
    // The instance is shared by the whole process, so a test that ran earlier may already have
    // settled it.
    app::StartSettled::instance().resetForTesting();
    // Built by hand and not through shell(), which would show the window and wait for the
    // remaining pages, the very things this test has to watch happening.
    auto* nav = new MainNavigation(&scope);
    auto built = [nav] { return nav->findChildren<app::ShellPage*>().size(); };
    // Only one page exists at this point, so the first ShellPage found is the one the constructor
    // built. The cast shows that it is the vault's.
    auto* vault = qobject_cast<app::VaultPage*>(nav->findChild<app::ShellPage*>());
    ASSERT_NE(vault, nullptr);
    EXPECT_EQ(built(), 1);

    int selected = 0;
    // Registered while the security page does not exist yet, to see which callback wins once the
    // tap below builds that page.
    nav->registerSecurityTabSelectedCallback([&selected] { ++selected; });
    nav->onItemTapped(app::tabs::kSecurity);
    EXPECT_EQ(built(), 2);
    EXPECT_TRUE(qobject_cast<app::SecurityPage*>(nav->page(app::tabs::kSecurity)));
    // The page's own callback replaced the one registered before it was built, and ran.
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(nav->shownIndex(), app::tabs::kSecurity);
    // Back to the vault, so that it is the page on the screen when the window is shown further
    // down. Nothing is built by this, as its page already exists.
    nav->onItemTapped(app::tabs::kVault);

    // Loaded but never on the screen: nothing more is built.
    ASSERT_TRUE(testsupport::waitFor([&] { return !vault->model()->isLoading(); }));
    // Running the event loop dry gives a background build every chance to start; the count of 2
    // then means it was held back and not merely late.
    testsupport::drainPendingWork();
    EXPECT_EQ(built(), 2);
    EXPECT_FALSE(app::StartSettled::instance().isSettled()) << "work that waits for it would run";

    // The pages built while the vault is on the screen draw nothing over it: the sidebar's
    // corner, where a new page would stand in the stack, is not painted again.
    CornerPaints corner;
    // The scope gets its layout and is shown only now, which gives the vault its first chance to
    // be drawn.
    auto* layout = new QVBoxLayout(&scope);
    layout->addWidget(nav);
    scope.resize(1000, 700);
    scope.show();
    ASSERT_TRUE(testsupport::waitFor([&] { return vault->sidebar() != nullptr; }));
    // The vault's own first paints must not count, so counting starts when a third page exists,
    // which is the first one built in the background.
    corner.watch(vault->sidebar(), [&] { return built() > 2; });
    ASSERT_TRUE(
        testsupport::waitFor([&] { return built() == static_cast<qsizetype>(nav->pageCount()); }));
    // The vault drawn with the vault: the start has settled, and the update check may connect.
    EXPECT_TRUE(app::StartSettled::instance().isSettled());
    // Paints still queued are delivered before the count is read; without this a late repaint
    // would go unnoticed.
    NextFrame();
    EXPECT_EQ(corner.count, 0);
    for (int tab = 0; tab < nav->pageCount(); ++tab) {
        SCOPED_TRACE(tab);
        EXPECT_EQ(nav->page(tab)->tabIndex(), tab);
        EXPECT_TRUE(nav->page(tab)->isWideLayout());
        // Shown, a page built in the background fills the shell as the vault's does.
        nav->onItemTapped(tab);
        NextFrame();
        // All pages share the stack's area, so a page laid out while hidden must end up with the
        // same rectangle as the vault, not with the size it was created at.
        EXPECT_EQ(nav->page(tab)->geometry(), vault->geometry());
    }
    // One past the last tab gives null instead of reading beyond the pages.
    EXPECT_EQ(nav->page(nav->pageCount()), nullptr);
}

// The vault's cards follow a change made while the window shows another tab once the vault's
// tab is shown again, in the layout it is shown in.
TEST_F(ShellTest, AVaultChangedBehindAnotherTabIsBuiltWhenItsTabShows) {
    MainNavigation* nav = shell(1000);
    auto* vault = qobject_cast<app::VaultPage*>(nav->page(app::tabs::kVault));
    ASSERT_TRUE(testsupport::waitFor([&] { return !vault->model()->isLoading(); }));
    // Skips hidden sections, so one that is kept but not shown is not taken for the section on the
    // screen. The pointer should be fetched again after a change, since sections may be rebuilt.
    auto section = [vault](const QString& name) -> app::CategorySection* {
        for (auto* s : vault->findChildren<app::CategorySection*>()) {
            if (s->categoryName() == name && !s->isHidden()) {
                return s;
            }
        }
        return nullptr;
    };
    nav->onItemTapped(app::tabs::kSecurity);
    NextFrame();
    // The premise of the test: if the vault were still on the screen, the change below would be
    // drawn at once and the later checks would say nothing.
    ASSERT_FALSE(vault->isVisible());
    // Made on the model directly, since the vault's own controls are off the screen. The outcome
    // is checked so that a refused category is not mistaken for a postponed one.
    EXPECT_EQ(vault->model()->addNewCategory(QStringLiteral("Travel")).kind,
              app::VaultOutcome::Kind::kDone);
    NextFrame();
    EXPECT_EQ(section(QStringLiteral("Travel")), nullptr) << "nothing built while hidden";

    nav->onItemTapped(app::tabs::kVault);
    NextFrame();
    app::CategorySection* travel = section(QStringLiteral("Travel"));
    ASSERT_NE(travel, nullptr);
    EXPECT_TRUE(travel->isVisible());
    EXPECT_TRUE(vault->isWideLayout());
}

TEST_F(ShellTest, WiderThan768PagesDrawTheSidebarElseTheShellShowsTheBar) {
    struct Case {
        int width;
        bool wide;
    };
    // 768 and 769 pin both sides of the limit: 768 is still narrow, one pixel more is wide. The
    // other two lie well inside their ranges.
    for (const Case c : {Case{768, false}, Case{769, true}, Case{700, false}, Case{1400, true}}) {
        SCOPED_TRACE(c.width);
        MainNavigation* nav = shell(c.width);
        // Makes sure the shell really got the requested width. Had a minimum size widened it, the
        // case would be testing some other layout.
        EXPECT_EQ(nav->width(), c.width);
        EXPECT_EQ(nav->isWideLayout(), c.wide);
        EXPECT_EQ(nav->bottomBar()->isVisible(), !c.wide);
        for (int tab = 0; tab < nav->pageCount(); ++tab) {
            Sidebar* sidebar = nav->page(tab)->sidebar();
            ASSERT_EQ(sidebar != nullptr, c.wide) << "page " << tab;
            if (sidebar) {
                EXPECT_EQ(sidebar->selectedIndex(), tab);
                EXPECT_TRUE(Item(sidebar, tab)->isSelected());
                // Each page's sidebar marks its own tab, but only the one on page 0 is on the
                // screen, because tab 0 is the tab shown at start.
                EXPECT_EQ(sidebar->isVisible(), tab == 0);
            }
        }
        // The next shell() call adds to the same layout, so this one has to be gone first.
        delete nav;
    }
}

TEST_F(ShellTest, EachWideningGivesThePagesNewSidebars) {
    MainNavigation* nav = shell(1000);
    // A QPointer turns null by itself when the sidebar is destroyed, so it can be tested after the
    // resize, where a plain pointer would dangle.
    QPointer<Sidebar> first = nav->page(0)->sidebar();
    ASSERT_TRUE(first);
    scope.resize(768, 700);
    QApplication::processEvents();
    EXPECT_FALSE(first) << "gone in the narrow layout";
    EXPECT_TRUE(nav->bottomBar()->isVisible());
    scope.resize(900, 700);
    QApplication::processEvents();
    // Fetched again from the page, because the sidebar of the first wide layout no longer exists.
    ASSERT_NE(nav->page(0)->sidebar(), nullptr);
    EXPECT_TRUE(nav->page(0)->sidebar()->isVisible());
    EXPECT_FALSE(nav->bottomBar()->isVisible());
}

TEST_F(ShellTest, IndexesWithoutAPageAreCorrectedAfterTheFrame) {
    struct Case {
        int width;
        int tapped;
        // The page on the screen right after the tap, while the selected index may still be one
        // that has no page.
        int shownAtOnce;
        int barAtOnce;  // narrow layout only
        int afterFrame;
    };
    // Two kinds of index need correcting: tab 3 in the narrow layout, where security takes over,
    // and numbers outside the pages, which fall back to the vault. For width 700 and tab 7, the
    // selection and the bar say 7 while page 0 is shown; after the frame the selection is 0 too.
    const Case cases[] = {
        {700, 3, 2, 2, 2},     // no authenticator tab in the bar: security stands in
        {1000, 3, 3, -1, 3},   // the wide layout has it
        {700, 7, 0, 7, 0},     // beyond the pages
        {1000, 7, 0, -1, 0},   //
        {1000, -1, 0, -1, 0},  // below them
        {768, 5, 5, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " tapped " << c.tapped);
        MainNavigation* nav = shell(c.width);
        nav->onItemTapped(c.tapped);
        EXPECT_EQ(nav->selectedIndex(), c.tapped) << "kept as given until the frame is over";
        EXPECT_EQ(nav->shownIndex(), c.shownAtOnce);
        EXPECT_TRUE(nav->page(c.shownAtOnce)->isVisible());
        // The wide cases carry -1 here, since the bar is hidden in that layout and its index is of
        // no interest.
        if (c.barAtOnce >= 0) {
            EXPECT_EQ(nav->bottomBar()->selectedIndex(), c.barAtOnce);
        }
        // The correction runs from the event loop, so the checks above must come before this call
        // and the ones below after it.
        NextFrame();
        EXPECT_EQ(nav->selectedIndex(), c.afterFrame);
        EXPECT_EQ(nav->shownIndex(), c.afterFrame);
        EXPECT_TRUE(nav->page(c.afterFrame)->isVisible());
        delete nav;
    }
}

TEST_F(ShellTest, NarrowingOnTheAuthenticatorMovesToSecurityAndWideningLeavesIt) {
    MainNavigation* nav = shell(1000);
    nav->onItemTapped(3);
    NextFrame();
    ASSERT_EQ(nav->shownIndex(), 3);
    scope.resize(760, 700);
    QApplication::processEvents();
    // The security page is shown as soon as the resize is handled. The selection itself is checked
    // only after the next frame, when its correction has run.
    EXPECT_EQ(nav->shownIndex(), 2);
    EXPECT_EQ(nav->bottomBar()->selectedIndex(), 2);
    EXPECT_TRUE(Item(nav->bottomBar(), 2)->isSelected());
    NextFrame();
    EXPECT_EQ(nav->selectedIndex(), 2);
    scope.resize(1000, 700);
    NextFrame();
    // The correction replaced the index for good: 3 became 2 while the window was narrow, and
    // nothing remembers the 3, so the wide layout stays on security.
    EXPECT_EQ(nav->selectedIndex(), 2);
    EXPECT_EQ(nav->shownIndex(), 2);
}

TEST_F(ShellTest, CallbacksRunOnEverySelectionBeforeTheRedraw) {
    MainNavigation* nav = shell(1000);
    // The vault, security and authenticator tabs have their real pages: count through
    // callbacks of the test's own. The generator, the sync and the settings pages register
    // nothing and count 0 throughout.
    int vaultSelections = 0;
    int securitySelections = 0;
    int totpSelections = 0;
    nav->registerVaultTabSelectedCallback([&] { ++vaultSelections; });
    nav->registerSecurityTabSelectedCallback([&] { ++securitySelections; });
    nav->registerTotpTabSelectedCallback([&] { ++totpSelections; });
    // Gives one number per tab, with the index as the tab. A placeholder page counts its own
    // selections, tabs 0, 2 and 3 use the counters above, and a real page without a counter gives
    // 0.
    auto counts = [&] {
        std::vector<int> n{vaultSelections};
        for (int tab = 1; tab < nav->pageCount(); ++tab) {
            PlaceholderPage* page = placeholder(nav, tab);
            n.push_back(page       ? page->timesSelected()
                        : tab == 2 ? securitySelections
                        : tab == 3 ? totpSelections
                                   : 0);
        }
        return n;
    };
    EXPECT_EQ(counts(), (std::vector<int>{0, 0, 0, 0, 0, 0})) << "nothing runs at start";

    nav->onItemTapped(2);
    nav->onItemTapped(2);
    EXPECT_EQ(counts(), (std::vector<int>{0, 0, 2, 0, 0, 0})) << "re-selecting runs it again";
    nav->onItemTapped(1);
    EXPECT_EQ(counts(), (std::vector<int>{0, 0, 2, 0, 0, 0})) << "the generator has none";
    EXPECT_EQ(nav->shownIndex(), 1);
    // Tabs 4 and 5 are tapped as well but add nothing to the counts, so just the numbers of tabs 0
    // and 3 go up by one.
    for (int tab : {0, 3, 4, 5}) {
        nav->onItemTapped(tab);
    }
    EXPECT_EQ(counts(), (std::vector<int>{1, 0, 2, 1, 0, 0}));
    EXPECT_EQ(nav->shownIndex(), 5);

    // A later registration replaces the page's; it runs while the old page is still shown.
    int shownDuring = -1, selectedDuring = -1;
    nav->registerSyncTabSelectedCallback([&] {
        shownDuring = nav->shownIndex();
        selectedDuring = nav->selectedIndex();
    });
    nav->onItemTapped(4);
    EXPECT_EQ(selectedDuring, 4);
    EXPECT_EQ(shownDuring, 5);
    EXPECT_EQ(nav->shownIndex(), 4);
}

TEST_F(ShellTest, ThePageOnTheScreenIsToldWhenAnotherTakesItsPlace) {
    MainNavigation* nav = shell(1000);
    std::vector<int> left;
    for (int tab = 0; tab < nav->pageCount(); ++tab) {
        // The tab is captured by value because the loop variable changes; the list is captured by
        // reference and so collects the departures of all pages in order.
        QObject::connect(nav->page(tab), &app::ShellPage::tabLeft,
                         [&left, tab] { left.push_back(tab); });
    }
    nav->onItemTapped(4);
    nav->onItemTapped(4);
    EXPECT_EQ(left, (std::vector<int>{0})) << "re-selecting the shown tab leaves nothing";
    nav->onItemTapped(5);
    nav->onItemTapped(0);
    EXPECT_EQ(left, (std::vector<int>{0, 4, 5}));
    // Narrow, the authenticator's place is the security page's: nothing is left by the switch.
    nav->onItemTapped(2);
    scope.resize(700, 700);
    NextFrame();
    nav->onItemTapped(3);
    NextFrame();
    // The last 0 comes from the tap on tab 2, which left the vault. After that, neither the
    // narrowing nor the tap on tab 3 takes the security page off the screen, so nothing more is
    // added.
    EXPECT_EQ(left, (std::vector<int>{0, 4, 5, 0}));
}

TEST_F(ShellTest, SidebarAndBarItemsSwitchTabs) {
    MainNavigation* nav = shell(1000);
    int syncSelections = 0;
    nav->registerSyncTabSelectedCallback([&] { ++syncSelections; });
    Item(nav->page(0)->sidebar(), 4)->click();
    EXPECT_EQ(nav->shownIndex(), 4);
    EXPECT_EQ(syncSelections, 1);
    // Taken from page 4, whose sidebar is the one on the screen after the first click; the sidebar
    // of page 0 is hidden with its page.
    Item(nav->page(4)->sidebar(), 3)->click();
    EXPECT_EQ(nav->shownIndex(), 3);

    scope.resize(700, 700);
    NextFrame();
    Item(nav->bottomBar(), 5)->click();
    EXPECT_EQ(nav->shownIndex(), 5);
    EXPECT_TRUE(Item(nav->bottomBar(), 5)->isSelected());
    // Without the page 3 item in the bar, narrowing had moved the selection to tab 2, so this
    // checks that the click also took the mark away from there.
    EXPECT_FALSE(Item(nav->bottomBar(), 2)->isSelected());
}

TEST_F(ShellTest, TheLocalEditionHasSixPagesAndRefusesTab6) {
    MainNavigation* nav = shell(1000);
    EXPECT_EQ(nav->pageCount(), 6);
    EXPECT_EQ(ItemTabs(nav->page(0)->sidebar()), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(ItemTabs(nav->bottomBar()), (std::vector<int>{0, 1, 2, 4, 5}));
    EXPECT_EQ(nav->findChild<QWidget*>(QStringLiteral("sidebarSignedOut")), nullptr);
    EXPECT_EQ(nav->findChild<QWidget*>(QStringLiteral("sidebarSignedIn")), nullptr);
    // The vault page reads its key; a sidebar of this edition reads nothing of the account.
    NextFrame();
    // The shell's pages read the secure store themselves, so the count is taken after they had a
    // frame to do so, and only the difference caused by the new sidebar is looked at.
    const int readsBefore = secure.reads;
    auto* sidebar = new app::Sidebar(0, {}, {}, nav);
    NextFrame();
    EXPECT_EQ(secure.reads, readsBefore) << "nothing of the account is read";
    delete sidebar;

    // Starting from tab 2 tells a refusal from a fallback. Tab 6 leaves the selection at 2,
    // whereas an index such as 7 would end on the vault.
    nav->onItemTapped(2);
    int profileRuns = 0;
    nav->registerProfileRefreshCallback([&] { ++profileRuns; });
    nav->onItemTapped(6);
    NextFrame();
    EXPECT_EQ(nav->selectedIndex(), 2);
    EXPECT_EQ(nav->shownIndex(), 2);
    EXPECT_EQ(profileRuns, 0);
}

TEST_F(ShellTest, TheAccountEditionHasTheProfileTab) {
    setEdition(QStringLiteral(""));  // anything but "single"
    MainNavigation* nav = shell(1000);
    EXPECT_EQ(nav->pageCount(), 7);
    EXPECT_EQ(ItemTabs(nav->page(6)->sidebar()), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(ItemTabs(nav->bottomBar()), (std::vector<int>{0, 1, 2, 4, 5, 6}));
    // The second tap selects the tab that is already shown, which must leave the same page in
    // place.
    nav->onItemTapped(6);
    nav->onItemTapped(6);
    EXPECT_EQ(nav->shownIndex(), 6);
    EXPECT_TRUE(qobject_cast<app::ProfilePage*>(nav->page(6)));
}

TEST_F(ShellTest, PagesAreTitledWithTheirNavigationLabels) {
    setEdition(QStringLiteral("account"));
    MainNavigation* nav = shell(1000);
    // Indexed by tab. A null entry means that no fixed English text is expected; the title is
    // still compared with the navigation label when the tab has a placeholder page.
    const char* titles[] = {"Vault", "Generator", nullptr, "Authenticator",
                            "Sync",  nullptr,     nullptr};
    const app::AppLocalizations& texts = app::l10n(nav);
    // Pages with a screen of their own (the vault, the generator) have titles of their own.
    for (int tab = 1; tab < nav->pageCount(); ++tab) {
        if (!placeholder(nav, tab)) {
            continue;
        }
        // The tab is shown before its texts are read, so the title and the sidebar item are looked
        // at as a user would find them.
        nav->onItemTapped(tab);
        const QLabel* title = nav->page(tab)->findChild<QLabel*>(QStringLiteral("pageTitle"));
        EXPECT_EQ(title->text(), app::navLabel(texts, tab));
        if (titles[tab]) {
            EXPECT_EQ(title->text(), QString::fromLatin1(titles[tab]));
        }
        EXPECT_EQ(Item(nav->page(tab)->sidebar(), tab)->text(), title->text());
    }
}

TEST(SidebarInitials, FromTheFirstTwoWords) {
    // The first letters of the first two words, in upper case; further words are ignored, as in "
    // ab  cd ef", which gives AC. Extra spaces make no empty words, a single word gives one
    // letter, and blank text falls back to U.
    const std::pair<const char*, const char*> cases[] = {
        {"Ab Cd", "AC"}, {"ab", "A"},          {"", "U"},        {"   ", "U"},
        {"User", "U"},   {" ab  cd ef", "AC"}, {"ab  cd", "AC"}, {"\xc3\xa9mile zola", "\xc3\x89Z"},
    };
    for (const auto& [name, initials] : cases) {
        EXPECT_EQ(Sidebar::getInitials(QString::fromUtf8(name)), QString::fromUtf8(initials))
            << "'" << name << "'";
    }
    // QString stores this character as two UTF-16 units, so taking just the first unit would leave
    // half a character.
    EXPECT_EQ(Sidebar::getInitials(QString::fromUtf8("\xf0\x9f\x98\x80 x")),
              QString::fromUtf8("\xf0\x9f\x98\x80X"))
        << "a character outside the basic plane is kept whole";
}

// Tests a sidebar on its own, without a shell around it. The account edition is needed because the
// local one has no signed-in or signed-out block.
class SidebarUserTest : public ShellTest {
protected:
    void SetUp() override {
        // The base comes first: it installs the stores and also sets the local edition, which
        // would undo the line below if the two were swapped.
        ShellTest::SetUp();
        setEdition(QStringLiteral("account"));
    }
    // Fill the stores before calling this, as the sidebar loads them once it is created. The scope
    // is shown too, because isVisible() is false for a child of a hidden window.
    Sidebar* loadedSidebar(std::function<void()> onLogout = {}) {
        auto* sidebar = new Sidebar(0, {}, std::move(onLogout), &scope);
        scope.resize(sidebar->width(), 800);
        scope.show();
        sidebar->show();
        EXPECT_TRUE(testsupport::waitFor([&] { return sidebar->userDataLoaded(); }));
        return sidebar;
    }
    // The label must exist, since the result of findChild() is used unchecked.
    static QString text(const Sidebar* sidebar, const char* name) {
        return sidebar->findChild<QLabel*>(QString::fromLatin1(name))->text();
    }
    static QWidget* block(const Sidebar* sidebar, const char* name) {
        return sidebar->findChild<QWidget*>(QString::fromLatin1(name));
    }
};

TEST_F(SidebarUserTest, TheUserBlockFollowsTheSignInRecord) {
    struct Case {
        const char* what;
        const char* email;  // null: no record
        qint64 expiresInMs;
        const char* userName;   // null: no preference
        const char* userEmail;  // null: no preference
        const char* name;
        const char* shownEmail;
        bool signedIn;
    };
    // The name is the stored one unless that is missing or empty, then the part of the e-mail
    // before the @ with its separators turned into spaces, so "ab.cd" gives "Ab Cd", and finally
    // "User". The e-mail comes from the record first, then from the preference. Being signed in
    // takes a record that has not expired.
    const Case cases[] = {
        {"no record", nullptr, 0, nullptr, nullptr, "User", "No email", false},
        {"valid record", "ab.cd@example.org", 3600000, nullptr, nullptr, "Ab Cd",
         "ab.cd@example.org", true},
        {"expired record", "ab.cd@example.org", -1000, nullptr, nullptr, "Ab Cd",
         "ab.cd@example.org", false},
        {"stored name wins", "ab.cd@example.org", 3600000, "Jane", nullptr, "Jane",
         "ab.cd@example.org", true},
        {"an empty stored name is none", "ab.cd@example.org", 3600000, "", nullptr, "Ab Cd",
         "ab.cd@example.org", true},
        {"stored e-mail without a record", nullptr, 0, nullptr, "x_y@example.org", "X Y",
         "x_y@example.org", false},
        {"the record's e-mail first", "ab.cd@example.org", 3600000, nullptr, "x_y@example.org",
         "Ab Cd", "ab.cd@example.org", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The stores live as long as the test, so what the previous case left is removed first; a
        // leftover name would win over the one derived from the e-mail.
        secure.values.clear();
        prefs.remove(QStringLiteral("user_name"));
        prefs.remove(QStringLiteral("user_email"));
        if (c.email) {
            storeAccount(QString::fromLatin1(c.email), c.expiresInMs);
        }
        // Null and empty differ here: null stores nothing, while an empty text is stored and must
        // then be treated as no name.
        if (c.userName) {
            prefs.setString(QStringLiteral("user_name"), QString::fromLatin1(c.userName));
        }
        if (c.userEmail) {
            prefs.setString(QStringLiteral("user_email"), QString::fromLatin1(c.userEmail));
        }
        Sidebar* sidebar = loadedSidebar();
        EXPECT_EQ(sidebar->userName(), QString::fromLatin1(c.name));
        EXPECT_EQ(sidebar->signedIn(), c.signedIn);
        EXPECT_EQ(block(sidebar, "sidebarSignedIn")->isVisible(), c.signedIn);
        EXPECT_EQ(block(sidebar, "sidebarSignedOut")->isVisible(), !c.signedIn);
        EXPECT_EQ(text(sidebar, "sidebarUserName"), QString::fromLatin1(c.name));
        EXPECT_EQ(text(sidebar, "sidebarUserEmail"), QString::fromLatin1(c.shownEmail));
        EXPECT_EQ(text(sidebar, "sidebarInitials"), Sidebar::getInitials(sidebar->userName()));
        delete sidebar;
    }
}

TEST_F(SidebarUserTest, SignedOutUntilLoadedAndNothingAppliedWhenGone) {
    storeAccount(QStringLiteral("ab.cd@example.org"), 3600000);
    // Created directly, because loadedSidebar() would wait for the data and the state before
    // loading is what is checked here.
    auto* sidebar = new Sidebar(0, {}, {}, &scope);
    EXPECT_FALSE(sidebar->userDataLoaded());
    EXPECT_EQ(sidebar->userName(), "User");
    // The sidebar has not been shown, so isVisible() would be false for both blocks; isVisibleTo()
    // tells which of them would appear along with it.
    EXPECT_FALSE(block(sidebar, "sidebarSignedIn")->isVisibleTo(sidebar));
    EXPECT_TRUE(block(sidebar, "sidebarSignedOut")->isVisibleTo(sidebar));
    const auto signIn = sidebar->findChild<QPushButton*>(QStringLiteral("sidebarSignIn"));
    EXPECT_EQ(signIn->text(), "Login / Register");
    EXPECT_EQ(text(sidebar, "sidebarSignInHint"), "Sign in with your social account");

    delete sidebar;  // before the record arrives
    // The read that was already under way still completes and is counted. Staying at 1 shows that
    // its result starts no further read.
    EXPECT_TRUE(testsupport::waitFor([&] { return secure.reads >= 1; }));
    NextFrame();
    EXPECT_EQ(secure.reads, 1) << "nothing more is read for a sidebar that is gone";
}

TEST_F(SidebarUserTest, SignOutIsDisabledWithoutACallback) {
    storeAccount(QStringLiteral("ab.cd@example.org"), 3600000);
    // An empty callback leaves the button in view but disabled, so the user cannot start a
    // sign-out that nobody would handle.
    Sidebar* without = loadedSidebar();
    auto* button = without->findChild<QPushButton*>(QStringLiteral("sidebarLogout"));
    EXPECT_TRUE(button->isVisible());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->text(), "Logout");
    delete without;

    int runs = 0;
    Sidebar* with = loadedSidebar([&] { ++runs; });
    // click() does nothing on a disabled button, so the one run also shows that a callback enables
    // it.
    with->findChild<QPushButton*>(QStringLiteral("sidebarLogout"))->click();
    EXPECT_EQ(runs, 1);
}

TEST_F(SidebarUserTest, SignInReplacesTheShellAndTheGuestGetsANewOne) {
    // Sign-in changes the route, so the shell is placed inside a RouteStack here instead of being
    // made with shell().
    auto* stack = new app::RouteStack(nullptr, &scope);
    auto* layout = new QVBoxLayout(&scope);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack);
    // The click on sign-in destroys this shell, and the QPointer makes that visible by becoming
    // null.
    QPointer<MainNavigation> nav = new MainNavigation(stack);
    stack->push(nav);
    scope.resize(1000, 700);
    scope.show();
    QApplication::processEvents();
    Sidebar* sidebar = nav->page(0)->sidebar();
    ASSERT_TRUE(testsupport::waitFor([&] { return sidebar->userDataLoaded(); }));

    sidebar->findChild<QPushButton*>(QStringLiteral("sidebarSignIn"))->click();
    // Lets the replacement finish and delivers the deferred deletes, without which the old shell
    // could still exist at the next check.
    NextFrame();
    EXPECT_FALSE(nav) << "the shell is replaced, not kept below";
    EXPECT_EQ(stack->depth(), 1);
    auto* login = qobject_cast<app::LoginPage*>(stack->top());
    ASSERT_NE(login, nullptr);
    EXPECT_NE(login->findChild<app::AppHeader*>(), nullptr);
    auto* guest = login->findChild<QPushButton*>(QStringLiteral("continueAsGuest"));
    EXPECT_EQ(guest->text(), "Continue as Guest");

    guest->click();
    NextFrame();
    EXPECT_EQ(stack->depth(), 1);
    // A new shell that starts on the vault, not the earlier one brought back: that was already
    // destroyed at the sign-in.
    auto* again = qobject_cast<MainNavigation*>(stack->top());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->shownIndex(), 0);
    EXPECT_TRUE(again->page(0)->sidebar()->isVisible());
}

// Pictures of the shell for a look by eye, in the build tree.
TEST_F(ShellTest, Screenshots) {
    const QString dir = QDir::currentPath() + "/screenshots";
    QDir().mkpath(dir);
    app::MyApp::setSystemLocaleForTesting(AppLocale{"en", "", "US"});
    // Each picture gets a root of its own, built when it is taken, so it shows the edition and the
    // account record in force at that moment. The calls below therefore depend on their order.
    auto shoot = [&](const QString& name, int width) {
        app::MyApp root(std::nullopt);
        root.resize(width, 875);
        root.show();
        QApplication::processEvents();
        // The condition is never true, so this simply runs the event loop for the whole time-out
        // and lets loads and drawing finish before the picture is taken.
        testsupport::waitFor([] { return false; }, 50);
        EXPECT_TRUE(root.grab().save(dir + "/" + name + ".png")) << name.toStdString();
    };
    shoot(QStringLiteral("shell_wide"), 1400);
    shoot(QStringLiteral("shell_narrow"), 700);
    setEdition(QStringLiteral("account"));
    shoot(QStringLiteral("shell_account_signed_out"), 1400);
    storeAccount(QStringLiteral("ab.cd@example.org"), 3600000);
    shoot(QStringLiteral("shell_account_signed_in"), 1400);
    shoot(QStringLiteral("shell_account_narrow"), 700);
    {
        app::MyApp root(std::nullopt);
        root.resize(1400, 875);
        root.show();
        auto* stack = root.findChild<app::RouteStack*>();
        // The login page is put in place of the shell directly, without going through the
        // sidebar's button.
        stack->replace(new app::LoginPage(stack));
        NextFrame();
        EXPECT_TRUE(root.grab().save(dir + "/login.png"));
    }
    // The override is static and the fixture does not clear it, so it would carry over into later
    // tests.
    app::MyApp::setSystemLocaleForTesting(std::nullopt);
}

}  // namespace
