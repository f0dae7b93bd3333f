// The security tab on the real widgets, offscreen: the cards for given vaults (scores, labels,
// colours, counts), the loading state, the layouts by width, the tab's refresh, the keyboard and
// the texts in four languages.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "config/app_config.h"
#include "pages/security_page.h"
#include "services/app_binding.h"
#include "services/totp_store.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/stored_vault.h"
#include "support/text_fit.h"
#include "support/wait.h"
#include "theme/app_theme.h"
#include "utils/clock.h"
#include "widgets/elided_label.h"
#include "widgets/localization_scope.h"
#include "widgets/modal_overlay.h"
#include "widgets/page_cards.h"
#include "widgets/route_stack.h"
#include "widgets/security_cards.h"
#include "widgets/sidebar.h"
#include "widgets/snack_bar.h"
#include "widgets/status_meters.h"
#include "widgets/vault_entry_item.h"

namespace {

using app::SecurityPage;
using testsupport::runTask;
using testsupport::StoredEntry;
using testsupport::StoredLayout;

// QRgb packs a colour as 0xAARRGGBB, so each constant carries the full alpha FF and can be
// compared with what rgb() below returns.
constexpr QRgb kGreen = 0xFF4CAF50;
constexpr QRgb kOrange = 0xFFFF9800;
constexpr QRgb kRed = 0xFFF44336;

// Now: 2027-01-15; "fresh" entries changed a day ago, "old" ones 200 days ago.
const auto kNow = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
// Counts back from the fixed kNow, not from the fixture's movable now, so a test that adds a few
// seconds to now keeps the ages of its entries in whole days.
std::string DaysAgo(int days) {
    return app::Clock::localIsoTimestamp(kNow - std::chrono::hours(24 * days)).toStdString();
}
// Sets the first three fields only: title, password and time of change. The fields after them keep
// their defaults, so the entry has no linked account; a test that needs one spells the entry out.
StoredEntry Fresh(std::string title, std::string password) {
    return {std::move(title), std::move(password), DaysAgo(1)};
}
StoredEntry Old(std::string title, std::string password) {
    return {std::move(title), std::move(password), DaysAgo(200)};
}

// Runs the page against in-memory stores and a clock that stands still until a test moves it.
// Tests store a vault first and then call open(), because the page analyses what it finds when it
// is opened.
class SecurityPageTest : public ::testing::Test {
protected:
    // The environment reader answers nothing and the argument list is empty, so neither the
    // variables nor the command line of the machine running the tests can change the
    // configuration. The clock reads the member now on each call, which lets a test move time by
    // adding to it.
    void SetUp() override {
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secure);
        app::AppBinding::setMessenger(nullptr);
        app::AppConfig::resetForTesting();
        app::AppConfig::setEnvironmentReader([](const char*) { return std::nullopt; });
        app::AppConfig::initialize(QStringList{});
        app::Clock::setSource([this] { return now; });
    }
    // The order matters. The window goes first, then its pending work is run while the stores are
    // still installed. Only after that are the clock and the stores unhooked, since the clock's
    // lambda captures this fixture and both stores are its members.
    void TearDown() override {
        scope.reset();
        // A background analysis or a dialog's last steps may still wait on the stores.
        testsupport::drainPendingWork();
        app::Clock::setSource({});
        app::SecureStorage::setInstance(nullptr);
        app::PreferenceStore::setInstance(nullptr);
        app::AppConfig::resetForTesting();
    }

    // The page alone in a window of `width` as the shell lays it out, its first analysis done.
    SecurityPage* open(int width, const char* locale = "en", bool waitForAnalysis = true) {
        // Assigning the new scope deletes the previous window with its route stack, so a page
        // pointer from an earlier open() must not be used after this. Tests that open several
        // pages take the new pointer each time.
        scope = std::make_unique<app::LocalizationScope>(app::AppLocale{locale, "", ""});
        app::AppTheme::apply(scope.get());
        auto* layout = new QVBoxLayout(scope.get());
        layout->setContentsMargins(0, 0, 0, 0);
        stack = new app::RouteStack(nullptr, scope.get());
        layout->addWidget(stack);
        // Emptied before the page is built: a callback left from an earlier page would refer to a
        // page that is gone, and emptying it later could wipe the one just registered.
        tabSelected = {};
        // The first callback records the tab the page asks for. The second receives the page's own
        // refresh function, which a test then calls in place of the shell to say that the tab was
        // selected.
        auto* page = new SecurityPage(
            [this](int tab) { tapped.push_back(tab); },
            [this](std::function<void()> callback) { tabSelected = std::move(callback); });
        // The page is told its layout and does not have to work it out from its size. The
        // comparison is strict, so 768 is still narrow and 769 is the first wide width.
        page->setWideLayout(width > 768);
        stack->push(page);
        scope->resize(width, 875);
        scope->show();
        scope->activateWindow();
        // Focus follows the active window: without this wait QApplication::focusWidget() could
        // still be null and the keyboard tests would type into nothing.
        EXPECT_TRUE(QTest::qWaitForWindowActive(scope.get()));
        // Passing false gives the page back without this wait, so it may still be showing the
        // loading ring.
        if (waitForAnalysis) {
            EXPECT_TRUE(testsupport::waitFor([&] { return !page->isShowingLoading(); }));
        }
        settle();
        return page;
    }
    // Handling one event can post others, such as a layout request after a resize, so the queue is
    // run five times. This waits for no condition and no set time; results from a store or a
    // background task need waitFor.
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }
    }
    // Uses rgba() so that the alpha is compared too; the colour constants above include it.
    static QRgb rgb(const QColor& color) { return color.rgba(); }
    // Gives the object names of the rows in the order in which the card lists them. The names,
    // such as issueRow_weak, are compared in place of the translated headings.
    static std::vector<std::string> issueRows(SecurityPage* page) {
        std::vector<std::string> names;
        for (QWidget* row : page->issuesCard()->rows()) {
            names.push_back(row->objectName().toStdString());
        }
        return names;
    }

    // The stores are declared before scope and members are destroyed in reverse order, so the
    // window can never outlive the stores it reads.
    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
    // The application's time. Nothing advances it but the tests, so a time stamped during a test
    // can be compared exactly.
    std::chrono::system_clock::time_point now = kNow;
    std::unique_ptr<app::LocalizationScope> scope;
    app::RouteStack* stack = nullptr;
    // Set by the page opened last; calling it stands for the user selecting the security tab.
    std::function<void()> tabSelected;
    // The tabs asked for, in order. open() does not clear it, so it collects over all pages of one
    // test.
    std::vector<int> tapped;
};

// Each case stores its vault and opens a new page for it, so no figure can be left over from the
// case before.
TEST_F(SecurityPageTest, TheCardsShowTheVaultsFigures) {
    // A digit appended to this gives different strong passwords, which count as strong but not as
    // reused. Using it unchanged in two entries makes both of them reused.
    const std::string strong = "Str0ng!Passw0rd#";
    const struct {
        const char* what;
        StoredLayout vault;
        int score;
        // Label and colour do not change at the same scores: 54 reads "Fair" but is still red like
        // "Poor" at 0, while 72 is both "Good" and orange.
        const char* label;
        QRgb color;
        // In the order weak, reused, old, with a row only for a kind of issue that occurs; the
        // empty vault has none.
        std::vector<std::string> issueRows;
        // The average age is cut to whole days: entries of 200, 1 and 200 days make 401 / 3 =
        // 133.67, shown as "133 days".
        std::vector<const char*> statistics;  // total, strong, medium, weak, average age
        const char* recommendation;
        // One badge for each pair of entry and issue, not for each entry. In "reused and old",
        // entry a is both, so three entries give four cards. In "nine weak and reused" the list
        // ends at ten: nine weak ones and then just one of the eight reused.
        std::vector<const char*> attentionBadges;
    } cases[] = {
        {"an empty vault",
         {{"Mail", {}}},
         0,
         "Poor",
         kRed,
         {},
         {"0", "0", "0", "0", "0 days"},
         "Your passwords are secure! Keep up the good work.",
         {}},
        {"one weak among three strong",
         {{"Mail",
           {Fresh("a", strong + "1"), Fresh("b", strong + "2"), Fresh("c", strong + "3"),
            Fresh("weak", "abc")}}},
         98,
         "Excellent",
         kGreen,
         {"issueRow_weak"},
         {"4", "3", "0", "1", "1 days"},
         "Update 1 weak password",
         {"Weak password"}},
        {"reused and old",
         {{"Mail", {Old("a", strong), Fresh("b", strong), Old("c", "abcdefg1")}}},
         97,
         "Excellent",
         kGreen,
         {"issueRow_reused", "issueRow_old"},
         {"3", "2", "1", "0", "133 days"},
         "avoid reusing passwords across multiple accounts",
         {"Reused password", "Reused password", "Old password", "Old password"}},
        {"nine weak and reused",
         {{"Mail",
           {Fresh("1", "aaa"), Fresh("2", "aaa"), Fresh("3", "bbb"), Fresh("4", "bbb"),
            Fresh("5", "ccc"), Fresh("6", "ccc"), Fresh("7", "ddd"), Fresh("8", "ddd"),
            Fresh("9", "eee")}}},
         54,
         "Fair",
         kRed,
         {"issueRow_weak", "issueRow_reused"},
         {"9", "0", "0", "9", "1 days"},
         "Update 9 weak passwords and avoid reusing passwords across multiple accounts",
         {"Weak password", "Weak password", "Weak password", "Weak password", "Weak password",
          "Weak password", "Weak password", "Weak password", "Weak password", "Reused password"}},
        {"good",
         {{"Mail",
           {Fresh("1", "aaa1"), Fresh("2", "bbb1"), Fresh("3", "ccc1"), Fresh("4", "ddd1"),
            Fresh("5", "eee1"), Fresh("6", strong), Fresh("7", "fff1"), Fresh("8", "ggg1")}}},
         72,
         "Good",
         kOrange,
         {"issueRow_weak"},
         {"8", "1", "0", "7", "1 days"},
         "Update 7 weak passwords",
         {"Weak password", "Weak password", "Weak password", "Weak password", "Weak password",
          "Weak password", "Weak password"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Must come before open(), as the first analysis reads the store.
        testsupport::storeVault(c.vault);
        SecurityPage* page = open(1366);
        app::ScoreCard* score = page->scoreCard();
        EXPECT_EQ(score->gauge()->value(), c.score);
        EXPECT_EQ(rgb(score->gauge()->color()), c.color);
        EXPECT_EQ(score->bar()->value(), c.score);
        EXPECT_EQ(rgb(score->bar()->color()), c.color);
        EXPECT_EQ(score->scoreLabel()->text(), QString::fromLatin1(c.label));
        // The colour is read from the label's palette, so the text must be coloured through the
        // palette for this to see it.
        EXPECT_EQ(rgb(score->scoreLabel()->palette().color(QPalette::WindowText)), c.color);
        EXPECT_EQ(score->gauge()->accessibleName(),
                  QStringLiteral("Security Score: %1/100, %2").arg(c.score).arg(c.label));
        EXPECT_EQ(issueRows(page), c.issueRows);
        for (int row = 0; row < 5; ++row) {
            EXPECT_EQ(page->statisticsCard()->value(row), QString::fromLatin1(c.statistics[row]))
                << "row " << row;
        }
        EXPECT_EQ(page->recommendationsCard()->sentence()->text(),
                  QString::fromLatin1(c.recommendation));
        // With nothing to attend to, the whole section must be hidden, not merely empty.
        // isVisible() can tell this because open() has shown the window.
        EXPECT_EQ(page->attentionSection()->isVisible(), !c.attentionBadges.empty());
        std::vector<std::string> badges;
        for (const app::AttentionCard* card : page->attentionCards()) {
            badges.push_back(card->badgeText().toStdString());
        }
        EXPECT_EQ(badges,
                  std::vector<std::string>(c.attentionBadges.begin(), c.attentionBadges.end()));
    }
}

TEST_F(SecurityPageTest, IssueRowsCarryTheirCountAndPriority) {
    // The counts overlap on purpose. All three passwords are weak, a and b share one, and the same
    // two are 200 days old, which gives 3, 2 and 2 affected.
    testsupport::storeVault({{"Mail", {Old("a", "abc"), Old("b", "abc"), Fresh("c", "abcd")}}});
    SecurityPage* page = open(1366);
    const auto rows = page->issuesCard()->rows();
    // Stops the test on a wrong count, because the loop below indexes expected, which has three
    // elements, by the row number.
    ASSERT_EQ(rows.size(), 3u);
    const struct {
        const char* heading;
        const char* affected;
        const char* priority;
    } expected[] = {
        {"Weak passwords detected", "3 passwords affected", "high"},
        {"Reused passwords", "2 passwords affected", "medium"},
        {"Passwords over 90 days old", "2 passwords affected", "low"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].heading);
        EXPECT_EQ(rows[i]->findChild<QLabel*>("issueHeading")->text(), expected[i].heading);
        EXPECT_EQ(rows[i]->findChild<QLabel*>("issueAffected")->text(), expected[i].affected);
        EXPECT_EQ(rows[i]->findChild<QLabel*>("issuePriority")->text(), expected[i].priority);
    }
    // The attention card of an old weak password.
    const app::AttentionCard* first = page->attentionCards().front();
    EXPECT_EQ(first->lastChangedText(), "Last changed 200 days ago");
    EXPECT_EQ(first->accessibleName(), "a, Weak password, Last changed 200 days ago");
}

// Builds the page by hand instead of through open(), which would run the event loop and could let
// the analysis finish before the loading state is looked at.
TEST_F(SecurityPageTest, WhileTheFirstAnalysisRunsOnlyTheRingShows) {
    testsupport::storeVault({{"Mail", {Fresh("a", "abc")}}});
    scope = std::make_unique<app::LocalizationScope>(app::AppLocale{"en", "", ""});
    // Both callbacks are left empty, as no tab is selected here. The scope is the parent and
    // deletes the page.
    auto* page = new SecurityPage({}, {}, scope.get());
    page->setWideLayout(true);
    // The analysis started with the page and waits for the store's answer; nothing has been
    // handed to the event loop yet.
    EXPECT_TRUE(page->isShowingLoading());
    // The window is never shown, so isVisible() would be false for everything in it. isHidden()
    // still tells whether the sidebar itself was hidden.
    EXPECT_TRUE(page->sidebar()->isHidden()) << "not even the sidebar";
    ASSERT_TRUE(testsupport::waitFor([&] { return !page->isShowingLoading(); }));
    EXPECT_FALSE(page->sidebar()->isHidden());
    EXPECT_EQ(page->scoreCard()->gauge()->value(), 96);
}

// The interval counts from the last analysis, not from the last attempt. The call after one second
// is ignored and does not restart it, so a call one second later is two seconds after the first
// analysis and goes through.
TEST_F(SecurityPageTest, SelectingTheTabRefreshesInTheBackgroundAtMostEveryTwoSeconds) {
    testsupport::storeVault({{"Mail", {Fresh("a", "abc")}}});
    SecurityPage* page = open(1366);
    ASSERT_TRUE(tabSelected) << "the page registered its callback";
    // Replaces the weak password behind the page's back. The score would become 100 if the vault
    // were read again, so 96 or 100 tells whether a refresh took place.
    testsupport::storeVault({{"Mail", {Fresh("a", "Str0ng!Passw0rd#1")}}});

    now += std::chrono::seconds(1);
    tabSelected();
    settle();
    EXPECT_EQ(page->scoreCard()->gauge()->value(), 96) << "one second later: nothing new";

    now += std::chrono::seconds(1);
    tabSelected();
    // Checked before any event is handled, so it sees the page right after the refresh was asked
    // for.
    EXPECT_FALSE(page->isShowingLoading()) << "a background refresh keeps the numbers on screen";
    EXPECT_TRUE(testsupport::waitFor([&] { return page->scoreCard()->gauge()->value() == 100; }));
}

// Two failing refreshes in a row: the first must raise an error bar and the second must stay
// silent, and neither may touch the figures.
TEST_F(SecurityPageTest, AKeyTheStoreDoesNotGiveIsSaidOnceAndTheNumbersStay) {
    testsupport::storeVault({{"Mail", {Fresh("a", "abc")}}});
    SecurityPage* page = open(1366);
    ASSERT_EQ(page->scoreCard()->gauge()->value(), 96);
    // Stored before the key store starts to fail. Had a refresh succeeded in spite of the failure,
    // the score would be 100, so the 96 checked below really is the old number.
    testsupport::storeVault({{"Mail", {Fresh("a", "Str0ng!Passw0rd#1")}}});
    secure.failWith = "unavailable";
    for (int i = 0; i < 2; ++i) {
        // Two seconds are the least that lets a refresh through; with less, the second round would
        // not analyse at all and its silence would prove nothing.
        now += std::chrono::seconds(2);
        tabSelected();
        EXPECT_TRUE(testsupport::waitFor([&] {
            return page->model()->lastProblem() == app::SecurityAnalysis::Status::kKeyUnavailable;
        }));
        settle();
        app::SnackBar* bar = app::SnackBar::current(scope.get());
        if (i == 0) {
            ASSERT_NE(bar, nullptr);
            EXPECT_EQ(bar->kind(), app::SnackBar::Kind::Error);
            EXPECT_TRUE(bar->text().startsWith("Error: ")) << bar->text().toStdString();
            // The bar is taken away here so that a bar found in the second round could only be a
            // new one.
            bar->dismiss();
            settle();
        } else {
            EXPECT_EQ(bar, nullptr) << "said once, not at every refresh";
        }
        EXPECT_EQ(page->scoreCard()->gauge()->value(), 96) << "the old numbers stay";
    }
}

TEST_F(SecurityPageTest, LayoutByWidth) {
    testsupport::storeVault({{"Mail", {Fresh("a", "abc")}}});
    using W = QWidget*;
    // The widths stand on both sides of the limits: 768 and 769 around the change from narrow to
    // wide, and 900 as a wide page that still stacks the score and the statistics, which stand
    // side by side at 1366.
    const struct {
        int width;
        bool narrow;
        bool sideBySide;
    } cases[] = {{700, true, false},
                 {768, true, false},
                 {769, false, false},
                 {900, false, false},
                 {1366, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        SecurityPage* page = open(c.width);
        EXPECT_EQ(page->authenticatorCard()->isVisible(), c.narrow);
        EXPECT_EQ(page->scoreBesideStatistics(), c.sideBySide);
        auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("securityScroll"));
        // On a wide page the header is part of the scrolled content and moves away with the cards.
        EXPECT_EQ(scroll->widget()->isAncestorOf(page->header()), !c.narrow)
            << "narrow: the header stays above the scrolling cards";
        const std::vector<W> order = page->cardsInOrder();
        // Besides the extra authenticator card, the narrow order differs in two ways: the
        // statistics go from second place to last, and the recommendations come before the
        // attention section instead of after it.
        const std::vector<W> expected =
            c.narrow ? std::vector<W>{page->authenticatorCard(), page->scoreCard(),
                                      page->issuesCard(),        page->recommendationsCard(),
                                      page->attentionSection(),  page->statisticsCard()}
                     : std::vector<W>{page->scoreCard(), page->statisticsCard(), page->issuesCard(),
                                      page->attentionSection(), page->recommendationsCard()};
        EXPECT_EQ(order, expected);
        // The wide ring is the narrow one enlarged by half in all its measures: 80 to 120, its
        // stroke 8 to 12 and its number 24 to 36.
        EXPECT_EQ(page->scoreCard()->gauge()->diameter(), c.narrow ? 80 : 120);
        EXPECT_EQ(page->scoreCard()->gauge()->stroke(), c.narrow ? 8 : 12);
        EXPECT_EQ(page->scoreCard()->gauge()->numberPixelSize(), c.narrow ? 24 : 36);
        if (c.sideBySide) {
            EXPECT_EQ(page->scoreCard()->width(), page->statisticsCard()->width());
            EXPECT_EQ(page->scoreCard()->y(), page->statisticsCard()->y());
        }
    }
}

// No vault is stored here, so this also shows that the first analysis ends when there is nothing
// to read.
TEST_F(SecurityPageTest, TheAuthenticatorCardAndTheWideShortcut) {
    SecurityPage* narrow = open(700);
    QTest::mouseClick(narrow->authenticatorCard(), Qt::LeftButton, {}, QPoint(20, 20));
    // The security page itself is the first level of the stack. The narrow layout pushes a page
    // over it and must not also ask the shell for a tab.
    EXPECT_EQ(stack->depth(), 2) << "narrow: the authenticator page on top";
    EXPECT_TRUE(tapped.empty());

    // Replaces the window, so narrow is gone from here on and stack is a new one.
    SecurityPage* wide = open(1000);
    wide->openAuthenticator();
    // Comparing the whole list also proves that the tab was asked for exactly once.
    EXPECT_EQ(tapped, std::vector<int>{3}) << "wide: the authenticator tab";
}

// Builds the expected tab order from the widgets themselves, the sidebar's first and the attention
// cards after them, then walks it with the Tab key and compares the two lists.
TEST_F(SecurityPageTest, KeyboardReachesEveryPasswordThatNeedsAttention) {
    testsupport::storeVault({{"Mail", {Fresh("a", "abc"), Fresh("b", "abd")}}});
    SecurityPage* page = open(1000);
    QSignalSpy chosen(page, &SecurityPage::issueChosen);
    std::vector<QWidget*> expected;
    for (QWidget* w : page->sidebar()->findChildren<QWidget*>()) {
        // A bit test, because policies such as StrongFocus contain TabFocus among others. Hidden
        // and disabled widgets are left out since Tab skips them.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) {
            expected.push_back(w);
        }
    }
    for (app::AttentionCard* card : page->attentionCards()) {
        expected.push_back(card);
    }
    // Also makes sure that expected is not empty before front() is called on it.
    ASSERT_EQ(page->attentionCards().size(), 2u);
    expected.front()->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> visited{QApplication::focusWidget()};
    // One key press fewer than there are widgets, as the first already has the focus. Each press
    // goes to the widget focused at that moment, so a wrong turn shows up in visited from there
    // on.
    for (size_t i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(visited, expected);

    // The cards are activated last one first and with different keys, so the titles below show
    // that both keys work and that each signal carries the issue of its own card.
    QTest::keyClick(page->attentionCards().back(), Qt::Key_Return);
    QTest::keyClick(page->attentionCards().front(), Qt::Key_Space);
    ASSERT_EQ(chosen.count(), 2);
    EXPECT_EQ(chosen[0][0].value<app::PasswordIssue>().title, "b");
    EXPECT_EQ(chosen[1][0].value<app::PasswordIssue>().title, "a");

    // The painted ring and bar have names for screen readers.
    QAccessibleInterface* gauge = QAccessible::queryAccessibleInterface(page->scoreCard()->gauge());
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(gauge->text(QAccessible::Name), "Security Score: 92/100, Excellent");
}

TEST_F(SecurityPageTest, TextsFitInFourLanguagesAndEveryWidth) {
    // Chosen to fill every card: a is weak, b and c share a password and b is old as well. The
    // long title in a second category is the one text expected to be cut.
    testsupport::storeVault(
        {{"Mail",
          {Fresh("a", "abc"), Old("b", "Str0ng!Passw0rd#"), Fresh("c", "Str0ng!Passw0rd#")}},
         {"Work",
          {Fresh("A very long title of a work account that needs to be cut", "abcdefgh")}}});
    const QString dir = QDir::currentPath() + "/screenshots";
    QDir().mkpath(dir);
    // Arabic also lays the page out from right to left.
    for (const char* locale : {"en", "de", "ja", "ar"}) {
        for (int width : {420, 769, 820, 900, 1366}) {
            SCOPED_TRACE(testing::Message() << locale << " " << width);
            SecurityPage* page = open(width, locale);
            // The cut texts are joined into one string and compared with an empty one, so a
            // failure prints the texts themselves. Labels that shorten with an ellipsis on purpose
            // are examined separately below.
            EXPECT_EQ(testsupport::cutTexts(page).join(u'\n').toStdString(), "");
            // The cards cut nothing at these widths (the header and the sidebar may, and a
            // long title of an attention card does).
            QWidget* cards = page->findChild<QWidget*>(QStringLiteral("securityCards"));
            for (app::ElidedLabel* label : cards->findChildren<app::ElidedLabel*>()) {
                if (label->isVisible() && label->objectName() != "attentionTitle") {
                    EXPECT_FALSE(label->isElided()) << label->text().toStdString();
                }
            }
            // Proves only that the picture could be written; how it looks is for a person to
            // judge. Locale and width are in the name, so the twenty pictures do not overwrite
            // each other.
            EXPECT_TRUE(scope->grab().save(
                dir + QStringLiteral("/security_%1_%2.png").arg(QLatin1String(locale)).arg(width)));
        }
    }
}

// --- editing from the dashboard ---

using Field = app::VaultEntryItem::Field;
using Action = app::VaultEntryItem::Action;

// Adds the steps of editing: opening a card's dialog, using the row inside it, answering the
// dialogs on top, and reading the vault back from the store to see what was really saved.
class SecurityEditTest : public SecurityPageTest {
protected:
    // Clicks the attention card of `title` and waits for its dialog.
    app::ModalOverlay* openCard(SecurityPage* page, const QString& title) {
        // An entry with several issues has several cards; the first one with this title is
        // clicked. If there is none, nothing is clicked, the wait below runs out and the result is
        // null, which callers check.
        for (app::AttentionCard* card : page->attentionCards()) {
            if (QString::fromStdString(card->issue().title) == title) {
                QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(10, 10));
                break;
            }
        }
        app::ModalOverlay* dialog = nullptr;
        testsupport::waitFor([&] {
            dialog = app::ModalOverlay::topmost(page);
            return dialog != nullptr;
        });
        settle();
        return dialog;
    }
    static app::VaultEntryItem* rowOf(app::ModalOverlay* dialog) {
        return dialog->findChild<app::VaultEntryItem*>();
    }
    static QWidget* editor(app::VaultEntryItem* row, Field field) {
        // Indexed by the number of the field, so this order must match the order of the
        // enumerators in Field.
        const char* names[] = {"titleEdit", "passwordEdit", "descriptionEdit"};
        QWidget* edit = nullptr;
        // The editor appears only after the click has been handled. Waiting for the focus as well
        // means it is ready for keys when the caller starts to type.
        testsupport::waitFor([&] {
            edit = row->findChild<QWidget*>(QString::fromLatin1(names[static_cast<int>(field)]));
            return edit && edit->isVisible() && edit->hasFocus();
        });
        return edit;
    }
    static void clickLine(app::VaultEntryItem* row, Field field) {
        // The lines are areas of the row rather than widgets of their own, so the click goes to
        // the row at a point ten pixels into the line.
        const QRect line = row->lineRect(field);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(line.left() + 10, line.center().y()));
    }
    // Presses the button of the topmost dialog over `page` that reads `text`.
    static bool press(SecurityPage* page, const QString& text) {
        // Only the topmost dialog is searched, and again on each poll. After a new password is
        // entered, the edit dialog may still be on top and has no "Confirm"; the search goes on
        // until the question stands over it. The text must match exactly, in the page's language.
        app::ModalOverlay* top = nullptr;
        QPushButton* found = nullptr;
        testsupport::waitFor([&] {
            top = app::ModalOverlay::topmost(page);
            if (!top) {
                return false;
            }
            for (QPushButton* button : top->findChildren<QPushButton*>()) {
                if (button->text() == text) {
                    found = button;
                }
            }
            return found != nullptr;
        });
        if (!found) {
            return false;
        }
        QTest::mouseClick(found, Qt::LeftButton);
        return true;
    }
    // True only when no dialog is left over the page, so a question still open above the edit
    // dialog counts as not closed.
    static bool closed(SecurityPage* page) {
        return testsupport::waitFor([&] { return !app::ModalOverlay::topmost(page); });
    }
    // An empty string when no bar is shown, so it can be polled before the message appears.
    QString snackText() const {
        app::SnackBar* bar = app::SnackBar::current(scope.get());
        return bar ? bar->text() : QString();
    }
    // The pointer leads into stored_, which the next call replaces, so use the result before
    // calling again. The category must exist in the store, as the result of find() is used
    // unchecked; a missing title gives null.
    const app::VaultEntry* storedEntry(const std::string& category, const std::string& title) {
        stored_ = testsupport::storedVault();
        for (const app::VaultEntry& e : stored_.find(category)->entries) {
            if (e.value("title") == title) {
                return &e;
            }
        }
        return nullptr;
    }
    // Keeps the vault read last alive for the pointer that storedEntry() returned.
    app::VaultData stored_;
};

// Follows one edit the whole way: card, dialog, password field, question, store and back to the
// score, which goes from 97 to 100 because no weak password remains.
TEST_F(SecurityEditTest, FixingAWeakPasswordInTheDialogRaisesTheScore) {
    testsupport::storeVault({{"Mail", {Fresh("weak one", "abc"), Fresh("b", "Str0ng!Passw0rd#")}}});
    SecurityPage* page = open(1366);
    ASSERT_EQ(page->scoreCard()->gauge()->value(), 97);
    app::ModalOverlay* dialog = openCard(page, "weak one");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<app::ElidedLabel*>("editDialogTitle")->text(), "weak one");
    app::VaultEntryItem* row = rowOf(dialog);
    ASSERT_NE(row, nullptr);
    // The vault tab's row, without move or authenticator actions.
    EXPECT_FALSE(row->hasAction(Action::Move));
    EXPECT_FALSE(row->hasAction(Action::Totp));
    EXPECT_TRUE(row->hasAction(Action::Delete));

    clickLine(row, Field::Password);
    auto* password = qobject_cast<QLineEdit*>(editor(row, Field::Password));
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->text(), "abc");
    // Without this the new password could be added to "abc" instead of replacing it.
    password->selectAll();
    QTest::keyClicks(password, "N3w!Strong#Passw0rd");
    QTest::keyClick(password, Qt::Key_Return);
    // Another password replaces the stored one: asked first, then stored.
    ASSERT_TRUE(press(page, "Confirm"));
    // The save finishes after the click has returned, so the store is polled. The stored password
    // is turned back into plain text before it is compared.
    ASSERT_TRUE(testsupport::waitFor([&] {
        const app::VaultEntry* e = storedEntry("Mail", "weak one");
        return e && testsupport::plainPassword(*e) == "N3w!Strong#Passw0rd";
    }));
    ASSERT_TRUE(press(page, "Close"));
    ASSERT_TRUE(closed(page));
    // The dashboard analyses again in the background once the dialog is gone.
    EXPECT_TRUE(testsupport::waitFor([&] { return page->scoreCard()->gauge()->value() == 100; }));
    EXPECT_TRUE(page->attentionCards().empty());
    EXPECT_FALSE(page->isEditing());
}

TEST_F(SecurityEditTest, CloseAndEscapeStoreAFieldStillBeingEdited) {
    // The entry to be edited starts in second place, so finding it first afterwards proves that it
    // moved. Its new stamp ends its being old, but "abc" stays weak, so it still has a card for
    // the second round.
    testsupport::storeVault({{"Mail", {Fresh("top", "abcd"), Old("a", "abc")}}});
    SecurityPage* page = open(1366);
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Close");
        app::ModalOverlay* dialog = openCard(page, "a");
        ASSERT_NE(dialog, nullptr);
        app::VaultEntryItem* row = rowOf(dialog);
        clickLine(row, Field::Description);
        auto* description = qobject_cast<QPlainTextEdit*>(editor(row, Field::Description));
        ASSERT_NE(description, nullptr);
        // The second round expects just "second", so what is typed must replace the "first" stored
        // by the round before.
        QTest::keyClicks(description, escape ? "second" : "first");
        if (escape) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else {
            ASSERT_TRUE(press(page, "Close"));
        }
        ASSERT_TRUE(closed(page));
        // The dialog can be gone while its last save is still running; the store is read only
        // after the page says that editing is over.
        ASSERT_TRUE(testsupport::waitFor([&] { return !page->isEditing(); }));
        const app::VaultData vault = testsupport::storedVault();
        const app::VaultEntry& first = vault.find("Mail")->entries.front();
        EXPECT_EQ(first.value("title"), "a") << "stamped now and moved to the top";
        EXPECT_EQ(first.value("description"), escape ? "second" : "first");
        // Exact equality works because the fixture's clock stands still between the save and this
        // check.
        EXPECT_EQ(first.value("updatedTime"), app::Clock::localIsoTimestamp().toStdString());
    }
}

TEST_F(SecurityEditTest, DeletingAsksAndCancellingKeepsTheDialog) {
    // The link is set up from both sides: the account names the category and title of the entry,
    // and the entry stored below carries the account's id. Encrypting is a task as well, so it is
    // run to its end while the item is being built.
    runTask(app::TotpStore::saveAll({[] {
        app::TotpItem item;
        item.id = "acct";
        item.label = "acct";
        item.encryptedSecret = testsupport::runTask(
            app::EncryptionService::encryptPassword(QStringLiteral("JBFHX9CSUMMI2IFV")));
        item.updatedTime = "2024-01-01T00:00:00.000";
        item.linkedCategory = "Mail";
        item.linkedTitle = "a";
        return item;
    }()}));
    testsupport::storeVault({{"Mail", {{"a", "abc", DaysAgo(1), "", "acct"}, Fresh("b", "abcd")}}});
    SecurityPage* page = open(1366);
    app::ModalOverlay* dialog = openCard(page, "a");
    ASSERT_NE(dialog, nullptr);
    app::VaultEntryItem* row = rowOf(dialog);

    // The actions are areas of the row, so the click is aimed at the centre of the action's
    // rectangle.
    QTest::mouseClick(row, Qt::LeftButton, {}, row->actionRect(Action::Delete).center());
    ASSERT_TRUE(press(page, "Cancel"));
    settle();
    // The same dialog as before, not a newly opened one: cancelling removes only the question
    // above it.
    EXPECT_EQ(app::ModalOverlay::topmost(page), dialog) << "the edit dialog stays";
    EXPECT_NE(storedEntry("Mail", "a"), nullptr);

    QTest::mouseClick(row, Qt::LeftButton, {}, row->actionRect(Action::Delete).center());
    ASSERT_TRUE(press(page, "Delete"));
    // Nothing pressed "Close" here: confirming the deletion has to close the edit dialog along
    // with the question.
    ASSERT_TRUE(closed(page));
    EXPECT_EQ(storedEntry("Mail", "a"), nullptr);
    // As on the vault tab, the linked account is unlinked with its entry.
    EXPECT_FALSE(runTask(app::TotpStore::findById("acct"))->isLinked());
    EXPECT_TRUE(testsupport::waitFor([&] {
        return page->attentionCards().size() == 1 &&
               page->attentionCards().front()->issue().title == "b";
    }));
}

TEST_F(SecurityEditTest, AnEntryNoLongerThereIsSaidAndNoDialogOpens) {
    testsupport::storeVault({{"Mail", {Fresh("a", "abc")}}, {"Work", {Fresh("w", "abc")}}});
    SecurityPage* page = open(1366);
    // Changed elsewhere after the analysis.
    testsupport::storeVault({{"Mail", {Fresh("renamed", "abc")}}});
    const struct {
        const char* card;
        const char* message;
    } cases[] = {{"a", "Error: Could not find entry"}, {"w", "Error: Could not find category"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.card);
        for (app::AttentionCard* card : page->attentionCards()) {
            if (card->issue().title == c.card) {
                QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(10, 10));
            }
        }
        // The bar of the case before may still be showing, so the wait is for this case's text and
        // not for just any bar.
        EXPECT_TRUE(testsupport::waitFor([&] { return snackText() == c.message; }))
            << snackText().toStdString();
        EXPECT_EQ(app::SnackBar::current(scope.get())->duration(), app::SnackBar::kShortDuration);
        EXPECT_EQ(app::ModalOverlay::topmost(page), nullptr);
        EXPECT_FALSE(page->isEditing());
    }
}

TEST_F(SecurityEditTest, AFailedSaveIsSaidAndTheOldTitleComesBack) {
    testsupport::storeVault({{"Mail", {Fresh("a", "abc")}}});
    SecurityPage* page = open(1366);
    app::ModalOverlay* dialog = openCard(page, "a");
    ASSERT_NE(dialog, nullptr);
    app::VaultEntryItem* row = rowOf(dialog);
    // Switched on only after the vault is stored and the dialog is open, so the write that fails
    // is that of the edit.
    prefs.failWrites(true);
    clickLine(row, Field::Title);
    auto* title = qobject_cast<QLineEdit*>(editor(row, Field::Title));
    ASSERT_NE(title, nullptr);
    QTest::keyClicks(title, "x");
    QTest::keyClick(title, Qt::Key_Return);
    EXPECT_TRUE(testsupport::waitFor([&] { return snackText().startsWith("Error: "); }))
        << snackText().toStdString();
    EXPECT_EQ(app::SnackBar::current(scope.get())->kind(), app::SnackBar::Kind::Error);
    // The row may show the new title until the failure is known, so the old one is waited for. The
    // dialog's heading has to agree with it.
    EXPECT_TRUE(testsupport::waitFor([&] { return row->lineText(Field::Title) == "a"; }));
    EXPECT_EQ(dialog->findChild<app::ElidedLabel*>("editDialogTitle")->text(), "a");
    // Writing works again before the dialog closes, so that closing is tried under normal
    // conditions; the stored title must still be the old one afterwards.
    prefs.failWrites(false);
    ASSERT_TRUE(press(page, "Close"));
    ASSERT_TRUE(closed(page));
    EXPECT_NE(storedEntry("Mail", "a"), nullptr);
}

TEST_F(SecurityEditTest, TheDialogFitsInFourLanguages) {
    // The title is too long for two lines even in the widest dialog, and the single weak password
    // gives exactly one card to click.
    testsupport::storeVault(
        {{"Mail",
          {Fresh("A title long enough to need a second line in a dialog of this width, "
                 "and then some more words that are cut at the end of the second line",
                 "abc")}}});
    const QString dir = QDir::currentPath() + "/screenshots";
    QDir().mkpath(dir);
    for (const char* locale : {"en", "de", "ja", "ar"}) {
        for (int width : {420, 1366}) {
            SCOPED_TRACE(testing::Message() << locale << " " << width);
            SecurityPage* page = open(width, locale);
            ASSERT_EQ(page->attentionCards().size(), 1u);
            QTest::mouseClick(page->attentionCards().front(), Qt::LeftButton, {}, QPoint(10, 10));
            app::ModalOverlay* dialog = nullptr;
            ASSERT_TRUE(testsupport::waitFor([&] {
                dialog = app::ModalOverlay::topmost(page);
                return dialog != nullptr;
            }));
            settle();
            auto* title = dialog->findChild<app::ElidedLabel*>("editDialogTitle");
            // It opens showing the whole row, without scrolling.
            auto* scroll = dialog->findChild<QScrollArea*>("editDialogScroll");
            // The visible part is at least as high as the content, so there is nothing to scroll.
            EXPECT_GE(scroll->viewport()->height(), scroll->widget()->height());
            EXPECT_EQ(title->shownLines().size(), 2);
            // The title is meant to end in an ellipsis after its second line, which cutTexts()
            // below does not report as a cut text.
            EXPECT_TRUE(title->isElided());
            // The limit matters in the window of 1366, where the row could otherwise spread much
            // further; at 420 the window alone keeps it below.
            EXPECT_LE(rowOf(dialog)->width(), 520);
            EXPECT_EQ(testsupport::cutTexts(dialog).join(u'\n').toStdString(), "");
            EXPECT_TRUE(scope->grab().save(dir + QStringLiteral("/security_dialog_%1_%2.png")
                                                     .arg(QLatin1String(locale))
                                                     .arg(width)));
            // No field is being edited, so Escape simply closes the dialog before the next page
            // replaces this one.
            QTest::keyClick(dialog, Qt::Key_Escape);
            ASSERT_TRUE(closed(page));
        }
    }
}

}  // namespace
