// The sync tab on the real widgets, offscreen, with real receivers on loopback: the pairing code
// a camera reads back, the scanner without a camera reading a picture of that code, the passcode
// dialog's OK and Enter rules, the exchange with its spinner and both sides' dialogs, every
// notice's dialog, the keyboard, and the texts in four languages at every width.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "config/app_config.h"
#include "page_models/sync_page_model.h"
#include "pages/sync_data_page.h"
#include "pages/sync_qr_scanner_page.h"
#include "services/lock_service.h"
#include "services/preference_store.h"
#include "services/secure_storage.h"
#include "services/sync/local_network_sync_service.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/qr_image.h"
#include "support/app/stored_vault.h"
#include "support/text_fit.h"
#include "support/wait.h"
#include "theme/app_theme.h"
#include "utils/detached_task.h"
#include "widgets/busy_indicator.h"
#include "widgets/localization_scope.h"
#include "widgets/modal_overlay.h"
#include "widgets/route_stack.h"
#include "widgets/sidebar.h"
#include "widgets/sync_passcode_dialog.h"
#include "widgets/sync_qr_code.h"
#include "widgets/totp_import_files.h"

namespace {

using app::SyncDataPage;
using app::SyncPageModel;
using app::SyncPageNotice;
using app::SyncPairingPayload;
using app::SyncResult;
using testsupport::waitFor;
using Kind = SyncPageNotice::Kind;

// The fixture stores kPin under this key, which makes a lock passcode exist. Removing the key
// before a page opens gives the case of a device without one.
const QString kPinKey = QStringLiteral("app_lock_password");
// The stored lock passcode doubles as the passcode a sender must type, so the dialog tests send
// this same value.
const QString kPin = QStringLiteral("135790");

// Shared by a test and its GatedSender: the test emits the signal, and the coroutine waiting
// inside the sender resumes.
class Gate : public QObject {
    Q_OBJECT
signals:
    // A signal is not remembered. Emitted before the sender waits on it, it is lost and the
    // exchange stays suspended.
    void opened();
};

// A sender that holds its exchange until the test lets it go, then succeeds.
class GatedSender : public app::DeviceSyncService {
public:
    // Shared ownership, because the test emits on the gate while the sender belongs to the page's
    // model.
    explicit GatedSender(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    QCoro::Task<bool> isSupported() override { co_return true; }
    QCoro::Task<> startAdvertising(Received) override { co_return; }
    QCoro::Task<> stopAdvertising() override { co_return; }
    QCoro::Task<> stopScanning() override { co_return; }
    QCoro::Task<SyncResult> syncWithPairing(SyncPairingPayload, QString) override {
        // The local copy lives in the coroutine's frame and keeps the signal's source alive
        // through the wait, even if the sender is destroyed meanwhile. Nothing after the wait
        // touches a member.
        const std::shared_ptr<Gate> gate = gate_;
        co_await qCoro(gate.get(), &Gate::opened);
        // One category, one entry and 600 bytes, enough for the success dialog to have a full line
        // of text to lay out.
        co_return SyncResult{true, 1, 1, 600, std::nullopt};
    }

private:
    std::shared_ptr<Gate> gate_;
};

// One page in a window of its own, as the shell shows it.
struct Screen {
    // The root of the widget tree: the layout and the route stack are its children and go with it.
    // The pointers below only borrow, so they must not be used once the screen is gone.
    std::unique_ptr<app::LocalizationScope> scope;
    SyncDataPage* page = nullptr;
    app::RouteStack* stack = nullptr;
    // Filled by the callback given to the page, one index per tap in order, so a test can check
    // both which tab was asked for and that it was asked for once.
    std::vector<int> tabsTapped;
};

// Installs in-memory stores as the process-wide instances and keeps every opened screen until it
// is torn down. Two screens in one test therefore share one vault, one PIN and one app secret, and
// differ only in their page, model and receiver.
class SyncDataPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secure);
        app::AppConfig::resetForTesting();
        // Answers for one name and reports every other as unset, so variables of the machine
        // running the tests can't change the configuration. The name is turned into a std::string
        // because comparing the two char pointers would compare addresses.
        app::AppConfig::setEnvironmentReader([](const char* name) -> std::optional<QString> {
            if (std::string(name) == "APP_SECRET") {
                return QStringLiteral("shared");
            }
            return std::nullopt;
        });
        app::AppConfig::initialize(QStringList{});
        secure.values.insert(kPinKey, kPin);
        // One category holding one entry: the success dialog's "Categories: 1 • Entries: 1" comes
        // from these counts.
        testsupport::storeVault({{"Mail", {{"inbox", "pw-a"}}}});
        // A fatal failure here makes the framework skip the test body, so no test tries to save
        // pictures into a folder that doesn't exist.
        ASSERT_TRUE(folder.isValid());
    }
    // The order matters. Screens go first, while the stores they may use are still installed, then
    // work they left behind is drained, and only then are the global instances taken away.
    // Clearing the stores earlier would leave late work without them.
    void TearDown() override {
        screens.clear();
        testsupport::drainPendingWork();
        // The picker is global too. Left in place, it would hand the next test a path in this
        // test's deleted folder.
        app::TotpImportFiles::setPicker({});
        app::PreferenceStore::setInstance(nullptr);
        app::SecureStorage::setInstance(nullptr);
        app::AppConfig::resetForTesting();
    }

    // A page whose receiver listens on a free port; `senders` as the model takes them.
    Screen& open(int width = 1000, const char* locale = "en", int height = 875,
                 SyncPageModel::SenderFactory senders = {}) {
        auto screen = std::make_unique<Screen>();
        screen->scope = std::make_unique<app::LocalizationScope>(app::AppLocale{locale, "", ""});
        app::AppTheme::apply(screen->scope.get());
        auto* layout = new QVBoxLayout(screen->scope.get());
        layout->setContentsMargins(0, 0, 0, 0);
        screen->stack = new app::RouteStack(nullptr, screen->scope.get());
        layout->addWidget(screen->stack);
        // Port 0 lets the system choose, so several receivers can listen at once in one process.
        // The model takes this receiver as it is, while senders come from the factory, which is
        // empty unless a test passes one.
        auto model = std::make_unique<SyncPageModel>(
            std::make_unique<app::LocalNetworkSyncService>(0), std::move(senders));
        // The tab callback keeps this address. It stays valid because the Screen is on the heap
        // and only its unique_ptr moves into the vector below.
        Screen* raw = screen.get();
        screen->page = new SyncDataPage([raw](int tab) { raw->tabsTapped.push_back(tab); },
                                        [](std::function<void()>) {}, nullptr, std::move(model));
        // The wide layout starts at 769: a width of 768 is still narrow.
        screen->page->setWideLayout(width > 768);
        screen->stack->push(screen->page);
        screen->scope->resize(width, height);
        screen->scope->show();
        screen->scope->activateWindow();
        // Focus and key events depend on an active window, so the tests' keyboard steps need this.
        // It is an EXPECT because a fatal assertion can't be used in a function that returns a
        // value.
        EXPECT_TRUE(QTest::qWaitForWindowActive(screen->scope.get()));
        settle();
        screens.push_back(std::move(screen));
        // The reference survives later calls to open(), since growing the vector moves the
        // pointers and not the screens. It ends with screens.clear().
        return *screens.back();
    }
    // Several passes, because handling one event can post another that only the next pass
    // delivers. It doesn't wait for time to pass, so results that come over a socket need waitFor
    // instead.
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }
    }
    // Looks only at the topmost overlay, so a dialog of the right name under another one counts as
    // absent and gives null.
    static app::ModalOverlay* dialog(QWidget* w, const char* name) {
        app::ModalOverlay* top = app::ModalOverlay::topmost(w);
        return top && top->objectName() == QLatin1String(name) ? top : nullptr;
    }
    // An overlay without the label gives an empty string, so a caller's comparison fails with a
    // readable message rather than a crash.
    static QString message(app::ModalOverlay* overlay) {
        auto* label = overlay->findChild<QLabel*>(QStringLiteral("syncDialogMessage"));
        return label ? label->text() : QString();
    }
    // The condition also stores what it finds. If the wait runs out, the failure is recorded but
    // null is still returned, which is why callers assert on the result before using it.
    static app::ModalOverlay* waitDialog(QWidget* w, const char* name) {
        app::ModalOverlay* found = nullptr;
        EXPECT_TRUE(waitFor([&] { return (found = dialog(w, name)) != nullptr; })) << name;
        return found;
    }
    // The button toggles, so the page must not be receiving already or this click would stop it.
    // The assertion leaves only this helper: a calling test carries on after a failure.
    static void startReceiving(Screen& s) {
        QTest::mouseClick(s.page->receiveButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return s.page->qrCode()->isVisible(); }));
    }
    // What a camera or a screenshot reads from the page's code.
    static QString codeOnScreen(Screen& s) {
        // Grabs the widget's drawn pixels and decodes them, so drawing that a reader can't resolve
        // fails here even when the model's text is right.
        const QStringList texts =
            app::TotpImportFiles::readQrTexts(s.page->qrCode()->grab().toImage());
        // An image without a readable code gives an empty string.
        return texts.value(0);
    }
    // The scanner over `s`, opened by the filled button.
    static app::SyncQrScannerPage* openScanner(Screen& s) {
        // Works only while the page is on top with its button enabled. The click merely starts the
        // navigation, so the wait is for the stack's top to become a scanner; null comes back if
        // it doesn't.
        QTest::mouseClick(s.page->scanButton(), Qt::LeftButton);
        app::SyncQrScannerPage* scanner = nullptr;
        EXPECT_TRUE(waitFor([&] {
            return (scanner = qobject_cast<app::SyncQrScannerPage*>(s.stack->top())) != nullptr;
        }));
        settle();
        return scanner;
    }
    // The open dialog answers with a picture of `text`'s code.
    void pictureOf(const QString& text) {
        // Each call overwrites the same file and replaces the picker, which then serves every
        // later pick until the next call. A second scan of the same code needs no new picture.
        const QString path = folder.filePath(QStringLiteral("code.png"));
        ASSERT_TRUE(testsupport::qrImage(text).save(path));
        app::TotpImportFiles::setPicker(
            [path](QWidget*, QString) -> QCoro::Task<std::optional<app::TotpPickedFile>> {
                co_return app::TotpPickedFile{QStringLiteral("code.png"), path, {}};
            });
    }
    // The receiver's payload as a sender on this machine reaches it.
    static QString loopbackCode(Screen& receiver) {
        // Keeps the token and port the receiver is showing and swaps only the address for
        // loopback. The receiver must be receiving, because without a pairing text there is no
        // value to unwrap.
        const SyncPairingPayload shown =
            SyncPairingPayload::fromJsonString(receiver.page->model()->qrText().value()).value();
        return SyncPairingPayload{shown.token, QStringLiteral("127.0.0.1"), shown.port, {}}
            .toJsonString();
    }

    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
    QTemporaryDir folder;
    // Declared last and so destroyed first, before the folder and the stores above, if any screen
    // is left by then.
    std::vector<std::unique_ptr<Screen>> screens;
};

TEST_F(SyncDataPageTest, ReceivingShowsTheRunningReceiversCodeAndStopEndsIt) {
    Screen& s = open();
    SyncDataPage* page = s.page;
    EXPECT_EQ(page->receiveButton()->text(), "Ready to receive");
    EXPECT_FALSE(page->spinner()->isVisible());
    startReceiving(s);
    // The drawn code reads back as exactly the receiver's pairing text.
    EXPECT_EQ(codeOnScreen(s), page->model()->qrText().value());
    const SyncPairingPayload shown = SyncPairingPayload::fromJsonString(codeOnScreen(s)).value();
    // The service was asked for port 0, so a nonzero number shows that the code carries the port
    // really bound, not the one requested.
    EXPECT_NE(shown.port, 0);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(page->qrCode())->text(QAccessible::Name),
              "Pairing QR code");
    EXPECT_EQ(page->receiveButton()->text(), "Stop receive");
    EXPECT_TRUE(page->spinner()->isVisible()) << "the receiver waits for a sender";
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("syncQrHint"))->text(),
              "Point your camera at the QR code by using your Murelin Local app on the other "
              "device");

    // Stop by the keyboard: the receiver is gone and the page explains both buttons again.
    const auto* receiver = page->model()->findChild<app::LocalNetworkSyncService*>();
    (void)receiver;
    page->receiveButton()->setFocus();
    QTest::keyClick(page->receiveButton(), Qt::Key_Return);
    // The code's disappearance is waited for rather than checked straight after the key press,
    // since stopping may finish only in later events.
    ASSERT_TRUE(waitFor([&] { return !page->qrCode()->isVisible(); }));
    EXPECT_FALSE(page->model()->qrText());
    EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("syncScannerHint"))->isVisible());
    EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("syncReceiverHint"))->isVisible());
    EXPECT_EQ(page->receiveButton()->text(), "Ready to receive");
    EXPECT_FALSE(page->spinner()->isVisible());

    // The method option ends receiving too.
    startReceiving(s);
    QTest::mouseClick(page->methodOption(), Qt::LeftButton);
    // By now the page has been started, stopped and started again, so this also covers stopping a
    // second run.
    ASSERT_TRUE(waitFor([&] { return !page->model()->isReceiving(); }));
    EXPECT_TRUE(page->methodOption()->isChecked()) << "the only method stays chosen";
}

// Whether connecting to the receiver's port on this machine is refused, as it is once nobody
// listens there.
bool Refused(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // Blocks for at most two seconds without running the test's event loop, so a stop that was
    // merely posted can't complete during the probe. The system accepts the connection for a
    // listening port even though the receiver's code isn't running.
    socket.waitForConnected(2000);
    // Only an active refusal counts. A successful connection leaves no such error and a timeout
    // sets a different one, so both give false.
    return socket.error() == QAbstractSocket::ConnectionRefusedError;
}

TEST_F(SyncDataPageTest, LeavingTheTabOrLockingStopsReceivingAtOnceAndNothingRestarts) {
    Screen& s = open();
    SyncDataPage* page = s.page;
    struct Case {
        const char* behaviour;
        std::function<void()> end;
    };
    // The three ends are triggered directly, without clicking a sidebar item or waiting for a lock
    // to fall due. They run in turn on one page, so each must leave it fully stopped for the next
    // start to work.
    const std::vector<Case> cases = {
        {"another tab is chosen", [page] { emit page->tabLeft(); }},
        {"lock now", [] { app::LockService::lockApp(); }},
        {"the lock screen is put up for a due lock", [] { app::LockService::reportLocked(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        startReceiving(s);
        // Read before receiving ends, because the pairing text goes away with the receiver. Each
        // start may get a different port, so it is read afresh for each case.
        const quint16 port = static_cast<quint16>(
            SyncPairingPayload::fromJsonString(page->model()->qrText().value())->port.value());
        // Shows that the probe can tell a listening port from a closed one. Without it, the
        // refusal expected below could pass for the wrong reason.
        ASSERT_FALSE(Refused(port));
        c.end();
        // At once, before anything else runs: the port is closed and the page says so.
        EXPECT_TRUE(Refused(port));
        EXPECT_FALSE(page->model()->isReceiving());
        EXPECT_EQ(page->receiveButton()->text(), "Ready to receive");
        // The port, the model and the button's text were checked with no events in between. The
        // code and the spinner are allowed this much time to disappear.
        settle();
        EXPECT_FALSE(page->qrCode()->isVisible());
        EXPECT_FALSE(page->spinner()->isVisible());
        // The unlock and the tab's return start nothing.
        app::LockService::notifyUnlocked();
        settle();
        EXPECT_FALSE(page->model()->isReceiving());
        EXPECT_TRUE(Refused(port));
    }
}

// Walks one pairing through a foreign code, a wrong passcode and a success. The receiver is
// started once and keeps its token and port throughout, so the later attempts depend on the
// refusals not ending it.
TEST_F(SyncDataPageTest, ASenderWithoutACameraReadsAPictureOfTheCodeAndBothSidesSeeTheOutcome) {
    Screen& receiver = open();
    startReceiving(receiver);
    Screen& sender = open();

    // No camera here: the scanner says so and offers a picture of the code, focused.
    app::SyncQrScannerPage* scanner = openScanner(sender);
    ASSERT_TRUE(scanner);
    EXPECT_EQ(scanner->failure(), app::QrScannerPage::Failure::kUnsupported);
    EXPECT_EQ(scanner->errorMessage()->text(), "Camera scanning is not supported on this device.");
    EXPECT_TRUE(scanner->openImageButton()->hasFocus())
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                        : std::string("none"));
    // A picture of some other code is refused, and the scanner stays.
    pictureOf(QStringLiteral("https://example.com"));
    QTest::keyClick(scanner->openImageButton(), Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return !scanner->isPicking(); })) << "the picture is read";
    // The refused picture neither closes the scanner nor marks it handled, and the next step uses
    // this same scanner again.
    EXPECT_EQ(sender.stack->top(), scanner);
    EXPECT_FALSE(scanner->isHandled());

    // The receiver's code: the passcode dialog, focused. Six characters with a letter: OK does
    // nothing, Enter sends them, and the receiver refuses.
    pictureOf(loopbackCode(receiver));
    QTest::keyClick(scanner->openImageButton(), Qt::Key_Space);
    // The cast relies on the object name checked by waitDialog. A null result stays null through
    // it and is caught by the assertion.
    auto* ask =
        static_cast<app::SyncPasscodeDialog*>(waitDialog(sender.page, "SyncPasscodeDialog"));
    ASSERT_TRUE(ask);
    // The scanner has already left the stack, so the dialog stands over the sync page and closing
    // it returns there.
    EXPECT_EQ(sender.stack->top(), sender.page);
    EXPECT_TRUE(ask->field()->hasFocus());
    EXPECT_EQ(ask->field()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(ask->field()->placeholderText(), QStringLiteral("••••••"));
    // Seven keys are typed: "13579a" fills the six places and the final 8 is dropped. The letter
    // stays, which gives a passcode of full length that OK won't take but Enter will send.
    QTest::keyClicks(ask->field(), QStringLiteral("13579a8"));
    EXPECT_EQ(ask->field()->text(), QStringLiteral("13579a")) << "six at most, none filtered";
    QTest::mouseClick(ask->okButton(), Qt::LeftButton);
    settle();
    // The same dialog object must still be there, not a new one of the same name.
    EXPECT_EQ(dialog(sender.page, "SyncPasscodeDialog"), ask);
    QTest::keyClick(ask->field(), Qt::Key_Return);
    app::ModalOverlay* refused = waitDialog(sender.page, "syncErrorDialog");
    ASSERT_TRUE(refused);
    EXPECT_EQ(message(refused), "Invalid passcode. Please try again.");
    // An error closes with Escape; the receiver still waits with its code.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !app::ModalOverlay::topmost(sender.page); }));
    // One wrong passcode doesn't retire the code, and the second attempt below depends on that.
    EXPECT_TRUE(receiver.page->model()->isReceiving());

    // Again with the right PIN and OK: the spinner shows, the buttons rest, both sides succeed.
    bool spunWithButtonsDisabled = false;
    // The exchange over loopback can be over between two polls, so the busy state is sampled
    // inside the model's own change signal. The flag holds what the latest change during syncing
    // showed.
    QObject::connect(sender.page->model(), &SyncPageModel::changed, sender.page, [&] {
        if (sender.page->model()->isSyncing()) {
            spunWithButtonsDisabled = sender.page->spinner()->isVisibleTo(sender.page) &&
                                      !sender.page->scanButton()->isEnabled() &&
                                      !sender.page->receiveButton()->isEnabled() &&
                                      sender.page->statusText()->text() == "Syncing...";
        }
    });
    scanner = openScanner(sender);
    ASSERT_TRUE(scanner);
    // The picker still returns the picture of the receiver's code from the first attempt, and it
    // is still good because the receiver never stopped.
    QTest::mouseClick(scanner->openImageButton(), Qt::LeftButton);
    ask = static_cast<app::SyncPasscodeDialog*>(waitDialog(sender.page, "SyncPasscodeDialog"));
    ASSERT_TRUE(ask);
    QTest::keyClicks(ask->field(), kPin);
    QTest::mouseClick(ask->okButton(), Qt::LeftButton);
    app::ModalOverlay* sent = waitDialog(sender.page, "syncSuccessDialog");
    ASSERT_TRUE(sent);
    EXPECT_TRUE(spunWithButtonsDisabled);
    // Only the counts are pinned. The data size depends on how the vault is encoded for sending,
    // so the check stops before the number.
    EXPECT_TRUE(message(sent).startsWith("Categories: 1 • Entries: 1 • Data: "))
        << message(sent).toStdString();
    app::ModalOverlay* received = waitDialog(receiver.page, "syncSuccessDialog");
    ASSERT_TRUE(received);
    // Receiving ends by itself here, with no click on the receiver's side.
    EXPECT_FALSE(receiver.page->model()->isReceiving()) << "one push ends receiving";
    EXPECT_FALSE(receiver.page->qrCode()->isVisible());

    // A click outside leaves the success standing; OK goes to the vault tab.
    QTest::mouseClick(sent, Qt::LeftButton, {}, QPoint(2, 2));
    settle();
    // The click landed two pixels from the overlay's corner, outside the dialog's own box. An
    // error dialog could be dismissed there, but a success has to be acknowledged.
    EXPECT_EQ(dialog(sender.page, "syncSuccessDialog"), sent);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !sender.tabsTapped.empty(); }));
    // Exactly one tap, on tab 0: the earlier error dialog must not have switched tabs.
    EXPECT_EQ(sender.tabsTapped, std::vector<int>{0});
    EXPECT_TRUE(sender.page->scanButton()->isEnabled());
}

TEST_F(SyncDataPageTest, EachNoticeBecomesItsDialog) {
    Screen& s = open();
    struct Case {
        const char* behaviour;
        // Aggregates of kind, text and result. The text is the detail a message or address notice
        // carries, and the result holds categories, entries and bytes for a success.
        SyncPageNotice notice;
        const char* dialogName;
        QString shown;
    };
    // The two sizes sit one byte below a half: 1535 / 1024 is about 1.499 and shows 1 KB, while
    // 511 / 1024 is about 0.499 and shows 0 KB. Rounding up would give 2 and 1.
    const Case cases[] = {
        {"no lock PIN here",
         {Kind::kNoLockSetup, {}, {}},
         "syncErrorDialog",
         "Target device has no lock passcode. Please set up a passcode on the target device "
         "first."},
        {"unsupported method",
         {Kind::kMethodNotSupported, {}, {}},
         "syncErrorDialog",
         "This sync method is not supported on this device."},
        {"no message", {Kind::kUnknownError, {}, {}}, "syncErrorDialog", "Unknown error"},
        {"a transport's own words",
         {Kind::kMessage, QStringLiteral("Connection refused"), {}},
         "syncErrorDialog",
         "Connection refused"},
        {"an address outside the local network",
         {Kind::kAddressNotLocal, QStringLiteral("203.0.113.5"), {}},
         "syncErrorDialog",
         "This pairing code points to 203.0.113.5, which is not on the local network, so nothing "
         "was sent. Sync works only between devices on the same local network."},
        {"five wrong passcodes",
         {Kind::kCodeRetired, {}, {}},
         "syncErrorDialog",
         "Too many wrong passcodes were entered, so this code no longer works. Press Ready to "
         "receive to show a new code."},
        {"kilobytes halves away from zero",
         {Kind::kSuccess, {}, {true, 4, 37, 1535, {}}},
         "syncSuccessDialog",
         "Categories: 4 • Entries: 37 • Data: 1 KB"},
        {"under half a kilobyte",
         {Kind::kSuccess, {}, {true, 4, 37, 511, {}}},
         "syncSuccessDialog",
         "Categories: 4 • Entries: 37 • Data: 0 KB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // Emitting the model's signal directly tests the page's mapping from notice to dialog
        // alone, with no receiver, sender or five real failed attempts needed.
        emit s.page->model()->notice(c.notice);
        app::ModalOverlay* shown = waitDialog(s.page, c.dialogName);
        ASSERT_TRUE(shown);
        EXPECT_EQ(message(shown), c.shown);
        EXPECT_EQ(shown->findChild<QPushButton*>(QStringLiteral("syncDialogOk"))->text(), "OK");
        // Errors can be dismissed and successes can't, yet the Escape below is expected to close
        // both kinds.
        EXPECT_EQ(shown->dismissible(), QLatin1String(c.dialogName) == "syncErrorDialog");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // The dialog must be gone before the next case. Otherwise waitDialog would find the old
        // one under the same name and compare the wrong message.
        ASSERT_TRUE(waitFor([&] { return !app::ModalOverlay::topmost(s.page); }));
    }
}

TEST_F(SyncDataPageTest, WithoutALockPinTheSwitchStaysOffAndTheKeyboardReachesEverything) {
    // Removed before the page is opened, so it is built and used with no passcode stored.
    secure.values.remove(kPinKey);
    Screen& s = open();
    SyncDataPage* page = s.page;
    // Tab from the sidebar's last item goes to the method, then the two buttons.
    QWidget* start = page->sidebar()->nextInFocusChain();
    start->setFocus();
    QStringList seen;
    // The limit of 40 presses ends the loop if focus circles without reaching three stops in the
    // page's body. Sidebar items still to be passed are skipped, so their number doesn't matter.
    for (int i = 0; i < 40 && seen.size() < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* w = QApplication::focusWidget();
        if (page->body()->isAncestorOf(w)) {
            seen << w->objectName();
        }
    }
    EXPECT_EQ(seen, (QStringList{"syncMethodLocalNetwork", "syncReceiveButton", "syncScanButton"}));
    page->receiveButton()->setFocus();
    QTest::keyClick(page->receiveButton(), Qt::Key_Return);
    app::ModalOverlay* error = waitDialog(page, "syncErrorDialog");
    ASSERT_TRUE(error);
    EXPECT_EQ(message(error),
              "Target device has no lock passcode. Please set up a passcode on the target device "
              "first.");
    // The refusal comes before the receiver starts, so there is no code on screen and nothing to
    // stop.
    EXPECT_FALSE(page->model()->isReceiving());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !app::ModalOverlay::topmost(page); }));

    // The scanner and the passcode dialog give up with Escape, back on the scan button.
    app::SyncQrScannerPage* scanner = openScanner(s);
    ASSERT_TRUE(scanner);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return s.stack->top() == page; }));
    // The address and port need not lead anywhere, because the dialog is cancelled before anything
    // is sent. The code only has to parse as a pairing code.
    pictureOf(SyncPairingPayload{QStringLiteral("abc123"), QStringLiteral("127.0.0.1"), 1, {}}
                  .toJsonString());
    scanner = openScanner(s);
    QTest::keyClick(scanner->openImageButton(), Qt::Key_Return);
    app::ModalOverlay* ask = waitDialog(page, "SyncPasscodeDialog");
    ASSERT_TRUE(ask);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !app::ModalOverlay::topmost(page); }));
    // Focus is waited for separately, since it may come back only after the overlay has gone.
    EXPECT_TRUE(waitFor([&] { return page->scanButton()->hasFocus(); }));
    EXPECT_FALSE(page->model()->isSyncing());
}

TEST_F(SyncDataPageTest, TextsFitInFourLanguagesAndEveryWidth) {
    const QString dir = QDir::currentPath() + "/screenshots";
    QDir().mkpath(dir);
    for (const char* locale : {"en", "de", "ja", "ar"}) {
        // 420 is the narrow layout and 769 the narrowest wide one. The last width is paired with a
        // lower window of 768, so the page is also seen with little height.
        for (int width : {420, 769, 820, 900, 1366}) {
            SCOPED_TRACE(testing::Message() << locale << " " << width);
            // A fresh gate for each round, so opening it can't release a sender from an earlier
            // one.
            auto gate = std::make_shared<Gate>();
            // Only the sender is replaced. The receiver is still the real one, so the receiving
            // state shows a real code.
            Screen& s = open(width, locale, width == 1366 ? 768 : 875,
                             [gate] { return std::make_unique<GatedSender>(gate); });
            auto* scroll = s.page->findChild<QScrollArea*>(QStringLiteral("syncScroll"));
            // Checks and photographs one state. `root` limits the search for cut texts to the
            // page, scanner or dialog in question, while the width check looks at the page's
            // scroll area and the picture takes the whole window.
            const auto look = [&](const QString& state, QWidget* root) {
                settle();
                // Joining the cut texts into one string makes a failure print the offending words
                // instead of just a count.
                EXPECT_EQ(testsupport::cutTexts(root).join(u'\n').toStdString(), "")
                    << state.toStdString();
                // Content that needs more width than the viewport would have to be scrolled
                // sideways.
                EXPECT_LE(scroll->widget()->minimumSizeHint().width(), scroll->viewport()->width());
                // The first arg fills state and language in one step and the second fills the
                // width, giving for example sync_idle_en_420.png.
                EXPECT_TRUE(s.scope->grab().save(dir + QStringLiteral("/sync_%1_%2_%3.png")
                                                           .arg(state, QLatin1String(locale))
                                                           .arg(width)));
            };
            look(QStringLiteral("idle"), s.page);
            // Side by side is required from 769 upwards; below that, either arrangement passes.
            EXPECT_TRUE(s.page->buttonsSideBySide() || width < 769);
            startReceiving(s);
            look(QStringLiteral("receiving"), s.page);
            // Emitted by hand, so the dialog appears while the model is still receiving. That is
            // why the click after closing it stops the receiver rather than starting it.
            emit s.page->model()->notice({Kind::kCodeRetired, {}, {}});
            look(QStringLiteral("retired"), waitDialog(s.page, "syncErrorDialog"));
            app::ModalOverlay::topmost(s.page)->done(0);
            QTest::mouseClick(s.page->receiveButton(), Qt::LeftButton);
            ASSERT_TRUE(waitFor([&] { return !s.page->model()->isReceiving(); }));

            app::SyncQrScannerPage* scanner = openScanner(s);
            ASSERT_TRUE(scanner);
            look(QStringLiteral("scanner"), scanner);
            // The gated sender ignores the pairing it is given, so this address and port are not
            // contacted.
            pictureOf(SyncPairingPayload{
                QStringLiteral("abc123"),
                QStringLiteral("127.0.0.1"),
                45892,
                {}}.toJsonString());
            QTest::mouseClick(scanner->openImageButton(), Qt::LeftButton);
            look(QStringLiteral("passcode"), waitDialog(s.page, "SyncPasscodeDialog"));
            QTest::keyClicks(QApplication::focusWidget(), kPin);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            // The syncing state must be reached before the picture is taken, and the closed gate
            // then holds it there for as long as the checks need.
            ASSERT_TRUE(waitFor([&] { return s.page->model()->isSyncing(); }));
            look(QStringLiteral("syncing"), s.page);
            // Comes after the wait for isSyncing and the settling inside look, so the sender is
            // already suspended on the signal and will receive it.
            emit gate->opened();
            look(QStringLiteral("success"), waitDialog(s.page, "syncSuccessDialog"));
            app::ModalOverlay::topmost(s.page)->done(1);
            // Closes this round's window before the next opens, so twenty rounds don't pile up
            // windows and receivers. `s` refers to a destroyed screen from here on.
            screens.clear();
            testsupport::drainPendingWork();
        }
    }
}

}  // namespace

#include "sync_data_page_test.moc"
