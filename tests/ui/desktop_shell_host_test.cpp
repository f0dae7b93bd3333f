// The quick-search window's content, the host that lays it over the pages, and the hide tip.
#include "widgets/desktop_shell_host.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "services/desktop_shell_service.h"
#include "services/lock_service.h"
#include "services/windows_window_restorer.h"
#include "support/app/fake_clipboard.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/stored_vault.h"
#include "support/app/virtual_time.h"
#include "support/text_fit.h"
#include "support/wait.h"
#include "theme/app_theme.h"
#include "utils/detached_task.h"
#include "widgets/elided_label.h"
#include "widgets/localization_scope.h"
#include "widgets/quick_password_search_panel.h"
#include "widgets/quick_search_unlock_panel.h"

namespace {

using app::DesktopShellService;
using app::QuickPasswordSearchPanel;

// A bare top-level window for one language. The layout has no margins, so the widget a test adds
// through layout() gets the full 560 pixels of width that the hint test measures against. Whatever
// is added becomes a child and is deleted with the window.
class Scope : public app::LocalizationScope {
public:
    explicit Scope(app::AppLocale locale = app::AppLocale{"en", "", "US"})
        : LocalizationScope(locale) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        app::AppTheme::apply(this);
        resize(560, 520);
    }
};

// Alternates a drain of the virtual clock with a real millisecond of the event loop, since work
// done on one side can queue work on the other. Five rounds are a fixed bound and no condition is
// checked, so results that may take longer are awaited with waitFor.
void settle() {
    for (int i = 0; i < 5; ++i) {
        testsupport::VirtualTime::drain();
        QTest::qWait(1);
    }
}

// Runs the quick search against in-memory stores and a fake clipboard. The services hold plain
// pointers to members of this fixture, so SetUp installs them before a widget exists and TearDown
// takes them out again before the members are destroyed.
class DesktopShellViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secrets);
        app::ClipboardService::setPlainClipboard(&clipboard);
        app::ClipboardService::setScheduler(&clears);
        // Every lookup of an exported function answers null, so the result of these tests does not
        // depend on what the machine they run on exports.
        app::setExportLookup([](const char*) -> void* { return nullptr; });
        DesktopShellService::setInstance(&shell);
        // storeVault is handed no store, so the instances set above must be in place first. The
        // untitled entry stands before Facebook on purpose: it shows that stored order is kept and
        // that an entry without a title is still found, listed and copied.
        testsupport::storeVault({
            {"Email", {{"you@example.com", "pw-email"}}},
            {"Social Media",
             {{"", "pw-untitled", "2024-01-01T00:00:00.000", "friends"},
              {"Facebook", "pw-facebook", "2024-01-01T00:00:00.000", "social net"}}},
        });
    }
    void TearDown() override {
        // The window goes first, while the services its widgets use are still installed. Deleting
        // a null QPointer does nothing, so a test that stopped before making a window is covered
        // too.
        delete scope;
        // The lock state is static and would carry over into the next test, which would then meet
        // the unlock panel in place of the search.
        if (app::LockService::appLocked()) {
            app::LockService::notifyUnlocked();
        }
        // Events and tasks left over from the deleted widgets run here, while the fakes are still
        // installed; after the resets below they would find null instances.
        settle();
        DesktopShellService::setInstance(nullptr);
        app::setExportLookup(nullptr);
        app::ClipboardService::setScheduler(nullptr);
        app::ClipboardService::setPlainClipboard(nullptr);
        app::SecureStorage::setInstance(nullptr);
        app::PreferenceStore::setInstance(nullptr);
    }
    // Opens the search as if it had been left with the given query: the text is put into the
    // shared holder before the panel is built. It returns once the vault is loaded and the results
    // have settled. A load that never ends is reported, but the test goes on, because ASSERT
    // cannot be used in a function that returns a value.
    QuickPasswordSearchPanel* makePanel(QString query = {}) {
        scope = new Scope;
        auto text = std::make_shared<app::QuickSearchQueryText>();
        text->text = std::move(query);
        // Closing is only counted. The panel stays in the window afterwards, so a test can tell
        // one request to close from none or several.
        panel = new QuickPasswordSearchPanel([this] { ++closes; }, text, scope);
        scope->layout()->addWidget(panel);
        scope->show();
        EXPECT_TRUE(testsupport::waitFor([&] { return !panel->isLoading(); }));
        settle();
        return panel;
    }
    // Replaces the query using real key events, so the field's own key handling takes part. The
    // field is cleared first, which keeps table cases independent of each other; an empty text
    // therefore means just a cleared field.
    void type(const QString& text) {
        panel->searchField()->clear();
        QTest::keyClicks(panel->searchField(), text);
        settle();
    }
    // Reads the labels of one result in child order, which puts the title before the line with the
    // category. The row must exist, since its item and widget are used without a null check.
    QStringList rowTexts(int row) const {
        QStringList texts;
        QWidget* w = panel->hitList()->itemWidget(panel->hitList()->item(row));
        for (auto* label : w->findChildren<app::ElidedLabel*>()) {
            texts << label->text();
        }
        return texts;
    }

    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secrets;
    testsupport::FakePlainClipboard clipboard;
    testsupport::FakeClearScheduler clears;
    DesktopShellService shell;
    // Guarded pointers: once the window is deleted, the pointers to it and to the panel inside it
    // read as null and do not dangle.
    QPointer<Scope> scope;
    QPointer<QuickPasswordSearchPanel> panel;
    int closes = 0;
};

TEST_F(DesktopShellViewsTest, TheSearchListsWhatEveryTermFinds) {
    makePanel();
    struct Case {
        const char* behaviour;
        QString query;
        QString body;
        std::vector<QString> titles;
    };
    // Titles are expected in stored order, with "" for the untitled entry. For example, "social"
    // is in the category of both Social Media entries, so both are listed; adding "friends" leaves
    // only the untitled one, because Facebook has that word in neither title, category nor
    // description.
    const std::vector<Case> cases = {
        {"nothing typed shows the hint", "", "empty", {}},
        {"only spaces show the hint", "   ", "empty", {}},
        {"only quotes give no terms: no results", "\"\"", "noResults", {}},
        {"an unknown word", "zzz", "noResults", {}},
        {"a title, any case", "FACE", "hits", {"Facebook"}},
        {"a category finds its entries in order", "social", "hits", {"", "Facebook"}},
        {"a quoted phrase of a description", "\"social net\"", "hits", {"Facebook"}},
        {"every term must match", "social friends", "hits", {""}},
        {"passwords take no part", "pw-email", "noResults", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        type(c.query);
        EXPECT_EQ(panel->bodyState(), c.body);
        std::vector<QString> titles;
        for (const auto& hit : panel->hits()) {
            titles.push_back(hit.title);
        }
        EXPECT_EQ(titles, c.titles);
    }
    type("social");
    // The hit itself keeps its empty title, as the table above expects; only the row puts a dash
    // in its place. The second line joins category and description with a middle dot.
    EXPECT_EQ(rowTexts(0), (QStringList{QStringLiteral("\u2014"),
                                        QStringLiteral("Social Media \u00b7 friends")}));
    type("you");
    EXPECT_EQ(rowTexts(0), (QStringList{"you@example.com", "Email"}))
        << "no description: the category alone";
}

TEST_F(DesktopShellViewsTest, EnterCopiesTheFirstHitsPasswordAndCloses) {
    makePanel(QStringLiteral("zzz"));
    // The query "zzz" came with the panel and matches nothing, so Enter has no first hit to act
    // on. The window must stay open and the clipboard untouched.
    QTest::keyClick(panel->searchField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(closes, 0) << "no hit: nothing happens";
    EXPECT_FALSE(clipboard.current);

    type("social");
    QTest::keyClick(panel->searchField(), Qt::Key_Return);
    // The close is awaited because the copy before it need not finish within the key event. Two
    // entries match "social", and the first is the untitled one, so "pw-untitled" must be on the
    // clipboard and not Facebook's password.
    ASSERT_TRUE(testsupport::waitFor([&] { return closes == 1; }));
    EXPECT_EQ(clipboard.current, QStringLiteral("pw-untitled"));
    // The fake scheduler records the delay it is asked for, so a single entry means one copy asked
    // for one later clearing.
    EXPECT_EQ(clears.delays.size(), 1u) << "cleared later, as the setting says";
}

TEST_F(DesktopShellViewsTest, EscapeClosesAndTheQueryComesBackWithTheCursorAtItsEnd) {
    makePanel(QStringLiteral("face"));
    // The window system may hand over focus some time after show(), so it is awaited. Position 4
    // is the length of "face": what is typed next is appended to the old query.
    ASSERT_TRUE(testsupport::waitFor([&] { return panel->searchField()->hasFocus(); }));
    EXPECT_EQ(panel->searchField()->cursorPosition(), 4);
    EXPECT_EQ(panel->bodyState(), "hits");
    QTest::keyClick(panel->searchField(), Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
}

TEST_F(DesktopShellViewsTest, TheFieldsIconsAreNamedAndClearShowsOnlyWithAQuery) {
    makePanel();
    app::WrappedHintLineEdit* field = panel->searchField();
    // QLineEdit creates the buttons for its actions itself and offers no access to them. They are
    // found through the objects associated with the action, and the cast skips the field, which is
    // one of those objects as well. The result is null when there is no such action or button.
    auto button = [&](const char* action) -> QToolButton* {
        auto* found = field->findChild<QAction*>(QString::fromLatin1(action));
        for (QObject* object : found ? found->associatedObjects() : QObjectList()) {
            if (auto* shown = qobject_cast<QToolButton*>(object)) {
                return shown;
            }
        }
        return nullptr;
    };
    QToolButton* magnifier = button("searchIconAction");
    QToolButton* clear = button("clearSearchAction");
    ASSERT_TRUE(magnifier && clear);
    // These buttons show an icon and no text, so the accessible name is all a screen reader can
    // announce.
    auto name = [](QWidget* w) {
        return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name).toStdString();
    };
    EXPECT_EQ(name(magnifier), "Search passwords\u2026 (spaces = AND; quote phrases with spaces)");
    EXPECT_EQ(name(clear), "Clear search");

    // Visibility follows the query without its outer spaces: three spaces count as nothing typed,
    // while " mail " counts as a query.
    const struct {
        const char* behaviour;
        QString typed;
        bool shown;
    } cases[] = {
        {"nothing typed", QString(), false},
        {"spaces alone are no query", QStringLiteral("   "), false},
        {"a query", QStringLiteral("mail"), true},
        {"a query between spaces", QStringLiteral(" mail "), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        type(c.typed);
        EXPECT_EQ(clear->isVisible(), c.shown);
    }
    // A click on the button must not take the focus along, so that the user can type the next
    // query at once.
    QTest::mouseClick(clear, Qt::LeftButton);
    settle();
    EXPECT_EQ(field->text(), QString());
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(panel->bodyState(), "empty");
    EXPECT_FALSE(clear->isVisible());
}

TEST_F(DesktopShellViewsTest, OneEntryThatIsNotAllTextMakesTheVaultUnsearchable) {
    // Replaces the vault stored by SetUp, which has to happen before the panel loads it. The title
    // "mail" would match the query, so "noResults" can only come from the entry being turned down
    // for its boolean "pinned".
    prefs.setString(QStringLiteral("vault_categories"),
                    QStringLiteral(R"({"Email":[{"title":"mail","pinned":true}]})"));
    makePanel(QStringLiteral("mail"));
    EXPECT_EQ(panel->bodyState(), "noResults");
}

// --- the host ---

class HostTest : public DesktopShellViewsTest {
protected:
    // Builds the host around a label that stands in for the pages. The label gets an object name
    // because the tests look it up below the host to see whether it is drawn. No request is made
    // here, so a test can make one before or after.
    app::DesktopShellHost* makeHost() {
        scope = new Scope;
        scope->resize(900, 700);
        auto* pages = new QLabel(QStringLiteral("pages"));
        pages->setObjectName(QStringLiteral("pages"));
        host = new app::DesktopShellHost(pages, scope);
        scope->layout()->addWidget(host);
        scope->show();
        settle();
        return host;
    }
    // Asks for the quick search and waits until some panel lies over the pages, be it the search
    // or the unlock panel. An ASSERT in a helper leaves only the helper, so callers check the type
    // of the panel themselves. The last settle gives the new panel time to load.
    void request() {
        shell.requestQuickSearch();
        settle();
        ASSERT_TRUE(testsupport::waitFor([&] { return host->overlayPanel() != nullptr; }));
        settle();
    }
    QPointer<app::DesktopShellHost> host;
};

TEST_F(HostTest, ARequestShowsTheSearchWhenNoUnlockIsDueAndTheQueryStays) {
    shell.requestQuickSearch();  // before the host exists: served after its first frame
    makeHost();
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return qobject_cast<QuickPasswordSearchPanel*>(host->overlayPanel()) != nullptr; }));
    EXPECT_TRUE(host->quickSearchOpen());
    EXPECT_FALSE(host->findChild<QLabel*>(QStringLiteral("pages"))->isVisible())
        << "the pages are not drawn under the overlay";
    auto* search = qobject_cast<QuickPasswordSearchPanel*>(host->overlayPanel());
    QTest::keyClicks(search->searchField(), QStringLiteral("face"));
    QTest::keyClick(search->searchField(), Qt::Key_Escape);
    ASSERT_TRUE(testsupport::waitFor([&] { return !host->quickSearchOpen(); }));
    EXPECT_TRUE(host->findChild<QLabel*>(QStringLiteral("pages"))->isVisible());

    request();
    // The panel is fetched again because closing took the first one off the host. The text "face"
    // in the new one shows that the query outlives the panel it was typed into.
    search = qobject_cast<QuickPasswordSearchPanel*>(host->overlayPanel());
    ASSERT_TRUE(search);
    EXPECT_EQ(search->searchField()->text(), QStringLiteral("face"));

    // The window was shown by the tray: the overlay goes without a dismiss.
    app::startDetached(shell.showMainWindow(), QStringLiteral("show"));
    ASSERT_TRUE(testsupport::waitFor([&] { return !host->quickSearchOpen(); }));
}

TEST_F(HostTest, WhileTheLockIsDueTheUnlockPanelComesFirstThenTheSearchInPlace) {
    // A stored PIN together with the finished setup is enough to make the lock due; lockApp() is
    // not needed for it. HostTest cases without these two lines get the search at once.
    secrets.values.insert(QStringLiteral("app_lock_password"), QStringLiteral("482916"));
    prefs.setBool(QStringLiteral("app_lock_setup_complete"), true);
    makeHost();
    request();
    ASSERT_TRUE(testsupport::waitFor([&] {
        return qobject_cast<app::QuickSearchUnlockPanel*>(host->overlayPanel()) != nullptr;
    }));
    EXPECT_TRUE(host->quickSearchNeedsUnlock());
    auto* unlock = qobject_cast<app::QuickSearchUnlockPanel*>(host->overlayPanel());
    // The digits go to the panel itself and not to a field inside it, so it has to accept keys
    // wherever they arrive within it.
    QTest::keyClicks(unlock, QStringLiteral("482916"));
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return qobject_cast<QuickPasswordSearchPanel*>(host->overlayPanel()) != nullptr; }));
    EXPECT_FALSE(app::LockService::shouldShowLockScreen()) << "the unlock counts for the pages";
}

// Lock now in force and a keyring that cannot be read (locked, its prompt dismissed): the
// quick search shows no titles and copies nothing until the PIN, and says why it cannot check it.
TEST_F(HostTest, ASecureStoreThatCannotBeReadShowsNothingOfTheVault) {
    const QString pinKey = QStringLiteral("app_lock_password");
    secrets.values.insert(pinKey, QStringLiteral("482916"));
    prefs.setBool(QStringLiteral("app_lock_setup_complete"), true);
    // The lock is put in force while the store still answers, and only then does the store begin
    // to fail. The panel thus meets a vault known to be locked whose PIN cannot be read.
    app::LockService::lockApp();
    secrets.failWith = QStringLiteral("store_failed");
    makeHost();
    request();
    // Looked up anew on every call, so no pointer is kept across a retry that might replace the
    // panel.
    auto unlockPanel = [&] {
        return qobject_cast<app::QuickSearchUnlockPanel*>(host->overlayPanel());
    };
    ASSERT_TRUE(unlockPanel());
    EXPECT_EQ(host->findChild<QuickPasswordSearchPanel*>(), nullptr) << "no titles";
    EXPECT_TRUE(unlockPanel()->storeNoticeLabel()->isVisible());
    EXPECT_EQ(unlockPanel()->storeNoticeLabel()->text(),
              "The secret store cannot be read (it may be locked), so the PIN cannot be checked.");
    ASSERT_TRUE(unlockPanel()->retryButton()->isVisible());
    EXPECT_EQ(unlockPanel()->retryButton()->text(), "Try Again");

    // The steps build on each other. The first leaves the failure in place, the second ends it but
    // removes the PIN, and the third puts the PIN back. The middle one matters most: a store that
    // answers "nothing stored" while the lock is in force must not count as having no lock.
    const struct {
        const char* behaviour;
        std::function<void()> store;
        bool readable;
    } tries[] = {
        {"still failing", [] {}, false},
        {"answering that nothing is stored",
         [&] {
             secrets.failWith.clear();
             secrets.values.remove(pinKey);
         },
         false},
        {"answering again", [&] { secrets.values.insert(pinKey, QStringLiteral("482916")); }, true},
    };
    for (const auto& t : tries) {
        SCOPED_TRACE(t.behaviour);
        t.store();
        QTest::mouseClick(unlockPanel()->retryButton(), Qt::LeftButton);
        settle();
        ASSERT_TRUE(unlockPanel()) << "lock now holds";
        // The notice goes away only when the PIN can be checked again. Even then the search stays
        // out of reach, since a readable store is no proof that the user knows the PIN.
        EXPECT_EQ(unlockPanel()->storeNoticeLabel()->isVisible(), !t.readable);
        EXPECT_EQ(host->findChild<QuickPasswordSearchPanel*>(), nullptr);
    }
    QTest::keyClicks(unlockPanel(), QStringLiteral("482916"));
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return qobject_cast<QuickPasswordSearchPanel*>(host->overlayPanel()) != nullptr; }));
    EXPECT_FALSE(app::LockService::appLocked());
}

// Lock now while the search is open: the search and its titles go, and a key already on its
// way copies nothing.
TEST_F(HostTest, LockNowWhileTheSearchIsOpenTakesItAwayAndCopiesNothing) {
    secrets.values.insert(QStringLiteral("app_lock_password"), QStringLiteral("482916"));
    prefs.setBool(QStringLiteral("app_lock_setup_complete"), true);
    // A fresh unlock time keeps the lock from being due although a PIN is set, so the request
    // below opens the search directly.
    app::LockService::resetUnlockTimer();
    makeHost();
    request();
    auto* search = qobject_cast<QuickPasswordSearchPanel*>(host->overlayPanel());
    ASSERT_TRUE(search);
    QTest::keyClicks(search->searchField(), QStringLiteral("face"));
    settle();
    ASSERT_EQ(search->bodyState(), "hits");
    // No events are processed between the lock and the key press, so the search panel is still
    // there and receives Enter with a hit on show. It must ask for the lock state itself before
    // copying, as the host has not yet had the chance to remove it.
    app::LockService::lockApp();
    QTest::keyClick(search->searchField(), Qt::Key_Return);  // before the lock's event arrives
    settle();
    EXPECT_FALSE(clipboard.current) << "nothing copied while lock now is in force";
    EXPECT_TRUE(qobject_cast<app::QuickSearchUnlockPanel*>(host->overlayPanel()));
    EXPECT_EQ(host->findChild<QuickPasswordSearchPanel*>(), nullptr);
}

TEST_F(HostTest, TheTipShowsOnTheFirstCloseAndGotItHidesTheWindow) {
    scope = new Scope;
    auto* tip = new app::DesktopHideTipScope(new QLabel(QStringLiteral("pages")), scope);
    scope->layout()->addWidget(tip);
    scope->show();
    settle();
    bool hidden = false;
    // The coroutine takes the service and the flag as references and captures nothing. Both must
    // outlive it, which holds because the test waits for the flag before it ends. The flag is set
    // only after the service lets the close go on.
    auto close = [](DesktopShellService& s, bool& done) -> QCoro::Task<> {
        co_await s.hideToBackgroundWithOptionalTip();
        done = true;
    };
    app::startDetached(close(shell, hidden), QStringLiteral("close"));
    QPushButton* gotIt = nullptr;
    // The button does not exist until the tip is shown, so each poll searches for it again and
    // also requires it to be visible.
    ASSERT_TRUE(testsupport::waitFor([&] {
        gotIt = scope->findChild<QPushButton*>(QStringLiteral("tipGotIt"));
        return gotIt && gotIt->isVisible();
    }));
    EXPECT_TRUE(tip->tipDialogShowing());
    EXPECT_FALSE(hidden) << "the window stays while the tip is up";
    const auto* message = scope->findChild<QLabel*>(QStringLiteral("tipMessage"));
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->text().contains(QStringLiteral("Ctrl+Alt+P")));
    QTest::keyClick(gotIt, Qt::Key_Return);
    ASSERT_TRUE(testsupport::waitFor([&] { return hidden; }));
    // Confirming the tip stores today's key, the record that the tip has been shown on this day.
    EXPECT_EQ(prefs.getString(DesktopShellService::kHideTipDayKey),
              std::optional<QString>(DesktopShellService::todayKey()));
}

// The field's hint is shown whole in every language in the 560-pixel window: where one line
// is too short it wraps between words onto the next, and the field grows to hold it; it is never
// cut or ended in an ellipsis.
TEST(QuickSearchFieldTest, TheHintIsShownWholeInEveryLanguage) {
    testsupport::MemoryPreferenceStore prefs;
    app::PreferenceStore::setInstance(&prefs);
    // Saving a pixmap does not create missing folders, so the folder is made first. The path is
    // relative to the working directory of the test run.
    QDir().mkpath(QStringLiteral("screenshots"));
    const app::AppLocale locales[] = {
        {"ar", "", ""}, {"de", "", ""},       {"en", "", "US"},    {"es", "", ""}, {"fr", "", ""},
        {"it", "", ""}, {"ja", "", ""},       {"ko", "", ""},      {"nl", "", ""}, {"pt", "", ""},
        {"zh", "", ""}, {"zh", "Hant", "HK"}, {"zh", "Hant", "TW"}};
    // Counts the languages whose hint needs more than one line. If none did, the checks on
    // wrapping would pass without having tested anything, which the expectation after the loop
    // rules out.
    int wrapped = 0;
    for (const app::AppLocale& locale : locales) {
        SCOPED_TRACE(locale.toString().toStdString());
        Scope scope(locale);
        auto* panel = new QuickPasswordSearchPanel(
            [] {}, std::make_shared<app::QuickSearchQueryText>(), &scope);
        scope.layout()->addWidget(panel);
        // A child of the same window, so it takes the same theme and font as the search field. It
        // is hidden before the window is shown and is not in the layout; only its size hint is
        // used.
        QLineEdit plain(&scope);  // the height of a field of one line
        plain.hide();
        scope.show();
        testsupport::waitFor([&] { return !panel->isLoading(); });
        settle();
        app::WrappedHintLineEdit* field = panel->searchField();
        const QString hint = app::l10n(panel).quickSearchHint();
        EXPECT_EQ(field->placeholderText(), hint);
        const QRect area = field->hintRect();
        const QFontMetrics metrics = field->fontMetrics();
        const QStringList lines = field->hintLines();
        // Joining with nothing in between must give back the exact hint, so a line keeps the space
        // at which it was broken. The width check below trims that space, as it may reach past the
        // edge without being seen.
        EXPECT_EQ(lines.join(QString()), hint) << "all of it is drawn";
        for (const QString& line : lines) {
            EXPECT_LE(metrics.horizontalAdvance(line.trimmed()), area.width())
                << line.toStdString();
        }
        // If even the longest word fits the width, breaking between words is always enough and no
        // word has to be split.
        EXPECT_LE(testsupport::longestWordWidth(metrics, hint), area.width()) << "no word broken";
        const QRect bounds = field->hintBounds();
        EXPECT_TRUE(area.contains(bounds)) << "inside the text area";
        // Arabic lines start at the right edge, so the distance is measured there; for the other
        // languages it is measured at the left. One pixel is allowed for rounding.
        if (hint.isRightToLeft()) {
            EXPECT_LE(area.right() - bounds.right(), 1) << "every line from the right";
        } else {
            EXPECT_LE(bounds.left() - area.left(), 1) << "every line from the left";
        }
        EXPECT_TRUE(field->contentsRect().contains(area));
        EXPECT_LE(field->geometry().right(), panel->width());
        // Only a wrapped hint may make the field taller. With a single line its height must equal
        // that of an ordinary field.
        if (lines.size() == 1) {
            EXPECT_EQ(field->height(), plain.sizeHint().height()) << "one line, the usual field";
        } else {
            ++wrapped;
        }
        EXPECT_TRUE(scope.grab().save(
            QStringLiteral("screenshots/quick_search_hint_%1.png").arg(locale.toString())));
        // The field keeps its height while a query is typed, so the list below does not move.
        const int height = field->height();
        QTest::keyClicks(field, QStringLiteral("mail"));
        settle();
        EXPECT_EQ(field->height(), height);
    }
    EXPECT_GT(wrapped, 0) << "some hints are longer than one line of the window";
    app::PreferenceStore::setInstance(nullptr);
}

// Makes pictures for people to look at and checks nothing itself. Each language gives two: one
// with results and one with the empty state.
TEST(DesktopShellScreens, Screenshots) {
    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secrets;
    app::PreferenceStore::setInstance(&prefs);
    app::SecureStorage::setInstance(&secrets);
    testsupport::storeVault({
        {"Email", {{"you@example.com", "a", "2024-01-01T00:00:00.000", "Personal mail account"}}},
        {"Social Media", {{"Facebook", "b", "2024-01-01T00:00:00.000", "Friends and family"}}},
    });
    QDir().mkpath(QStringLiteral("screenshots"));
    for (const app::AppLocale& locale :
         {app::AppLocale{"en", "", "US"}, app::AppLocale{"de", "", ""},
          app::AppLocale{"ar", "", ""}, app::AppLocale{"ja", "", ""}}) {
        Scope scope(locale);
        auto text = std::make_shared<app::QuickSearchQueryText>();
        text->text = QStringLiteral("a");
        auto* panel = new QuickPasswordSearchPanel([] {}, text, &scope);
        scope.layout()->addWidget(panel);
        scope.show();
        testsupport::waitFor([&] { return !panel->isLoading(); });
        settle();
        scope.grab().save(QStringLiteral("screenshots/quick_search_%1.png").arg(locale.toString()));
        // The shared text is emptied along with the field, so that no trace of the old query is
        // left for the picture of the empty state.
        text->text = QString();
        panel->searchField()->clear();
        settle();
        scope.grab().save(
            QStringLiteral("screenshots/quick_search_empty_%1.png").arg(locale.toString()));
    }
    // Both stores live on this function's stack, so the services must let go of them before it
    // returns.
    app::SecureStorage::setInstance(nullptr);
    app::PreferenceStore::setInstance(nullptr);
}

}  // namespace
