// The vault as a user works with it, on a real X display: the root view in a window, the
// preference database on disk, the device key in the session's keyring, the secure clipboard on
// the X clipboard. Adds a category and an entry, types a password, reveals and copies it, finds
// it by search, then starts the root view again and finds everything still there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "config/app_config.h"
#include "engine/binary_messenger.h"
#include "main.h"
#include "pages/main_navigation.h"
#include "pages/security_page.h"
#include "pages/vault_page.h"
#include "runner/linux/clipboard_secure.h"
#include "secure_storage/keychain_backend.h"
#include "secure_storage/secure_storage_handler.h"
#include "services/app_binding.h"
#include "services/clipboard_service.h"
#include "services/sqlite_preference_store.h"
#include "services/vault_repository.h"
#include "support/wait.h"
#include "widgets/category_section.h"
#include "widgets/lock_screen.h"
#include "widgets/lock_wrapper.h"
#include "widgets/modal_overlay.h"
#include "widgets/vault_entry_item.h"

namespace {

using app::VaultEntryItem;
using Field = VaultEntryItem::Field;
using Action = VaultEntryItem::Action;

const QString kCategory = QStringLiteral("E2E Bank");
const QString kTitle = QStringLiteral("E2E Mail");
const QString kPassword = QStringLiteral("S3cret-e2e! ünï");
const QString kPin = QStringLiteral("246810");

// Another X client; the event loop keeps running, since this process answers for the selection.
QByteArray Xclip(const QStringList& args) {
    QProcess process;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    process.start(QStringLiteral("xclip"), args);
    loop.exec();
    return process.readAllStandardOutput();
}

QWidget* Editor(VaultEntryItem* row, Field field) {
    const char* names[] = {"titleEdit", "passwordEdit", "descriptionEdit"};
    QWidget* edit = nullptr;
    testsupport::waitFor([&] {
        edit = row->findChild<QWidget*>(QString::fromLatin1(names[static_cast<int>(field)]));
        return edit && edit->isVisible() && edit->hasFocus();
    });
    return edit;
}

// Types `text` key by key; characters beyond ASCII arrive as key events carrying their text.
void Type(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClicks(widget, QString(c));
        } else {
            QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c),
                                Qt::NoModifier);
        }
    }
}

// Makes another X client the owner of `selection` with `text`; xclip stays to serve it.
void XclipOwn(const char* selection, const QByteArray& text) {
    QProcess process;
    process.start(QStringLiteral("xclip"), {"-selection", selection, "-i"});
    process.write(text);
    process.closeWriteChannel();
    process.waitForFinished(10000);
}

// The clear's timers, fired when the test says.
class ManualClearScheduler : public app::ClearScheduler {
public:
    std::unique_ptr<Pending> startOneShot(std::chrono::milliseconds delay,
                                          std::function<void()> fire) override {
        delays.push_back(delay);
        pending = std::move(fire);
        return std::make_unique<Pending>();
    }
    std::vector<std::chrono::milliseconds> delays;
    std::function<void()> pending;
};

void Click(QWidget* widget, QPoint at = {}) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
}

class VaultFlowX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "run under scripts/desktop-session with QT_QPA_PLATFORM=xcb";
        if (qEnvironmentVariable("DESKTOP_SESSION_KEYRING_DIR").isEmpty()) {
            GTEST_SKIP() << "needs the private keyring of scripts/desktop-session";
        }
        // The program's native side, in this process: the keyring and the X clipboard.
        secure_storage::InstallSecureStorageChannel(
            &hub_.platform(), std::make_shared<secure_storage::KeychainBackend>(
                                  secure_storage::SecureStorageServiceNameFromEnvironment()));
        runner::RegisterClipboardSecure(&hub_.platform(), &window_);
        app::AppBinding::setMessenger(&hub_.module());
        app::AppConfig::resetForTesting();
        app::AppConfig::initialize(QStringList{});
        prefs_ =
            std::make_unique<app::SqlitePreferenceStore>(app::SqlitePreferenceStore::defaultPath());
        app::PreferenceStore::setInstance(prefs_.get());
        app::ClipboardService::setPlainClipboard(nullptr);
        new QVBoxLayout(&window_);
        window_.layout()->setContentsMargins(0, 0, 0, 0);
        window_.resize(1400, 875);
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    }
    void TearDown() override {
        settleShell();
        delete root_;
        runner::ReleaseClipboardSecure();
        app::AppBinding::setMessenger(nullptr);
        app::PreferenceStore::setInstance(nullptr);
    }

    // What the shell does after the vault is drawn (its other pages, the dashboard's first
    // analysis with its read of the device key) ends while this test's keyring channel is still
    // there: an answer that never came would keep the key's gate shut for the next test.
    void settleShell() {
        if (!root_) {
            return;
        }
        if (auto* nav = root_->findChild<app::MainNavigation*>()) {
            EXPECT_TRUE(testsupport::waitFor(
                [nav] { return nav->findChildren<app::ShellPage*>().size() == nav->pageCount(); },
                30000));
        }
        if (auto* security = root_->findChild<app::SecurityPage*>()) {
            EXPECT_TRUE(
                testsupport::waitFor([security] { return !security->isShowingLoading(); }, 30000));
        }
    }

    // A root view as the program shows it; answers its vault page once the vault is loaded.
    app::VaultPage* start() {
        delete root_;
        root_ = new app::MyApp(app::AppLocale{"en", "", "US"}, &window_);
        window_.layout()->addWidget(root_);
        root_->show();
        passTheLock();
        app::VaultPage* page = nullptr;
        EXPECT_TRUE(testsupport::waitFor(
            [&] {
                page = root_->findChild<app::VaultPage*>();
                return page && page->isVisible() && !page->isShowingLoading();
            },
            30000));
        return page;
    }

    // The lock gate first: a new PIN, asked twice, on the first start; the PIN when it is due.
    void passTheLock() {
        auto* gate = root_->findChild<app::LockWrapper*>();
        ASSERT_NE(gate, nullptr);
        ASSERT_TRUE(testsupport::waitFor(
            [&] {
                return !gate->isLoading() &&
                       (gate->showsChild() ||
                        (gate->lockScreen() && gate->lockScreen()->isPrepared()));
            },
            30000));
        if (app::LockScreen* lock = gate->lockScreen()) {
            const bool setup = lock->isSetup();
            QTest::keyClicks(lock, kPin);
            if (setup) {
                ASSERT_TRUE(testsupport::waitFor([&] { return lock->isConfirming(); }));
                QTest::keyClicks(lock, kPin);
            }
            ASSERT_TRUE(testsupport::waitFor([&] { return gate->showsChild(); }, 30000));
        }
    }

    // A new category with one entry, typed in as a user does; answers the entry's row.
    VaultEntryItem* addEntry(app::VaultPage* page, const QString& category, const QString& title,
                             const QString& password) {
        Click(page->addCategoryButton());
        app::ModalOverlay* dialog = nullptr;
        EXPECT_TRUE(
            testsupport::waitFor([&] { return (dialog = app::ModalOverlay::topmost(page)); }));
        if (!dialog) {
            return nullptr;
        }
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("vaultCategoryNameField"));
        QTest::keyClicks(name, category);
        QTest::keyClick(name, Qt::Key_Return);
        EXPECT_TRUE(testsupport::waitFor([&] { return page->section(category) != nullptr; }));
        Click(page->section(category)->findChild<QPushButton*>());
        VaultEntryItem* row = nullptr;
        EXPECT_TRUE(testsupport::waitFor([&] {
            const auto rows = page->section(category)->rows();
            return !rows.empty() && (row = rows.front());
        }));
        auto* titleEdit = qobject_cast<QLineEdit*>(Editor(row, Field::Title));
        titleEdit->selectAll();
        QTest::keyClicks(titleEdit, title);
        QTest::keyClick(titleEdit, Qt::Key_Tab);
        QWidget* passwordEdit = Editor(row, Field::Password);
        Type(passwordEdit, password);
        QTest::keyClick(passwordEdit, Qt::Key_Return);
        EXPECT_TRUE(testsupport::waitFor([&] {
            row = rowTitled(page, title, category);
            return row && !row->isEditingAny();
        }));
        return row;
    }

    VaultEntryItem* rowTitled(app::VaultPage* page, const QString& title,
                              const QString& category = kCategory) {
        app::CategorySection* section = page->section(category);
        if (!section) {
            return nullptr;
        }
        for (VaultEntryItem* row : section->rows()) {
            if (row->fields().title == title) {
                return row;
            }
        }
        return nullptr;
    }

    engine::MessageHub hub_{[](std::function<void()> task) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                  Qt::QueuedConnection);
    }};
    QWidget window_;
    app::MyApp* root_ = nullptr;
    std::unique_ptr<app::SqlitePreferenceStore> prefs_;
};

TEST_F(VaultFlowX11Test, AddTypeRevealCopySearchAndFindItAgainAfterARestart) {
    app::VaultPage* page = start();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->isWideLayout()) << "a 1400-pixel window";

    // A category.
    Click(page->addCategoryButton());
    app::ModalOverlay* dialog = nullptr;
    ASSERT_TRUE(testsupport::waitFor([&] { return (dialog = app::ModalOverlay::topmost(page)); }));
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("vaultCategoryNameField"));
    ASSERT_NE(name, nullptr);
    QTest::keyClicks(name, kCategory);
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(testsupport::waitFor([&] { return page->section(kCategory) != nullptr; }));
    EXPECT_EQ(page->shownSections().front()->categoryName(), kCategory) << "new ones come first";

    // An entry: its title opens for editing; Tab on to the password and the description.
    QPushButton* addEntry = page->section(kCategory)->findChild<QPushButton*>();
    ASSERT_NE(addEntry, nullptr);
    Click(addEntry);
    VaultEntryItem* row = nullptr;
    ASSERT_TRUE(testsupport::waitFor([&] {
        const auto rows = page->section(kCategory)->rows();
        return !rows.empty() && (row = rows.front());
    }));
    auto* title = qobject_cast<QLineEdit*>(Editor(row, Field::Title));
    ASSERT_NE(title, nullptr);
    title->selectAll();
    QTest::keyClicks(title, kTitle);
    QTest::keyClick(title, Qt::Key_Tab);
    auto* password = qobject_cast<QLineEdit*>(Editor(row, Field::Password));
    ASSERT_NE(password, nullptr);
    Type(password, kPassword);
    QTest::keyClick(password, Qt::Key_Tab);
    QWidget* description = Editor(row, Field::Description);
    ASSERT_NE(description, nullptr);
    QTest::keyClicks(description, QStringLiteral("personal mail"));
    QTest::keyClick(description, Qt::Key_Return);
    ASSERT_TRUE(testsupport::waitFor([&] {
        row = rowTitled(page, kTitle);
        return row && !row->isEditing(Field::Description) &&
               row->fields().description == "personal mail";
    }));
    EXPECT_FALSE(row->holdsPlaintext()) << "nothing decrypted is kept once the edit is over";
    EXPECT_NE(row->fields().passwordToken, kPassword) << "stored encrypted";

    // Reveal.
    Click(row, row->actionRect(Action::Visibility).center());
    ASSERT_TRUE(testsupport::waitFor([&] { return row->passwordDisplayText() == kPassword; }));

    // Copy: on the X clipboard, marked for password managers.
    Click(row, row->actionRect(Action::Copy).center());
    QByteArray copied;
    ASSERT_TRUE(testsupport::waitFor([&] {
        copied = Xclip({"-selection", "clipboard", "-o"});
        return copied == kPassword.toUtf8();
    })) << copied.constData();
    EXPECT_TRUE(Xclip({"-selection", "clipboard", "-o", "-t", "TARGETS"})
                    .contains("x-kde-passwordManagerHint"));

    // Search finds it by title and by description, never by the password.
    QTest::keyClicks(page->searchField(), QStringLiteral("e2e mail"));
    ASSERT_TRUE(testsupport::waitFor([&] { return page->shownSections().size() == 1; }));
    EXPECT_EQ(page->shownSections().front()->categoryName(), kCategory);
    EXPECT_EQ(page->section(kCategory)->rows().size(), 1u);
    page->searchField()->setText(QStringLiteral("S3cret"));
    ASSERT_TRUE(testsupport::waitFor([&] { return page->isShowingNoResults(); }));
    page->searchField()->clear();

    // The next start finds the entry, and its password still decrypts under the stored key.
    page = start();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(testsupport::waitFor([&] { return (row = rowTitled(page, kTitle)) != nullptr; }));
    Click(row, row->actionRect(Action::Visibility).center());
    ASSERT_TRUE(testsupport::waitFor([&] { return row->passwordDisplayText() == kPassword; }));
}

// A password being edited is shown in clear. Selecting it with the mouse or the keys must never
// make it the PRIMARY selection (every X client reads that, clipboard managers keep it), and
// Copy and Cut in it go the copy button's way: marked for password managers, cleared later.
TEST_F(VaultFlowX11Test, PasswordEditorNeverOffersPrimaryAndCopiesThroughTheClipboardService) {
    ManualClearScheduler scheduler;
    app::ClipboardService::setScheduler(&scheduler);
    const auto restore = qScopeGuard([] { app::ClipboardService::setScheduler(nullptr); });
    app::VaultPage* page = start();
    ASSERT_NE(page, nullptr);
    const QString category = QStringLiteral("E2E Primary");
    const QString password = QStringLiteral("Primary-pw 42 word");
    VaultEntryItem* row = addEntry(page, category, QStringLiteral("E2E Shop"), password);
    ASSERT_NE(row, nullptr);

    // Another program owns PRIMARY: it must still own it after every selection below.
    const QByteArray marker = "another program's selection";
    XclipOwn("primary", marker);
    // xclip takes the selection in the child it leaves behind, a moment after it returns.
    ASSERT_TRUE(testsupport::waitFor([&] {
        return Xclip({"-selection", "primary", "-o"}) == marker;
    }));

    Click(row, row->lineRect(Field::Password).center());
    auto* edit = qobject_cast<QLineEdit*>(Editor(row, Field::Password));
    ASSERT_NE(edit, nullptr);
    ASSERT_EQ(edit->text(), password);
    const int y = edit->height() / 2;
    const struct {
        const char* how;
        std::function<void()> select;
    } selections[] = {
        {"dragged over with the mouse",
         [&] {
             QTest::mousePress(edit, Qt::LeftButton, {}, QPoint(8, y));
             QTest::mouseMove(edit, QPoint(edit->width() - 8, y));
             QTest::mouseRelease(edit, Qt::LeftButton, {}, QPoint(edit->width() - 8, y));
         }},
        {"double click on a word",
         [&] {
             QTest::mouseDClick(edit, Qt::LeftButton, {}, {20, y});
         }},
        {"Shift+End",
         [&] {
             QTest::keyClick(edit, Qt::Key_Home);
             QTest::keyClick(edit, Qt::Key_End, Qt::ShiftModifier);
         }},
        {"Shift+Left and Ctrl+Shift+Left",
         [&] {
             QTest::keyClick(edit, Qt::Key_End);
             QTest::keyClick(edit, Qt::Key_Left, Qt::ShiftModifier);
             QTest::keyClick(edit, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
         }},
        {"Ctrl+A, then keys that keep the selection",
         [&] {
             QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClick(edit, Qt::Key_Up, Qt::ControlModifier);
             QTest::keyClick(edit, Qt::Key_Shift);
         }},
    };
    for (const auto& selection : selections) {
        SCOPED_TRACE(selection.how);
        selection.select();
        EXPECT_FALSE(edit->selectedText().isEmpty()) << "something is selected";
        QTest::qWait(50);
        EXPECT_FALSE(QGuiApplication::clipboard()->ownsSelection());
        EXPECT_EQ(Xclip({"-selection", "primary", "-o"}), marker);
    }

    // Ctrl+C of a part: on the X clipboard with the hint, the message, and cleared later.
    edit->setSelection(0, 7);
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    // As with the cut below: the clear is scheduled once the write is answered, which can be
    // after another client already reads the new text.
    QByteArray copied;
    ASSERT_TRUE(testsupport::waitFor([&] {
        copied = Xclip({"-selection", "clipboard", "-o"});
        return copied == "Primary" && !scheduler.delays.empty();
    })) << copied.constData();
    EXPECT_TRUE(Xclip({"-selection", "clipboard", "-o", "-t", "TARGETS"})
                    .contains("x-kde-passwordManagerHint"));
    EXPECT_EQ(scheduler.delays, std::vector<std::chrono::milliseconds>{std::chrono::seconds(30)});
    EXPECT_EQ(edit->text(), password) << "copying changes nothing";
    ASSERT_TRUE(static_cast<bool>(scheduler.pending));
    scheduler.pending();
    ASSERT_TRUE(testsupport::waitFor([&] {
        return Xclip({"-selection", "clipboard", "-o"}) != "Primary";
    }));

    // Ctrl+X: the same way, and the part leaves the field; the kill key deletes without a copy.
    edit->setSelection(static_cast<int>(password.size()) - 4, 4);
    QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
    // The clear is scheduled once the write is answered, which can be after another client
    // already reads the new text: wait for both.
    ASSERT_TRUE(testsupport::waitFor([&] {
        return Xclip({"-selection", "clipboard", "-o"}) == "word" && scheduler.delays.size() == 2u;
    })) << scheduler.delays.size();
    EXPECT_EQ(edit->text(), QStringLiteral("Primary-pw 42 "));
    edit->setCursorPosition(7);
    QTest::keyClick(edit, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("Primary"));
    QTest::qWait(50);
    EXPECT_EQ(Xclip({"-selection", "clipboard", "-o"}), "word");
    EXPECT_EQ(Xclip({"-selection", "primary", "-o"}), marker);
}

}  // namespace
