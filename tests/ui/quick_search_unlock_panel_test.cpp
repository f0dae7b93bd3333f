// The quick-search unlock panel on its own, as the quick-search window will show it: keys typed
// with QTest, the PIN in the memory secure store, the window's flag and ready signal given by
// the test, the desktop's check through the local authentication channel, all in virtual time.
#include "widgets/quick_search_unlock_panel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "services/desktop_shell_service.h"
#include "services/lock_service.h"
#include "support/app/fake_local_auth.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/virtual_time.h"
#include "support/texts_fit.h"
#include "support/wait.h"
#include "theme/app_theme.h"
#include "widgets/localization_scope.h"
#include "widgets/pin_pad.h"

namespace {

using app::DesktopShellService;
using app::QuickSearchUnlockPanel;
using namespace std::chrono_literals;

// Stored as the PIN in SetUp() and typed by the tests. The wrong entries used below also have six
// digits, because the check starts by itself with the last digit.
const QString kPin = QStringLiteral("482916");

// The window around the panel; records the keys the panel passed on.
class Host : public app::LocalizationScope {
public:
    // A fixed locale, so the English texts can be compared whatever the language of the machine.
    Host() : LocalizationScope(app::AppLocale{"en", "", "US"}) {}
    std::vector<int> passedOn;

protected:
    // Qt hands a key press to the parent only when the focused widget ignores it, so what arrives
    // here is exactly what the panel did not take. The base class is not called, and the event
    // ends here.
    void keyPressEvent(QKeyEvent* event) override { passedOn.push_back(event->key()); }
};

// makePanel() puts a panel into the shown host, and its two callbacks only count, so the panel
// stays usable after a close or an unlock. Delays pass only when untilFirstPrompt() advances the
// virtual clock; settle() lets queued work finish without advancing it.
class QuickSearchUnlockPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secrets);
        DesktopShellService::setInstance(&shell);
        // Stored before a panel is made, so the PIN is already there while the panel prepares.
        secrets.values.insert(QStringLiteral("app_lock_password"), kPin);
        host.resize(560, 520);
        layout->setContentsMargins(0, 0, 0, 0);
        // The host is shown before it has a panel, so each panel appears in a visible window, as
        // the focus check needs.
        host.show();
    }
    void TearDown() override {
        // The panel goes first and the queued work is drained while the services are still
        // installed. Deleting is harmless if a test has removed the panel already, as the QPointer
        // is then null.
        delete panel;
        testsupport::VirtualTime::drain();
        DesktopShellService::setInstance(nullptr);
        app::SecureStorage::setInstance(nullptr);
        app::PreferenceStore::setInstance(nullptr);
    }
    QuickSearchUnlockPanel* makePanel() {
        panel = new QuickSearchUnlockPanel([this] { ++closes; }, [this] { ++unlocks; }, &host);
        layout->addWidget(panel);
        panel->show();
        // Preparing is asynchronous; before it is done, the biometric button and the typed digits
        // cannot be checked reliably.
        EXPECT_TRUE(testsupport::waitFor([&] { return panel->isPrepared(); }));
        return panel;
    }
    // Virtual-time work and Qt events can each queue more of the other, so they are run in turns.
    // qWait(1) spends a real millisecond and does not advance the virtual clock.
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            testsupport::VirtualTime::drain();
            QTest::qWait(1);
        }
    }
    // Virtual time from now until the first prompt opens (10 ms steps), or none within 10 s.
    std::optional<std::chrono::milliseconds> untilFirstPrompt(
        const std::function<void(std::chrono::milliseconds)>& at = {}) {
        // `at` runs before the check, so something set at 200 ms can show its effect in that same
        // step. The result is a multiple of 10 ms, and 0 if a prompt is already open. The prompt
        // count has to be 0 at the start.
        for (auto t = 0ms; t <= 10s; t += 10ms) {
            if (at) {
                at(t);
            }
            settle();
            if (auth.prompts > 0) {
                return t;
            }
            time.advance(10ms);
        }
        // No prompt in 10 s, far beyond the longest expected wait of 3350 ms.
        return std::nullopt;
    }

    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secrets;
    testsupport::VirtualTime time;
    testsupport::FakeLocalAuth auth;
    DesktopShellService shell;
    Host host;
    // Belongs to the host. The initialiser uses the host's address, so it has to stay declared
    // after it.
    QVBoxLayout* layout = new QVBoxLayout(&host);
    // Becomes null by itself when the panel is deleted, which lets a test remove the panel in the
    // middle of a run.
    QPointer<QuickSearchUnlockPanel> panel;
    int closes = 0;
    int unlocks = 0;
};

TEST_F(QuickSearchUnlockPanelTest, TheKeyboardTypesTheDigitsEscapeClosesAndTheRestPassesOn) {
    makePanel();
    EXPECT_EQ(panel->titleLabel()->text(), "Enter Password");
    EXPECT_TRUE(panel->hasFocus()) << "the panel takes the focus when shown";
    // Neither the setting nor a fingerprint has been set up in this test.
    EXPECT_FALSE(panel->biometricButton()->isVisible());
    EXPECT_EQ(panel->closeButton()->toolTip(), "Cancel");

    // Wrong: shake, error, emptied; no count, no limit.
    QTest::keyClicks(panel, QStringLiteral("111111"));
    settle();
    EXPECT_TRUE(panel->enteredDigits().isEmpty());
    EXPECT_EQ(panel->errorLabel()->text(), "Incorrect password. Please try again.");
    EXPECT_EQ(panel->pinDots()->shakeAnimation()->state(), QAbstractAnimation::Running);

    // Letters and other keys do nothing and are passed on; a held digit counts once.
    host.passedOn.clear();
    QTest::keyClick(panel, Qt::Key_A);
    QTest::keyClick(panel, Qt::Key_F5);
    QTest::keyClick(panel, Qt::Key_V, Qt::ControlModifier);
    // For Ctrl+V QTest also presses the Control key itself, hence four entries for three clicks.
    EXPECT_EQ(host.passedOn, (std::vector<int>{Qt::Key_A, Qt::Key_F5, Qt::Key_Control, Qt::Key_V}));
    EXPECT_TRUE(panel->showsError()) << "keys that type nothing leave the error line";
    QKeyEvent first(QEvent::KeyPress, Qt::Key_4, Qt::NoModifier, QStringLiteral("4"));
    // The last argument marks an automatic repeat. keyClick() cannot produce one, so these events
    // are built by hand.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_4, Qt::NoModifier, QStringLiteral("4"), true);
    QApplication::sendEvent(panel, &first);
    QApplication::sendEvent(panel, &repeat);
    QApplication::sendEvent(panel, &repeat);
    EXPECT_EQ(panel->enteredDigits(), "4");
    EXPECT_FALSE(panel->showsError()) << "the first digit hides the error";
    // Other scripts' digits are passed on too.
    QKeyEvent arabic(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("\u0668"));
    QApplication::sendEvent(panel, &arabic);
    EXPECT_EQ(panel->enteredDigits(), "4");

    // Escape closes at any time, also with digits typed.
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
    QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
    EXPECT_EQ(closes, 2);

    // A store that cannot be read is said, not taken for a wrong PIN.
    secrets.failWith = QStringLiteral("unavailable");
    // Takes away the 4 typed above; otherwise it would count as the first digit and the PIN would
    // be shifted by one.
    QTest::keyClick(panel, Qt::Key_Backspace);
    QTest::keyClicks(panel, kPin);
    settle();
    EXPECT_EQ(panel->errorLabel()->text(),
              "The PIN cannot be checked: the secret store is not answering. Please try again.");
    // An unreadable store must not unlock either, even though the digits typed are the right ones.
    EXPECT_EQ(unlocks, 0);
    secrets.failWith.clear();

    // Backspace, then the rest of the PIN on the numeric keypad: verified with no further key.
    QTest::keyClick(panel, Qt::Key_Backspace);
    // Has to hold before the PIN is typed again, since a digit left from the failed try would
    // shift it.
    EXPECT_TRUE(panel->enteredDigits().isEmpty());
    for (QChar c : kPin) {
        // Qt's key codes for the digits equal their character codes, so the cast is enough: '4' is
        // 0x34, as is Qt::Key_4.
        QTest::keyClick(panel, static_cast<Qt::Key>(c.unicode()), Qt::KeypadModifier);
    }
    settle();
    EXPECT_EQ(unlocks, 1);
}

TEST_F(QuickSearchUnlockPanelTest, TheAutomaticPromptWaitsForTheWindow) {
    prefs.setString(QStringLiteral("settings_vo_anonymous"),
                    QStringLiteral(R"({"security":{"biometricUnlock":true}})"));
    // The expected times add up from the waits: 100 ms after the ready signal, or 3000 + 100 ms
    // when it never comes. A flag set at 200 ms counts from 250 ms, giving 250 + 3000 + 100 =
    // 3350. With no flag at all the prompt comes at 500 ms.
    const struct {
        const char* what;
        std::function<void()> before;                              // before the panel
        std::function<void(std::chrono::milliseconds)> meanwhile;  // at each 10 ms step
        std::optional<std::chrono::milliseconds> prompt;           // none: no prompt
    } cases[] = {
        {"window on screen and ready",
         [&] {
             shell.setQuickSearchWindowActive(true);
             shell.notifyQuickSearchWindowReady();
         },
         nullptr, 100ms},
        {"window on screen, ready signal never given",
         [&] { shell.setQuickSearchWindowActive(true); }, nullptr, 3100ms},
        {"window on screen, ready 1 s later", [&] { shell.setQuickSearchWindowActive(true); },
         [&](auto t) {
             if (t == 1000ms)
                 shell.notifyQuickSearchWindowReady();
         },
         1100ms},
        {"window flag comes 200 ms later, never ready", nullptr,
         [&](auto t) {
             if (t == 200ms)
                 shell.setQuickSearchWindowActive(true);
         },
         3350ms},
        {"no window flag within 500 ms", nullptr, nullptr, 500ms},
        {"no window flag, the wall clock set back an hour meanwhile", nullptr,
         [&](auto t) {
             // The 500 ms have to be measured as elapsed time. Measured by the wall clock, the
             // wait would grow by an hour and no prompt would come within the 10 s.
             if (t == 100ms)
                 time.setWallClock(time.wallMs() - 3'600'000);
         },
         500ms},
        {"the window goes before it is ready", [&] { shell.setQuickSearchWindowActive(true); },
         [&](auto t) {
             if (t == 300ms)
                 shell.setQuickSearchWindowActive(false);
         },
         std::nullopt},
        {"the panel goes before its prompt", [&] { shell.setQuickSearchWindowActive(true); },
         [&](auto t) {
             // A wait is still running at 300 ms; it must neither open a prompt nor touch the
             // deleted panel.
             if (t == 300ms)
                 delete panel;
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left. The second case expects 3100 ms although the first
        // gave the ready signal, so switching the flag off and on must also forget that signal.
        delete panel;
        shell.setQuickSearchWindowActive(false);
        // Reset comes before the enrolment, so each case starts with no prompt counted and one
        // fingerprint.
        auth.reset();
        auth.enrollFingerprint();
        // Keeps the prompt open until answerPrompt(), which makes a second press during it
        // possible.
        auth.holdPrompts = true;
        if (c.before) {
            c.before();
        }
        makePanel();
        EXPECT_TRUE(panel->biometricButton()->isVisible());
        // Two empty optionals are equal, so the cases without a prompt are checked by the same
        // line.
        EXPECT_EQ(untilFirstPrompt(c.meanwhile), c.prompt);
        if (c.prompt && panel) {
            // A press while the dialog is open starts no second one; the answer unlocks.
            QTest::mouseClick(panel->biometricButton(), Qt::LeftButton);
            settle();
            EXPECT_EQ(auth.prompts, 1);
            auth.answerPrompt(true);
            settle();
            EXPECT_EQ(unlocks, 1);
            // The counter belongs to the fixture and not to the case, so the next case needs it
            // back at 0.
            unlocks = 0;
        }
    }
}

TEST_F(QuickSearchUnlockPanelTest, WithBiometricUnlockOffNoButtonAndNoPrompt) {
    prefs.setString(QStringLiteral("settings_vo_anonymous"),
                    QStringLiteral(R"({"security":{"biometricUnlock":false}})"));
    // Everything else a prompt needs is given: fingerprint, window flag and ready signal. The
    // missing button and prompt can then only be due to the setting.
    auth.enrollFingerprint();
    shell.setQuickSearchWindowActive(true);
    shell.notifyQuickSearchWindowReady();
    makePanel();
    EXPECT_FALSE(panel->biometricButton()->isVisible());
    EXPECT_EQ(untilFirstPrompt(), std::nullopt);
}

TEST_F(QuickSearchUnlockPanelTest, TheKeypadShrinksToFitTheWindowAndNeverGrows) {
    makePanel();
    // One panel goes through all sizes, growing first and shrinking afterwards, so a key size kept
    // from an earlier step would show.
    for (const QSize size : {QSize(560, 520), QSize(560, 900), QSize(420, 360), QSize(360, 300)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        host.resize(size);
        QApplication::processEvents();
        app::PinKeypad* keypad = panel->keypad();
        EXPECT_LE(keypad->keyDiameter(), QuickSearchUnlockPanel::kKeyDiameter);
        // geometry() is relative to the parent, so its top is compared with 0 and its bottom with
        // the parent's height.
        const QRect inArea = keypad->geometry();
        EXPECT_GE(inArea.top(), 0);
        EXPECT_LE(inArea.bottom(), keypad->parentWidget()->height());
        // 520 is the lowest height here that still has full-size keys; at 900 the extra room must
        // not enlarge them.
        if (size.height() >= 520) {
            EXPECT_EQ(keypad->keyDiameter(), QuickSearchUnlockPanel::kKeyDiameter);
        } else {
            EXPECT_LT(keypad->keyDiameter(), QuickSearchUnlockPanel::kKeyDiameter);
        }
    }
}

TEST_F(QuickSearchUnlockPanelTest, FitsTheWindowInArabicGermanAndJapanese) {
    const QString dir = QDir::currentPath() + "/screenshots";
    QDir().mkpath(dir);
    for (const char* locale : {"en", "ar", "de", "ja"}) {
        for (const QSize size : {QSize(560, 520), QSize(420, 380)}) {
            const std::string where = std::string(locale) + " " + std::to_string(size.width());
            SCOPED_TRACE(where);
            // A window for each case, because the fixture's host is fixed to English. If the
            // ASSERT below leaves the test early, this window still deletes the panel as its
            // child.
            app::LocalizationScope window(app::AppLocale{locale, "", ""});
            app::AppTheme::apply(&window);  // as the root view does
            auto* windowLayout = new QVBoxLayout(&window);
            windowLayout->setContentsMargins(0, 0, 0, 0);
            window.resize(size);
            window.show();
            auto* shown = new QuickSearchUnlockPanel([] {}, [] {}, &window);
            windowLayout->addWidget(shown);
            ASSERT_TRUE(testsupport::waitFor([&] { return shown->isPrepared(); }));
            // A wrong PIN brings up the error line, so the texts and the keypad are measured with
            // that line taking up room.
            QTest::keyClicks(shown, QStringLiteral("000000"));
            settle();
            // Puts the shake at a fixed point, so the picture does not depend on how fast the
            // machine ran.
            shown->pinDots()->shakeAnimation()->setCurrentTime(500);
            QApplication::processEvents();
            EXPECT_TRUE(shown->errorLabel()->isVisible());
            testsupport::expectTextsFit(shown, where);
            const QRect keys = shown->keypad()->geometry();
            // Checks all four sides, so a keypad too wide for the 420 window fails as well as one
            // too high.
            EXPECT_TRUE(shown->keypad()->parentWidget()->rect().contains(keys)) << "keypad inside";
            // The name holds only language and width, as in unlock_panel_ar_420.png. That is
            // enough while the two sizes differ in width.
            EXPECT_TRUE(shown->grab().save(
                dir + QStringLiteral("/unlock_panel_%1_%2.png").arg(locale).arg(size.width())));
            delete shown;
        }
    }
}

}  // namespace
