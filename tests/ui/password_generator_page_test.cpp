// The generator tab on the real widgets, offscreen: the first password and its strength, the
// settings that change the strength without a new password, every set off, copying through
// the clipboard service (button and Ctrl+C), the layouts by width, the Tab order and the texts
// in four languages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "config/app_config.h"
#include "pages/password_generator_page.h"
#include "services/app_binding.h"
#include "support/app/fake_clipboard.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/text_fit.h"
#include "support/wait.h"
#include "theme/app_theme.h"
#include "widgets/elided_label.h"
#include "widgets/localization_scope.h"
#include "widgets/page_cards.h"
#include "widgets/route_stack.h"
#include "widgets/secret_text_box.h"
#include "widgets/sidebar.h"
#include "widgets/snack_bar.h"
#include "widgets/status_meters.h"
#include "widgets/switch_tile.h"

namespace {

using app::PasswordGeneratorPage;
using app::SwitchTile;

// Compared with QColor::rgba(), whose top byte is alpha, so each constant needs the leading FF for
// an opaque colour; 0x4CAF50 alone would have alpha 0 and never match.
constexpr QRgb kGreen = 0xFF4CAF50;
constexpr QRgb kOrange = 0xFFFF9800;
constexpr QRgb kRed = 0xFFF44336;

// A test may set `random`, then calls open() for a window with the page in it, and drives the
// page's own widgets with QTest. Results are read from the widgets, from the fakes behind the
// static services, and from `tapped`. The services hold plain pointers to the fakes, so the window
// has to be gone before the fakes are.
class GeneratorPageTest : public ::testing::Test {
protected:
    // Installs the fakes before a page exists, since the page makes its first password and reads
    // its services as soon as it is opened.
    void SetUp() override {
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secure);
        app::AppBinding::setMessenger(nullptr);
        app::ClipboardService::setPlainClipboard(&clipboard);
        app::ClipboardService::setScheduler(&scheduler);
        app::AppConfig::resetForTesting();
        // Answers nothing for every variable name, so the environment of the machine running the
        // tests cannot change the configuration. It has to be in place before initialize().
        app::AppConfig::setEnvironmentReader([](const char*) { return std::nullopt; });
        app::AppConfig::initialize(QStringList{});
    }
    // The order matters: the window goes first, then work still queued is run while the fakes are
    // installed, and only then are the pointers cleared. Clearing them earlier would let a late
    // callback meet a missing service.
    void TearDown() override {
        scope.reset();
        testsupport::drainPendingWork();
        app::ClipboardService::setPlainClipboard(nullptr);
        app::ClipboardService::setScheduler(nullptr);
        app::SecureStorage::setInstance(nullptr);
        app::PreferenceStore::setInstance(nullptr);
        app::AppConfig::resetForTesting();
    }

    // The page alone in a window of `width` as the shell lays it out (sidebar when wide).
    PasswordGeneratorPage* open(int width, const char* locale = "en") {
        // Replaces the window of an earlier call, so a page or stack pointer kept from before is
        // no longer valid. Tests that loop over widths take the new page each time.
        scope = std::make_unique<app::LocalizationScope>(app::AppLocale{locale, "", ""});
        app::AppTheme::apply(scope.get());
        auto* layout = new QVBoxLayout(scope.get());
        layout->setContentsMargins(0, 0, 0, 0);
        stack = new app::RouteStack(nullptr, scope.get());
        layout->addWidget(stack);
        // Only records the index; a test can then tell a tab switch from a page pushed on the
        // stack.
        const app::TabSwitch onItemTapped = [this](int tab) { tapped.push_back(tab); };
        // `random` is read here and nowhere else, so a test has to set it before calling open().
        // Left empty, the page is built with its own default source.
        auto* page = random ? new PasswordGeneratorPage(onItemTapped, random)
                            : new PasswordGeneratorPage(onItemTapped);
        // 768 is the last narrow width and 769 the first wide one. The test passes the choice
        // itself, because the page is not inside the shell here.
        page->setWideLayout(width > 768);
        stack->push(page);
        scope->resize(width, 875);
        scope->show();
        scope->activateWindow();
        // Keyboard focus exists only in the active window; without this wait, setFocus() and the
        // Tab key would give results that depend on timing.
        EXPECT_TRUE(QTest::qWaitForWindowActive(scope.get()));
        settle();
        return page;
    }
    // One pass is not enough, because handling an event can post others, such as a layout request
    // after a resize. Five passes let such chains run out.
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }
    }
    // Gives an empty string when no bar is shown, so a comparison or a waitFor() condition is
    // simply false and no null pointer is followed.
    QString snackText() const {
        app::SnackBar* bar = app::SnackBar::current(scope.get());
        return bar ? bar->text() : QString();
    }
    static QRgb rgb(const QColor& color) { return color.rgba(); }

    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
    testsupport::FakePlainClipboard clipboard;
    testsupport::FakeClearScheduler scheduler;
    // Declared after the fakes: members are destroyed in reverse order, so even without TearDown()
    // the window would go before them.
    std::unique_ptr<app::LocalizationScope> scope;
    // Not owned here: its parent is the window, so it is valid until the next open() or
    // TearDown().
    app::RouteStack* stack = nullptr;
    std::vector<int> tapped;
    // Real random bytes unless a test says otherwise.
    app::RandomSource::Fill random;
};

TEST_F(GeneratorPageTest, FirstShowIsASixteenCharacterStrongPassword) {
    // Gives the same bytes on every run: 0, 7, 14 and so on, starting again at 0 for each call.
    // The cast keeps the low byte, so index 37 gives 259 - 256 = 3.
    random = [](uint8_t* out, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            out[i] = static_cast<uint8_t>(i * 7);
        }
    };
    PasswordGeneratorPage* page = open(1000);
    // Read without pressing the generate button, so it is the password made by opening the page.
    const QString password = page->passwordBox()->text();
    EXPECT_EQ(password.size(), 16);
    for (QChar c : password) {
        // The pool for default options is the reference, so this holds whichever characters the
        // fixed bytes select. A failure prints the code of the stray character.
        EXPECT_TRUE(QString::fromLatin1(app::PasswordGenerator::characterPool({})).contains(c))
            << int(c.unicode());
    }
    EXPECT_TRUE(page->copyButton()->isVisible());
    EXPECT_EQ(page->lengthSlider()->value(), 16);
    EXPECT_EQ(page->lengthValue()->text(), QStringLiteral("16"));
    for (SwitchTile* s : {page->uppercaseSwitch(), page->lowercaseSwitch(), page->numbersSwitch(),
                          page->symbolsSwitch()}) {
        EXPECT_TRUE(s->isChecked()) << s->text().toStdString();
    }
    EXPECT_EQ(page->strengthText()->text(), QStringLiteral("Strong"));
    EXPECT_EQ(page->strengthBar()->lit(), 5);
    EXPECT_EQ(rgb(page->strengthBar()->color()), kGreen);
    // The bar shows its level by colour and segments alone, so a screen reader depends on this
    // name, which has to follow the strength text.
    EXPECT_EQ(page->strengthBar()->accessibleName(), QStringLiteral("Strength: Strong"));
    EXPECT_EQ(page->passwordBox()->accessibleName(), QStringLiteral("Generated Password"));
}

TEST_F(GeneratorPageTest, SettingsChangeTheStrengthAtOnceButNotThePassword) {
    PasswordGeneratorPage* page = open(1000);
    const QString first = page->passwordBox()->text();

    // The slider by keyboard: Home gives 4, three steps right give 7.
    page->lengthSlider()->setFocus();
    // Starts from the slider's minimum, so the three steps lead to 4 + 3 = 7 whatever the default
    // length is.
    QTest::keyClick(page->lengthSlider(), Qt::Key_Home);
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(page->lengthSlider(), Qt::Key_Right);
    }
    EXPECT_EQ(page->lengthValue()->text(), QStringLiteral("7"));
    EXPECT_EQ(page->passwordBox()->text(), first) << "moving the slider makes no password";
    // The password on show still has 16 characters, so Medium can only come from the settings:
    // length 7 with all four sets.
    EXPECT_EQ(page->strengthText()->text(), QStringLiteral("Medium"));
    EXPECT_EQ(page->strengthBar()->lit(), 3);
    EXPECT_EQ(rgb(page->strengthBar()->color()), kOrange);

    // Space on a switch flips it; a click anywhere on its row too.
    page->symbolsSwitch()->setFocus();
    QTest::keyClick(page->symbolsSwitch(), Qt::Key_Space);
    EXPECT_FALSE(page->symbolsSwitch()->isChecked());
    // Length is still 7; one set fewer is enough to go from Medium with three segments to Weak
    // with two.
    EXPECT_EQ(page->strengthText()->text(), QStringLiteral("Weak"));
    EXPECT_EQ(page->strengthBar()->lit(), 2);
    EXPECT_EQ(rgb(page->strengthBar()->color()), kRed);
    // Clicks near the corner of the tile, not at the default centre, to show that the row itself
    // reacts.
    QTest::mouseClick(page->symbolsSwitch(), Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_TRUE(page->symbolsSwitch()->isChecked());
    EXPECT_EQ(page->passwordBox()->text(), first);

    // Only now do the changed settings reach the password: 7 characters, then 32 after End has
    // moved the slider to its maximum.
    QTest::mouseClick(page->generateButton(), Qt::LeftButton);
    EXPECT_EQ(page->passwordBox()->text().size(), 7);
    QTest::keyClick(page->lengthSlider(), Qt::Key_End);
    QTest::mouseClick(page->generateButton(), Qt::LeftButton);
    EXPECT_EQ(page->passwordBox()->text().size(), 32);
}

TEST_F(GeneratorPageTest, EverySetOffShowsTheMessageThePlaceholderAndNoCopyButton) {
    PasswordGeneratorPage* page = open(1000);
    for (SwitchTile* s : {page->uppercaseSwitch(), page->lowercaseSwitch(), page->numbersSwitch(),
                          page->symbolsSwitch()}) {
        // Each click flips a switch, so this turns them off only because all four are on when the
        // page opens.
        QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(8, 8));
    }
    QTest::mouseClick(page->generateButton(), Qt::LeftButton);
    EXPECT_EQ(snackText(), QStringLiteral("Please select at least one character type"));
    EXPECT_EQ(app::SnackBar::current(scope.get())->duration(), app::SnackBar::kShortDuration);
    // The earlier password is removed too. Left in place, it would look like the result of the
    // settings that were just refused.
    EXPECT_TRUE(page->passwordBox()->text().isEmpty());
    EXPECT_EQ(page->passwordBox()->placeholderText(),
              QStringLiteral("Click generate to create a new password"));
    EXPECT_FALSE(page->copyButton()->isVisible());
    // The length is still 16, which was Strong with all sets on, so having no set is what makes it
    // Weak.
    EXPECT_EQ(page->strengthText()->text(), QStringLiteral("Weak"));
    EXPECT_EQ(page->strengthBar()->lit(), 2);
}

TEST_F(GeneratorPageTest, CopyingGoesThroughTheClipboardService) {
    PasswordGeneratorPage* page = open(1000);
    const QString password = page->passwordBox()->text();
    QTest::mouseClick(page->copyButton(), Qt::LeftButton);
    // The copy finishes asynchronously, so the message is waited for; once it is there, the
    // clipboard and the scheduler can be checked directly.
    EXPECT_TRUE(testsupport::waitFor([&] {
        return snackText() ==
               QStringLiteral("Password copied to clipboard, and will be cleared in 30s");
    }));
    EXPECT_EQ(clipboard.current, password);
    // The fake scheduler records the delay, so the test sees the planned clearing without waiting
    // 30 seconds. Exactly one entry means one copy planned one clearing.
    EXPECT_EQ(scheduler.delays, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(30)}));

    // A part selected by hand (dragged over with the mouse) and Ctrl+C: the same way, never
    // the plain clipboard directly.
    app::SecretTextBox* box = page->passwordBox();
    const int y = box->height() / 2;
    QTest::mousePress(box, Qt::LeftButton, {}, QPoint(6, y));
    QTest::mouseMove(box, QPoint(box->width() - 4, y));
    QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(box->width() - 4, y));
    // Checks only that something is selected, as the characters under a pixel depend on the font.
    // The exact part is set below with setSelection().
    EXPECT_FALSE(box->selectedText().isEmpty()) << "the mouse selects";
    page->passwordBox()->setFocus();
    page->passwordBox()->setSelection(0, 5);
    // Empties the fake, so the five characters found later must come from Ctrl+C and not from the
    // button press before.
    clipboard.current.reset();
    QTest::keyClick(page->passwordBox(), Qt::Key_C, Qt::ControlModifier);
    // The second planned clearing is the proof of the route: a copy made by the text box itself
    // would plan none and the count would stay at 1.
    EXPECT_TRUE(testsupport::waitFor([&] { return scheduler.delays.size() == 2; }));
    EXPECT_EQ(clipboard.current, password.left(5));

    clipboard.fail = true;
    QTest::mouseClick(page->copyButton(), Qt::LeftButton);
    EXPECT_TRUE(testsupport::waitFor([&] {
        // Waits for the beginning of the text, because the bar from the earlier copy may still be
        // the current one.
        return snackText().startsWith(QStringLiteral("Error"));
    })) << snackText().toStdString();
    EXPECT_EQ(app::SnackBar::current(scope.get())->kind(), app::SnackBar::Kind::Error);
}

TEST_F(GeneratorPageTest, LayoutByWidth) {
    // 768 and 769 pin the step from narrow to wide. The tips move beside the cards somewhere above
    // 1200 and at 1366 at the latest; the exact width is not fixed here.
    const struct {
        int width;
        bool authenticatorCard;
        bool tipsBeside;
        bool largeTitle;
        const char* tipsTitle;
    } cases[] = {
        {700, true, false, false, "Password Security Tips"},
        {768, true, false, false, "Password Security Tips"},
        {769, false, false, false, "Security Tips"},
        {1200, false, false, false, "Security Tips"},
        {1366, false, true, true, "Security Tips"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        PasswordGeneratorPage* page = open(c.width);
        EXPECT_EQ(page->authenticatorCard()->isVisible(), c.authenticatorCard);
        EXPECT_EQ(page->tipsBeside(), c.tipsBeside);
        EXPECT_EQ(page->header()->isLarge(), c.largeTitle);
        EXPECT_EQ(page->tipsCard()->titleLabel()->text(), QString::fromLatin1(c.tipsTitle));
        // Narrow: the header stays put above the scrolling cards; wide: it scrolls with them.
        auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("generatorScroll"));
        // The scroll area is found by its object name, so renaming it in the page breaks this
        // test.
        EXPECT_EQ(scroll->widget()->isAncestorOf(page->header()), c.width > 768);
        if (c.tipsBeside) {
            EXPECT_EQ(page->tipsCard()->width(), PasswordGeneratorPage::kTipsColumnWidth);
        }
    }
}

TEST_F(GeneratorPageTest, TheAuthenticatorCardOpensTheAuthenticatorOnTop) {
    // Needs a narrow window, because the card is hidden from 769 on.
    PasswordGeneratorPage* page = open(700);
    QTest::mouseClick(page->authenticatorCard(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(stack->depth(), 2);
    EXPECT_EQ(stack->top()->objectName(), QStringLiteral("TotpPage"));
    // Back to depth 1, so the second click has to push a page again for the depth to be 2. The
    // card's area and the button in it are thus checked separately.
    stack->pop();
    QTest::mouseClick(page->authenticatorCard()->button(), Qt::LeftButton);
    EXPECT_EQ(stack->depth(), 2);
    EXPECT_TRUE(tapped.empty()) << "not a tab switch";
}

TEST_F(GeneratorPageTest, TabReachesEveryControlInScreenOrder) {
    PasswordGeneratorPage* page = open(1000);
    std::vector<QWidget*> expected;
    // Collects the sidebar's controls from the widgets themselves, so new entries need no change
    // here. findChildren() follows the order of the child objects, which therefore has to match
    // the Tab order.
    for (QWidget* w : page->sidebar()->findChildren<QWidget*>()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) {
            expected.push_back(w);
        }
    }
    // Has to stop the test, since front() on an empty vector is undefined.
    ASSERT_FALSE(expected.empty());
    const std::vector<QWidget*> ownControls = {
        page->passwordBox(),   page->copyButton(),      page->generateButton(),
        page->lengthSlider(),  page->uppercaseSwitch(), page->lowercaseSwitch(),
        page->numbersSwitch(), page->symbolsSwitch(),
    };
    expected.insert(expected.end(), ownControls.begin(), ownControls.end());
    expected.front()->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> visited{QApplication::focusWidget()};
    // The first control is already in the list, so n controls take n - 1 Tab presses.
    for (size_t i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget());
    }
    // Compares names instead of pointers, so a failure prints a readable order; the class name
    // tells widgets without an object name apart.
    auto names = [](const std::vector<QWidget*>& widgets) {
        std::vector<std::string> out;
        for (QWidget* w : widgets) {
            out.push_back(w->objectName().toStdString() + "/" + w->metaObject()->className());
        }
        return out;
    };
    EXPECT_EQ(names(visited), names(expected));

    // The focus is drawn: a ring on the button, and on the switch's track.
    const QString dir = QDir::currentPath() + "/screenshots";
    QDir().mkpath(dir);
    // Moves the focus to the button first, so the picture taken next shows the switch without it.
    // The two pictures then differ by the focus drawing.
    page->generateButton()->setFocus(Qt::TabFocusReason);
    const QImage unfocusedSwitch = page->numbersSwitch()->grab().toImage();
    page->numbersSwitch()->setFocus(Qt::TabFocusReason);
    EXPECT_NE(page->numbersSwitch()->grab().toImage(), unfocusedSwitch);
    EXPECT_TRUE(scope->grab().save(dir + "/generator_focus.png"));
}

TEST_F(GeneratorPageTest, TextsFitInFourLanguagesAndEveryWidth) {
    const QString dir = QDir::currentPath() + "/screenshots";
    QDir().mkpath(dir);
    for (const char* locale : {"en", "de", "ja", "ar"}) {
        // Covers the narrow layout (420), the tightest wide one (769) and the one with the tips
        // beside the cards (1366). Arabic also runs every width from right to left.
        for (int width : {420, 769, 820, 900, 1366}) {
            SCOPED_TRACE(testing::Message() << locale << " " << width);
            PasswordGeneratorPage* page = open(width, locale);
            // Joins the texts found cut, one on a line, so a failure names them all and not just
            // their number.
            EXPECT_EQ(testsupport::cutTexts(page).join(u'\n').toStdString(), "");
            // The name carries both loop values, as in generator_de_820.png, so the twenty
            // pictures do not overwrite each other.
            EXPECT_TRUE(scope->grab().save(
                dir +
                QStringLiteral("/generator_%1_%2.png").arg(QLatin1String(locale)).arg(width)));
        }
    }
}

}  // namespace
