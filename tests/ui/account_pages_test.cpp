/*
 * Drives the sign-in, code and profile pages, and the shell around them, with key presses and
 * mouse clicks on a shown window, against a fake server and a clock moved by hand. A test puts a
 * page at the base of a route stack with open() and then judges by what the user would meet: the
 * page on top, the snack bar, the dialog, and the account left in the store. Answers arrive on the
 * event loop, so tests wait for a condition with waitFor and use settle() where only layout has to
 * catch up. An account is stored with signedIn() before the page that shows it is opened.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "l10n/app_localizations.h"
#include "page_models/settings_page_model.h"
#include "pages/login_page.h"
#include "pages/main_navigation.h"
#include "pages/profile_page.h"
#include "pages/settings_page.h"
#include "pages/vault_page.h"
#include "pages/verify_code_page.h"
#include "services/device_info_service.h"
#include "support/app/account_fixture.h"
#include "support/app/fake_google_sign_in.h"
#include "support/ink.h"
#include "support/text_fit.h"
#include "theme/app_theme.h"
#include "utils/date_time_text.h"
#include "widgets/localization_scope.h"
#include "widgets/modal_overlay.h"
#include "widgets/route_stack.h"
#include "widgets/sidebar.h"
#include "widgets/sign_in_controls.h"
#include "widgets/snack_bar.h"
#include "widgets/vault_header.h"
#include "widgets/welcome_card.h"

using app::LoginPage;
using app::MainNavigation;
using app::ModalOverlay;
using app::ProfilePage;
using app::RouteStack;
using app::VerifyCodePage;
using namespace std::chrono_literals;

namespace {

// Adds a window and a fake Google sign-in to the account fixture, which brings the server, the
// preferences and the clock. One window exists per open() call, and the helpers below look at the
// latest one.
class AccountPagesTest : public testsupport::AccountFixture {
protected:
    // The base goes first, since the rest builds on it. Fixed device facts keep the host machine's
    // own name and system out of the tests.
    void SetUp() override {
        AccountFixture::SetUp();
        app::GoogleSignInClient::setInstance(&google);
        app::DeviceFacts::setCurrent(app::DeviceFacts{[] { return QStringLiteral("box"); },
                                                      [] { return QStringLiteral("Debian 12"); },
                                                      [] { return QStringLiteral("machine-7"); }});
    }
    // The window goes first, while the fakes and stores its pages use are still there, and the
    // loop is turned for what its end left queued. Then the globals are cleared in the reverse
    // order of SetUp, before the fake they point to is destroyed.
    void TearDown() override {
        scope.reset();
        settle();
        app::DeviceFacts::setCurrent(std::nullopt);
        app::GoogleSignInClient::setInstance(nullptr);
        AccountFixture::TearDown();
    }

    // A root view of its own: the localization scope and the route stack, `page` at its base.
    template <typename Page>
    Page* open(Page* page, int width, const char* locale = "en", int height = 875) {
        // Opening again within a test replaces the window: the new scope is built first, then the
        // assignment destroys the old one with its stack and page. Pointers to an earlier page or
        // its widgets are dead after this line.
        scope = std::make_unique<app::LocalizationScope>(app::AppLocale{locale, "", ""});
        app::AppTheme::apply(scope.get());
        auto* layout = new QVBoxLayout(scope.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The program's window takes any size the user gives it, whatever its pages' size
        // hints say (the wide vault page's search field asks for more than a narrow window has).
        layout->setSizeConstraint(QLayout::SetNoConstraint);
        // Owned by the scope through Qt's parent link, so the raw pointer is good only until the
        // scope is reset or replaced.
        stack = new RouteStack(nullptr, scope.get());
        layout->addWidget(stack);
        // The page joins the tree below the localization scope before it is pushed, so a lookup
        // through its parents already finds the language.
        page->setParent(stack);
        stack->push(page);
        scope->resize(width, height);
        scope->show();
        scope->activateWindow();
        // Keyboard focus is given only in an active window, so the focus checks depend on this. It
        // is an EXPECT because gtest's ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowActive(scope.get()));
        settle();
        return page;
    }
    // The profile normally sits inside the shell. Here its first callback does nothing, and the
    // refresh function it hands over is kept for the test to call.
    ProfilePage* openProfile(int width, const char* locale = "en", int height = 875) {
        auto* page = new ProfilePage(
            [](int) {},
            [this](std::function<void()> refresh) { this->refresh = std::move(refresh); });
        // The page alone has no shell to tell it the layout, so the width decides: 769 is wide,
        // 768 is still narrow. Set before the page is shown, so its first layout is already the
        // right one.
        page->setWideLayout(width > 768);
        open(page, width, locale, height);
        return page;
    }
    // Several turns, because the work of one turn can post more for the next. No time passes on
    // the test's clock and nothing is waited for, so a server's answer needs waitFor instead.
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }
    }
    // Null when a page of another type is on top, which makes it fit as a condition to wait on.
    template <typename T>
    T* top() const {
        return qobject_cast<T*>(stack->top());
    }
    // Empty when no bar is shown, so comparing with an empty text checks that nothing was said.
    QString snack() const {
        app::SnackBar* bar = app::SnackBar::current(scope.get());
        return bar ? bar->text() : QString();
    }
    // Null also when the topmost overlay is something other than a dialog, such as the progress
    // ring.
    app::AppDialog* dialog() const {
        return qobject_cast<app::AppDialog*>(ModalOverlay::topmost(scope.get()));
    }
    // Presses the dialog's button with `text`.
    bool press(const QString& text) {
        // The dialog may open some turns after the click that asked for it. The result is false
        // when none comes within waitFor's five seconds, or when none of its buttons has exactly
        // this text, so callers assert it.
        if (!testsupport::waitFor([&] { return dialog() != nullptr; })) {
            return false;
        }
        for (QPushButton* button : dialog()->findChildren<QPushButton*>()) {
            if (button->text() == text) {
                QTest::mouseClick(button, Qt::LeftButton);
                return true;
            }
        }
        return false;
    }
    // Puts the account straight into the store, without going through the sign-in page, and
    // prepares the server's reply for the profile. The session ends 86,400,000 ms, one day, after
    // kNowMs. Only the reply carries the name "Ada Lovelace".
    void signedIn(const QString& email = QStringLiteral("ada@example.com")) {
        storeAccount(app::Account("u1", email, std::nullopt, "session-1", kNowMs + 86'400'000));
        server.http().setResponse(
            "/user/v1/node/get-user-info",
            {200,
             R"({"status":200,"data":{"userId":"u1","name":"Ada Lovelace","motherLang":1}})",
             {{"Content-Type", "application/json"}}});
    }
    // Names the widgets that have the focus, beginning with `start` itself: each round notes the
    // name, then presses Tab. With `steps` of 9 the list holds the start and the eight stops after
    // it.
    static QStringList focusChain(QWidget* start, int steps) {
        QStringList names;
        start->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < steps; ++i) {
            QWidget* now = QApplication::focusWidget();
            names << (now ? now->objectName() : QStringLiteral("<none>"));
            QTest::keyClick(now, Qt::Key_Tab);
        }
        return names;
    }

    testsupport::FakeGoogleSignIn google;
    std::unique_ptr<app::LocalizationScope> scope;
    RouteStack* stack = nullptr;
    // Handed over by the latest profile page. Calling it does what selecting the profile tab does
    // in the shell.
    std::function<void()> refresh;
};

// The typed address has a space at each end and the stored one has none. A depth of 1 shows that
// the shell replaced the sign-in page, so there is no way back to it.
TEST_F(AccountPagesTest, TheKeyboardAloneSignsInAndTheShellTakesThePagesPlace) {
    LoginPage* page = open(new LoginPage(), 1000);
    QLineEdit* email = page->welcomeCard()->emailField()->edit();
    ASSERT_TRUE(testsupport::waitFor([&] { return email->hasFocus(); })) << "typing starts at once";
    QTest::keyClicks(email, " ada@example.com ");
    QTest::keyClick(email, Qt::Key_Tab);
    QLineEdit* password = page->welcomeCard()->passwordField()->edit();
    EXPECT_TRUE(password->hasFocus());
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    QTest::keyClicks(password, " pass word ");
    // Return in the password field submits the form; the button is never pressed in this test.
    QTest::keyClick(password, Qt::Key_Return);
    ASSERT_TRUE(testsupport::waitFor([&] { return top<MainNavigation>() != nullptr; }));
    EXPECT_EQ(stack->depth(), 1);
    EXPECT_EQ(storedAccount()->email(), "ada@example.com");
}

TEST_F(AccountPagesTest, AWrongPasswordIsSaidInRedAndThePageKeepsWhatWasTyped) {
    LoginPage* page = open(new LoginPage(), 700);
    QLineEdit* email = page->welcomeCard()->emailField()->edit();
    QTest::keyClicks(email, "ada@example.com");
    QTest::keyClicks(page->welcomeCard()->passwordField()->edit(), "nope");
    QTest::mouseClick(page->welcomeCard()->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitFor([&] { return snack() == "Wrong email or password"; }));
    EXPECT_EQ(app::SnackBar::current(scope.get())->kind(), app::SnackBar::Kind::Error);
    // The same object as before, not just the same type of page: the fields below keep their texts
    // because the page was not built anew.
    EXPECT_EQ(top<LoginPage>(), page);
    EXPECT_EQ(email->text(), "ada@example.com");
    EXPECT_EQ(page->welcomeCard()->passwordField()->edit()->text(), "nope");
    EXPECT_EQ(ModalOverlay::topmost(scope.get()), nullptr) << "the progress ring is gone";
}

TEST_F(AccountPagesTest, AServerThatWantsACodeLeadsToTheCodePageWhichSignsIn) {
    LoginPage* page = open(new LoginPage(), 1000);
    QTest::keyClicks(page->welcomeCard()->emailField()->edit(), "bob@example.com");
    QTest::keyClicks(page->welcomeCard()->passwordField()->edit(), "pw");
    QTest::keyClick(page->welcomeCard()->passwordField()->edit(), Qt::Key_Return);
    ASSERT_TRUE(testsupport::waitFor([&] { return top<VerifyCodePage>() != nullptr; }));
    VerifyCodePage* code = top<VerifyCodePage>();
    // When the server wants a code, the password alone must leave no record behind.
    EXPECT_FALSE(storedAccount());
    ASSERT_TRUE(testsupport::waitFor([&] { return !server.lastCode("bob@example.com").isEmpty(); }))
        << "the first code is asked for when the page opens";
    ASSERT_TRUE(
        testsupport::waitFor([&] { return code->resendButton()->text() == "Resend in 60s"; }));
    EXPECT_FALSE(code->resendButton()->isEnabled());
    // The countdown runs on the test's clock, so moving that by one second changes the text from
    // 60s to 59s at once, and the next check needs no wait.
    time.advance(1s);
    EXPECT_EQ(code->resendButton()->text(), "Resend in 59s");
    ASSERT_TRUE(testsupport::waitFor([&] { return code->codeField()->hasFocus(); }));
    // Three characters too many follow the code. With a six-character code the field keeps the
    // first six and drops the "999", so Return still sends the right code.
    QTest::keyClicks(code->codeField(), server.lastCode("bob@example.com") + "999");
    EXPECT_EQ(code->codeField()->text().size(), 6) << "at most six characters";
    QTest::keyClick(code->codeField(), Qt::Key_Return);
    ASSERT_TRUE(testsupport::waitFor([&] { return top<MainNavigation>() != nullptr; }));
    EXPECT_EQ(storedAccount()->userId(), "u2");
}

// A user whose code never comes goes back to the sign-in page, with the keyboard or the arrow.
TEST_F(AccountPagesTest, TheCodePageGoesBackToTheSignInPage) {
    // One way out of the page: its name for the failure trace, and the keys that take it.
    struct Way {
        const char* name;
        std::function<void(VerifyCodePage*)> go;
    };
    const Way ways[] = {
        {"Escape in the code field",
         [](VerifyCodePage* page) { QTest::keyClick(page->codeField(), Qt::Key_Escape); }},
        {"Alt+Left in the code field",
         [](VerifyCodePage* page) {
             QTest::keyClick(page->codeField(), Qt::Key_Left, Qt::AltModifier);
         }},
        {"the back arrow",
         [](VerifyCodePage* page) {
             // An ASSERT inside this lambda leaves only the lambda. The test itself then goes on
             // to wait for the sign-in page, which does not come without the key press, and stops
             // there.
             QTest::keyClick(page->codeField(), Qt::Key_Backtab);
             ASSERT_TRUE(page->backButton()->hasFocus()) << "Shift+Tab reaches it";
             QTest::keyClick(page->backButton(), Qt::Key_Space);
         }},
    };
    // Two widths and three ways make six rounds. Each opens a new code page, because the way taken
    // in the round before has put the sign-in page in its place.
    for (const int width : {1000, 700}) {
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(way.name) + (width > 768 ? ", wide" : ", narrow"));
            VerifyCodePage* page = open(new VerifyCodePage("bob@example.com"), width);
            ASSERT_TRUE(testsupport::waitFor([&] { return page->codeField()->hasFocus(); }));
            QToolButton* back = page->backButton();
            EXPECT_TRUE(back->isVisible());
            EXPECT_EQ(back->accessibleName(), "Back to sign-in");
            // Both positions are mapped to the window, since the arrow and the field may have
            // different parents and their own y values could not be compared.
            EXPECT_LT(back->mapTo(scope.get(), QPoint(0, 0)).y(),
                      page->codeField()->mapTo(scope.get(), QPoint(0, 0)).y())
                << "it stands at the top";
            way.go(page);
            ASSERT_TRUE(testsupport::waitFor([&] { return top<LoginPage>() != nullptr; }));
            EXPECT_EQ(stack->depth(), 1) << "in the code page's place";
            EXPECT_FALSE(storedAccount());
        }
    }
}

// Runs in the narrow layout. One card serves both tabs: its title, its extra fields and its
// buttons change with the tab, so the `card` pointer stays good throughout.
TEST_F(AccountPagesTest, RegistrationOnTheSecondTabThenBackToTheLoginTab) {
    LoginPage* page = open(new LoginPage(), 700);
    app::WelcomeCard* card = page->welcomeCard();
    QTest::mouseClick(page->tabBar()->tab(1), Qt::LeftButton);
    EXPECT_EQ(card->titleLabel()->text(), "Create account");
    EXPECT_TRUE(card->codeButton()->isVisible());
    QTest::keyClicks(card->emailField()->edit(), "new@example.com");
    QTest::mouseClick(card->codeButton(), Qt::LeftButton);
    // The countdown is started by the server's answer, so its first text has to be waited for;
    // after that only the test's clock moves it.
    ASSERT_TRUE(
        testsupport::waitFor([&] { return card->codeButton()->text() == "Resend code (60s)"; }));
    EXPECT_EQ(snack(), "Verification code sent to your email");
    time.advance(1s);
    EXPECT_EQ(card->codeButton()->text(), "Resend code (59s)");
    // The login tab and back keep the form and the countdown.
    QTest::mouseClick(page->tabBar()->tab(0), Qt::LeftButton);
    // No time passes between the two clicks, so the text must be the same as before. A countdown
    // started anew would read 60s, and one that was lost would show no seconds.
    QTest::mouseClick(page->tabBar()->tab(1), Qt::LeftButton);
    EXPECT_EQ(card->codeButton()->text(), "Resend code (59s)");
    QTest::keyClicks(card->passwordField()->edit(), "s3cret!");
    QTest::keyClicks(card->confirmField()->edit(), "s3cret!");
    QTest::keyClicks(card->codeField(), server.lastCode("new@example.com"));
    QTest::keyClick(card->codeField(), Qt::Key_Return);
    // Success selects the login tab by itself. The address stays, ready for the sign-in, while the
    // password has to be typed again.
    ASSERT_TRUE(testsupport::waitFor([&] { return page->model()->selectedTab() == 0; }));
    EXPECT_EQ(snack(), "Registration successful! Please sign in with your new account.");
    EXPECT_EQ(app::SnackBar::current(scope.get())->duration(), 3000ms);
    EXPECT_EQ(card->titleLabel()->text(), "Welcome back");
    EXPECT_EQ(card->passwordField()->edit()->text(), "");
    // An empty field is not proof enough: a line edit emptied by an edit step can bring the text
    // back with undo, whereas setText drops the history.
    EXPECT_FALSE(card->passwordField()->edit()->isUndoAvailable()) << "no copy left in the undo";
    EXPECT_EQ(card->emailField()->edit()->text(), "new@example.com");
}

// The two layouts place the same controls differently, so the Tab order has to change with them:
// narrow begins with the Google button and the guest, wide ends with them.
TEST_F(AccountPagesTest, TabGoesThroughThePageInScreenOrderInBothLayouts) {
    struct Case {
        int width;
        QStringList order;
    };
    // Each list ends with the name it began with. The ninth stop thus proves that the focus goes
    // round in a circle and passes through nothing else on its way.
    const Case cases[] = {
        {700,
         {"socialLoginButton", "continueAsGuest", "loginTab", "registerTab", "emailField",
          "passwordField", "passwordVisibilityToggle", "primaryButton", "socialLoginButton"}},
        {1000,
         {"loginTab", "registerTab", "emailField", "passwordField", "passwordVisibilityToggle",
          "primaryButton", "socialLoginButton", "continueAsGuest", "loginTab"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        LoginPage* page = open(new LoginPage(), c.width);
        // The walk begins at the first control of the layout: the login tab when wide, the Google
        // button when narrow. The casts give both branches one type.
        QWidget* first = c.width > 768 ? static_cast<QWidget*>(page->tabBar()->tab(0))
                                       : static_cast<QWidget*>(page->googleButton());
        // Compared as one joined string, so a failure prints both orders in full and the first
        // difference can be seen at once.
        EXPECT_EQ(focusChain(first, c.order.size()).join(", ").toStdString(),
                  c.order.join(", ").toStdString());
        // The eye shows the password and says so to screen readers.
        app::PasswordField* password = page->welcomeCard()->passwordField();
        EXPECT_EQ(password->toggle()->accessibleName(), "Show password");
        // The page is new in each round, so the password starts hidden and one press of Space
        // shows it.
        QTest::keyClick(password->toggle(), Qt::Key_Space);
        EXPECT_EQ(password->edit()->echoMode(), QLineEdit::Normal);
        EXPECT_EQ(password->toggle()->accessibleName(), "Hide password");
    }
}

TEST_F(AccountPagesTest, TheGoogleButtonIsBusyWhileItsSequenceRunsAndTheGuestGoesOn) {
    LoginPage* page = open(new LoginPage(), 1000);
    QTest::mouseClick(page->googleButton(), Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitFor([&] { return google.interactiveCalls == 1; }));
    EXPECT_TRUE(page->googleButton()->isBusy());
    // A second click while the first sequence is still running. It is judged only at the end, when
    // the count of calls must still be 1, so a click that was merely put off would be noticed too.
    QTest::mouseClick(page->googleButton(), Qt::LeftButton);
    // The 27.5 seconds pass on the test's clock alone; what is waited for afterwards is only the
    // page's reaction.
    time.advance(27500ms);
    ASSERT_TRUE(testsupport::waitFor([&] { return snack() == "Google sign-in was canceled"; }));
    EXPECT_FALSE(page->googleButton()->isBusy());
    EXPECT_EQ(google.interactiveCalls, 1) << "the second tap started nothing";

    QTest::mouseClick(page->guestButton(), Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitFor([&] { return top<MainNavigation>() != nullptr; }));
}

// The registration tab has the longest form. When the window is too low for it, the scroll area
// has to take up the difference, not the fields.
TEST_F(AccountPagesTest, AShortWindowScrollsTheRegistrationFormInsteadOfSquashingIt) {
    struct Case {
        const char* name;
        QSize size;
        const char* locale;
    };
    // A 900x700 window, and the window's room on a 1280x720 screen.
    const Case cases[] = {
        {"window 900x700", {900, 700}, "de"},
        {"screen 1280x720", {1278, 693}, "ar"},
    };
    // The size and the language change together: German in the first window, and Arabic, laid out
    // from right to left, in the lower one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoginPage* page = open(new LoginPage(), c.size.width(), c.locale, c.size.height());
        app::WelcomeCard* card = page->welcomeCard();
        QTest::mouseClick(page->tabBar()->tab(1), Qt::LeftButton);
        settle();
        QTest::keyClicks(card->codeField(), "123456");
        const std::pair<const char*, QWidget*> controls[] = {
            {"e-mail", card->emailField()->edit()},
            {"password", card->passwordField()->edit()},
            {"confirmation", card->confirmField()->edit()},
            {"code", card->codeField()},
            {"code button", card->codeButton()},
            {"sign-up button", card->primaryButton()},
        };
        for (const auto& [what, control] : controls) {
            // A layout without enough room takes height away from its widgets, so a control lower
            // than its size hint is the sign of squashing.
            EXPECT_GE(control->height(), control->sizeHint().height()) << what;
        }
        // Tab walks down the form and the page scrolls along to the last control.
        auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("loginScroll"));
        ASSERT_TRUE(scroll);
        card->emailField()->edit()->setFocus(Qt::TabFocusReason);
        // Each press goes to the widget that has the focus at that moment. Twelve presses are the
        // limit, so a focus that never reaches the button ends in the assertion below and not in
        // an endless loop.
        for (int i = 0; i < 12 && !card->primaryButton()->hasFocus(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        ASSERT_TRUE(card->primaryButton()->hasFocus());
        // Mapped to the viewport, the position includes how far the page is scrolled. The whole
        // button must lie inside; one cut at the lower edge fails.
        const QRect shown(card->primaryButton()->mapTo(scroll->viewport(), QPoint(0, 0)),
                          card->primaryButton()->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(shown));
    }
}

// First the guest, then a signed-in user, in two windows. The account is stored between them, so
// the second page finds it when it opens.
TEST_F(AccountPagesTest, TheProfileShowsTheGuestCardOrTheCardsOfTheSignedInUser) {
    ProfilePage* guest = openProfile(1000);
    ASSERT_TRUE(testsupport::waitFor([&] { return guest->guestCard()->isVisible(); }));
    EXPECT_FALSE(guest->signedInBlock()->isVisible());
    QTest::mouseClick(guest->registerButton(), Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitFor([&] { return top<LoginPage>() != nullptr; }));
    EXPECT_EQ(stack->depth(), 2) << "pushed above the page";

    signedIn();
    // "Bank" has null where a list of entries belongs, so the page also has to cope with a
    // category without one.
    prefs.setString("vault_categories", R"({"Mail":[{"title":"a"},{"title":"b"}],"Bank":null})");
    ProfilePage* page = openProfile(1000);
    // The name is only in the server's reply, so seeing it means that the fetch has come through.
    // The avatar's "AL" is made from its two words.
    ASSERT_TRUE(testsupport::waitFor([&] { return page->nameLabel()->text() == "Ada Lovelace"; }));
    EXPECT_EQ(page->avatar()->text(), "AL");
    EXPECT_EQ(page->emailLabel()->text(), "ada@example.com");
    EXPECT_EQ(page->memberSinceLabel()->text(), "October 31, 2025");
    EXPECT_TRUE(page->storageLabel()->text().endsWith(" KB / 100000 KB"));
    EXPECT_EQ(page->storageBar()->value(), 0);
    EXPECT_TRUE(page->devicesCard()->isVisible());
    EXPECT_TRUE(page->helpButton()->isVisible());
    EXPECT_EQ(page->helpButton()->accessibleName(), "Help & Support");

    // This machine alone, current and active now, in every text of its row. The rows of the
    // loads before (the cache, the device card, the fetch) are deleted once the loads are over:
    // only the rows left on the screen are looked at.
    const app::AppLocalizations& en = app::l10n(page);
    // Waits until the loads are over, checks the only row and returns it, or null when a row or a
    // label is missing. Since it returns a value it uses EXPECT with early returns; a failed check
    // is recorded even where the caller ignores the result.
    auto thisMachineAlone = [&]() -> QFrame* {
        testsupport::drainPendingWork();
        const QList<QFrame*> rows = page->devicesCard()->findChildren<QFrame*>("profileDevice");
        EXPECT_EQ(rows.size(), 1);
        if (rows.size() != 1) {
            return nullptr;
        }
        const auto* badge = rows[0]->findChild<QLabel*>("currentDeviceBadge");
        const auto* lastActive = rows[0]->findChild<QLabel*>("deviceLastActive");
        const auto* uuid = rows[0]->findChild<QLabel*>("deviceUuid");
        EXPECT_TRUE(badge && lastActive && uuid);
        if (!badge || !lastActive || !uuid) {
            return nullptr;
        }
        EXPECT_EQ(badge->text().toStdString(), en.profileCurrentDevice().toStdString());
        EXPECT_EQ(lastActive->text().toStdString(),
                  en.profileLastActive(en.profileNow()).toStdString());
        // A UUID in text form has 32 hexadecimal digits and 4 hyphens, 36 characters. The anchors
        // at both ends allow nothing else in the label but the caption.
        EXPECT_TRUE(uuid->text().contains(QRegularExpression("^Device ID: [0-9a-f-]{36}$")))
            << uuid->text().toStdString();
        return rows[0];
    };
    ASSERT_TRUE(testsupport::waitFor([&] { return page->model()->fetchCount() >= 1; }));
    QFrame* row = thisMachineAlone();
    ASSERT_TRUE(row);
    QToolButton* copy = row->findChild<QToolButton*>("deviceCopyUuid");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->accessibleName(), "Copy device ID");
    QTest::mouseClick(copy, Qt::LeftButton);
    // Only the identifier is copied: with the caption "Device ID: " before it the text would have
    // 47 characters.
    EXPECT_EQ(QApplication::clipboard()->text().size(), 36);
    EXPECT_EQ(snack(), app::l10n(page).settingsDeviceUuidCopied());

    // Tab selections refresh at most once in two seconds; a later one shows this machine active
    // at that time, in a new row whose texts are all there.
    time.advance(std::chrono::minutes(3));
    // Read after the clock was moved and before the two calls below, so that exactly one more
    // fetch can be asked for, however many the opening of the page needed.
    const int before = page->model()->fetchCount();
    refresh();
    refresh();
    ASSERT_TRUE(testsupport::waitFor([&] { return page->model()->fetchCount() == before + 1; }));
    // The condition is never true, so this turns the event loop for 50 ms. A second fetch gets the
    // chance to show up before the count is looked at again.
    testsupport::waitFor([] { return false; }, 50);
    EXPECT_EQ(page->model()->fetchCount(), before + 1);
    thisMachineAlone();
}

TEST_F(AccountPagesTest, OnAnArabicPageLatinTextsAndDigitsKeepToTheEdgesOfTheirRows) {
    // How far a text may stand off its edge: the side bearings of its glyphs.
    constexpr int kSlack = 3;
    // A text to check and the edge it has to keep to. A label that fills its place serves as its
    // own row.
    struct Case {
        const char* what;
        QLabel* label;
        QWidget* row;  // the widget whose edge the text keeps to
        bool leading;  // the leading edge (the right one), else the trailing one (the left)
    };
    // Measures the drawn pixels, not the label's geometry: a label may fill its row while its text
    // stands at the wrong side. An ASSERT in here ends only this check, and the other cases still
    // run.
    auto check = [&](const Case& c) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.label && c.label->isVisible());
        const std::optional<testsupport::InkColumns> ink = testsupport::inkColumns(c.label, c.row);
        ASSERT_TRUE(ink);
        // A label that is its own row is measured inside its margins, which are not the text's
        // fault; any other row counts with its full width.
        const QRect row = c.row == c.label ? c.label->contentsRect() : c.row->rect();
        if (c.leading) {
            // Both values are the last column still inside, so a flush text gives 0. In a row 200
            // wide, right() is 199: ink ending at 197 is 2 off and passes, at 195 it is 4 off and
            // fails.
            EXPECT_LE(std::abs(row.right() - ink->right), kSlack) << c.label->text().toStdString();
        } else {
            EXPECT_LE(std::abs(ink->left - row.left()), kSlack) << c.label->text().toStdString();
        }
    };

    LoginPage* login = open(new LoginPage(), 1000, "ar");
    auto* brand = login->findChild<QLabel*>(QStringLiteral("loginBrandTitle"));
    // Checked before the profile is opened, because that replaces the window this label belongs
    // to.
    check({"the brand name beside its badge", brand, brand, true});

    signedIn();
    // One minute, 60,000 ms, before kNowMs, in local time and in the text form the vault stores.
    // As the entry's change time it gives the page a last activity to show.
    const QString minuteAgo =
        app::DateTimeText::local(QDateTime::fromMSecsSinceEpoch(kNowMs - 60'000)).toText();
    prefs.setString(
        "vault_categories",
        QStringLiteral(R"({"Mail":[{"title":"a","updatedTime":"%1"}]})").arg(minuteAgo));
    ProfilePage* page = openProfile(1000, "ar");
    ASSERT_TRUE(testsupport::waitFor([&] { return page->nameLabel()->text() == "Ada Lovelace"; }));
    settle();
    // The time of day is one left-to-right piece: "1:06 AM", never "AM 1:06".
    EXPECT_TRUE(page->lastActivityLabel()->text().contains(
        QRegularExpression(QStringLiteral("\u2066\\d{1,2}:\\d\\d [AP]M\u2069"))))
        << page->lastActivityLabel()->text().toStdString();
    QLabel* detailsEmail = nullptr;
    // The label is found by its text inside the details card. If none has it the pointer stays
    // null, and the check reports that instead of crashing.
    for (QLabel* label : page->findChild<QFrame*>("profileDetailsCard")->findChildren<QLabel*>()) {
        if (label->text() == "ada@example.com") {
            detailsEmail = label;
        }
    }
    // The two figures of the usage card are measured against this bar's left edge, so they must
    // reach the end of the row and not just the end of their own label.
    QProgressBar* bar = page->storageBar();
    for (const Case& c : {
             Case{"usage: the storage figure at the row's end", page->storageLabel(), bar, false},
             Case{"usage: the last activity at the row's end", page->lastActivityLabel(), bar,
                  false},
             Case{"details: the e-mail under its caption", detailsEmail, detailsEmail, true},
         }) {
        check(c);
    }
    // The device rows are loaded separately from the name, so they need a wait of their own before
    // the label can be looked up.
    ASSERT_TRUE(testsupport::waitFor([&] { return !page->model()->devices().empty(); }));
    settle();
    auto* deviceName = page->devicesCard()->findChild<QLabel*>(QStringLiteral("deviceName"));
    check({"devices: the name beside its icon", deviceName, deviceName, true});
}

// The help button stands over the page's corner: wherever the page is scrolled, no text or
// control of the cards lies under it.
TEST_F(AccountPagesTest, TheProfileHelpButtonCoversNothingWhereverThePageIsScrolled) {
    signedIn();
    struct Case {
        int width;
        const char* locale;
    };
    // All widths are above 768, since the narrow layout does not show the button. The height of
    // 700 is low enough for the page to scroll, which is asserted below.
    for (const Case& c : {Case{800, "en"}, Case{800, "de"}, Case{1366, "en"}}) {
        SCOPED_TRACE(std::to_string(c.width) + " " + c.locale);
        ProfilePage* page = openProfile(c.width, c.locale, 700);
        ASSERT_TRUE(testsupport::waitFor([&] { return page->model()->signedIn(); }));
        settle();
        QToolButton* help = page->helpButton();
        ASSERT_TRUE(help->isVisible());
        QScrollArea* scroll = page->findChild<QScrollArea*>(QStringLiteral("profileScroll"));
        QScrollBar* bar = scroll->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0) << "the page scrolls";
        // The button's geometry is given in its parent's coordinates, so the viewport and every
        // widget are mapped to that parent before they are compared.
        QWidget* body = help->parentWidget();
        const QRect viewport(scroll->viewport()->mapTo(body, QPoint(0, 0)),
                             scroll->viewport()->size());
        QStringList covered;
        // While the page scrolls, a widget stays under the button for about the sum of both
        // heights, so steps of 8 pixels do not jump over it.
        for (int value = 0; value <= bar->maximum(); value += 8) {
            bar->setValue(value);
            for (QWidget* w : scroll->widget()->findChildren<QWidget*>()) {
                // Only what can be read or used counts. The cards and other containers reach under
                // the button by their nature and would fail the test without covering anything.
                const bool shows = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                                   qobject_cast<QProgressBar*>(w);
                // Cut to the viewport: a widget scrolled out of view still has a position, but an
                // empty rectangle meets nothing.
                const QRect seen =
                    QRect(w->mapTo(body, QPoint(0, 0)), w->size()).intersected(viewport);
                if (shows && w->isVisible() && seen.intersects(help->geometry())) {
                    auto* label = qobject_cast<QLabel*>(w);
                    const QString what =
                        label && !label->text().isEmpty() ? label->text() : w->objectName();
                    // The same widget is met at many scroll positions; naming it once keeps the
                    // failure message readable.
                    if (!covered.contains(what)) {
                        covered << what;
                    }
                }
            }
        }
        EXPECT_EQ(covered.join(QStringLiteral(", ")).toStdString(), "") << "under the button";
    }
}

// Tab comes to the profile's controls in the order they are read, the device rows loaded after
// the page was built in their card's place and the help button under the cards last.
TEST_F(AccountPagesTest, TabGoesThroughTheProfileInReadingOrder) {
    signedIn();
    for (const int width : {800, 1366}) {
        SCOPED_TRACE(width);
        ProfilePage* page = openProfile(width, "en", 700);
        // Draining inside the condition also carries out deferred deletions, so the copy button
        // that is found belongs to a row that stays, not to one about to be replaced.
        ASSERT_TRUE(testsupport::waitFor([&] {
            testsupport::drainPendingWork();
            return page->devicesCard()->findChild<QToolButton*>("deviceCopyUuid") != nullptr;
        }));
        settle();
        // Any control in the circle would do as a start, because the list is turned round
        // afterwards. This one belongs to the page itself and does not depend on a load.
        page->deleteAllButton()->setFocus(Qt::TabFocusReason);
        QStringList stops;
        for (int i = 0; i < 20; ++i) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            // A name seen before means that the circle is closed. The 20 rounds are only a limit;
            // the expected circle has 13 stops.
            if (stops.contains(focus->objectName())) {
                break;
            }
            stops << focus->objectName();
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        // Round from the sidebar's first item.
        const qsizetype start = stops.indexOf(QStringLiteral("navItem0"));
        ASSERT_GE(start, 0) << stops.join(QStringLiteral(", ")).toStdString();
        // Begun at the delete button, the list has four page controls before navItem0, so `start`
        // is 4: the nine names from there on come first and the four are put behind them.
        stops = stops.mid(start) + stops.mid(0, start);
        EXPECT_EQ(stops.join(QStringLiteral(", ")).toStdString(),
                  "navItem0, navItem1, navItem2, navItem3, navItem4, navItem5, navItem6, "
                  "sidebarLogout, deviceCopyUuid, profileDeleteAllPasswords, profileDeleteAccount, "
                  "profileLogout, profileHelpButton");
    }
}

// Both buttons ask first and then only say that deleting is not available. The stored vault text
// and the account must be just as they were.
TEST_F(AccountPagesTest, TheDangerZoneSaysItCannotDeleteAndDeletesNothing) {
    signedIn();
    prefs.setString("vault_categories", R"({"Mail":[]})");
    ProfilePage* page = openProfile(700);
    ASSERT_TRUE(testsupport::waitFor([&] { return page->signedInBlock()->isVisible(); }));
    EXPECT_FALSE(page->helpButton()->isVisible()) << "no help button when narrow";
    for (QPushButton* button : {page->deleteAllButton(), page->deleteAccountButton()}) {
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(press("Delete"));
        ASSERT_TRUE(testsupport::waitFor(
            [&] { return snack() == "Deleting is not available yet. Nothing was deleted."; }));
        // The second button gives the same message. Without this, the next wait would be met by
        // the first button's bar and prove nothing.
        app::SnackBar::current(scope.get())->dismiss();
    }
    EXPECT_EQ(prefs.getString("vault_categories"), R"({"Mail":[]})");
    EXPECT_TRUE(storedAccount());
}

// Asks twice: the first dialog is cancelled and must change nothing, the second is confirmed. The
// depth of 1 at the end shows that the profile is no longer under the sign-in page.
TEST_F(AccountPagesTest, LogoutFromTheProfileLeavesOnlyTheSignInPage) {
    signedIn();
    ProfilePage* page = openProfile(1000);
    ASSERT_TRUE(testsupport::waitFor([&] { return page->signedInBlock()->isVisible(); }));
    QTest::mouseClick(page->logoutButton(), Qt::LeftButton);
    ASSERT_TRUE(press("Cancel"));
    // The second press must not find the first dialog still closing, so its end is waited for
    // before the button is clicked again.
    testsupport::waitFor([&] { return dialog() == nullptr; });
    EXPECT_TRUE(storedAccount()) << "cancel changes nothing";
    QTest::mouseClick(page->logoutButton(), Qt::LeftButton);
    ASSERT_TRUE(press("Logout"));
    ASSERT_TRUE(testsupport::waitFor([&] { return top<LoginPage>() != nullptr; }));
    EXPECT_EQ(stack->depth(), 1);
    EXPECT_FALSE(storedAccount());
    EXPECT_EQ(snack(), "") << "a clean sign-out says nothing";
}

// The sign-out is local first: a server that takes the logout call and never answers holds
// neither the sign-in page nor the removal of the record for the 30 seconds its call may take.
TEST_F(AccountPagesTest, ASilentServerDoesNotHoldTheSignOut) {
    signedIn();
    testsupport::FakeHttpServer::Response silent;
    silent.silent = true;
    server.http().setResponse("/user/v1/node/logout", silent);
    ProfilePage* page = openProfile(1000);
    ASSERT_TRUE(testsupport::waitFor([&] { return page->signedInBlock()->isVisible(); }));
    QTest::mouseClick(page->logoutButton(), Qt::LeftButton);
    ASSERT_TRUE(press("Logout"));
    // The test's clock is not moved, and waitFor gives up after five real seconds, so a sign-out
    // that waited out the server's call would fail here.
    ASSERT_TRUE(testsupport::waitFor([&] { return top<LoginPage>() != nullptr; }))
        << "no time passes for the server's call";
    EXPECT_EQ(stack->depth(), 1);
    EXPECT_FALSE(storedAccount());
    EXPECT_EQ(ModalOverlay::topmost(scope.get()), nullptr) << "no ring is left waiting";
    // The call may reach the server after the page has already changed, so it is waited for as
    // well.
    EXPECT_TRUE(testsupport::waitFor([&] {
        return server.http().requests().last().path == "/user/v1/node/logout";
    })) << "the server is still told";
}

// The server's "not signed in" (20000) removes the record on the profile tab; every other view
// of the signed-in state in the shell follows at once: each page's sidebar, the vault header's
// buttons and status, the settings' account sections.
TEST_F(AccountPagesTest, ANotSignedInReplyShowsSignedOutEverywhereAtOnce) {
    signedIn();
    MainNavigation* nav = open(new MainNavigation(), 1000);
    // Each page of the shell has a sidebar of its own, so one that missed the news would show the
    // old state as soon as its tab is opened.
    std::vector<app::Sidebar*> sidebars;
    for (int tab = 0; tab < nav->pageCount(); ++tab) {
        sidebars.push_back(nav->page(tab)->sidebar());
    }
    // The numbers are positions in the shell. If the pages were reordered the casts would give
    // null, and the assertion below stops the test before a wrong page is used.
    auto* profile = qobject_cast<ProfilePage*>(nav->page(6));
    auto* vault = qobject_cast<app::VaultPage*>(nav->page(0));
    auto* settings = qobject_cast<app::SettingsPage*>(nav->page(5));
    ASSERT_TRUE(profile && vault && settings);
    const auto allSignedIn = [&] {
        return std::all_of(sidebars.begin(), sidebars.end(),
                           [](app::Sidebar* s) { return s->signedIn(); }) &&
               vault->model()->isLoggedIn() && settings->model()->signedIn() &&
               profile->model()->signedIn();
    };
    // Everything has to be seen signed in first; otherwise the signed-out checks further down
    // could pass on views that had never changed.
    ASSERT_TRUE(testsupport::waitFor(allSignedIn));
    ASSERT_TRUE(testsupport::waitFor([&] { return profile->model()->fetchCount() == 1; }));
    auto* status = vault->findChild<QLabel*>("vaultStatusText");
    EXPECT_EQ(status->text(), "Encrypted & Synced");

    // Put in place only after the first fetch is over, so that one got the good reply and the next
    // one gets this.
    server.http().setResponse("/user/v1/node/get-user-info",
                              {200,
                               R"({"status":20000,"message":"not signed in"})",
                               {{"Content-Type", "application/json"}}});
    // Three seconds take the clock past the two-second limit on refreshes. Without them the tap on
    // the profile's tab would fetch nothing, and the new reply would never be seen.
    time.advance(std::chrono::seconds(3));
    nav->onItemTapped(6);
    ASSERT_TRUE(testsupport::waitFor([&] { return !profile->model()->signedIn(); }));
    EXPECT_FALSE(storedAccount());
    EXPECT_TRUE(testsupport::waitFor([&] {
        return std::none_of(sidebars.begin(), sidebars.end(),
                            [](app::Sidebar* s) { return s->signedIn(); });
    })) << "every page's sidebar";
    // A widget on a hidden tab never counts as visible, so the buttons are looked at in the
    // sidebar of the tab now shown.
    app::Sidebar* shown = nav->page(6)->sidebar();
    EXPECT_TRUE(shown->findChild<QWidget*>("sidebarSignIn")->isVisible());
    EXPECT_FALSE(shown->findChild<QWidget*>("sidebarLogout")->isVisible());
    EXPECT_TRUE(profile->guestCard()->isVisible());
    EXPECT_TRUE(testsupport::waitFor([&] { return !vault->model()->isLoggedIn(); }))
        << "the vault header";
    nav->onItemTapped(0);
    EXPECT_TRUE(testsupport::waitFor([&] { return status->text() == "Encrypted"; }))
        << status->text().toStdString();
    EXPECT_TRUE(testsupport::waitFor([&] { return !settings->model()->signedIn(); }))
        << "the settings' account sections";
}

// The sidebar's logout is tried at the wide width and cancelled, then the header's is confirmed at
// the narrow one, so one shell shows both ways out.
TEST_F(AccountPagesTest, TheSidebarAndTheNarrowVaultHeaderSignOut) {
    signedIn(QStringLiteral("grace.hopper@example.com"));
    // The name and the address begin with different letters, so the header's "A" can come only
    // from the stored name and not from the address, which begins with "g".
    prefs.setString("user_name", "ada");
    MainNavigation* nav = open(new MainNavigation(), 1000);
    app::Sidebar* sidebar = nav->page(0)->sidebar();
    ASSERT_TRUE(testsupport::waitFor([&] { return sidebar->signedIn(); }));
    QPushButton* logout = sidebar->findChild<QPushButton*>("sidebarLogout");
    EXPECT_TRUE(logout->isEnabled());
    QTest::mouseClick(logout, Qt::LeftButton);
    ASSERT_TRUE(press("Cancel"));
    testsupport::waitFor([&] { return dialog() == nullptr; });

    // The same window is made narrow, not opened anew: the running shell has to change its layout
    // and keep the signed-in state.
    scope->resize(700, 875);
    settle();
    auto* header = nav->page(0)->findChild<app::VaultHeader*>();
    ASSERT_TRUE(testsupport::waitFor([&] { return header->isLoggedIn(); }));
    ASSERT_TRUE(testsupport::waitFor([&] { return header->userInitial() == "A"; }))
        << "the initial follows the sign-in check";
    QToolButton* out = header->findChild<QToolButton*>("logoutButton");
    ASSERT_TRUE(out->isVisible());
    QTest::mouseClick(out, Qt::LeftButton);
    ASSERT_TRUE(press("Logout"));
    ASSERT_TRUE(testsupport::waitFor([&] { return top<LoginPage>() != nullptr; }));
    EXPECT_FALSE(storedAccount());
    // The sign-out clears the stored name along with the account, so the next user does not see
    // this one's initial.
    EXPECT_FALSE(prefs.getString("user_name"));
}

// Four languages at five widths make 20 rounds with four pictures each. The pictures go to a
// folder under the current directory for looking at; the test itself judges only the list of cut
// texts and whether each picture was saved.
TEST_F(AccountPagesTest, TextsFitInFourLanguagesAtEveryWidth) {
    const QString dir = QDir::currentPath() + "/screenshots";
    QDir().mkpath(dir);
    signedIn();
    for (const char* locale : {"en", "de", "ja", "ar"}) {
        // 420 is the narrow layout, and 769 is the first width that counts as wide, where the wide
        // layout has the least room.
        for (int width : {420, 769, 820, 900, 1366}) {
            const int height = width == 1366 ? 768 : 875;
            const QString suffix =
                QStringLiteral("%1_%2.png").arg(QLatin1String(locale)).arg(width);
            SCOPED_TRACE(testing::Message() << locale << " " << width);
            LoginPage* login = open(new LoginPage(), width, locale, height);
            // An empty string means that no text is cut. Otherwise the failure lists each cut text
            // with its widget's name.
            EXPECT_EQ(testsupport::cutTexts(login).join(u'\n').toStdString(), "");
            EXPECT_TRUE(scope->grab().save(dir + "/login_" + suffix));
            // The registration form has more texts than the login form and appears without a new
            // page, so it is laid out and measured separately.
            QTest::mouseClick(login->tabBar()->tab(1), Qt::LeftButton);
            settle();
            EXPECT_EQ(testsupport::cutTexts(login).join(u'\n').toStdString(), "");
            EXPECT_TRUE(scope->grab().save(dir + "/register_" + suffix));

            VerifyCodePage* code =
                open(new VerifyCodePage("bob@example.com"), width, locale, height);
            // The countdown starts when the server has answered the send, which under load is
            // later than the page's first frame; its longer text is laid out on the next turn.
            EXPECT_TRUE(
                testsupport::waitFor([&] { return code->model()->countdown().seconds() >= 10; }));
            settle();
            EXPECT_EQ(testsupport::cutTexts(code).join(u'\n').toStdString(), "");
            EXPECT_TRUE(scope->grab().save(dir + "/verify_code_" + suffix));

            ProfilePage* profile = openProfile(width, locale, height);
            // The result is not checked: the wait only gives the device rows time to appear, so
            // that their texts are measured too.
            testsupport::waitFor([&] { return !profile->model()->devices().empty(); });
            settle();
            EXPECT_EQ(testsupport::cutTexts(profile).join(u'\n').toStdString(), "");
            EXPECT_TRUE(scope->grab().save(dir + "/profile_" + suffix));
        }
    }
}

}  // namespace
