// The whole root view driven by the keyboard alone, offscreen: every dialog, sheet and picker
// the program opens presses its focused button on Enter and gives the focus back to the
// control that opened it, and Tab stops only at controls that are on the screen and show it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>

#include "config/app_config.h"
#include "main.h"
#include "pages/login_page.h"
#include "pages/main_navigation.h"
#include "pages/totp_page.h"
#include "pages/verify_code_page.h"
#include "services/device_info_service.h"
#include "services/totp_store.h"
#include "support/app/account_fixture.h"
#include "support/app/fake_google_sign_in.h"
#include "support/app/stored_vault.h"
#include "utils/detached_task.h"
#include "widgets/import_passcode_dialog.h"
#include "widgets/modal_overlay.h"
#include "widgets/move_entry_category_picker.h"
#include "widgets/route_stack.h"
#include "widgets/sync_dialogs.h"
#include "widgets/sync_passcode_dialog.h"
#include "widgets/totp_link_sheets.h"
#include "widgets/totp_views.h"

namespace {

using app::ModalOverlay;

// Shared by the two stored accounts and by both links that the import case puts on the clipboard.
const QString kSecret = QStringLiteral("JBFHX9CSUMMI2IFV");

// The tests call start() themselves: the width differs between them, and the settings, the vault
// and the accounts must be stored before the root view is constructed. A test that needs a user
// calls signedIn() before start() for the same reason.
class KeyboardTest : public testsupport::AccountFixture {
protected:
    // Most of what is set here is process-wide, so TearDown() has to undo it or the next test
    // would run with it.
    void SetUp() override {
        AccountFixture::SetUp();
        // The fake is a member of this fixture and only its address is handed over, so the pointer
        // must be taken back before the fixture is destroyed.
        app::GoogleSignInClient::setInstance(&google);
        // Fixed answers, so that no text or request depends on the machine that runs the test.
        app::DeviceFacts::setCurrent(app::DeviceFacts{[] { return QStringLiteral("box"); },
                                                      [] { return QStringLiteral("Debian 12"); },
                                                      [] { return QStringLiteral("machine-7"); }});
        // The lock gate stays open: these tests look at the pages behind it.
        prefs.setString("settings_vo_anonymous", R"({"security":{"autoLock":false}})");
        // buttonReading() looks for English words such as "Cancel", so the language may not follow
        // the system's.
        app::MyApp::setSystemLocaleForTesting(app::AppLocale{"en", "", "US"});
        // Two weak passwords the security page asks about, two titled entries to link to.
        testsupport::storeVault({{"Mail", {{"a", "abc"}, {"b", "abd"}}}});
        // runTask() returns once its task has finished, so both accounts are in the store, in this
        // order, before a test body begins.
        for (const char* issuer : {"Forum", "Bank"}) {
            app::TotpAccountDraft draft;
            draft.issuer = QString::fromLatin1(issuer);
            draft.label = QStringLiteral("me");
            draft.secret = kSecret;
            testsupport::runTask(app::TotpStore::addFromDraft(draft));
        }
    }
    // The order matters: the layers close while their root view exists, the view goes next, and
    // the work still pending then runs while the replaced services are in place. Only after that
    // are the process-wide settings put back.
    void TearDown() override {
        closeLayers();
        root.reset();
        testsupport::drainPendingWork();
        // The clipboard outlives the test, and the import case leaves two links on it.
        QApplication::clipboard()->clear();
        app::MyApp::setSystemLocaleForTesting(std::nullopt);
        app::DeviceFacts::setCurrent(std::nullopt);
        app::GoogleSignInClient::setInstance(nullptr);
        AccountFixture::TearDown();
    }

    // The root view at `width`, every page of the shell built.
    void start(int width, int height = 760) {
        // Replacing an existing root view here would construct the new one before the old one is
        // destroyed, so a test that starts twice resets `root` first.
        root = std::make_unique<app::MyApp>(std::nullopt);
        root->resize(width, height);
        root->show();
        root->activateWindow();
        // Only a widget of the active window holds the keyboard focus; without this wait
        // QApplication::focusWidget() could be null. A failed ASSERT leaves start() itself, which
        // is why it returns void.
        ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
        nav = root->findChild<app::MainNavigation*>();
        ASSERT_NE(nav, nullptr);
        // The pages are not all there as soon as the view is shown. page(tab) is used with any
        // index afterwards, so the count of built pages has to reach pageCount() first.
        ASSERT_TRUE(testsupport::waitFor(
            [&] { return nav->findChildren<app::ShellPage*>().size() == nav->pageCount(); }));
        settle();
    }
    // A signed-in user whose record the account server sends.
    void signedIn() {
        // The settings are kept per user: the anonymous entry that SetUp() wrote does not count
        // for u1, so auto-lock is turned off here once more.
        prefs.setString("settings_vo_u1", R"({"security":{"autoLock":false}})");
        // The last argument lies 24 hours after kNowMs (86,400,000 ms).
        storeAccount(
            app::Account("u1", "ada@example.com", std::nullopt, "session-1", kNowMs + 86'400'000));
        // The reply names the same user id as the stored account, u1.
        server.http().setResponse(
            "/user/v1/node/get-user-info",
            {200,
             R"({"status":200,"data":{"userId":"u1","name":"Ada Lovelace","motherLang":1}})",
             {{"Content-Type", "application/json"}}});
    }
    // Only the width changes, since it decides between the wide and the narrow layout. Controls
    // looked up before the call may not be the ones shown after it, so look them up again.
    void resize(int width) {
        root->resize(width, root->height());
        settle();
    }
    // processEvents() does not reliably deliver deferred deletions outside a running event loop,
    // so they are sent by hand. There are several rounds because handling one event can post the
    // next, as when a closed layer resumes the task that waited for it.
    static void settle() {
        for (int i = 0; i < 6; ++i) {
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Closes every layer, also those that closing one opens next (the view sheet's editor).
    void closeLayers() {
        // The inner loop empties the stack of layers, and settle() at the top of the next round
        // lets the waiting tasks open what follows. Five rounds bound a chain that would go on.
        // The loop is skipped when the test has already reset `root`.
        for (int round = 0; round < 5 && root; ++round) {
            settle();
            while (ModalOverlay* layer = ModalOverlay::topmost(root.get())) {
                layer->done(0);
            }
        }
        settle();
    }
    // Waits for a layer to be up and shown, then settles so that the focus it takes has arrived. A
    // timeout is not reported here: the result can be null, and the callers check it.
    ModalOverlay* layer() const {
        ModalOverlay* found = nullptr;
        testsupport::waitFor([&] {
            found = ModalOverlay::topmost(root.get());
            return found != nullptr && found->isVisible();
        });
        settle();
        return found;
    }
    // The shown control called `name` on the tab's page.
    template <typename T = QWidget>
    T* onTab(int tab, const char* name) {
        // The tab is selected first because a page that is not current shows nothing. Several
        // controls can share a name, such as the cards of a list; the first one shown is taken.
        // Without one the test is marked as failed and null comes back.
        nav->onItemTapped(tab);
        settle();
        for (T* w : nav->page(tab)->findChildren<T*>(QString::fromLatin1(name))) {
            if (w->isVisible()) {
                return w;
            }
        }
        ADD_FAILURE() << "no shown " << name << " on tab " << tab;
        return nullptr;
    }
    // Searches the topmost layer only, so with two layers open the name is looked up in the upper
    // one. A missing control is a non-fatal failure that also yields null.
    template <typename T = QAbstractButton>
    T* inLayer(const char* name) const {
        ModalOverlay* top = layer();
        T* found = top ? top->findChild<T*>(QString::fromLatin1(name)) : nullptr;
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // The button of the topmost dialog that reads `text`.
    QPushButton* buttonReading(const QString& text) const {
        // For dialogs whose buttons are told apart by their text. Without a layer the loop runs
        // over an empty list, so that case ends in the failure message below too.
        ModalOverlay* top = layer();
        for (QPushButton* button :
             top ? top->findChildren<QPushButton*>() : QList<QPushButton*>()) {
            if (button->text() == text && button->isVisible()) {
                return button;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }
    // The control gets the focus by the keyboard and is pressed with Space, as a user would.
    static QWidget* press(QWidget* control, Qt::Key key = Qt::Key_Space) {
        // The focus has to be on the control before the key is sent, because a layer returns the
        // focus to whatever had it when the layer opened. Space is the default; the cards are
        // pressed with Return. The control is returned so that a case can open a layer and keep
        // its opener in one line.
        control->setFocus(Qt::TabFocusReason);
        QTest::keyClick(control, key);
        return control;
    }
    // Focuses `opener`, then starts the task `open` makes, which opens a layer over it.
    template <typename Open>
    static QWidget* openFrom(QWidget* opener, Open open) {
        // The task must be detached, not run to its end: it finishes only when the layer is
        // closed, and the caller needs the layer open.
        opener->setFocus(Qt::TabFocusReason);
        app::startDetached(open(), QStringLiteral("test layer"));
        return opener;
    }

    // A layer the program opens: what opened it, and a button on it for Enter to press.
    struct Opened {
        // Usable while the layer is open. Closing it can make the page rebuild its controls, so a
        // test that looks at the opener afterwards holds it in a QPointer.
        QWidget* opener = nullptr;
        // Null when the layer or the button was not found; the Enter test asserts on it.
        QAbstractButton* button = nullptr;
    };
    // `name` goes into the failure trace. `open` is given the fixture as an argument because
    // layers() is static and has no `this` to capture.
    struct Layer {
        const char* name;
        std::function<Opened(KeyboardTest&)> open;
    };
    // Every dialog, sheet and picker, each opened the way the program opens it.
    static std::vector<Layer> layers();

    // Declared before `root`, so it is still alive should the root view be destroyed along with
    // the fixture.
    testsupport::FakeGoogleSignIn google;
    std::unique_ptr<app::MyApp> root;
    // A child of `root`: valid from start() until `root` is reset.
    app::MainNavigation* nav = nullptr;
};

std::vector<KeyboardTest::Layer> KeyboardTest::layers() {
    using T = KeyboardTest;
    // Indexes of the shell's pages. Index 1, the password generator, has no name here because no
    // layer below is opened from it.
    constexpr int kVault = 0, kSecurity = 2, kAuthenticator = 3, kSync = 4, kSettings = 5,
                  kProfile = 6;
    // Each case returns with its layer still open; the caller closes it. The cases run one after
    // another on the same root view and the same stores, so a case must not use up what a later
    // one needs.
    return {
        {"authenticator view sheet",
         [](T& t) {
             // The card is a widget pressed with Return, and inLayer() then waits for the sheet it
             // opens.
             QWidget* card = press(t.onTab(kAuthenticator, "totpCard"), Qt::Key_Return);
             // It opens with the focus on its one action.
             return Opened{card, t.inLayer("totpViewEdit")};
         }},
        {"authenticator editor sheet",
         [](T& t) {
             QWidget* add = press(t.onTab(kAuthenticator, "totpAddButton"));
             return Opened{add, t.inLayer("totpRevealSecret")};
         }},
        {"authenticator import review sheet",
         [](T& t) {
             // The clipboard must be filled before the paste button is pressed. One arg() call
             // replaces both places marked %1, which gives two links on two lines with the same
             // secret and different labels.
             QApplication::clipboard()->setText(QStringLiteral("otpauth://totp/x?secret=%1\n"
                                                               "otpauth://totp/y?secret=%1")
                                                    .arg(kSecret));
             QWidget* paste = press(t.onTab(kAuthenticator, "totpPasteButton"));
             return Opened{paste, t.inLayer("totpImportSelected")};
         }},
        {"vault entry picker over the editor",
         [](T& t) {
             // Goes through three layers: the card opens the view sheet, its action leads to the
             // editor, and the editor's link button opens the picker. Each inLayer() looks at the
             // layer that is topmost by then. The opener is the link button, which sits in the
             // editor under the picker.
             press(t.onTab(kAuthenticator, "totpCard"), Qt::Key_Return);
             press(t.inLayer("totpViewEdit"));
             QWidget* link = press(t.inLayer("totpLinkButton"));
             return Opened{link, t.inLayer("vaultEntryRow")};
         }},
        {"authenticator toolbar tips sheet",
         [](T& t) {
             QWidget* tips = press(t.onTab(kAuthenticator, "totpTipsButton"));
             return Opened{tips, t.inLayer("totpTipsClose")};
         }},
        {"authenticator delete confirmation",
         [](T& t) {
             // Cancel is the button to press here: confirming would remove an account that later
             // cases still list.
             QWidget* remove = press(t.onTab(kAuthenticator, "totpDeleteButton"));
             return Opened{remove, t.buttonReading(QStringLiteral("Cancel"))};
         }},
        {"vault entry's authenticator choice sheet",
         [](T& t) {
             // The sheet is opened directly, so a button of the vault page only lends its focus
             // and plays the opener. Nothing presses it.
             QWidget* page = t.nav->page(kVault);
             QWidget* opener = openFrom(t.onTab(kVault, "vaultAddCategory"),
                                        [page] { return app::TotpLinkChoiceSheet::ask(page); });
             return Opened{opener, t.inLayer("totpAttachRow")};
         }},
        {"vault entry's authenticator account picker",
         [](T& t) {
             QWidget* page = t.nav->page(kVault);
             // Loaded before the picker opens and captured by value, so the list outlives this
             // function. It holds the two accounts from SetUp().
             const QList<app::TotpItem> items = testsupport::runTask(app::TotpStore::loadAll());
             QWidget* opener = openFrom(t.onTab(kVault, "vaultAddCategory"), [page, items] {
                 return app::TotpItemPickerSheet::pick(page, items);
             });
             return Opened{opener, t.inLayer("totpAccountRow")};
         }},
        {"vault entry's category picker",
         [](T& t) {
             QWidget* page = t.nav->page(kVault);
             // The picker gets one category to offer, which is enough for a single option to
             // press.
             QWidget* opener = openFrom(t.onTab(kVault, "vaultAddCategory"), [page] {
                 return app::MoveEntryCategoryPicker::pick(page, {QStringLiteral("Work")});
             });
             return Opened{opener, t.inLayer("categoryOption")};
         }},
        {"vault add-category dialog",
         [](T& t) {
             // Here the same button is really pressed and opens its own dialog.
             QWidget* add = press(t.onTab(kVault, "vaultAddCategory"));
             return Opened{add, t.buttonReading(QStringLiteral("Cancel"))};
         }},
        {"security edit dialog",
         [](T& t) {
             // The card exists because the stored vault holds the weak passwords "abc" and "abd".
             QWidget* card = press(t.onTab(kSecurity, "attentionCard"), Qt::Key_Return);
             return Opened{card, t.inLayer("editDialogClose")};
         }},
        {"language dialog (wide)",
         [](T& t) {
             // Runs at the width of 1000 that the tests set before each case, where the language
             // choice is a dialog.
             QWidget* row = press(t.onTab(kSettings, "settingsLanguageRow"));
             return Opened{row, t.inLayer("languageRow_de")};
         }},
        {"language sheet (narrow)",
         [](T& t) {
             // Narrowed before the row is looked up, so that the row pressed belongs to the narrow
             // layout. The next case's resize(1000) undoes it.
             t.resize(700);
             QWidget* row = press(t.onTab(kSettings, "settingsLanguageRow"));
             return Opened{row, t.inLayer("languageRow_de")};
         }},
        {"export and import tips dialog",
         [](T& t) {
             QWidget* tips = press(t.onTab(kSettings, "settingsTipsButton"));
             // The button is asked for from the dialog itself. With no layer, or one of another
             // type, the cast gives null and the case reports a missing button.
             auto* dialog = qobject_cast<app::AppDialog*>(t.layer());
             return Opened{tips, dialog ? dialog->defaultButton() : nullptr};
         }},
        {"privacy policy dialog",
         [](T& t) {
             QWidget* link = press(t.onTab(kSettings, "settingsPrivacyLink"));
             return Opened{link, t.inLayer("dialogClose")};
         }},
        {"import passcode dialog",
         [](T& t) {
             QWidget* page = t.nav->page(kSettings);
             // Called directly with a passcode, which saves the case from having to choose a file
             // first.
             QWidget* opener = openFrom(t.onTab(kSettings, "settingsImportButton"), [page] {
                 return app::ImportPasscodeDialog::ask(page, QStringLiteral("246810"));
             });
             return Opened{opener, t.inLayer("importPasscodeEye")};
         }},
        {"sync passcode dialog",
         [](T& t) {
             QWidget* page = t.nav->page(kSync);
             QWidget* opener = openFrom(t.onTab(kSync, "syncScanButton"),
                                        [page] { return app::SyncPasscodeDialog::ask(page); });
             return Opened{opener, t.inLayer("syncPasscodeCancel")};
         }},
        {"sync result dialog",
         [](T& t) {
             QWidget* page = t.nav->page(kSync);
             // Shown directly with an error text, since no sync runs in this test.
             QWidget* opener = openFrom(t.onTab(kSync, "syncScanButton"), [page] {
                 return app::SyncResultDialog::showError(page, QStringLiteral("No answer"));
             });
             return Opened{opener, t.inLayer("syncDialogOk")};
         }},
        {"profile help dialog",
         [](T& t) {
             QWidget* help = press(t.onTab(kProfile, "profileHelpButton"));
             auto* dialog = qobject_cast<app::AppDialog*>(t.layer());
             return Opened{help, dialog ? dialog->defaultButton() : nullptr};
         }},
    };
}

// What is wrong with the stops that Tab goes through, from the control that has the focus
// round to it again: each must be shown, have a size, lie inside `window` and not be hidden
// by its scroll area, and look different while it has the focus (its ring).
QStringList TabStopProblems(QWidget* window, int limit = 200) {
    // The focus must already be on a Tab stop when this is called. An empty list means that
    // nothing was wrong. `limit` counts Tabs, not stops, and ends a walk that does not come back
    // to its first stop.
    QStringList problems;
    // Class and object name together, because a control without an object name would otherwise be
    // unrecognizable in the message.
    auto name = [](const QWidget* w) {
        return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') +
               w->objectName();
    };
    QWidget* first = nullptr;
    // Guarded, because moving the focus away can make a page delete the control that had it.
    QPointer<QWidget> previous;
    // The picture of `previous` taken while it had the focus. At the next stop `previous` is drawn
    // again without the focus; if both pictures are equal, nothing showed that it was focused.
    QImage focusedLook;
    for (int i = 0; i < limit; ++i) {
        // Without a focused widget there is nothing to send the next Tab to, so the walk ends
        // here.
        QWidget* w = QApplication::focusWidget();
        if (!w) {
            problems << QStringLiteral("Tab left the focus nowhere");
            break;
        }
        if (w != previous) {
            // A stop that takes several Tabs inside it (a vault entry's fields) is one stop.
            if (previous && previous->grab().toImage() == focusedLook) {
                problems << name(previous) + QStringLiteral(": no focus ring");
            }
            // The first stop is looked at again when Tab comes back round to it: the way in
            // from the last stop may leave it out of view.
            const QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
            // contains() asks for the whole control to lie inside the window. The empty visible
            // region catches the other case: a control within the window's bounds that its scroll
            // area has scrolled out of sight.
            if (!w->isVisible() || w->size().isEmpty() || !window->rect().contains(inWindow) ||
                w->visibleRegion().isEmpty()) {
                problems << name(w) + QStringLiteral(" (after ") +
                                (previous ? name(previous) : QStringLiteral("the start")) +
                                QStringLiteral("): not on the screen at ") +
                                QStringLiteral("%1,%2 %3x%4")
                                    .arg(inWindow.x())
                                    .arg(inWindow.y())
                                    .arg(inWindow.width())
                                    .arg(inWindow.height());
            }
            // Tested only after the checks above, so the last stop's ring is still compared and
            // the first stop's place is checked a second time before the walk ends.
            if (w == first) {
                break;
            }
            if (!first) {
                first = w;
            }
            previous = w;
            // Taken now, while `w` has the focus; after the next Tab it would be too late.
            focusedLook = w->grab().toImage();
        }
        // Sent even when the focus stayed on the same widget, since such a widget moves between
        // its inner fields with each Tab.
        QTest::keyClick(w, Qt::Key_Tab);
    }
    return problems;
}

TEST_F(KeyboardTest, EnterPressesTheFocusedButtonOfEveryDialogSheetAndPicker) {
    start(1000);
    for (const Layer& kind : layers()) {
        // Return on the main block and Enter on the keypad are different keys in Qt, and the
        // second carries the keypad modifier. A handler that knows only one of them would fail
        // here.
        for (const auto& [key, modifiers] :
             {std::pair{Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Enter, Qt::KeypadModifier}}) {
            SCOPED_TRACE(std::string(kind.name) +
                         (key == Qt::Key_Return ? ", Return" : ", keypad Enter"));
            // A case may have left the window at 700, and the wide cases rely on 1000.
            resize(1000);
            const Opened opened = kind.open(*this);
            ASSERT_NE(opened.button, nullptr);
            // A layer may open with the focus elsewhere, for instance in a text field, so it is
            // moved to the button under test.
            opened.button->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(opened.button->hasFocus());
            int presses = 0;
            // Counting clicks works alike for buttons that close their layer and for those that
            // keep it open. The connection is made after opening, so the presses that led here are
            // not counted.
            QObject::connect(opened.button, &QAbstractButton::clicked, [&] { ++presses; });
            QTest::keyClick(opened.button, key, modifiers);
            // Exactly one: zero means that the key went elsewhere, and two that both the button
            // and its dialog acted on it.
            EXPECT_EQ(presses, 1);
            closeLayers();
        }
    }
}

TEST_F(KeyboardTest, EveryDialogSheetAndPickerGivesTheFocusBackToItsOpener) {
    start(1000);
    for (const Layer& kind : layers()) {
        SCOPED_TRACE(kind.name);
        resize(1000);
        const Opened opened = kind.open(*this);
        ASSERT_NE(opened.opener, nullptr);
        // A page that rebuilds its controls after the layer closed (the security page's cards
        // after an edit) gives the focus to the control now in the opener's place.
        const QPointer<QWidget> opener(opened.opener);
        // Name and place are noted while the opener surely exists; after the layer has closed it
        // may be gone.
        const QString openerName = opener->objectName();
        const QRect openerPlace(opener->mapTo(root.get(), QPoint(0, 0)), opener->size());
        // Guarded because a closed layer is deleted later, perhaps before the check below runs.
        QPointer<ModalOverlay> top = layer();
        ASSERT_NE(top, nullptr);
        // Sent to the focused widget inside the layer, as a real key press would be, so it also
        // has to get past a text field.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // Deleted and hidden both count as closed.
        ASSERT_TRUE(testsupport::waitFor([&] { return !top || !top->isVisible(); }))
            << "Escape closes it";
        settle();
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "the focus went nowhere";
        // If the opener survived, the focus must be on that very object. Otherwise the new control
        // has to bear its name and fill the same rectangle of the root view, which can be compared
        // because the window kept its size.
        if (opener) {
            EXPECT_EQ(focus, opener) << "the focus is on " << focus->objectName().toStdString();
        } else {
            EXPECT_EQ(focus->objectName(), openerName);
            EXPECT_EQ(QRect(focus->mapTo(root.get(), QPoint(0, 0)), focus->size()), openerPlace);
        }
        // One Escape closes one layer; the editor under the vault entry picker is still open at
        // this point.
        closeLayers();
    }
}

}  // namespace

namespace {

TEST_F(KeyboardTest, TabStopsOnlyAtShownControlsThatShowTheirFocus) {
    // Done before either root view is constructed, so that both start with the user signed in.
    signedIn();
    struct Screen {
        const char* name;
        std::function<void()> show;
    };
    // Returns a function, so the table below can be built before any root view exists. `nav` is
    // read when the function runs and is therefore the one of the current width.
    const auto tab = [this](int index) {
        return [this, index] {
            nav->onItemTapped(index);
            settle();
        };
    };
    // Takes a factory and not a page: a pushed page goes with its root view, so each width needs a
    // new one.
    const auto pushed = [this](auto make) {
        return [this, make] {
            app::RouteStack::of(nav)->push(make());
            // The condition is never true, which makes this a plain wait of 100 ms for the push to
            // finish.
            testsupport::waitFor([] { return false; }, 100);
            settle();
        };
    };
    const Screen screens[] = {
        {"vault", tab(0)},
        {"password generator", tab(1)},
        {"security", tab(2)},
        {"authenticator", tab(3)},
        {"sync", tab(4)},
        {"settings", tab(5)},
        {"profile", tab(6)},
        {"pushed authenticator", pushed([] { return new app::TotpPage(QString()); })},
        {"sign-in", pushed([] { return new app::LoginPage(); })},
        {"e-mail code", pushed([] { return new app::VerifyCodePage("bob@example.com"); })},
    };
    // One width on each side of 768, the limit used below: 1000 is wide and 700 is narrow.
    for (const int width : {1000, 700}) {
        start(width);
        for (const Screen& screen : screens) {
            // The name is turned into a std::string because comparing two `const char*` would
            // compare addresses.
            if (width <= 768 && screen.name == std::string("authenticator")) {
                continue;  // no tab of its own on a narrow window: the pushed page below
            }
            SCOPED_TRACE(std::string(screen.name) + (width > 768 ? ", wide" : ", narrow"));
            screen.show();
            QWidget* focus = QApplication::focusWidget();
            // The walk needs a proper Tab stop to start from. A page can leave the focus nowhere,
            // on a hidden control or on one that Tab does not reach; one Tab then leads to the
            // first stop.
            if (!focus || !focus->isVisible() || !(focus->focusPolicy() & Qt::TabFocus)) {
                // From wherever the page left the focus to its first stop.
                QTest::keyClick(focus ? focus : root.get(), Qt::Key_Tab);
            }
            // Joined into one text, so a single failure prints every problem of the screen.
            EXPECT_EQ(TabStopProblems(root.get()).join(QStringLiteral("\n")).toStdString(), "");
            // Only a pushed page makes the stack deeper than one. It has to go before the next
            // screen, or it would cover the tab selected there.
            if (app::RouteStack* stack = app::RouteStack::of(nav); stack && stack->depth() > 1) {
                stack->pop();
                settle();
            }
        }
        // The old view is gone and its pending work done before start() constructs the next one,
        // so two root views never exist together.
        root.reset();
        testsupport::drainPendingWork();
    }
}

TEST_F(KeyboardTest, TabStopsInEveryDialogSheetAndPickerAreShownAndShowTheirFocus) {
    start(1000);
    for (const Layer& kind : layers()) {
        SCOPED_TRACE(kind.name);
        resize(1000);
        // The opener and the button are not needed: the walk starts wherever the layer itself put
        // the focus.
        kind.open(*this);
        ModalOverlay* top = layer();
        ASSERT_NE(top, nullptr);
        // Places are measured against the root view, because the layers lie inside it and are not
        // windows of their own.
        EXPECT_EQ(TabStopProblems(root.get()).join(QStringLiteral("\n")).toStdString(), "");
        closeLayers();
    }
}

}  // namespace
