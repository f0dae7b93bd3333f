// The lock screen and the lock gate on real widgets: keys typed with QTest, the PIN in the
// memory secure store, the desktop's check through the local authentication channel, and the
// waits in virtual time.
#include "widgets/lock_screen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "services/lock_service.h"
#include "support/app/fake_local_auth.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"
#include "support/app/virtual_time.h"
#include "support/texts_fit.h"
#include "support/wait.h"
#include "theme/app_theme.h"
#include "widgets/localization_scope.h"
#include "widgets/lock_wrapper.h"
#include "widgets/modal_overlay.h"
#include "widgets/pin_pad.h"
#include "widgets/snack_bar.h"

namespace {

using app::LockScreen;
using app::LockService;
using app::LockWrapper;
using namespace std::chrono_literals;

// No test's wrong PIN equals it, and its six digits are also spelled in other scripts below.
const QString kPin = QStringLiteral("482916");
// The key of the PIN in the secure store, used to plant a PIN and to see what was stored without
// going through the lock service.
const QString kPinKey = QStringLiteral("app_lock_password");

// A key press that carries `text`, the way a keyboard layout or an input method delivers it.
void TypeText(QWidget* target, const QString& text, Qt::KeyboardModifiers modifiers = {},
              bool autoRepeat = false, int key = Qt::Key_unknown) {
    // Built by hand because the text, the key and the repeat flag must be free to disagree. By
    // default the key is unknown, so the text alone can say what was typed. sendEvent() delivers
    // at once, so both events may live on the stack.
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text, autoRepeat);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text, autoRepeat);
    QApplication::sendEvent(target, &release);
}

void Click(QWidget* widget) {
    // A real click in the middle of the widget, so a covered or disabled control is not pressed by
    // calling its slot.
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// The members are public because the gate's scenario lambdas reach them through a reference to the
// fixture, which protected access would not allow from a test class derived from it.
class LockScreenTest : public ::testing::Test {
public:
    void SetUp() override {
        // The stores are put in place before a screen or a gate exists, since these read them as
        // they start.
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secrets);
        scope.resize(900, 900);
        layout->setContentsMargins(0, 0, 0, 0);
        scope.show();
    }
    void TearDown() override {
        // Whether the program is locked is static state of the service and would otherwise carry
        // over into the next test.
        if (LockService::appLocked()) {
            LockService::notifyUnlocked();
        }
        // Both are guarded pointers, so deleting one that was never made or is already gone does
        // nothing. They go before the drain, which then runs what they left behind with the stores
        // still set.
        delete screen;
        delete gate;
        testsupport::VirtualTime::drain();
        app::SecureStorage::setInstance(nullptr);
        app::PreferenceStore::setInstance(nullptr);
    }

    // Returns only when the screen is prepared, so typing can begin at once. `unlocks` counts the
    // calls of its callback. The check is an EXPECT because ASSERT cannot be used in a function
    // that returns a value.
    LockScreen* makeScreen(bool setup, bool biometricEnabled = true) {
        screen = new LockScreen(
            setup, biometricEnabled, [this] { ++unlocks; }, &scope);
        layout->addWidget(screen);
        screen->show();
        EXPECT_TRUE(testsupport::waitFor([&] { return screen->isPrepared(); }));
        return screen;
    }
    // Puts the PIN into the store only; the flag that a lock was set up is left alone.
    void storePin() { secrets.values.insert(kPinKey, kPin); }
    // Types the digits and waits until the check they start has answered.
    void typePin(const QString& digits) {
        // Typed at the focused widget, as on a real keyboard, which may be a key of the pad.
        // Without any focus the screen takes the digits.
        QTest::keyClicks(QApplication::focusWidget() ? QApplication::focusWidget() : screen,
                         digits);
        settle();
    }
    // Drains the virtual clock's work and gives the event loop a real millisecond, five times
    // over, because a finished step can start another. It does not advance the virtual time; only
    // time.advance() does.
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            testsupport::VirtualTime::drain();
            QTest::qWait(1);
        }
    }

    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secrets;
    // The clock that the five-minute lock and the delay after a reset are measured with.
    testsupport::VirtualTime time;
    testsupport::FakeLocalAuth auth;
    app::LocalizationScope scope{app::AppLocale{"en", "", "US"}};
    // Owned by `scope`, which it lays out.
    QVBoxLayout* layout = new QVBoxLayout(&scope);
    // Becomes null by itself when the screen is deleted, by a test or by its parent.
    QPointer<LockScreen> screen;
    QPointer<LockWrapper> gate;
    // How often the screen said that it is unlocked. In setup mode a stored PIN counts too.
    int unlocks = 0;
};

TEST_F(LockScreenTest, EnterModeUnlocksWithTheRightPinAndCountsWrongOnes) {
    storePin();
    makeScreen(false);
    EXPECT_EQ(screen->titleLabel()->text(), "Enter Password");
    EXPECT_EQ(screen->subtitleLabel()->text(), "Enter your 6-digit password to unlock");
    EXPECT_TRUE(screen->hasFocus()) << "digits typed at once land on the screen";

    // Five rounds, because the forgot link must still be hidden after the fourth wrong PIN and
    // appear with the fifth.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        SCOPED_TRACE(attempt);
        typePin(QStringLiteral("111111"));
        EXPECT_EQ(screen->failedAttempts(), attempt);
        EXPECT_TRUE(screen->enteredDigits().isEmpty()) << "the entry is emptied";
        EXPECT_EQ(screen->errorText(), "Incorrect password. Please try again.");
        EXPECT_EQ(screen->pinDots()->shakeAnimation()->state(), QAbstractAnimation::Running);
        EXPECT_EQ(screen->forgotButton()->isVisible(), attempt >= 5) << "5 counts, 4 does not";
    }
    EXPECT_EQ(unlocks, 0);

    // The first digit after an error hides it; Backspace does not.
    QTest::keyClick(screen, Qt::Key_4);
    // Neither needs settle(): a single digit starts no check.
    EXPECT_FALSE(screen->showsError());
    EXPECT_FALSE(screen->errorLabel()->isVisible());
    // Takes away the 4 typed above. Otherwise the PIN below would be entered as 448291, be
    // refused, and leave its last digit over.
    QTest::keyClick(screen, Qt::Key_Backspace);
    EXPECT_TRUE(screen->enteredDigits().isEmpty());

    typePin(kPin);
    // One unlock in total, although six checks were made.
    EXPECT_EQ(unlocks, 1);
    EXPECT_EQ(screen->failedAttempts(), 0) << "a success starts the count again";
}

TEST_F(LockScreenTest, OnlySingleAsciiDigitsTypeAndNothingElseCostsATry) {
    storePin();
    makeScreen(false);
    // The right PIN is on the clipboard, so a paste that got through would show as digits or as an
    // unlock.
    QApplication::clipboard()->setText(kPin);
    const struct {
        const char* what;
        std::function<void()> type;
    } refused[] = {
        {"letters", [&] { QTest::keyClicks(screen, QStringLiteral("abcdef")); }},
        {"Arabic-Indic digits",
         [&] {
             // These spell 482916, the right PIN, and count as digits in Unicode. Accepting
             // whatever is a digit there would fill the entry.
             for (QChar c : QStringLiteral("\u0664\u0668\u0662\u0669\u0661\u0666"))
                 TypeText(screen, QString(c));
         }},
        {"full-width digits",
         [&] {
             // 482916 again, in the wide forms that East Asian input methods produce.
             for (QChar c : QStringLiteral("\uFF14\uFF18\uFF12\uFF19\uFF11\uFF16"))
                 TypeText(screen, QString(c));
         }},
        {"six digits in one event (an input method, a paste)", [&] { TypeText(screen, kPin); }},
        {"Ctrl+V", [&] { QTest::keyClick(screen, Qt::Key_V, Qt::ControlModifier); }},
        {"Shift+Insert", [&] { QTest::keyClick(screen, Qt::Key_Insert, Qt::ShiftModifier); }},
        {"Ctrl with a digit", [&] { QTest::keyClick(screen, Qt::Key_4, Qt::ControlModifier); }},
        {"Alt with a digit", [&] { QTest::keyClick(screen, Qt::Key_4, Qt::AltModifier); }},
        {"a held key's repeats",
         [&] {
             // Only repeats are sent, without the first press, so not a single digit may come of
             // them.
             TypeText(screen, QStringLiteral("4"), {}, true, Qt::Key_4);
             TypeText(screen, QStringLiteral("4"), {}, true, Qt::Key_4);
         }},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        c.type();
        // Gives a check that was started by mistake the time to answer, so that it would show in
        // the expectations below.
        settle();
        EXPECT_TRUE(screen->enteredDigits().isEmpty());
        EXPECT_EQ(screen->failedAttempts(), 0);
        EXPECT_FALSE(screen->showsError());
    }
    // The numeric keypad types like the main row; a seventh digit is ignored.
    QTest::keyClicks(screen, QStringLiteral("48291"));
    // The keypad modifier has to be let through although Ctrl and Alt are refused. This is the
    // sixth digit after 48291, and it starts the check.
    QTest::keyClick(screen, Qt::Key_6, Qt::KeypadModifier);
    // Sent before settle(), so it arrives while the check of the six digits has not answered yet.
    QTest::keyClick(screen, Qt::Key_7);
    // The entry stays full until the answer comes; the check does not run within the key press.
    EXPECT_EQ(screen->enteredDigits(), kPin);
    settle();
    EXPECT_EQ(unlocks, 1);
}

TEST_F(LockScreenTest, AnUnreadableStoreIsSaidAndCostsNoTry) {
    storePin();
    makeScreen(false);
    // Set after the screen is prepared, so only the check of the typed PIN meets the failing
    // store.
    secrets.failWith = QStringLiteral("unavailable");
    typePin(kPin);
    EXPECT_EQ(screen->errorText(),
              "The PIN cannot be checked: the secret store is not answering. Please try again.");
    EXPECT_EQ(screen->failedAttempts(), 0) << "neither accepted nor refused";
    EXPECT_EQ(unlocks, 0);
    // The shake stands for a wrong PIN, and this one was not judged.
    EXPECT_NE(screen->pinDots()->shakeAnimation()->state(), QAbstractAnimation::Running);
    secrets.failWith.clear();
    // The whole PIN is typed again, so the failed check must not have left digits in the way.
    typePin(kPin);
    EXPECT_EQ(unlocks, 1);
}

TEST_F(LockScreenTest, SetupAsksTwiceAndStoresOnlyAMatchingPin) {
    makeScreen(true);
    EXPECT_EQ(screen->titleLabel()->text(), "Set Up Lock Password");
    EXPECT_FALSE(screen->biometricButton()->isVisible()) << "never in setup mode";
    EXPECT_FALSE(screen->resetButton()->isVisible());

    // The sixth digit alone moves on to the confirmation, without a task to wait for, hence no
    // settle() here.
    QTest::keyClicks(screen, QStringLiteral("135790"));
    EXPECT_TRUE(screen->isConfirming()) << "no further key needed";
    EXPECT_EQ(screen->titleLabel()->text(), "Confirm Password");
    EXPECT_EQ(screen->subtitleLabel()->text(), "Re-enter your 6-digit password");
    // The dots follow the entry being typed, which is now the empty confirmation, while the first
    // one is kept.
    EXPECT_EQ(screen->pinDots()->filled(), 0);
    EXPECT_TRUE(screen->resetButton()->isVisible());
    // Backspace on the empty confirmation does not reopen the first entry.
    QTest::keyClick(screen, Qt::Key_Backspace);
    EXPECT_TRUE(screen->isConfirming());
    // The first entry must be whole: a removed digit would make the PIN that gets stored differ
    // from the one typed.
    EXPECT_EQ(screen->enteredDigits(), "135790");

    // Differs from 135790 in the last digit only.
    typePin(QStringLiteral("135791"));
    EXPECT_EQ(screen->errorText(), "Passwords do not match. Please try again.");
    EXPECT_TRUE(screen->confirmDigits().isEmpty()) << "only the confirmation is cleared";
    EXPECT_EQ(screen->enteredDigits(), "135790");
    EXPECT_TRUE(screen->isConfirming());
    // Nothing is stored before the two entries agree.
    EXPECT_FALSE(secrets.values.contains(kPinKey));

    // The reset link starts over.
    Click(screen->resetButton());
    EXPECT_FALSE(screen->isConfirming());
    EXPECT_TRUE(screen->enteredDigits().isEmpty());
    EXPECT_FALSE(screen->showsError());

    // A store that fails: the error line, both entries kept; once it works again, Backspace
    // and the last digit store the same PIN.
    secrets.failWith = QStringLiteral("store_failed");
    // The first call fills the new entry, the second the confirmation, whose sixth digit starts
    // the store that fails.
    typePin(QStringLiteral("246802"));
    typePin(QStringLiteral("246802"));
    EXPECT_EQ(screen->errorText(), "Failed to set up lock. Please try again.");
    EXPECT_EQ(screen->enteredDigits(), "246802");
    EXPECT_EQ(screen->confirmDigits(), "246802");
    EXPECT_EQ(unlocks, 0);
    secrets.failWith.clear();
    // Leaves 24680 in the confirmation. The 2 typed next completes 246802 again, and reaching six
    // digits starts another store.
    QTest::keyClick(screen, Qt::Key_Backspace);
    typePin(QStringLiteral("2"));
    EXPECT_EQ(secrets.values.value(kPinKey), "246802");
    // The earlier attempts did not call back; only the stored PIN did.
    EXPECT_EQ(unlocks, 1);
}

TEST_F(LockScreenTest, TheKeypadWorksByPointerAndByKeyboardWithNamesForEveryKey) {
    storePin();
    makeScreen(false);
    app::PinKeypad* keypad = screen->keypad();
    // Ten digits and the delete key.
    ASSERT_EQ(keypad->keys().size(), 11u);
    EXPECT_EQ(keypad->backspaceKey()->accessibleName(), "Delete last digit");
    EXPECT_EQ(keypad->key(QChar('7'))->accessibleName(), "7");
    // The dots have no text of their own, so a screen reader gets the count as their name.
    EXPECT_EQ(screen->pinDots()->accessibleName(), "0 of 6 digits entered");

    Click(keypad->key(QChar('4')));
    Click(keypad->key(QChar('8')));
    EXPECT_EQ(screen->enteredDigits(), "48");
    EXPECT_EQ(screen->pinDots()->accessibleName(), "2 of 6 digits entered");
    Click(keypad->backspaceKey());
    // 48 without its last digit.
    EXPECT_EQ(screen->enteredDigits(), "4");

    // Tab reaches the keys in reading order; Enter and Space press the focused one.
    screen->setFocus();
    // The first Tab goes from the screen itself to the key 1.
    QTest::keyClick(screen, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), keypad->key(QChar('1')))
        << QApplication::focusWidget()->metaObject()->className() << " "
        << QApplication::focusWidget()->objectName().toStdString();
    // Seven more Tabs lead from 1 to 8, one key at a time.
    for (int i = 0; i < 7; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(QApplication::focusWidget(), keypad->key(QChar('8')));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::qWait(150);  // the pressed look of a key pressed from the keyboard
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    // The 4 left over from the clicks, then an 8 by Return and an 8 by Space.
    EXPECT_EQ(screen->enteredDigits(), "488");
    // Digits still type while a key has the focus.
    typePin(QStringLiteral("916"));
    // 488 and 916 make 488916, which is not the PIN: the digits from the pad and from the keyboard
    // went into one entry.
    EXPECT_EQ(screen->failedAttempts(), 1);
    EXPECT_EQ(unlocks, 0);
    typePin(kPin);
    EXPECT_EQ(unlocks, 1);
}

TEST_F(LockScreenTest, TheShakeRunsForwardOnceInItsOwnTimeAndReturnsToTheStart) {
    storePin();
    makeScreen(false);
    typePin(QStringLiteral("000000"));
    QVariantAnimation* shake = screen->pinDots()->shakeAnimation();
    ASSERT_EQ(shake->state(), QAbstractAnimation::Running);
    EXPECT_EQ(shake->duration(), 500);
    // Held, so that only the times set below move it and the result does not depend on how fast
    // the test runs.
    shake->pause();
    // Elastic-in: still small early on, the full 10 pixels only at the very end.
    shake->setCurrentTime(100);
    EXPECT_LT(std::abs(screen->pinDots()->shakeOffset()), 1.0);
    shake->setCurrentTime(499);
    EXPECT_GT(std::abs(screen->pinDots()->shakeOffset()), 1.0);
    // Resumed first, so that it comes to its end as a running animation does, and stops there.
    shake->resume();
    shake->setCurrentTime(500);
    EXPECT_EQ(shake->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(screen->pinDots()->shakeOffset(), 0.0) << "back at the start";
}

TEST_F(LockScreenTest, BiometricButtonAndAutomaticPrompt) {
    storePin();
    // One row where every condition holds and three that each change a single one, so each
    // condition is shown to be needed.
    const struct {
        const char* what;
        bool enrolled;
        bool enabled;
        bool setup;
        bool offered;
    } cases[] = {
        {"enter mode, enabled, available", true, true, false, true},
        {"biometric unlock off", true, false, false, false},
        {"nothing enrolled", false, true, false, false},
        {"setup mode", true, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The new screen has to make its own first prompt, which happens once per screen.
        delete screen;
        // Also sets the count of prompts back to zero and forgets the enrolled finger.
        auth.reset();
        if (c.enrolled) {
            auth.enrollFingerprint();
        }
        // A prompt now stays open until answerPrompt(). That leaves time for a second press while
        // it is shown.
        auth.holdPrompts = true;
        makeScreen(c.setup, c.enabled);
        // The automatic prompt comes after the screen is prepared, so it is waited for before the
        // count is read.
        settle();
        EXPECT_EQ(screen->biometricButton()->isVisible(), c.offered);
        EXPECT_EQ(auth.prompts, c.offered ? 1 : 0) << "the automatic prompt, once";
        if (c.offered) {
            EXPECT_EQ(screen->biometricButton()->text(), "Use Fingerprint");
            EXPECT_EQ(auth.reasons.back(), "Authenticate to access your vault");
            // A second press while the dialog is open opens no second one.
            Click(screen->biometricButton());
            settle();
            EXPECT_EQ(auth.prompts, 1);
            auth.answerPrompt(false);
            settle();
            EXPECT_EQ(unlocks, 0) << "a refusal changes nothing";
            EXPECT_FALSE(screen->showsError());
            EXPECT_EQ(screen->failedAttempts(), 0);
            // The refused prompt is closed by now, so the button has to work again and open the
            // second one.
            Click(screen->biometricButton());
            settle();
            EXPECT_EQ(auth.prompts, 2);
            auth.answerPrompt(true);
            settle();
            EXPECT_EQ(unlocks, 1);
            // The counter belongs to the fixture and would carry over into the next row.
            unlocks = 0;
        }
    }
}

TEST_F(LockScreenTest, ForgotPinNeedsTheDesktopsCheckThenClearsOnlyThePin) {
    storePin();
    // A value that has nothing to do with the lock, to show below that a reset leaves it alone.
    prefs.setString(QStringLiteral("vault_categories"), QStringLiteral("{\"Bank\":[]}"));
    makeScreen(false);
    // The forgot link is hidden until the fifth wrong PIN.
    typePin(QStringLiteral("000000"));
    typePin(QStringLiteral("000000"));
    typePin(QStringLiteral("000000"));
    typePin(QStringLiteral("000000"));
    typePin(QStringLiteral("000000"));
    ASSERT_TRUE(screen->forgotButton()->isVisible());

    // No biometrics: the red message; the PIN stays.
    Click(screen->forgotButton());
    settle();
    // An ASSERT, because the next lines use the pointer.
    ASSERT_NE(app::SnackBar::current(screen), nullptr);
    EXPECT_EQ(app::SnackBar::current(screen)->text(),
              "Biometric authentication is required to reset your lock password. Please use a "
              "device with fingerprint or face ID support.");
    EXPECT_EQ(app::SnackBar::current(screen)->kind(), app::SnackBar::Kind::Error);
    EXPECT_EQ(app::SnackBar::current(screen)->duration(), 3000ms);
    EXPECT_EQ(secrets.values.value(kPinKey), kPin);

    // A refused check: the other red message.
    auth.enrollFingerprint();
    // Now a check is possible but is refused, which has to give another message than having none.
    auth.passes = false;
    Click(screen->forgotButton());
    settle();
    EXPECT_EQ(app::SnackBar::current(screen)->text(),
              "Biometric authentication failed. Cannot reset password without verification.");
    EXPECT_EQ(auth.reasons.back(),
              "To reset your lock password, please authenticate with your biometric "
              "(fingerprint or face ID).");
    EXPECT_EQ(secrets.values.value(kPinKey), kPin);

    // A passed check: the PIN goes (nothing else), the green message, then after 500 ms the
    // gate is told.
    auth.passes = true;
    Click(screen->forgotButton());
    settle();
    EXPECT_FALSE(secrets.values.contains(kPinKey));
    // The flag goes with the PIN. Without that, a missing PIN would look like a store that cannot
    // be read instead of a lock not set up yet.
    EXPECT_EQ(prefs.getBool(QStringLiteral("app_lock_setup_complete")), false);
    EXPECT_EQ(prefs.getString(QStringLiteral("vault_categories")), "{\"Bank\":[]}");
    EXPECT_EQ(app::SnackBar::current(screen)->text(),
              "Lock password has been reset. Please set up a new password.");
    EXPECT_EQ(app::SnackBar::current(screen)->kind(), app::SnackBar::Kind::Success);
    // The message is up, yet the callback waits: the gate would change the screen at once.
    EXPECT_EQ(unlocks, 0);
    // One millisecond short of the delay and then the last one, which pins it to exactly 500 ms.
    time.advance(499ms);
    EXPECT_EQ(unlocks, 0);
    time.advance(1ms);
    EXPECT_EQ(unlocks, 1);
}

TEST_F(LockScreenTest, FitsWideAndNarrowInArabicGermanAndJapanese) {
    storePin();
    const QString dir = QDir::currentPath() + "/screenshots";
    QDir().mkpath(dir);
    for (const char* locale : {"en", "ar", "de", "ja"}) {
        // A wide, a medium and a narrow window.
        for (const QSize size : {QSize(1366, 768), QSize(800, 875), QSize(420, 760)}) {
            const std::string where = std::string(locale) + " " + std::to_string(size.width()) +
                                      "x" + std::to_string(size.height());
            SCOPED_TRACE(where);
            // Each combination gets a window of its own, because language, direction and theme are
            // set on the window. It is destroyed at the end of the round.
            app::LocalizationScope window(app::AppLocale{locale, "", ""});
            app::AppTheme::apply(&window);  // as the root view does
            auto* windowLayout = new QVBoxLayout(&window);
            windowLayout->setContentsMargins(0, 0, 0, 0);
            window.resize(size);
            window.show();
            // Enter mode after five wrong PINs: the error line and the forgot link showing.
            auto* enter = new LockScreen(
                false, true, [] {}, &window);
            windowLayout->addWidget(enter);
            ASSERT_TRUE(testsupport::waitFor([&] { return enter->isPrepared(); }));
            for (int i = 0; i < 5; ++i) {
                // The same digits are sent to the screen itself, because the focus may still be in
                // another window.
                QTest::keyClicks(enter, QStringLiteral("000000"));
                // Each check has to answer and empty the entry before the next six digits are
                // typed; otherwise they would be ignored.
                settle();
            }
            // Moves the shake to its end, where its offset is 0, so the picture is not taken with
            // the dots off their place.
            enter->pinDots()->shakeAnimation()->setCurrentTime(500);
            QApplication::processEvents();
            EXPECT_EQ(enter->layoutDirection(),
                      std::string(locale) == "ar" ? Qt::RightToLeft : Qt::LeftToRight);
            EXPECT_TRUE(enter->errorLabel()->isVisible());
            EXPECT_TRUE(enter->forgotButton()->isVisible());
            testsupport::expectTextsFit(enter, where);
            EXPECT_TRUE(enter->grab().save(
                dir + QStringLiteral("/lock_enter_%1_%2.png").arg(locale).arg(size.width())));
            // Leaves the layout to the setup screen, which would otherwise share the window with
            // this one.
            delete enter;
            // Setup mode at the confirmation step, three digits in.
            auto* setup = new LockScreen(
                true, true, [] {}, &window);
            windowLayout->addWidget(setup);
            // Six digits complete the first entry, so the three below already belong to the
            // confirmation.
            QTest::keyClicks(setup, QStringLiteral("111111"));
            QTest::keyClicks(setup, QStringLiteral("222"));
            QApplication::processEvents();
            EXPECT_TRUE(setup->resetButton()->isVisible());
            testsupport::expectTextsFit(setup, where);
            EXPECT_TRUE(setup->grab().save(
                dir + QStringLiteral("/lock_setup_%1_%2.png").arg(locale).arg(size.width())));
            delete setup;
        }
    }
}

// --- the gate ---

class LockGateTest : public LockScreenTest {
public:
    // Builds a page with a field in it and the gate around it. It returns before the gate has
    // decided, so a test can still see the progress page; decided() waits for the rest.
    LockWrapper* makeGate() {
        // Made without a parent and handed to the gate. `field` is one of its children, so both
        // pointers are renewed with every gate.
        child = new QWidget;
        auto* childLayout = new QVBoxLayout(child);
        field = new QLineEdit(child);
        childLayout->addWidget(field);
        gate = new LockWrapper(child, &scope);
        layout->addWidget(gate);
        gate->show();
        return gate;
    }
    // Waits until the gate has decided and its lock screen (if any) is set up.
    bool decided() {
        // Not loading is not enough: a lock screen the gate has just made may not be prepared for
        // input yet. With no lock screen, the decision alone counts.
        return testsupport::waitFor([&] {
            return !gate->isLoading() && (!gate->lockScreen() || gate->lockScreen()->isPrepared());
        });
    }
    // Writes straight to the preferences and tells nobody, so a gate that is already there finds
    // the change when it next reads them.
    void setSettings(bool autoLock, bool biometricUnlock = true) {
        prefs.setString(QStringLiteral("settings_vo_anonymous"),
                        QStringLiteral(R"({"security":{"autoLock":%1,"biometricUnlock":%2}})")
                            .arg(autoLock ? "true" : "false", biometricUnlock ? "true" : "false"));
    }
    void storePinUnlockedAgo(std::chrono::milliseconds ago) {
        storePin();
        prefs.setBool(QStringLiteral("app_lock_setup_complete"), true);
        // The time is taken from the virtual clock, so it agrees with time.advance(). A negative
        // age lies in the future: -60min gives now plus 3,600,000 ms.
        prefs.setInt(QStringLiteral("app_last_unlock_time"), time.wallMs() - ago.count());
    }
    void returnToForeground() {
        // Becoming active only counts as a return after the window was inactive, hence both
        // states.
        gate->didChangeAppLifecycleState(Qt::ApplicationInactive);
        gate->didChangeAppLifecycleState(Qt::ApplicationActive);
        settle();
    }
    enum class Shown { Progress, Child, Setup, Enter };
    Shown shown() const {
        // Loading is asked first, because nothing has been decided then. What is left after the
        // page and the setup screen is reported as Enter.
        if (gate->isLoading()) {
            return Shown::Progress;
        }
        if (gate->showsChild()) {
            return Shown::Child;
        }
        return gate->lockScreen() && gate->lockScreen()->isSetup() ? Shown::Setup : Shown::Enter;
    }

    // Guarded, since the page is deleted along with its gate.
    QPointer<QWidget> child;
    QLineEdit* field = nullptr;
};

TEST_F(LockGateTest, Decisions) {
    const struct {
        const char* what;
        // The work is split because a gate decides once at its start: `before` prepares what it
        // will find, `then` acts on a gate that has decided. Either may be null.
        std::function<void(LockGateTest&)> before;  // stores, settings, platform
        std::function<void(LockGateTest&)> then;    // after the first decision
        Shown expected;
    } scenarios[] = {
        {"first start, no PIN, no biometrics", nullptr, nullptr, Shown::Setup},
        {"PIN, last unlock 3 minutes ago", [](auto& t) { t.storePinUnlockedAgo(3min); }, nullptr,
         Shown::Child},
        {"PIN, last unlock 6 minutes ago", [](auto& t) { t.storePinUnlockedAgo(6min); }, nullptr,
         Shown::Enter},
        {"PIN, last unlock in the far future", [](auto& t) { t.storePinUnlockedAgo(-60min); },
         nullptr, Shown::Enter},
        {"auto-lock off, PIN long ago",
         [](auto& t) {
             // An hour is far beyond the five minutes, so only the setting can keep the gate open.
             t.setSettings(false);
             t.storePinUnlockedAgo(60min);
         },
         nullptr, Shown::Child},
        {"auto-lock off: lock now still locks and returns keep it locked",
         [](auto& t) {
             // Auto-lock stops the locks that come from elapsed time; a lock that was asked for
             // holds all the same.
             t.setSettings(false);
             t.storePinUnlockedAgo(1min);
         },
         [](auto& t) {
             LockService::lockApp();
             settle();
             t.returnToForeground();
             t.returnToForeground();
         },
         Shown::Enter},
        {"lock now without a PIN", nullptr,
         [](auto& t) {
             LockService::notifyUnlocked();  // stands for a quick-search unlock: still no PIN
             settle();
             t.returnToForeground();  // no PIN demanded: the gate opens
             // An intermediate check: it shows that the gate was open before the lock came. Inside
             // a lambda, a failed ASSERT leaves the lambda only.
             ASSERT_EQ(t.shown(), Shown::Child);
             LockService::lockApp();
             settle();
         },
         Shown::Setup},
        {"setup screen, back to the foreground with biometrics off: opens", nullptr,
         [](auto& t) { t.returnToForeground(); }, Shown::Child},
        {"PIN, back to the foreground after five minutes",
         [](auto& t) { t.storePinUnlockedAgo(0ms); },
         [](auto& t) {
             // The limit counts from the unlock, not from the last return: 4:59 still opens, and
             // one second more makes exactly 5:00, which locks. The return in between does not
             // start the time again.
             t.time.advance(4min + 59s);
             t.returnToForeground();
             ASSERT_EQ(t.shown(), Shown::Child);
             t.time.advance(1s);
             t.returnToForeground();
         },
         Shown::Enter},
        {"lock now, then a sync peer's passcode check, then back to the foreground",
         [](auto& t) { t.storePinUnlockedAgo(0ms); },
         [](auto& t) {
             LockService::lockApp();
             settle();
             // A right PIN given for another purpose is not an unlock. If it were, the return
             // below would open the gate.
             ASSERT_TRUE(testsupport::runTask(LockService::verifyPassword(kPin)));
             t.returnToForeground();
         },
         Shown::Enter},
        {"a quick-search unlock opens the gate too", [](auto& t) { t.storePinUnlockedAgo(10min); },
         [](auto&) {
             LockService::notifyUnlocked();
             settle();
         },
         Shown::Child},
        {"turning auto-lock off does not open a shown lock: only the PIN does",
         [](auto& t) { t.storePinUnlockedAgo(10min); },
         [](auto& t) {
             t.setSettings(false);
             // The gate reads the changed setting on this return and has to stay shut
             // nevertheless.
             t.returnToForeground();
         },
         Shown::Enter},
        {"auto-lock turned off in the window, then lock now: returns keep it locked",
         [](auto& t) { t.storePinUnlockedAgo(1min); },
         [](auto& t) {
             ASSERT_EQ(t.shown(), Shown::Child);
             t.setSettings(false);  // the settings page, without leaving the window
             LockService::lockApp();
             settle();
             t.returnToForeground();
             t.returnToForeground();
             ASSERT_EQ(t.shown(), Shown::Enter);
             // Besides the screen being shown, the lock itself must not have been dropped by the
             // two returns.
             ASSERT_TRUE(LockService::appLocked()) << "lock now is still in force";
         },
         Shown::Enter},
        {"auto-lock off stops later time-based locks", [](auto& t) { t.storePinUnlockedAgo(1min); },
         [](auto& t) {
             // Turned off one minute after the unlock, so no lock is due yet. The ten minutes that
             // follow would be enough for one.
             t.setSettings(false);
             t.returnToForeground();
             t.time.advance(10min);
             t.returnToForeground();
         },
         Shown::Child},
    };
    for (const auto& s : scenarios) {
        SCOPED_TRACE(s.what);
        // The old gate goes first, so that it does not react to the unlock and to the emptied
        // stores below.
        delete gate;
        if (LockService::appLocked()) {
            LockService::notifyUnlocked();
        }
        settle();
        // Cleared after the unlock and settle(), so that nothing written by them reaches the next
        // scenario.
        prefs.clear();
        secrets.values.clear();
        if (s.before) {
            s.before(*this);
        }
        makeGate();
        // Checked before any event is handled: the gate reads its stores in a task and cannot know
        // the answer yet.
        EXPECT_EQ(shown(), Shown::Progress) << "the progress page first";
        ASSERT_TRUE(decided());
        if (s.then) {
            s.then(*this);
            ASSERT_TRUE(decided());
        }
        EXPECT_EQ(shown(), s.expected);
        // Behind the progress page or a lock screen the page must really be hidden, not merely
        // covered.
        EXPECT_EQ(child->isVisible(), s.expected == Shown::Child);
    }
}

// The PIN read for the start's decision is the one the lock's check uses: a start waits for
// the secure store once, whether it opens the gate or asks for the PIN.
TEST_F(LockGateTest, AStartWithAPinReadsItOnce) {
    // One age on each side of the five minutes, so that both outcomes are counted.
    for (const auto ago : {3min, 6min}) {
        SCOPED_TRACE(ago.count());
        delete gate;
        settle();
        storePinUnlockedAgo(ago);
        // Emptied just before the gate is made, so the count covers its start alone.
        secrets.readsOf.clear();
        makeGate();
        ASSERT_TRUE(decided());
        EXPECT_EQ(shown(), ago < 5min ? Shown::Child : Shown::Enter);
        // For the 6-minute start, the lock screen is prepared by now too and has not read the PIN
        // a second time.
        EXPECT_EQ(secrets.readsOf.value(kPinKey), 1);
    }
}

TEST_F(LockGateTest, FirstStartWithBiometricsPromptsOnceThenAlwaysAsksForANewPin) {
    for (const char* answer : {"pass", "refuse", "fail"}) {
        SCOPED_TRACE(answer);
        delete gate;
        settle();
        auth.reset();
        auth.enrollFingerprint();
        // Keeps the prompt open, so that the gate can be looked at while it waits.
        auth.holdPrompts = true;
        makeGate();
        // The gate itself prompts here, before it has a lock screen, so decided() would not come
        // true yet.
        ASSERT_TRUE(testsupport::waitFor([&] { return auth.promptOpen(); }));
        EXPECT_EQ(shown(), Shown::Progress);
        if (std::string(answer) == "pass") {
            auth.answerPrompt(true);
        } else if (std::string(answer) == "refuse") {
            auth.answerPrompt(false);
        } else {
            // An error of the check, as opposed to a refusal by the user.
            auth.failPrompt("auth_failed");
        }
        ASSERT_TRUE(decided());
        // Even a passed check leads here, because without a PIN there is nothing to lock with
        // later.
        EXPECT_EQ(shown(), Shown::Setup);
        // The setup screen that follows does not prompt again.
        EXPECT_EQ(auth.prompts, 1);
    }
}

TEST_F(LockGateTest, SetupThenLockNowThenPinWithTheRealScreen) {
    makeGate();
    ASSERT_TRUE(decided());
    ASSERT_EQ(shown(), Shown::Setup);
    // The first call is the entry, the second the confirmation; both go to the focused lock
    // screen.
    typePin(QStringLiteral("975310"));
    typePin(QStringLiteral("975310"));
    ASSERT_TRUE(testsupport::waitFor([&] { return shown() == Shown::Child; }));
    EXPECT_EQ(secrets.values.value(kPinKey), "975310");

    // Work in progress in the pages, and a dialog open over them, when the lock comes.
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("half-typed"));
    auto* dialog = new app::AppDialog(field, QStringLiteral("Delete?"));
    dialog->open();
    // Guarded, because the lock may close the dialog and have it deleted.
    QPointer<app::ModalOverlay> layer = dialog;
    LockService::lockApp();
    ASSERT_TRUE(testsupport::waitFor([&] { return shown() == Shown::Enter; }));
    // A dialog above the lock screen would stay usable and would show what the lock is meant to
    // hide.
    EXPECT_TRUE(layer.isNull() || layer->isFinished()) << "nothing stays over the lock";
    EXPECT_FALSE(field->isVisible());
    // Taken from the field, so that what is typed next goes to the lock and not into the hidden
    // page.
    EXPECT_TRUE(gate->lockScreen()->hasFocus());

    // One digit away from the PIN set above.
    typePin(QStringLiteral("975311"));
    EXPECT_EQ(shown(), Shown::Enter);
    typePin(QStringLiteral("975310"));
    ASSERT_TRUE(testsupport::waitFor([&] { return shown() == Shown::Child; }));
    EXPECT_FALSE(LockService::appLocked());
    EXPECT_EQ(field->text(), "half-typed") << "the pages kept their state";
    EXPECT_TRUE(field->hasFocus()) << "the focus goes back where it was";
}

TEST_F(LockGateTest, APinResetLeadsToTheSetupScreenOnTheSameScreen) {
    storePinUnlockedAgo(10min);
    auth.enrollFingerprint();
    // The automatic prompt stays open until this test answers it; otherwise it could open the gate
    // at once.
    auth.holdPrompts = true;
    makeGate();
    ASSERT_TRUE(decided());
    ASSERT_EQ(shown(), Shown::Enter);
    auth.answerPrompt(false);  // the automatic prompt, refused
    settle();
    QPointer<LockScreen> lock = gate->lockScreen();
    for (int i = 0; i < 5; ++i) {
        typePin(QStringLiteral("000000"));
    }
    // From here on a check is answered straight away, as the reset needs.
    auth.holdPrompts = false;
    Click(lock->forgotButton());
    settle();
    // The screen tells the gate 500 ms after the reset, in virtual time.
    time.advance(500ms);
    settle();
    ASSERT_EQ(shown(), Shown::Setup);
    // The same object, so what the user sees changes its texts and is not replaced.
    EXPECT_EQ(gate->lockScreen(), lock) << "the gate switched the shown screen's mode";
    EXPECT_EQ(lock->failedAttempts(), 5) << "its state carried over";
    EXPECT_EQ(lock->titleLabel()->text(), "Set Up Lock Password");
}

// What must not go on behind the lock (the sync receiver) hears of the lock screen the gate
// puts up for a due lock, at the moment it does.
TEST_F(LockGateTest, ALockScreenForADueLockIsReportedAsTheProgramLocked) {
    int reported = 0;
    // The callback is tied to this object. It is declared after `reported` and so destroyed before
    // the counter the callback refers to.
    QObject listener;
    LockService::onLocked(&listener, [&] { ++reported; });
    storePinUnlockedAgo(3min);
    makeGate();
    ASSERT_TRUE(decided());
    ASSERT_EQ(shown(), Shown::Child);
    EXPECT_EQ(reported, 0);
    // Three minutes and two make exactly five, the first moment at which a lock is due.
    time.advance(2min);
    gate->didChangeAppLifecycleState(Qt::ApplicationInactive);
    gate->didChangeAppLifecycleState(Qt::ApplicationActive);
    ASSERT_TRUE(testsupport::waitFor([&] { return shown() == Shown::Enter; }));
    // At least once: hearing of the same lock again does a listener no harm, missing it would.
    EXPECT_GE(reported, 1) << "a due lock found on the return to the foreground";
}

// A keyring that is locked, its prompt dismissed, either fails or says nothing is stored: the
// lock stays shut, says why, reads the store again only when asked to, and opens only with the PIN.
TEST_F(LockGateTest, AStoreThatCannotBeReadKeepsTheLockShutAndSaysSo) {
    // The second row is the harder one: an answer of "nothing stored" looks like a first start
    // unless the gate also knows that a lock was set up.
    const struct {
        const char* behaviour;
        bool failsOutright;  // else the store answers that nothing is stored
    } stores[] = {
        {"the store fails", true},
        {"the store says nothing is stored", false},
    };
    // Three ways to a due lock, each tried with both stores. `locked` is null where the store has
    // to be silent before the gate exists.
    const struct {
        const char* behaviour;
        std::function<void(LockGateTest&)> before;  // with the store still answering
        std::function<void(LockGateTest&)> locked;  // after the store stopped answering
    } ways[] = {
        {"a start after five minutes", [](auto& t) { t.storePinUnlockedAgo(10min); }, nullptr},
        {"lock now, then a return to the foreground", [](auto& t) { t.storePinUnlockedAgo(0ms); },
         [](auto& t) {
             LockService::lockApp();
             settle();
             t.returnToForeground();
         }},
        {"a return after five minutes", [](auto& t) { t.storePinUnlockedAgo(0ms); },
         [](auto& t) {
             t.time.advance(6min);
             t.returnToForeground();
         }},
    };
    for (const auto& store : stores) {
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(store.behaviour) + ", " + way.behaviour);
            delete gate;
            if (LockService::appLocked()) {
                LockService::notifyUnlocked();
            }
            settle();
            prefs.clear();
            secrets.values.clear();
            // The store has to work again before `before` runs, since the last round left it as
            // its own steps needed it.
            secrets.failWith.clear();
            way.before(*this);
            // Removing the PIN leaves app_lock_setup_complete at true. This flag makes the gate
            // keep the lock shut rather than offer a new PIN.
            auto stopAnswering = [&] {
                if (store.failsOutright) {
                    secrets.failWith = QStringLiteral("store_failed");
                } else {
                    secrets.values.remove(kPinKey);
                }
            };
            // For a start, the store must be silent before the gate reads it. In the other two
            // ways the gate first opens normally and meets the silent store later.
            if (!way.locked) {
                stopAnswering();
            }
            makeGate();
            ASSERT_TRUE(decided());
            if (way.locked) {
                ASSERT_EQ(shown(), Shown::Child);
                stopAnswering();
                way.locked(*this);
                ASSERT_TRUE(decided());
            }
            // Not Setup: offering to set a new PIN here would open the vault to anyone who
            // dismisses the keyring's prompt.
            ASSERT_EQ(shown(), Shown::Enter);
            EXPECT_FALSE(child->isVisible());
            LockScreen* lock = gate->lockScreen();
            EXPECT_TRUE(gate->storeUnreadable());
            EXPECT_TRUE(lock->storeNoticeLabel()->isVisible());
            EXPECT_EQ(lock->storeNoticeLabel()->text(),
                      "The secret store cannot be read (it may be locked), so the PIN cannot be "
                      "checked.");
            ASSERT_TRUE(lock->retryButton()->isVisible());
            EXPECT_EQ(lock->retryButton()->text(), "Try Again");

            // Back in the window: the store is not asked again by itself (a dismissed keyring
            // prompt would come back at once), and the lock stays.
            const int reads = secrets.reads;
            returnToForeground();
            returnToForeground();
            EXPECT_EQ(secrets.reads, reads);
            EXPECT_EQ(shown(), Shown::Enter);

            // The PIN typed now is neither right nor wrong.
            typePin(kPin);
            EXPECT_EQ(shown(), Shown::Enter);
            // The store could not answer, so the try is not counted, as on the screen alone.
            EXPECT_EQ(lock->failedAttempts(), 0);
            // Asked again while the store still cannot answer: the notice stays.
            Click(lock->retryButton());
            settle();
            EXPECT_EQ(shown(), Shown::Enter);
            EXPECT_TRUE(lock->storeNoticeLabel()->isVisible());
            // The button must not stay disabled after a failed try, since it is the way to have
            // the store read again.
            EXPECT_TRUE(lock->retryButton()->isEnabled()) << "ready for another try";

            // The store answers again: the notice goes, the PIN is still asked for.
            secrets.failWith.clear();
            // Needed for the store that had lost the PIN; for the failing one it writes the same
            // value again.
            secrets.values.insert(kPinKey, kPin);
            Click(lock->retryButton());
            settle();
            // A readable store only makes the check possible again. It does not count as an
            // unlock.
            EXPECT_EQ(shown(), Shown::Enter);
            EXPECT_FALSE(gate->storeUnreadable());
            EXPECT_FALSE(lock->storeNoticeLabel()->isVisible());
            EXPECT_FALSE(lock->retryButton()->isVisible());
            typePin(kPin);
            ASSERT_TRUE(testsupport::waitFor([&] { return shown() == Shown::Child; }));
        }
    }
}

// The window comes back from the tray, the hot key or a second start: where the lock is or may
// be due, the pages are never drawn before the lock screen is in place.
TEST_F(LockGateTest, WhenTheWindowComesBackTheLockIsInPlaceBeforeItsFirstFrame) {
    const struct {
        const char* behaviour;
        std::function<void(LockGateTest&)> whileHidden;
        // `atShow` and `decided` differ only in the last row: what is known at once decides the
        // first frame, and the store's answer may change it later.
        Shown atShow;  // what the gate shows as the window is shown, before any event
        Shown decided;
    } cases[] = {
        {"five minutes passed", [](auto& t) { t.time.advance(6min); }, Shown::Enter, Shown::Enter},
        {"lock now, its event not yet delivered", [](auto&) { LockService::lockApp(); },
         Shown::Enter, Shown::Enter},
        {"within the five minutes", [](auto& t) { t.time.advance(1min); }, Shown::Child,
         Shown::Child},
        {"auto-lock turned off meanwhile",
         [](auto& t) {
             // The time alone would make a lock due, but the setting can be read at once, so no
             // lock screen appears even for a moment.
             t.setSettings(false);
             t.time.advance(6min);
         },
         Shown::Child, Shown::Child},
        {"the PIN went meanwhile: the lock screen first, then the pages",
         [](auto& t) {
             // PIN and flag both go, so no lock is set up any more. That the PIN is missing only
             // turns out once the store has been read, so the lock screen comes first and then
             // gives way.
             t.secrets.values.clear();
             t.prefs.setBool(QStringLiteral("app_lock_setup_complete"), false);
             t.time.advance(6min);
         },
         Shown::Enter, Shown::Child},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        delete gate;
        if (LockService::appLocked()) {
            LockService::notifyUnlocked();
        }
        settle();
        prefs.clear();
        secrets.values.clear();
        // Unlocked just now, so each gate starts open and only `whileHidden` can change that.
        storePinUnlockedAgo(0ms);
        makeGate();
        ASSERT_TRUE(decided());
        ASSERT_EQ(shown(), Shown::Child);
        // Hiding the window stands for its going to the tray.
        scope.hide();
        settle();
        c.whileHidden(*this);
        scope.show();  // no event is handled before the check: nothing has been painted yet
        EXPECT_EQ(shown(), c.atShow);
        // The page's own visibility is checked as well, since this is what the first frame would
        // draw.
        EXPECT_EQ(child->isVisible(), c.atShow == Shown::Child);
        if (c.atShow == Shown::Child) {
            EXPECT_EQ(gate->lockScreen(), nullptr) << "no lock screen flashes by";
        }
        ASSERT_TRUE(decided());
        // Once more after the decision, so that a change that came late would be seen.
        settle();
        EXPECT_EQ(shown(), c.decided);
    }
}

// After the quick search (or another program) the window comes back to its lock screen: typed
// digits reach the PIN pad without a click.
TEST_F(LockGateTest, TheLockScreenTakesTheFocusEachTimeItIsShownOrItsWindowActivated) {
    storePinUnlockedAgo(10min);
    auto* outside = new QLineEdit(&scope);  // stands for the quick search's panel
    // Beside the gate in the same window, so the two can compete for the focus.
    layout->addWidget(outside);
    makeGate();
    ASSERT_TRUE(decided());
    ASSERT_EQ(shown(), Shown::Enter);
    LockScreen* lock = gate->lockScreen();
    EXPECT_TRUE(lock->hasFocus());
    // Several rounds, because taking the focus only the first time it is shown would pass a single
    // one.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        gate->hide();  // the quick search is shown in its place
        outside->setFocus();
        // Hiding the focused field leaves the focus without a place. The gate has to take it when
        // it is shown again.
        outside->hide();  // and goes again (Escape), with the focus it had
        gate->show();
        EXPECT_TRUE(lock->hasFocus());
        // Sent to the focused widget and not to `lock`, so it fails if the focus is not there.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12"));
        EXPECT_EQ(lock->enteredDigits(), "12");
        // Two Backspaces for the two digits: each round has to start from an empty entry for "12"
        // to be right.
        QTest::keyClick(lock, Qt::Key_Backspace);
        QTest::keyClick(lock, Qt::Key_Backspace);
        outside->show();
    }
    // Another window had the focus; this one is activated again.
    QWidget other;
    // A second top-level window, needed because activation changes only between windows.
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // Qt gives a window that becomes active the focus it had last, here this field. The lock
    // screen has to take it away from there.
    outside->setFocus();  // what the window would give the focus back to
    scope.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&scope));
    settle();
    EXPECT_TRUE(lock->hasFocus());
    // A key of the screen that has the focus keeps it.
    lock->keypad()->key(QChar('5'))->setFocus();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    scope.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&scope));
    settle();
    EXPECT_EQ(QApplication::focusWidget(), lock->keypad()->key(QChar('5')));
    delete outside;
}

}  // namespace
