// The settings tab on the real widgets, offscreen: which sections show per edition and sign-in,
// switches that save, launch at sign-in, the export and import flows with their dialogs, the
// device and about cards, the language selector, the keyboard and the texts in four languages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "channels/hot_key.h"
#include "channels/startup_task.h"
#include "config/app_config.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "models/account.h"
#include "page_models/settings_page_model.h"
#include "pages/settings_page.h"
#include "services/account_store.h"
#include "services/app_binding.h"
#include "services/auto_start_service.h"
#include "services/crash_report_service.h"
#include "services/desktop_shell_service.h"
#include "services/package_info.h"
#include "services/vault_export_service.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"
#include "support/app/stored_vault.h"
#include "support/app/virtual_time.h"
#include "support/ink.h"
#include "support/text_fit.h"
#include "support/wait.h"
#include "theme/app_theme.h"
#include "utils/clock.h"
#include "utils/detached_task.h"
#include "widgets/delayed_progress.h"
#include "widgets/import_passcode_dialog.h"
#include "widgets/language_selector.h"
#include "widgets/localization_scope.h"
#include "widgets/modal_overlay.h"
#include "widgets/route_stack.h"
#include "widgets/sidebar.h"
#include "widgets/snack_bar.h"
#include "widgets/switch_tile.h"
#include "widgets/vault_file_dialogs.h"

namespace {

using app::SettingsPage;
using testsupport::runTask;

// The record of settings for use without an account. With the account "u1" saved, the page uses
// "settings_vo_u1" instead, so stored() does not see changes made while signed in.
const QString kAnonymous = QStringLiteral("settings_vo_anonymous");
// Six digits, as many as the import dialog's field keeps, so typing it fills the field exactly.
const QString kPin = QStringLiteral("246810");

// The desktop's autostart entry, in memory.
class FakeLauncher : public app::SignInLauncher {
public:
    // What isEnabled() reports. Tests read it to see whether a click on the switch got as far as
    // the desktop.
    bool entry = false;
    int changes = 0;
    // While set, enable() and disable() return false and leave the entry as it was, like a desktop
    // that turns the request down.
    bool refuse = false;
    void setup(const QString&, const QString&, const QStringList&, const QString&) override {}
    bool isEnabled() override { return entry; }
    bool enable() override { return change(true); }
    bool disable() override { return change(false); }

private:
    bool change(bool to) {
        // Counted before the refusal is looked at, so a refused attempt counts too.
        ++changes;
        if (refuse) {
            return false;
        }
        entry = to;
        return true;
    }
};

// The services under the page are found through process-wide instances. The fixture points them at
// in-memory ones before a test and takes them back afterwards, so nothing set in one test reaches
// the next. A test picks its edition and account first, then calls open(), then works the returned
// page with clicks and keys.
class SettingsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secure);
        // With no messenger bound, the launch service works through the launcher, which is what
        // lets tests watch FakeLauncher. TwoQuickLaunchChangesRunOne binds one and gets the
        // channel instead.
        app::AppBinding::setMessenger(nullptr);
        // The local edition is the default here; tests of the account sections call edition()
        // again before open().
        edition(QStringLiteral("single"));
        // Fixed values, so that the about card can be compared with exact texts such as 2.2.6.
        app::PackageInfo::setReaderForTesting([]() {
            return app::PackageInfo{QStringLiteral("Murelin Local"), QStringLiteral("2.2.6"),
                                    QStringLiteral("34")};
        });
        auto launcher = std::make_unique<FakeLauncher>();
        // The plain pointer is taken before ownership moves into the service on the next line. The
        // local variable hides the member of the same name, hence this->.
        this->launcher = launcher.get();
        autoStart = std::make_unique<app::AutoStartService>(std::move(launcher));
        // The service is initialized to the end before it becomes the instance that the page
        // finds.
        runTask(autoStart->initialize());
        app::AutoStartService::setInstance(autoStart.get());
        app::CrashReportService::resetForTesting();
        // A fatal failure in SetUp keeps the test body from running, so no export test works on a
        // folder that was not created.
        ASSERT_TRUE(folder.isValid());
    }
    // The order matters: the window goes first, while the services it uses still stand, then the
    // work it left behind, and the stores last.
    void TearDown() override {
        scope.reset();
        // Work still pending may reach for the stores, so it has to run out before their instances
        // are set to null.
        testsupport::drainPendingWork();
        app::VaultFileDialogs::setPickerForTesting({});
        // The instance is a plain pointer, so it is cleared before the object behind it is
        // destroyed.
        app::AutoStartService::setInstance(nullptr);
        autoStart.reset();
        app::CrashReportService::resetForTesting();
        app::PackageInfo::setReaderForTesting({});
        app::SecureStorage::setInstance(nullptr);
        app::PreferenceStore::setInstance(nullptr);
        app::AppConfig::resetForTesting();
    }
    // Sets up the configuration afresh as if the program started with these environment variables.
    // The old state is reset first and the reader is in place before initialize() runs. The values
    // are captured by copy because the reader stays installed after this call returns.
    static void edition(const QString& feature, const QString& secret = QStringLiteral("s3cret")) {
        app::AppConfig::resetForTesting();
        app::AppConfig::setEnvironmentReader(
            [feature, secret](const char* name) -> std::optional<QString> {
                // The name arrives as a C string; wrapping it in std::string compares the letters
                // and not the addresses.
                if (std::string(name) == "FEATURE") {
                    return feature;
                }
                if (std::string(name) == "APP_SECRET") {
                    return secret;
                }
                // Any other variable counts as unset, so the environment of the machine running
                // the tests has no influence.
                return std::nullopt;
            });
        app::AppConfig::initialize(QStringList{});
    }
    // Saves an account with the id "u1" and a time one hour ahead of the clock (3600000 ms). Tests
    // call it after edition() and before open(), so the page finds the account while loading.
    void signIn() {
        runTask(app::AccountStore::save(app::Account(QStringLiteral("u1"), QStringLiteral("e"),
                                                     std::nullopt, QStringLiteral("t"),
                                                     app::Clock::nowMs() + 3600000)));
    }

    // The page alone in a window of `width`, its loads done.
    SettingsPage* open(int width, const char* locale = "en", int height = 875) {
        // Assigning the new scope destroys the window of an earlier call. Pages and widgets
        // obtained from that call must not be used afterwards.
        scope = std::make_unique<app::LocalizationScope>(app::AppLocale{locale, "", ""});
        app::AppTheme::apply(scope.get());
        auto* layout = new QVBoxLayout(scope.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* stack = new app::RouteStack(nullptr, scope.get());
        layout->addWidget(stack);
        // The two callbacks do nothing, since the page stands here without the rest of the program
        // around it.
        auto* page = new SettingsPage([](int) {}, [](std::function<void()>) {});
        // The wide layout begins at 769: a window of 768 is still narrow.
        page->setWideLayout(width > 768);
        stack->push(page);
        scope->resize(width, height);
        scope->show();
        scope->activateWindow();
        // Focus and key presses need an active window. The check is EXPECT and not ASSERT because
        // ASSERT can only be used in functions that return nothing.
        EXPECT_TRUE(QTest::qWaitForWindowActive(scope.get()));
        // The device card becoming visible is taken as the sign that the page's loads are done.
        EXPECT_TRUE(testsupport::waitFor([page] { return page->deviceCard()->isVisible(); }));
        settle();
        return page;
    }
    // Handling one event can post another, for example a queued call that then starts a repaint,
    // so the loop runs several passes. It does not wait for time to go by; whatever needs that
    // uses waitFor().
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }
    }
    // Parses what the store holds now and not what the page shows, so a test can tell a saved
    // change from a merely displayed one.
    app::SettingsVO stored() {
        return app::SettingsVO::fromStoredText(prefs.getString(kAnonymous));
    }
    // An empty string stands for no message, which lets tests wait with !snack(page).isEmpty() and
    // compare with QString() for silence.
    static QString snack(QWidget* w) {
        app::SnackBar* bar = app::SnackBar::current(w);
        return bar ? bar->text() : QString();
    }
    // Answers the next file dialog with `path` (none: cancelled), remembering its title.
    void answerDialogs(std::optional<QString> path) {
        // The picker stays in place until it is replaced, so later dialogs get the same answer
        // too.
        app::VaultFileDialogs::setPickerForTesting(
            [this, path](QString title,
                         std::optional<QString> suggested) -> QCoro::Task<std::optional<QString>> {
                // Titles add up over the test, so value(0) is the first dialog's title, while
                // suggestedName holds just the latest suggestion.
                dialogTitles.push_back(title);
                suggestedName = suggested;
                co_return path;
            });
    }
    // Finds the topmost overlay if it has the given object name and the type T. Null means that
    // nothing is open, that something else lies on top, or that the type differs.
    template <typename T>
    T* overlay(QWidget* page, const char* name) {
        app::ModalOverlay* top = app::ModalOverlay::topmost(page);
        return top && top->objectName() == QLatin1String(name) ? qobject_cast<T*>(top) : nullptr;
    }

    // Members are destroyed in reverse order, so the stores declared here outlast the service and
    // the window below.
    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
    std::unique_ptr<app::AutoStartService> autoStart;
    // Borrowed from autoStart, which owns it; not to be used once TearDown has reset the service.
    FakeLauncher* launcher = nullptr;
    // The window with the page in it. Resetting it closes the page, which tests do before their
    // own local services go out of scope.
    std::unique_ptr<app::LocalizationScope> scope;
    // A new folder for each test, removed with its contents when the fixture is destroyed.
    QTemporaryDir folder;
    QStringList dialogTitles;
    std::optional<QString> suggestedName;
};

// Opens the page once per case and compares the visible sections. The local edition is tried with
// a saved account on purpose: being signed in must not bring up the account sections there.
TEST_F(SettingsPageTest, SectionsByEditionAndSignIn) {
    const struct {
        const char* behaviour;
        const char* feature;
        bool signedIn;
        bool twoFA, sync, notificationsAndPrivacy;
    } cases[] = {
        {"the local edition", "single", true, false, false, false},
        {"the account edition, signed out", "team", false, false, false, true},
        {"the account edition, signed in", "team", true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // Without this the account saved by the first case would still be there in the second,
        // which is meant to be signed out.
        prefs.clear();
        secure.values.clear();
        edition(QString::fromLatin1(c.feature));
        if (c.signedIn) {
            signIn();
        }
        SettingsPage* page = open(1400);
        EXPECT_EQ(page->toggle("settings_two_fa_toggle")->isVisible(), c.twoFA);
        EXPECT_EQ(page->section("settings_sync_section")->isVisible(), c.sync);
        EXPECT_EQ(page->section("settings_notifications_section")->isVisible(),
                  c.notificationsAndPrivacy);
        EXPECT_EQ(page->section("settings_privacy_section")->isVisible(),
                  c.notificationsAndPrivacy);
        for (const char* always :
             {"settings_security_section", "settings_analytics_section", "settings_data_section",
              "settings_language_section", "settings_device_section", "settings_about_section"}) {
            EXPECT_TRUE(page->section(always)->isVisible()) << always;
        }
        // Security shares its row with Sync & backup only while that is shown.
        const int securityWidth = page->section("settings_security_section")->width();
        const int fullWidth = page->section("settings_analytics_section")->width();
        if (c.sync) {
            EXPECT_LT(securityWidth, fullWidth);
        } else {
            EXPECT_EQ(securityWidth, fullWidth);
        }
        EXPECT_TRUE(page->toggle("settings_analytics_toggle")->isVisible());
        EXPECT_TRUE(page->toggle("settings_auto_start_toggle")->isVisible());
    }
}

TEST_F(SettingsPageTest, SwitchesSaveTheWholeRecordByMouseAndKeyboard) {
    // A stored record with a single field. The fields left out take their defaults, which is why
    // auto-lock shows as on below.
    prefs.setString(kAnonymous, QStringLiteral("{\"privacy\":{\"autoClearClipboard\":false}}"));
    SettingsPage* page = open(1400);
    app::SwitchTile* autoLock = page->toggle("settings_auto_lock_toggle");
    EXPECT_TRUE(autoLock->isChecked());
    QTest::mouseClick(autoLock, Qt::LeftButton);
    // The save finishes after the click has returned, so the test waits for the store. It first
    // makes sure that a record is there and then looks at the field.
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return prefs.getString(kAnonymous).has_value() && !stored().security.autoLock; }));
    // The hidden clear-clipboard field keeps its stored value in every save.
    EXPECT_FALSE(stored().privacy.autoClearClipboard);
    app::SwitchTile* biometric = page->toggle("settings_biometric_toggle");
    // The switch gets the focus directly; the way there by Tab has its own test further down.
    biometric->setFocus();
    QTest::keyClick(biometric, Qt::Key_Space);
    ASSERT_TRUE(testsupport::waitFor([&] { return !stored().security.biometricUnlock; }));
    EXPECT_FALSE(biometric->isChecked());
}

// A switch moves at the click and is saved afterwards. When the save fails, it has to go back to
// the stored value and the user has to be told.
TEST_F(SettingsPageTest, ASwitchWhoseSaveFailedGoesBackAndSaysSo) {
    SettingsPage* page = open(1400);
    app::SwitchTile* autoLock = page->toggle("settings_auto_lock_toggle");
    ASSERT_TRUE(autoLock->isChecked());
    // Set after open(), so that just the save fails and not the loading of the page.
    prefs.failWrites(true);
    QTest::mouseClick(autoLock, Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitFor([&] { return !snack(page).isEmpty(); }));
    prefs.failWrites(false);
    // The part after the second colon is the store's own error text, passed on to the user as it
    // is.
    EXPECT_EQ(snack(page),
              "The setting could not be saved, so it was put back: memory preference store: "
              "writes are set to fail");
    EXPECT_EQ(app::SnackBar::current(page)->kind(), app::SnackBar::Kind::Error);
    EXPECT_TRUE(autoLock->isChecked()) << "shown as the store holds it";
    EXPECT_TRUE(stored().security.autoLock);

    // The failed attempt must not leave the row stuck: with writes working again, the same click
    // goes from on to off and is saved.
    QTest::mouseClick(autoLock, Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitFor([&] { return !stored().security.autoLock; }));
    EXPECT_FALSE(autoLock->isChecked());
}

// The sync section needs both the account edition and a saved account, so both are set up before
// the page opens.
TEST_F(SettingsPageTest, AutoSyncAndSyncNow) {
    edition(QStringLiteral("team"));
    signIn();
    SettingsPage* page = open(1400);
    // The key ends in the account's id from signIn().
    const QString key = QStringLiteral("settings_vo_u1");
    // Auto-sync is off for a new account, and the button shows just while it is on.
    EXPECT_FALSE(page->syncNowButton()->isVisible());
    QTest::mouseClick(page->toggle("settings_auto_sync_toggle"), Qt::LeftButton);
    EXPECT_TRUE(page->syncNowButton()->isVisible());
    EXPECT_NE(page->lastSyncedLabel()->text(), QStringLiteral("Just now")) << "the date stays";
    // The message and the new label text are expected as soon as the click returns, with no wait
    // in between.
    QTest::mouseClick(page->syncNowButton(), Qt::LeftButton);
    EXPECT_EQ(snack(page), QStringLiteral("Sync completed successfully"));
    EXPECT_EQ(app::SnackBar::current(page)->duration(), std::chrono::milliseconds(2000));
    EXPECT_EQ(page->lastSyncedLabel()->text(), QStringLiteral("Just now"));
    QTest::mouseClick(page->toggle("settings_auto_sync_toggle"), Qt::LeftButton);
    EXPECT_FALSE(page->syncNowButton()->isVisible());
    ASSERT_TRUE(testsupport::waitFor([&] {
        return app::SettingsVO::fromStoredText(prefs.getString(key)).syncAndBackup.autoSync;
    }));
}

// The switch mirrors the service in both directions: a click changes the desktop's entry, and a
// change made elsewhere moves the switch.
TEST_F(SettingsPageTest, LaunchAtSignInFollowsTheService) {
    SettingsPage* page = open(1400);
    app::SwitchTile* row = page->toggle("settings_auto_start_toggle");
    EXPECT_FALSE(row->isChecked());
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitFor([&] { return row->isChecked(); }));
    // The click reached the launcher and did not merely move the switch.
    EXPECT_TRUE(launcher->entry);
    // A change that worked is silent; just a refusal brings a message.
    EXPECT_EQ(snack(page), QString());
    // From elsewhere (the tray menu): the switch moves without a message.
    runTask(autoStart->setEnabled(false));
    // Gives the news of the change time to reach the open page.
    settle();
    EXPECT_FALSE(row->isChecked());
    EXPECT_EQ(snack(page), QString());
    // A refused change keeps the switch and says so.
    launcher->refuse = true;
    // The switch is off at this point, so the click asks for enable(), which the launcher now
    // refuses.
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitFor([&] { return !snack(page).isEmpty(); }));
    EXPECT_EQ(snack(page), QStringLiteral("Failed to update launch at startup setting."));
    EXPECT_FALSE(row->isChecked());
}

// Plays the platform's side of the hot-key channel, lets the real shell service run into a
// refusal, and checks that the settings page shows the notice, in four languages at a narrow and a
// wide size.
TEST_F(SettingsPageTest, SaysWhileAnotherProgramHoldsTheHotKey) {
    // The hot-key plugin's side: Ctrl+Alt+P refused as taken while `taken` is set.
    engine::MessageHub hub([](std::function<void()> task) {
        // Queued, so messages are delivered from the event loop, after the code that sent them has
        // returned.
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                  Qt::QueuedConnection);
    });
    // The hub has two ends. The handler sits on the platform's, and the program's services are
    // bound to the module's end below.
    engine::MethodChannel keys(&hub.platform(), channels::hot_key::kName);
    // Captured by reference: changing it later changes how the handler answers from then on.
    bool taken = true;
    keys.SetMethodCallHandler(
        [&taken](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
            if (call.method == channels::hot_key::kRegister && taken) {
                result->Error(channels::hot_key::kErrorKeyTaken, "held by another program");
            } else {
                result->Success();
            }
        });
    app::AppBinding::setMessenger(&hub.module());
    app::DesktopShellService shell;
    app::DesktopShellService::setInstance(&shell);
    // The refusal happens before a page exists, so the page has to show a state it did not see
    // arise.
    runTask(shell.ensureHotkeyRegistered());

    for (const char* locale : {"en", "de", "ja", "ar"}) {
        for (int width : {420, 1366}) {
            SCOPED_TRACE(testing::Message() << locale << " " << width);
            SettingsPage* page = open(width, locale);
            QFrame* notice = page->hotkeyTakenNotice();
            ASSERT_TRUE(notice);
            EXPECT_TRUE(notice->isVisible());
            // Joined into one string and compared with an empty one, so that a failure prints the
            // very texts that were cut.
            EXPECT_EQ(testsupport::cutTexts(notice).join(u'\n').toStdString(), "");
            // The wording and the live change are checked in one round of the eight; the others
            // look at visibility and fit.
            if (std::string(locale) == "en" && width == 1366) {
                const QLabel* text =
                    notice->findChild<QLabel*>(QStringLiteral("settingsHotkeyTakenNoticeText"));
                ASSERT_TRUE(text);
                EXPECT_TRUE(text->text().startsWith(
                    QStringLiteral("Ctrl+Alt+P is taken by another program")))
                    << text->text().toStdString();
                // The key comes free and is taken: the notice goes, on the open page.
                taken = false;
                runTask(shell.ensureHotkeyRegistered());
                settle();
                EXPECT_FALSE(notice->isVisible());
                // Set back to taken, since the rounds that follow expect the notice to show from
                // the start.
                taken = true;
                runTask(shell.ensureHotkeyRegistered());
                settle();
                EXPECT_TRUE(notice->isVisible());
            }
        }
    }
    // The window goes before the shell service and the hub, which are locals of this test. The two
    // instances are then cleared so that they do not point at destroyed objects.
    scope.reset();
    app::DesktopShellService::setInstance(nullptr);
    app::AppBinding::setMessenger(nullptr);
}

// Clicks twice while the first change is unanswered and counts what reaches the platform. The
// second click must not send a request of its own.
TEST_F(SettingsPageTest, TwoQuickLaunchChangesRunOne) {
    // A desktop whose answers come later, so the first change is still under way.
    engine::MessageHub hub([](std::function<void()> task) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                  Qt::QueuedConnection);
    });
    engine::MethodChannel channel(&hub.platform(), channels::startup_task::kName);
    int setCalls = 0;
    bool state = false;
    channel.SetMethodCallHandler(
        [&](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
            if (call.method == channels::startup_task::kSetEnabled) {
                // A count of 2 would mean that the second click had been sent on as well.
                ++setCalls;
                state = true;
                result->Success(engine::EncodableValue(true));
            } else {
                // Other calls report the current state, which is off until the first change has
                // arrived.
                result->Success(engine::EncodableValue(state));
            }
        });
    // Bound before the new service is initialized, so that it works through the channel. The
    // launcher it is given just satisfies its constructor.
    app::AppBinding::setMessenger(&hub.module());
    auto service = std::make_unique<app::AutoStartService>(std::make_unique<FakeLauncher>());
    runTask(service->initialize());
    app::AutoStartService::setInstance(service.get());
    SettingsPage* page = open(1400);
    app::SwitchTile* row = page->toggle("settings_auto_start_toggle");
    QTest::mouseClick(row, Qt::LeftButton);
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitFor([&] { return row->isChecked(); }));
    // Gives a possible second request time to arrive before the calls are counted.
    settle();
    EXPECT_EQ(setCalls, 1);
    // The window and its pending work end before the fixture's service is put back, because the
    // local service the page was using is destroyed when the test returns.
    scope.reset();
    testsupport::drainPendingWork();
    app::AutoStartService::setInstance(autoStart.get());
    app::AppBinding::setMessenger(nullptr);
}

// Goes through the export's outcomes in turn: written, cancelled, unreadable vault, empty vault
// and unwritable path. The steps build on each other, as the last one needs the file written by
// the first.
TEST_F(SettingsPageTest, ExportWritesTheFileAndSaysWhere) {
    testsupport::storeVault({{"Mail", {{"Inbox", "pw"}}}});
    SettingsPage* page = open(1400);
    const QString path = folder.filePath(QStringLiteral("mine.json"));
    answerDialogs(path);
    runTask(page->exportVault());
    // A value here shows that the dialog was really asked; the next line could not read the name
    // without it.
    ASSERT_TRUE(suggestedName);
    EXPECT_TRUE(suggestedName->startsWith(QStringLiteral("korvane_export_")));
    EXPECT_EQ(dialogTitles.value(0), QStringLiteral("Save vault export"));
    auto* done = overlay<app::AppDialog>(page, "settingsExportSuccessDialog");
    ASSERT_TRUE(done);
    // The label's path contains zero-width spaces (U+200B), at which a long path may wrap. They
    // are taken out before comparing.
    EXPECT_TRUE(done->findChild<QLabel*>("settingsExportPath")->text().remove(QChar(0x200B)) ==
                path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Checks the beginning of the file as raw bytes, which also fixes "app" as the first key.
    EXPECT_TRUE(file.readAll().startsWith("{\"app\":{\"name\":\"Brantholm\""));
    // The dialog has to be closed, or the check after the cancelled export would find it still on
    // top.
    QTest::keyClick(done, Qt::Key_Escape);
    settle();

    SCOPED_TRACE("cancelling the save dialog shows nothing");
    // An empty optional means that the user cancelled, which is neither an error nor worth a
    // message.
    answerDialogs(std::nullopt);
    runTask(page->exportVault());
    EXPECT_FALSE(app::ModalOverlay::topmost(page));

    SCOPED_TRACE("a stored value that is not an object");
    // Valid JSON, but an array where the vault needs an object, so the failure comes from the
    // content and not from the parsing.
    prefs.setString(QStringLiteral("vault_categories"), QStringLiteral("[]"));
    answerDialogs(path);
    runTask(page->exportVault());
    EXPECT_TRUE(snack(page).startsWith(QStringLiteral("Error exporting vault: ")));
    EXPECT_EQ(app::SnackBar::current(page)->kind(), app::SnackBar::Kind::Error);
    // Errors stay for 5 seconds, longer than the 2 seconds of the sync message.
    EXPECT_EQ(app::SnackBar::current(page)->duration(), std::chrono::milliseconds(5000));

    SCOPED_TRACE("nothing stored");
    // With the key gone there is nothing to export, which is a warning and not an error.
    prefs.remove(QStringLiteral("vault_categories"));
    runTask(page->exportVault());
    EXPECT_EQ(snack(page), QStringLiteral("No vault data to export"));
    EXPECT_EQ(app::SnackBar::current(page)->kind(), app::SnackBar::Kind::Warning);

    SCOPED_TRACE("a folder that is not there leaves nothing and says so");
    testsupport::storeVault({{"Mail", {{"Inbox", "pw"}}}});
    // mine.json is the file written in the first step. A file cannot serve as a folder, so writing
    // below it fails.
    answerDialogs(folder.filePath(QStringLiteral("mine.json/inner.json")));
    runTask(page->exportVault());
    EXPECT_TRUE(snack(page).startsWith(QStringLiteral("Error exporting vault: ")));
}

// Builds an export under a second pair of stores, then imports it into the fixture's vault: first
// with a wrong passcode three times, then giving up, and at last with the right one.
TEST_F(SettingsPageTest, ImportAsksForThePasscodeUntilRightOrGivenUp) {
    // A file exported elsewhere with a PIN, under the same APP_SECRET.
    testsupport::MemoryPreferenceStore otherPrefs;
    testsupport::MemorySecureStorage otherSecure;
    // While these instances are set, storing and exporting work on the other stores, as if on
    // another computer.
    app::PreferenceStore::setInstance(&otherPrefs);
    app::SecureStorage::setInstance(&otherSecure);
    testsupport::storeVault({{"Elsewhere", {{"Router", "admin-pw"}}}});
    // This lock passcode is what makes the finished file ask for one on import.
    otherSecure.values.insert(QStringLiteral("app_lock_password"), kPin);
    const std::optional<app::VaultExport> exported = runTask(app::VaultExportService::build());
    const QString path = folder.filePath(exported->fileName);
    app::VaultExportService::writeFile(path, exported->bytes);
    // Back to the fixture's stores before the vault that receives the import is saved.
    app::PreferenceStore::setInstance(&prefs);
    app::SecureStorage::setInstance(&secure);

    testsupport::storeVault({{"Home", {{"Wifi", "pw"}}}});
    // The stored text as it is, to prove later that giving up changed nothing.
    const QString before = prefs.getString(QStringLiteral("vault_categories")).value();
    SettingsPage* page = open(1400);
    answerDialogs(path);
    const auto ask = [&]() -> app::ImportPasscodeDialog* {
        // A click and not runTask(importVault()), because the import does not end until the dialog
        // has been answered, and the test has to answer it. The result is null if no dialog
        // appears, so callers assert on it.
        QTest::mouseClick(page->importButton(), Qt::LeftButton);
        app::ImportPasscodeDialog* dialog = nullptr;
        EXPECT_TRUE(testsupport::waitFor([&] {
            dialog = overlay<app::ImportPasscodeDialog>(page, "ImportPasscodeDialog");
            return dialog != nullptr;
        }));
        return dialog;
    };
    app::ImportPasscodeDialog* dialog = ask();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialogTitles.value(0), QStringLiteral("Select JSON file to import"));
    QLineEdit* field = dialog->field();
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    // Letters are dropped, at most six digits stay.
    QTest::keyClicks(field, QStringLiteral("1a2b3c4d5e6f7"));
    // Of the thirteen typed characters the six letters are dropped, the digits 1 to 6 fill the
    // field, and the 7 no longer fits.
    EXPECT_EQ(field->text(), QStringLiteral("123456"));
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        // The earlier message is removed first, so that the text found below must come from this
        // attempt.
        if (app::SnackBar* bar = app::SnackBar::current(page)) {
            bar->dismiss();
        }
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(snack(page), QStringLiteral("Passcode does not match. Try again."));
        // The same pointer: the dialog stays open after a wrong passcode and is not closed and
        // shown anew, and what was typed is kept for correcting.
        EXPECT_EQ(overlay<app::ImportPasscodeDialog>(page, "ImportPasscodeDialog"), dialog);
        EXPECT_EQ(field->text(), QStringLiteral("123456"));
    }
    QTest::mouseClick(dialog->eyeButton(), Qt::LeftButton);
    EXPECT_EQ(field->echoMode(), QLineEdit::Normal);
    // Escape gives up: no merge, no further message.
    app::SnackBar::current(page)->dismiss();
    QTest::keyClick(field, Qt::Key_Escape);
    settle();
    // Lets the abandoned import run to its end before the vault is compared, or a late merge would
    // go unnoticed.
    testsupport::drainPendingWork();
    EXPECT_FALSE(app::ModalOverlay::topmost(page));
    EXPECT_EQ(snack(page), QString());
    EXPECT_EQ(prefs.getString(QStringLiteral("vault_categories")), before);

    dialog = ask();
    ASSERT_TRUE(dialog);
    // The new dialog has to start empty: six digits left over from the last one would leave no
    // room for these.
    QTest::keyClicks(dialog->field(), kPin);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitFor([&] { return !snack(page).isEmpty(); }));
    EXPECT_EQ(snack(page), QStringLiteral("Passwords imported successfully"));
    EXPECT_EQ(app::SnackBar::current(page)->kind(), app::SnackBar::Kind::Success);
    const app::VaultData merged = testsupport::storedVault();
    // Fatal on a mismatch, because the next check reaches into the second category. The imported
    // one comes after the vault's own.
    ASSERT_EQ(merged.categories.size(), 2u);
    EXPECT_EQ(testsupport::plainPassword(merged.categories[1].entries[0]),
              QStringLiteral("admin-pw"));
}

// Each case ends before a passcode is asked for, so runTask() can carry the import through to its
// message.
TEST_F(SettingsPageTest, ImportMessagesForBadFiles) {
    testsupport::storeVault({{"Home", {{"Wifi", "pw"}}}});
    SettingsPage* page = open(1400);
    QFile notJson(folder.filePath(QStringLiteral("a.json")));
    ASSERT_TRUE(notJson.open(QIODevice::WriteOnly));
    notJson.write("hello");
    // Closed so that the text is on disk before the page reads the file.
    notJson.close();
    const struct {
        // Two different answers: a null QString is a choice without a path and brings a message,
        // while an empty optional is a cancelled dialog and brings none.
        std::optional<QString> path;
        const char* message;
    } cases[] = {
        {folder.path(), "The selected item is not a file. Choose a JSON export file."},
        {folder.filePath(QStringLiteral("gone.json")), "Selected file does not exist"},
        {notJson.fileName(), "Invalid JSON file format"},
        {QString(), "No file selected"},
        {std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The last case expects silence, so a message left from the case before would make it
        // fail.
        if (app::SnackBar* bar = app::SnackBar::current(page)) {
            bar->dismiss();
        }
        answerDialogs(c.path);
        runTask(page->importVault());
        EXPECT_EQ(snack(page), QString::fromUtf8(c.message));
    }
}

TEST_F(SettingsPageTest, DeviceAndAboutCards) {
    SettingsPage* page = open(1400);
    // The version isolated as a left-to-right piece, which keeps it whole in Arabic.
    EXPECT_EQ(page->versionLabel()->text(), QStringLiteral("\u20662.2.6\u2069(single machine)"));
    // "&" is shown as itself, not taken for a shortcut mark.
    EXPECT_EQ(page->findChild<QPushButton*>("settingsHelpLink")->text(),
              QStringLiteral("Help && Support"));
    EXPECT_EQ(page->findChild<QPushButton*>("settingsTipsButton")->text(),
              QStringLiteral("Export && import tips"));
    QTest::mouseClick(page->copyDeviceIdButton(), Qt::LeftButton);
    const std::optional<app::DeviceCardVO>& card = page->model()->device();
    // The card and its id are both optional, so they are checked before the clipboard is compared
    // with the id.
    ASSERT_TRUE(card && card->deviceUuid);
    EXPECT_EQ(QApplication::clipboard()->text(), *card->deviceUuid);
    EXPECT_EQ(snack(page), QStringLiteral("Device ID copied"));
    for (const char* link : {"settingsPrivacyLink", "settingsTermsLink", "settingsHelpLink"}) {
        SCOPED_TRACE(link);
        QTest::mouseClick(page->findChild<QPushButton*>(link), Qt::LeftButton);
        app::ModalOverlay* dialog = app::ModalOverlay::topmost(page);
        ASSERT_TRUE(dialog);
        QTest::keyClick(dialog, Qt::Key_Escape);
        settle();
        // Each link's dialog must be gone before the next link is clicked, or the next look at the
        // topmost overlay could find the old one.
        EXPECT_FALSE(app::ModalOverlay::topmost(page));
    }
    // The version is read as a page loads, so the old window is closed and a new one opened under
    // the failing reader.
    scope.reset();
    app::PackageInfo::setReaderForTesting(
        []() -> app::PackageInfo { throw std::runtime_error("no version information"); });
    page = open(1400);
    // Missing version information leaves the label empty, and the page still opens.
    EXPECT_EQ(page->versionLabel()->text(), QString());
}

// Looks at the drawn pixels and not at alignment flags, so it notices text that ends up on the
// wrong side for whatever reason.
TEST_F(SettingsPageTest, TheAboutAndDeviceValuesKeepToTheirEdgesInEitherDirection) {
    SettingsPage* page = open(1000, "ar");
    auto* about = page->findChild<QFrame*>(QStringLiteral("settings_about_section"));
    ASSERT_TRUE(about);
    // Finds the first label with exactly this text, or null, which the loop below reports under
    // the name of the case.
    auto labelWithText = [&](const QString& text) -> QLabel* {
        for (QLabel* label : about->findChildren<QLabel*>()) {
            if (label->text() == text) {
                return label;
            }
        }
        return nullptr;
    };
    EXPECT_EQ(page->versionLabel()->text(), QStringLiteral("\u20662.2.6\u2069(جهاز واحد)"));
    struct Case {
        const char* what;
        QLabel* label;
        bool leading;  // else the trailing edge
    };
    // The labels are looked up once, in Arabic, and measured again after the change to German, so
    // they have to survive the change of language.
    const Case cases[] = {
        {"the program's name", labelWithText(QStringLiteral("Murelin Local")), true},
        {"the version at the row's end", page->versionLabel(), false},
        {"the encryption at the row's end", labelWithText(QStringLiteral("AES-256")), false},
        {"the device's name beside its icon",
         page->deviceCard()->findChild<QLabel*>(QStringLiteral("settingsDevicePlatform")), true},
    };
    // The texts stand against the edge their direction asks for: in Arabic the leading edge is
    // the right one; after a change to German, the left one.
    for (const char* locale : {"ar", "de"}) {
        if (std::string(locale) == "de") {
            // Changes the language of the open window and does not reopen it, since the texts have
            // to move to the other edge in place.
            scope->setScopeLocale(app::AppLocale{"de", "", ""});
            settle();
        }
        const bool rightToLeft = std::string(locale) == "ar";
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(locale) + ": " + c.what);
            ASSERT_TRUE(c.label);
            // The columns actually drawn on, as against the label's box; a label with nothing
            // drawn gives no value.
            const std::optional<testsupport::InkColumns> ink =
                testsupport::inkColumns(c.label, c.label);
            ASSERT_TRUE(ink);
            const QRect box = c.label->contentsRect();
            // The side bearings of the glyphs are all the room between text and edge.
            const bool atRight = c.leading == rightToLeft;
            // In Arabic a leading text is measured at the right and a trailing one at the left; in
            // German it is the other way round. At most 3 pixels may lie between the text and its
            // edge.
            EXPECT_LE(atRight ? box.right() - ink->right : ink->left - box.left(), 3)
                << c.label->text().toStdString();
        }
    }
}

TEST_F(SettingsPageTest, LanguageRowAndSelector) {
    SettingsPage* page = open(1400, "ja");
    EXPECT_EQ(page->languageRow()->text(), QStringLiteral("日本語 (Japanese)"));
    EXPECT_EQ(page->languageRow()->badge(), QStringLiteral("JA"));
    // The selector comes in two shapes, a dialog for wide windows and a sheet for narrow ones, and
    // both must behave alike.
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "dialog" : "sheet");
        std::optional<size_t> chosen;
        bool finished = false;
        // The coroutine waits for the choice while the test works the selector. It reaches its
        // variables by reference through this lambda, so the lambda and the variables have to live
        // until it has finished.
        auto pick = [&]() -> QCoro::Task<> {
            chosen = co_await app::LanguageSelector::choose(page, 12, wide);
            finished = true;
        };
        auto running = pick();
        settle();
        app::ModalOverlay* selector = app::ModalOverlay::topmost(page);
        ASSERT_TRUE(selector);
        EXPECT_EQ(selector->objectName(), QStringLiteral("languageSelector"));
        const QList<app::LanguageRow*> rows = selector->findChildren<app::LanguageRow*>();
        ASSERT_EQ(rows.size(), 13);
        for (int i = 0; i < rows.size(); ++i) {
            // The index passed to choose() decides which row is marked, not the language the page
            // is shown in: the page is Japanese, yet row 12 is marked.
            EXPECT_EQ(rows[i]->marked(), i == 12) << i;
        }
        EXPECT_EQ(rows[12]->text(),
                  QStringLiteral("繁體中文（台灣） (Traditional Chinese - Taiwan)"));
        // The badge carries just the language and no region.
        EXPECT_EQ(rows[11]->badge(), QStringLiteral("ZH"));
        // The focus starts on the current language, so the arrow keys would set out from there.
        EXPECT_TRUE(rows[12]->hasFocus());
        // The keyboard: up to German's row... here a click on it.
        QTest::mouseClick(rows[1], Qt::LeftButton);
        ASSERT_TRUE(testsupport::waitFor([&] { return finished; }));
        // The result is the index of the clicked row.
        EXPECT_EQ(chosen, 1u);
    }
}

// Runs on a clock that the test moves by hand, so the limit can be checked to the millisecond and
// without waiting.
TEST_F(SettingsPageTest, TheRingAppearsOnlyAfterThreeHundredMilliseconds) {
    testsupport::VirtualTime time;
    app::Scheduler::setInstance(&time);
    open(1400);
    {
        app::DelayedProgress progress(scope.get());
        // 299 ms is one short of the limit; the single millisecond after it makes 300 and brings
        // the ring up.
        time.advance(std::chrono::milliseconds(299));
        EXPECT_FALSE(progress.showing());
        time.advance(std::chrono::milliseconds(1));
        EXPECT_TRUE(progress.showing());
        // Pausing hides a ring that is already showing. After resuming, the test allows another
        // 300 ms before it expects the ring back.
        progress.pause();
        EXPECT_FALSE(progress.showing());
        progress.resume();
        time.advance(std::chrono::milliseconds(300));
        EXPECT_TRUE(progress.showing());
    }
    settle();
    // The progress object was destroyed with the block above and must have taken its ring along.
    EXPECT_FALSE(app::ModalOverlay::topmost(scope.get()));
    // The scheduler is a local of this test, so the instance is cleared before it goes out of
    // scope.
    app::Scheduler::setInstance(nullptr);
}

TEST_F(SettingsPageTest, TabGoesThroughTheCardsInScreenOrder) {
    SettingsPage* page = open(1400);
    // The order for the local edition, which has no two-factor, sync, notification or privacy
    // controls to stop at.
    const QStringList expected = {
        "settings_biometric_toggle", "settings_auto_lock_toggle", "settings_auto_start_toggle",
        "settings_analytics_toggle", "settingsTipsButton",        "settingsImportButton",
        "settingsExportButton",      "settingsLanguageRow",       "settingsCopyDeviceId",
        "settingsPrivacyLink",       "settingsTermsLink",         "settingsHelpLink"};
    page->toggle("settings_biometric_toggle")->setFocus();
    QStringList seen{QApplication::focusWidget()->objectName()};
    // The first of the twelve names is already in the list, so eleven Tab presses follow.
    for (int i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen << QApplication::focusWidget()->objectName();
    }
    // Compared as whole lists, so a failure shows the complete path and where it departs.
    EXPECT_EQ(seen, expected);
    // Enter and Space open the language selector from its row.
    page->languageRow()->setFocus();
    QTest::keyClick(page->languageRow(), Qt::Key_Space);
    settle();
    ASSERT_TRUE(app::ModalOverlay::topmost(page));
    QTest::keyClick(app::ModalOverlay::topmost(page), Qt::Key_Escape);
    settle();
}

// Opens the page in four languages at five widths and looks for texts that are cut or run out at
// the side. It leaves 20 pictures of the page and 24 of dialogs, three dialogs at two widths in
// each language.
TEST_F(SettingsPageTest, TextsFitInFourLanguagesAndEveryWidth) {
    // The account edition with an account shows the most sections, and so the most text to fit.
    edition(QStringLiteral("team"));
    signIn();
    const QString dir = QDir::currentPath() + "/screenshots";
    QDir().mkpath(dir);
    for (const char* locale : {"en", "de", "ja", "ar"}) {
        // 769 is the narrowest window with the wide layout and so the tightest fit for it; 420
        // stands for the narrow one.
        for (int width : {420, 769, 820, 900, 1366}) {
            SCOPED_TRACE(testing::Message() << locale << " " << width);
            SettingsPage* page = open(width, locale, width == 1366 ? 768 : 875);
            auto* cards = page->findChild<QScrollArea*>(QStringLiteral("settingsScroll"));
            EXPECT_EQ(testsupport::cutTexts(cards).join(u'\n').toStdString(), "");
            // Nothing runs out at the side: the column fits the visible width.
            EXPECT_LE(cards->widget()->width(), cards->viewport()->width());
            // A column can be squeezed to the visible width while its contents need more, so the
            // width it asks for is checked as well as the one it has.
            EXPECT_LE(cards->widget()->minimumSizeHint().width(), cards->viewport()->width());
            EXPECT_TRUE(scope->grab().save(
                dir + QStringLiteral("/settings_%1_%2.png").arg(QLatin1String(locale)).arg(width)));
            // The dialogs are looked at for two of the five widths; the others end their round
            // here.
            if (width != 820 && width != 1366) {
                continue;
            }
            // The dialogs of the page, one after the other.
            const auto look = [&](const char* name, const std::function<void()>& openIt) {
                // Opens one dialog, checks and pictures it, and closes it again. A failed ASSERT
                // in here leaves just this lambda, so the remaining dialogs are still looked at.
                openIt();
                settle();
                app::ModalOverlay* dialog = app::ModalOverlay::topmost(page);
                ASSERT_TRUE(dialog) << name;
                EXPECT_EQ(testsupport::cutTexts(dialog).join(u'\n').toStdString(), "") << name;
                EXPECT_TRUE(scope->grab().save(dir + QStringLiteral("/settings_%1_%2_%3.png")
                                                         .arg(QLatin1String(name))
                                                         .arg(QLatin1String(locale))
                                                         .arg(width)));
                // Closed before the next call, which takes whatever lies on top for its own
                // dialog.
                dialog->done(0);
                settle();
            };
            look("tips", [&] { page->showTipsDialog(); });
            look("language", [&] { page->showLanguageSelector(); });
            look("passcode", [&] {
                // The question does not end until its dialog closes, so it is started on its own
                // and not awaited; done(0) above then ends it.
                app::startDetached(app::ImportPasscodeDialog::ask(page, kPin),
                                   QStringLiteral("ask"));
            });
        }
    }
}

}  // namespace
