// The vault tab's widgets on the real widgets, offscreen: the entry row's keys, focus and
// password actions, the category section's controls, the move picker and the narrow header.
#include <gtest/gtest.h>

#include <qdrawutil.h>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <deque>
#include <map>

#include "config/app_config.h"
#include "page_models/vault_page_model.h"
#include "services/account_store.h"
#include "services/app_binding.h"
#include "services/clipboard_service.h"
#include "services/encryption_service.h"
#include "services/lock_service.h"
#include "services/preference_store.h"
#include "services/secure_storage.h"
#include "support/app/fake_clipboard.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"
#include "support/wait.h"
#include "theme/app_theme.h"
#include "widgets/category_section.h"
#include "widgets/localization_scope.h"
#include "widgets/move_entry_category_picker.h"
#include "widgets/snack_bar.h"
#include "widgets/vault_dialogs.h"
#include "widgets/vault_entry_item.h"
#include "widgets/vault_header.h"
#include "widgets/vault_view_parts.h"

namespace {

using app::CategorySection;
using app::VaultEntryItem;
using app::VaultEntryUpdate;
using Field = app::VaultEntryItem::Field;
using Action = app::VaultEntryItem::Action;

using FakePlainClipboard = testsupport::FakePlainClipboard;
using FakeScheduler = testsupport::FakeClearScheduler;

// What the owner of a row was asked to store; the answers come from a queue (true when empty).
struct Owner {
    // One recorded update. An unset optional means the update did not carry that field, so a call
    // with all three unset and finished true is the one that merely closes an editing session.
    struct Call {
        std::optional<QString> title;
        std::optional<QString> password;
        std::optional<QString> description;
        bool finished = true;
        quint64 id = 0;
    };
    std::vector<Call> calls;
    // Taken from the front, one per call, whatever field the call carries. With {true, false,
    // true} the first call is accepted, the second refused and the third accepted; once the queue
    // is used up, later calls are accepted again.
    std::deque<bool> answers;
    // Not owned. addRow sets it; while it is null, accepted updates are recorded but no row is
    // drawn again, which is the case for tests that build their row by hand.
    VaultEntryItem* row = nullptr;
    // How many handle() coroutines have started and not yet finished. The destructor waits for it
    // to come back to zero.
    int answering = 0;

    // A test may end while an answer is still on its way (the store encrypts through the event
    // loop); it would come back to an owner and a row that are gone. The owner waits for it.
    ~Owner() {
        // The owner is a local of the test body, so this runs before TearDown destroys the window,
        // and an answer that arrives during the wait still finds its row. After 3 seconds it gives
        // up rather than hanging the run.
        testsupport::waitFor([this] { return answering == 0; }, 3000);
    }

    // The returned callback holds a plain pointer to this owner. The owner must therefore stay at
    // the same address, and alive, for as long as the row may still report an update.
    app::VaultEntryUpdateCallback callback() {
        return
            [this](quint64 id, VaultEntryUpdate update) { return handle(id, std::move(update)); };
    }

    QCoro::Task<bool> handle(quint64 id, VaultEntryUpdate update) {
        // Counts the coroutine for as long as its frame's scope lasts. A guard is used because the
        // body can suspend at the encryption below: the count must drop when the coroutine really
        // ends, not when handle() first returns to its caller.
        struct Answering {
            int& count;
            explicit Answering(int& c) : count(c) { ++count; }
            ~Answering() { --count; }
        } inFlight(answering);
        Call call;
        call.id = id;
        call.title = update.newTitle;
        call.description = update.newDescription;
        call.finished = update.editingFinished;
        // The password arrives as bytes and is turned into text here so that tests can compare it
        // with a literal. The update itself is left untouched, because its bytes are encrypted
        // further down.
        if (update.newPassword) {
            call.password = app::SecureBytes::toUtf8(*update.newPassword);
        }
        // Recorded before the answer is decided and before anything suspends. Refused updates are
        // therefore listed as well, and waitForCalls can succeed while the row still waits to be
        // drawn with a new password.
        calls.push_back(call);
        const bool answer = answers.empty() ? true : answers.front();
        if (!answers.empty()) {
            answers.pop_front();
        }
        // A refusal changes nothing in the row from here. It is up to the row to go back to the
        // value it had, which is what the test of a refused password looks at.
        if (answer && row) {
            // Stored: the row is drawn again with the stored values, as the vault page does.
            app::VaultEntryFields fields = row->fields();
            // Starting from the row's present fields and replacing those the update carries keeps
            // the others. An update of the title alone leaves the description and the password
            // token as they were.
            if (update.newTitle) {
                fields.title = *update.newTitle;
            }
            if (update.newDescription) {
                fields.description = *update.newDescription;
            }
            if (update.newPassword) {
                fields.passwordToken =
                    co_await app::EncryptionService::encryptPasswordBytes(*update.newPassword);
            }
            // Asked again because the encryption may have let the event loop run since the first
            // check. Without a new password there was no suspension and this is simply the same
            // answer twice.
            if (row) {
                row->setEntry(fields);
            }
        }
        co_return answer;
    }
};

QString Astral(int count) {
    QString text;
    // U+1F511 lies outside the Basic Multilingual Plane and takes two UTF-16 code units, so
    // Astral(3) gives a QString whose size() is 6. The limits test needs this gap between
    // characters and code units.
    for (int i = 0; i < count; ++i) {
        text += QString::fromUcs4(U"\U0001F511");
    }
    return text;
}

class VaultWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The services are reached through static setters, so the fakes have to be in place before
        // the window and its widgets exist. They point at members of this fixture, and TearDown
        // has to take them out again.
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secure);
        app::AppBinding::setMessenger(nullptr);
        app::ClipboardService::setPlainClipboard(&clipboard);
        app::ClipboardService::setScheduler(&scheduler);
        useEdition("single");
        // The locale is fixed to English because the tests compare labels, tooltips and messages
        // with English literals. The scope is also the window itself, the parent of everything the
        // tests build.
        window = std::make_unique<app::LocalizationScope>(app::AppLocale{"en", "", "US"});
        app::AppTheme::apply(window.get());
        column = new QVBoxLayout(window.get());
        column->setContentsMargins(16, 16, 16, 16);
        // A place for the focus to go. It is added before any row, so it comes first in the tab
        // chain and a Tab from it reaches a row; a click on it takes the focus away from an open
        // editor.
        other = new QLineEdit(window.get());
        other->setObjectName(QStringLiteral("elsewhere"));
        column->addWidget(other);
        // 900 is above the 768 at which the password mask changes length, so a row in this window
        // shows the 12 character mask unless a test resizes it.
        window->resize(900, 700);
        window->show();
        window->activateWindow();
        // Widgets get the keyboard focus only in an active window, and most row tests wait for an
        // editor with focus. A failed assertion here also keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override {
        // The window goes first, while the fakes are still installed, so that widgets being
        // destroyed can still reach them. One round of events then handles what the destruction
        // posted, and only after that are the static pointers cleared.
        window.reset();
        QApplication::processEvents();
        app::ClipboardService::setPlainClipboard(nullptr);
        app::ClipboardService::setScheduler(nullptr);
        app::SecureStorage::setInstance(nullptr);
        app::PreferenceStore::setInstance(nullptr);
        app::AppConfig::resetForTesting();
    }

    static void useEdition(const QString& feature) {
        // The order matters: the old configuration is dropped, the reader is installed, and
        // initialize() then reads through it. A test may call this again half way, as the header
        // test does for each of its cases.
        app::AppConfig::resetForTesting();
        // The reader takes its own copy of the feature string, because it stays installed after
        // this function has returned. Every name other than FEATURE is reported as unset, so the
        // real environment of the machine does not reach the tests.
        app::AppConfig::setEnvironmentReader([feature](const char* name) -> std::optional<QString> {
            if (QLatin1String(name) == QLatin1String("FEATURE")) {
                return feature;
            }
            return std::nullopt;
        });
        app::AppConfig::initialize(QStringList{});
    }

    QString token(const QString& plaintext) {
        // Runs the encryption coroutine to its end and hands back the result, so a test can build
        // entries with real tokens in plain sequential code.
        return testsupport::runTask(app::EncryptionService::encryptPassword(plaintext));
    }

    // A row in the window, wired to `owner`.
    VaultEntryItem* addRow(Owner& owner, const QString& password = QStringLiteral("old-pass"),
                           quint64 id = 42) {
        // Decryption and copying are the page model's real functions; only storing is replaced, by
        // the owner. Move, delete and TOTP callbacks are left unset, so tests that need those
        // actions build their own row.
        app::VaultEntryCallbacks callbacks;
        callbacks.onUpdate = owner.callback();
        callbacks.decryptPassword = &app::VaultPageModel::decryptPassword;
        callbacks.copyPassword = &app::VaultPageModel::copyPassword;
        app::VaultEntryFields fields{QStringLiteral("Mail"), token(password),
                                     QStringLiteral("work account"), false};
        auto* row = new VaultEntryItem(id, fields, callbacks, false, window.get());
        column->addWidget(row);
        // Set after the row is built so that an accepted update can be drawn back into it, as the
        // editing tests expect when they open a field a second time.
        owner.row = row;
        settle();
        return row;
    }

    static void settle() {
        // One round is not enough where handling an event posts another, as layouts and focus
        // changes do. Five rounds cover short chains of that kind; for work that takes real time
        // the tests use waitFor instead.
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }
    }

    template <typename T = QWidget>
    static T* child(QWidget* parent, const char* name) {
        // Searches the whole tree below the parent and gives null when no descendant has both the
        // type and the object name.
        return parent->findChild<T*>(QString::fromLatin1(name));
    }

    static void clickLine(VaultEntryItem* row, Field field) {
        // An idle row paints its lines itself, so there is no child widget to click. The click
        // goes to the row, 10 pixels in from the left of the line and half way down it.
        const QRect line = row->lineRect(field);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(line.left() + 10, line.center().y()));
    }
    static void clickAction(VaultEntryItem* row, Action action) {
        // Without the check, a missing action would mean clicking at the centre of a rectangle
        // that stands for nothing. A failed ASSERT leaves this helper but not the test that called
        // it; the failure is still recorded.
        ASSERT_TRUE(row->hasAction(action));
        QTest::mouseClick(row, Qt::LeftButton, {}, row->actionRect(action).center());
    }

    // Waits until the row has an editor for `field` that holds the focus.
    static QWidget* waitForEditor(VaultEntryItem* row, Field field) {
        // Indexed with the numeric value of Field, so the order here must stay title, password,
        // description, the same as in the enumeration.
        const char* names[] = {"titleEdit", "passwordEdit", "descriptionEdit"};
        QWidget* edit = nullptr;
        testsupport::waitFor([&] {
            // Looked up afresh on every poll, because editors are created when a field is opened
            // and removed when it closes. After a timeout the last lookup is what the caller gets:
            // null if there was no such editor at all.
            edit = child(row, names[static_cast<int>(field)]);
            return edit && edit->isVisible() && edit->hasFocus();
        });
        return edit;
    }

    static void typeInto(QWidget* edit, const QString& text) { QTest::keyClicks(edit, text); }

    static bool waitForCalls(const Owner& owner, size_t count) {
        // Waits for at least this many calls, not exactly this many. A test that must rule out
        // extra calls settles afterwards and compares the size, as the Tab test does with its four
        // calls.
        return testsupport::waitFor([&] { return owner.calls.size() >= count; }, 3000);
    }

    static size_t editorCount(QWidget* root) {
        // Counted by the editors' object names, so the fixture's own line edit or a search field
        // would not be mistaken for an open editor.
        return root->findChildren<QLineEdit*>(QStringLiteral("titleEdit")).size() +
               root->findChildren<QLineEdit*>(QStringLiteral("passwordEdit")).size() +
               root->findChildren<QPlainTextEdit*>(QStringLiteral("descriptionEdit")).size();
    }

    QString snackText() const {
        // An empty string stands for no snack bar, which lets tests poll for a message without
        // checking the pointer first.
        app::SnackBar* bar = app::SnackBar::current(window.get());
        return bar ? bar->text() : QString();
    }

    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
    FakePlainClipboard clipboard;
    FakeScheduler scheduler;
    // Declared after the fakes, so that even without TearDown it would be destroyed before them.
    std::unique_ptr<app::LocalizationScope> window;
    QVBoxLayout* column = nullptr;
    QLineEdit* other = nullptr;
};

// --- entry row: keys ---

TEST_F(VaultWidgetsTest, TabSavesEachFieldAndMovesOnEnterEndsTheSession) {
    Owner owner;
    VaultEntryItem* row = addRow(owner);
    EXPECT_EQ(editorCount(row), 0u) << "an idle row holds no editors";

    clickLine(row, Field::Title);
    auto* title = qobject_cast<QLineEdit*>(waitForEditor(row, Field::Title));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->selectedText(), "Mail") << "the whole title is selected";
    // Typing replaces the selected title, so the field holds just this text. The blanks around it
    // are there to show that the row trims before it stores.
    typeInto(title, QStringLiteral("  Webmail "));
    QTest::keyClick(title, Qt::Key_Tab);

    auto* password = qobject_cast<QLineEdit*>(waitForEditor(row, Field::Password));
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->text(), "old-pass") << "decrypted into the field, shown in clear";
    ASSERT_TRUE(waitForCalls(owner, 1));
    EXPECT_EQ(owner.calls[0].title, "Webmail") << "trimmed";
    EXPECT_FALSE(owner.calls[0].finished);
    EXPECT_EQ(owner.calls[0].id, 42u);
    // The Tab has moved the session on to the password, so the title is a painted line again while
    // the session as a whole goes on, as finished being false shows.
    EXPECT_FALSE(row->isEditing(Field::Title));

    // The stored value below is exactly these letters, which also shows that the decrypted
    // password was selected on opening; otherwise the typed text would have been added to it.
    typeInto(password, QStringLiteral("new-pass"));
    // Emptied without an undo step that would give the password back.
    std::optional<bool> undoWhenEmptied;
    // Connected before the Tab that ends the editor, so that its emptying is seen. Only the first
    // time counts, and if the field is never emptied the optional stays unset and the comparison
    // below fails as well.
    QObject::connect(password, &QLineEdit::textChanged, [&](const QString& text) {
        if (text.isEmpty() && !undoWhenEmptied) {
            undoWhenEmptied = password->isUndoAvailable();
        }
    });
    QTest::keyClick(password, Qt::Key_Tab);
    auto* description = qobject_cast<QPlainTextEdit*>(waitForEditor(row, Field::Description));
    EXPECT_EQ(undoWhenEmptied, std::optional<bool>(false)) << "the ended editor keeps no undo";
    ASSERT_NE(description, nullptr);
    ASSERT_TRUE(waitForCalls(owner, 2));
    EXPECT_EQ(owner.calls[1].password, "new-pass");
    EXPECT_FALSE(owner.calls[1].finished);
    EXPECT_FALSE(row->holdsPlaintext()) << "the stored password's copy is zeroed";

    typeInto(description, QStringLiteral("personal"));
    QTest::keyClick(description, Qt::Key_Tab);
    // The old pointer belonged to the first title editor, which has since closed, so the editor is
    // looked up again.
    title = qobject_cast<QLineEdit*>(waitForEditor(row, Field::Title));
    ASSERT_NE(title, nullptr) << "Tab in the description goes round to the title";
    ASSERT_TRUE(waitForCalls(owner, 3));
    EXPECT_EQ(owner.calls[2].description, "personal");
    EXPECT_FALSE(owner.calls[2].finished);
    // The text comes from the fields the owner put back with setEntry after the first call. It
    // shows that a reopened editor starts from the stored value and not from the blanks that were
    // typed.
    EXPECT_EQ(title->text(), "Webmail") << "the stored title";

    QTest::keyClick(title, Qt::Key_Return);
    ASSERT_TRUE(waitForCalls(owner, 4));
    // The title was not changed this time, so there is no value to store. The call is still made
    // because three fields were accepted during this session and the owner has not yet been told
    // that it is over.
    EXPECT_FALSE(owner.calls[3].title || owner.calls[3].password || owner.calls[3].description);
    EXPECT_TRUE(owner.calls[3].finished) << "the call that only finishes the session";
    settle();
    // A late focus loss of the closing editor could report the end of the session a second time.
    // The size is compared after settling so that such a fifth call would show.
    EXPECT_EQ(owner.calls.size(), 4u);
    EXPECT_EQ(editorCount(row), 0u);
    EXPECT_FALSE(row->holdsPlaintext());
}

TEST_F(VaultWidgetsTest, AroundTheFieldsWithoutChangesStoresNothing) {
    Owner owner;
    VaultEntryItem* row = addRow(owner);
    clickLine(row, Field::Title);
    // Each Tab goes to the editor that has just received the focus. Nothing is typed, so the three
    // fields are left with the values they were opened with.
    QTest::keyClick(waitForEditor(row, Field::Title), Qt::Key_Tab);
    QTest::keyClick(waitForEditor(row, Field::Password), Qt::Key_Tab);
    QTest::keyClick(waitForEditor(row, Field::Description), Qt::Key_Tab);
    // A title of blanks keeps the old title silently.
    auto* title = qobject_cast<QLineEdit*>(waitForEditor(row, Field::Title));
    ASSERT_NE(title, nullptr);
    // Three blanks trim to an empty title. That is neither stored nor reported as an error; the
    // row falls back to the title it had.
    title->setText(QStringLiteral("   "));
    QTest::keyClick(title, Qt::Key_Return);
    settle();
    // Not even a call that finishes the session is expected. Such a call follows accepted changes,
    // and here there were none.
    EXPECT_TRUE(owner.calls.empty());
    EXPECT_EQ(row->fields().title, "Mail");
    EXPECT_EQ(editorCount(row), 0u);
}

TEST_F(VaultWidgetsTest, LosingTheFocusSavesAndEndsTheSession) {
    Owner owner;
    VaultEntryItem* row = addRow(owner);

    // Focus moved to another field.
    clickLine(row, Field::Description);
    QWidget* description = waitForEditor(row, Field::Description);
    ASSERT_NE(description, nullptr);
    typeInto(description, QStringLiteral("notes"));
    // The click gives the line edit the focus, which the description editor loses. One call then
    // both stores the text and ends the session, unlike a Tab, which stores with finished false.
    QTest::mouseClick(other, Qt::LeftButton);
    ASSERT_TRUE(waitForCalls(owner, 1));
    EXPECT_EQ(owner.calls[0].description, "notes");
    EXPECT_TRUE(owner.calls[0].finished);
    // The call is recorded before the row has dealt with its answer, so the editor may stay a
    // moment longer and has to be waited for.
    EXPECT_TRUE(testsupport::waitFor([&] { return editorCount(row) == 0; }));

    // A press on something that takes no focus (the window's background) ends it as well.
    clickLine(row, Field::Title);
    QWidget* title = waitForEditor(row, Field::Title);
    ASSERT_NE(title, nullptr);
    typeInto(title, QStringLiteral("Bank"));
    // In the 900 by 700 window this is the point (896, 696), inside the layout's 16 pixel margin.
    // No child lies there, so the press reaches the window itself and no other widget takes the
    // focus.
    QTest::mouseClick(window.get(), Qt::LeftButton, {},
                      QPoint(window->width() - 4, window->height() - 4));
    ASSERT_TRUE(waitForCalls(owner, 2));
    EXPECT_EQ(owner.calls[1].title, "Bank");
    EXPECT_TRUE(owner.calls[1].finished);
}

TEST_F(VaultWidgetsTest, AClickOnAnotherLineFinishesTheSessionBeforeTheNextBegins) {
    Owner owner;
    VaultEntryItem* row = addRow(owner);
    clickLine(row, Field::Title);
    QWidget* title = waitForEditor(row, Field::Title);
    ASSERT_NE(title, nullptr);
    typeInto(title, QStringLiteral("Webmail"));
    // The title is stored by this Tab with finished still false. From here the session owes its
    // owner a closing call, which is what the click on the other line must bring about.
    QTest::keyClick(title, Qt::Key_Tab);
    ASSERT_NE(waitForEditor(row, Field::Password), nullptr);
    ASSERT_TRUE(waitForCalls(owner, 1));
    // Press and release arrive together here; the accepted title is still finished.
    clickLine(row, Field::Description);
    ASSERT_TRUE(waitForCalls(owner, 2));
    // The password was opened but not changed, so the second call carries no value. Its one
    // purpose is to end the session of the first, before the description begins a session of its
    // own.
    EXPECT_FALSE(owner.calls[1].title || owner.calls[1].password || owner.calls[1].description);
    EXPECT_TRUE(owner.calls[1].finished);
    EXPECT_NE(waitForEditor(row, Field::Description), nullptr);
    EXPECT_FALSE(row->isEditing(Field::Password));
    // Opening the password had decrypted it into the row. Leaving it for another line has to drop
    // that copy even though nothing was saved.
    EXPECT_FALSE(row->holdsPlaintext());
}

TEST_F(VaultWidgetsTest, LimitsCountCodeUnitsOnSave) {
    // The text member serves only to name the case in a failure. The message is the full sentence
    // the snack bar has to show, with the limit in it.
    struct Case {
        Field field;
        const char* text;
        QString message;
    };
    const std::vector<Case> cases = {
        {Field::Title, "titleText", QStringLiteral("Title cannot exceed 255 characters")},
        {Field::Password, "passwordText", QStringLiteral("Password cannot exceed 128 characters")},
        {Field::Description, "descriptionText",
         QStringLiteral("Description cannot exceed 256 characters")},
    };
    // In the order of the Field enumeration, whose value is the index: 255 for the title, 128 for
    // the password, 256 for the description.
    const int limits[] = {255, 128, 256};
    Owner owner;
    VaultEntryItem* row = addRow(owner);
    for (const Case& c : cases) {
        const int limit = limits[static_cast<int>(c.field)];
        // One code unit too many (a pasted password of 129 letters), and characters outside
        // the Basic Multilingual Plane that would fit a count of characters but not of code
        // units. The field keeps every one of them: a text cut to the limit would be saved as
        // something other than what was pasted. The save refuses it.
        for (const QString& tooLong : {QString(limit + 1, QLatin1Char('x')), Astral(limit + 20)}) {
            // The traced size is in code units. For the title the two texts have 256 and 2 * 275 =
            // 550 units, for the password 129 and 296, for the description 257 and 552.
            SCOPED_TRACE(std::string(c.text) + " with " + std::to_string(tooLong.size()));
            clickLine(row, c.field);
            QWidget* edit = waitForEditor(row, c.field);
            ASSERT_NE(edit, nullptr);
            // Title and password are edited in a QLineEdit, the description in a QPlainTextEdit.
            // Reading the text back at once shows that the editor itself did not cut it.
            if (auto* line = qobject_cast<QLineEdit*>(edit)) {
                line->setText(tooLong);
                EXPECT_EQ(line->text(), tooLong);
            } else if (auto* plain = qobject_cast<QPlainTextEdit*>(edit)) {
                plain->setPlainText(tooLong);
                EXPECT_EQ(plain->toPlainText(), tooLong);
            }
            QTest::keyClick(edit, Qt::Key_Return);
            // The editor closes although the text was refused, so the loop can open the same field
            // again for its next text.
            EXPECT_TRUE(testsupport::waitFor([&] { return !row->isEditing(c.field); }));
            EXPECT_EQ(snackText(), c.message);
            ASSERT_NE(app::SnackBar::current(window.get()), nullptr);
            // The pointer is asserted just above because the duration is read straight from the
            // bar.
            EXPECT_EQ(app::SnackBar::current(window.get())->duration(),
                      app::SnackBar::kShortDuration);
        }
    }
    settle();
    EXPECT_TRUE(owner.calls.empty()) << "nothing over a limit reaches the owner";
    // Editing the password had shown it in clear. A refused replacement leaves that as it was: the
    // row displays the stored password, not the text that was too long.
    EXPECT_EQ(row->passwordDisplayText(), "old-pass") << "the old password stays shown";
    EXPECT_TRUE(row->isPasswordVisible());

    // Exactly at the limit in code units is accepted.
    clickLine(row, Field::Title);
    auto* title = qobject_cast<QLineEdit*>(waitForEditor(row, Field::Title));
    ASSERT_NE(title, nullptr);
    // Together with the 256 units refused above, this pins the boundary from both sides: 255 is
    // the last size that is stored.
    title->setText(QString(255, QLatin1Char('t')));
    QTest::keyClick(title, Qt::Key_Return);
    ASSERT_TRUE(waitForCalls(owner, 1));
    EXPECT_EQ(owner.calls[0].title->size(), 255);
}

TEST_F(VaultWidgetsTest, ARefusedPasswordComesBackAndTheSessionIsStillFinished) {
    Owner owner;
    VaultEntryItem* row = addRow(owner);
    // One answer per call in the order they come: the title saved by Tab is accepted, the new
    // password is refused, and the closing call is accepted.
    owner.answers = {true, false, true};
    clickLine(row, Field::Title);
    QWidget* title = waitForEditor(row, Field::Title);
    typeInto(title, QStringLiteral("Webmail"));
    QTest::keyClick(title, Qt::Key_Tab);
    auto* password = qobject_cast<QLineEdit*>(waitForEditor(row, Field::Password));
    ASSERT_NE(password, nullptr);
    password->setText(QStringLiteral("other"));
    QTest::keyClick(password, Qt::Key_Return);
    ASSERT_TRUE(waitForCalls(owner, 3));
    EXPECT_EQ(owner.calls[1].password, "other");
    // The password went out as the final change of the session, but it was refused. The owner
    // therefore cannot count it as the end, and the row sends a third call without values to close
    // what the title had begun.
    EXPECT_TRUE(owner.calls[1].finished);
    EXPECT_FALSE(owner.calls[2].title || owner.calls[2].password || owner.calls[2].description);
    EXPECT_TRUE(owner.calls[2].finished) << "the accepted title is still finished";

    // The old password is what the row shows and edits again.
    clickLine(row, Field::Password);
    password = qobject_cast<QLineEdit*>(waitForEditor(row, Field::Password));
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->text(), "old-pass");
}

TEST_F(VaultWidgetsTest, GenerateFillsTheFieldWithoutSaving) {
    Owner owner;
    VaultEntryItem* row = addRow(owner);
    clickLine(row, Field::Password);
    auto* password = qobject_cast<QLineEdit*>(waitForEditor(row, Field::Password));
    ASSERT_NE(password, nullptr);
    // The button is looked up once the password is being edited, since it belongs to that state of
    // the row.
    auto* generate = child<QToolButton>(row, "generateButton");
    ASSERT_NE(generate, nullptr);
    // If the button took the focus, pressing it would count as leaving the editor and would save
    // the old text before the new one was filled in.
    EXPECT_EQ(generate->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(generate->toolTip(), "Generate New Password");
    QTest::mouseClick(generate, Qt::LeftButton);
    settle();
    EXPECT_TRUE(row->isEditing(Field::Password));
    EXPECT_TRUE(password->hasFocus());
    EXPECT_EQ(password->text().size(), 16);
    // The generated text is selected as a whole, so typing replaces it at once.
    EXPECT_EQ(password->selectedText(), password->text());
    EXPECT_TRUE(owner.calls.empty());
    // Kept as a copy because the editor is emptied and removed when the session ends.
    const QString generated = password->text();

    // A later loss of focus saves it.
    QTest::mouseClick(other, Qt::LeftButton);
    ASSERT_TRUE(waitForCalls(owner, 1));
    EXPECT_EQ(owner.calls[0].password, generated);
    EXPECT_TRUE(owner.calls[0].finished);
}

TEST_F(VaultWidgetsTest, TheKeyboardReachesTheLinesAndActionsOfAnIdleRow) {
    std::vector<std::string> events;
    Owner owner;
    app::VaultEntryCallbacks callbacks;
    callbacks.onUpdate = owner.callback();
    callbacks.decryptPassword = &app::VaultPageModel::decryptPassword;
    callbacks.copyPassword = &app::VaultPageModel::copyPassword;
    callbacks.onMove = [&](quint64 id) { events.push_back("move " + std::to_string(id)); };
    callbacks.onDelete = [&](quint64 id) { events.push_back("delete " + std::to_string(id)); };
    // Built by hand because addRow sets no move or delete callback. The entry has no TOTP link and
    // no description, and the owner's row pointer stays null as no update is expected.
    auto* row = new VaultEntryItem(
        5, {QStringLiteral("Mail"), token(QStringLiteral("pw")), QString(), false}, callbacks,
        false, window.get());
    column->addWidget(row);
    settle();
    other->setFocus();
    // Sent from the line edit that precedes the row in the tab chain, so the Tab enters the row
    // from outside, the way a user would.
    QTest::keyClick(other, Qt::Key_Tab);
    ASSERT_TRUE(row->hasFocus()) << "an idle row is one stop in the tab chain";
    QTest::keyClick(row, Qt::Key_Tab);  // title -> move
    QTest::keyClick(row, Qt::Key_Space);
    QTest::keyClick(row, Qt::Key_Tab);  // -> delete
    QTest::keyClick(row, Qt::Key_Return);
    // The first Tab inside the row goes from the title line to the move action, the next to
    // delete. Space and Enter both trigger an action, and the id shows that the row passes its own
    // entry along.
    EXPECT_EQ(events, (std::vector<std::string>{"move 5", "delete 5"}));
    QTest::keyClick(row, Qt::Key_Tab);  // -> the password line
    // On a line, Enter does not trigger an action but opens the editor, with the password
    // decrypted first.
    QTest::keyClick(row, Qt::Key_Return);
    auto* password = qobject_cast<QLineEdit*>(waitForEditor(row, Field::Password));
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->text(), "pw");
}

// A screen reader finds the painted row's three lines and its actions, with names and roles, in
// the order Tab visits them, and pressing one does what a click does.
TEST_F(VaultWidgetsTest, ScreenReadersFindTheLinesAndActionsOfARow) {
    std::vector<std::string> events;
    Owner owner;
    app::VaultEntryCallbacks callbacks;
    callbacks.onUpdate = owner.callback();
    callbacks.decryptPassword = &app::VaultPageModel::decryptPassword;
    callbacks.copyPassword = &app::VaultPageModel::copyPassword;
    callbacks.onMove = [&](quint64 id) { events.push_back("move " + std::to_string(id)); };
    callbacks.onDelete = [&](quint64 id) { events.push_back("delete " + std::to_string(id)); };
    // With this callback set and the entry not linked, the row offers to attach a TOTP. There is
    // no action for copying a code, which explains the eight parts listed below.
    callbacks.onManageTotp = [&](quint64 id) { events.push_back("totp " + std::to_string(id)); };
    auto* row = new VaultEntryItem(
        5, {QStringLiteral("Mail"), token(QStringLiteral("pw")), QString(), false}, callbacks,
        false, window.get());
    column->addWidget(row);
    settle();

    // The interface belongs to Qt's accessibility cache and must not be deleted here.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(row);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Grouping);
    EXPECT_EQ(iface->text(QAccessible::Name), "Mail");
    // In the order Tab visits them. The index is used further down to press a part: 1 is move, 3
    // the password line, 4 show or hide, 6 the TOTP action.
    const struct {
        const char* name;
        QAccessible::Role role;
    } parts[] = {
        {"Mail", QAccessible::StaticText},      {"Move to another category", QAccessible::Button},
        {"Delete Entry", QAccessible::Button},  {"Password", QAccessible::StaticText},
        {"Show password", QAccessible::Button}, {"Copy password", QAccessible::Button},
        {"Attach TOTP", QAccessible::Button},   {"Tap to add description", QAccessible::StaticText},
    };
    // Asserted and not just expected, because the loop below uses the child index to read this
    // array.
    ASSERT_EQ(iface->childCount(), static_cast<int>(std::size(parts)));
    for (int i = 0; i < iface->childCount(); ++i) {
        SCOPED_TRACE(parts[i].name);
        QAccessibleInterface* part = iface->child(i);
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->text(QAccessible::Name), parts[i].name);
        EXPECT_EQ(part->role(), parts[i].role);
        EXPECT_EQ(part->parent(), iface);
        // Going from parent to child and back has to agree. A screen reader that lands on a part
        // uses these two to find its place in the row.
        EXPECT_EQ(iface->indexOfChild(part), i);
        // Accessible rectangles are in screen coordinates, so the corner is mapped back into the
        // row before it is compared with the row's own rectangle.
        EXPECT_TRUE(row->rect().contains(
            QRect(row->mapFromGlobal(part->rect().topLeft()), part->rect().size())));
        EXPECT_TRUE(part->text(QAccessible::Value).isEmpty()) << "the mask is not read out";
    }
    // Asks the other way round, from a point on the screen to a part. The centre of the move
    // button has to lead to that button and not to the row or to the line next to it.
    EXPECT_EQ(
        iface->childAt(iface->child(1)->rect().center().x(), iface->child(1)->rect().center().y()),
        iface->child(1));

    auto press = [](QAccessibleInterface* part) {
        // An ASSERT in a lambda leaves the lambda only. It guards the call on the next line, as a
        // part without actions would give null here.
        ASSERT_NE(part->actionInterface(), nullptr);
        part->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    };
    press(iface->child(1));
    press(iface->child(6));
    EXPECT_EQ(events, (std::vector<std::string>{"move 5", "totp 5"}));
    press(iface->child(4));
    // Showing the password goes through decryption, which is a coroutine, so the change is waited
    // for and not read straight after the press.
    ASSERT_TRUE(testsupport::waitFor([&] { return row->isPasswordVisible(); }));
    EXPECT_EQ(iface->child(3)->text(QAccessible::Value), "pw") << "shown in clear, read too";
    EXPECT_EQ(iface->child(4)->text(QAccessible::Name), "Hide password");

    // A line being edited is its editor.
    press(iface->child(0));
    QWidget* title = waitForEditor(row, Field::Title);
    ASSERT_NE(title, nullptr);
    // The part at index 0 no longer stands for a painted line but for the real line edit, so a
    // reader gets the editor's own text and cursor support.
    EXPECT_EQ(iface->child(0)->object(), title);
    EXPECT_EQ(iface->child(0)->role(), QAccessible::EditableText);
}

// --- entry row: show, hide, copy ---

TEST_F(VaultWidgetsTest, RevealAndHideThePassword) {
    Owner owner;
    VaultEntryItem* row = addRow(owner);
    EXPECT_EQ(row->passwordDisplayText(), QString(12, QChar(0x2022))) << "wider than 768";
    EXPECT_EQ(row->lineText(Field::Password), row->passwordDisplayText());
    EXPECT_EQ(row->actionTooltip(Action::Visibility), "Show password");
    EXPECT_EQ(row->actionIcon(Action::Visibility), "visibility");

    clickAction(row, Action::Visibility);
    // Revealing has to decrypt first and therefore takes effect later.
    ASSERT_TRUE(testsupport::waitFor([&] { return row->isPasswordVisible(); }));
    EXPECT_EQ(row->passwordDisplayText(), "old-pass");
    EXPECT_EQ(row->lineText(Field::Password), "old-pass");
    EXPECT_EQ(row->actionTooltip(Action::Visibility), "Hide password");
    EXPECT_EQ(row->actionIcon(Action::Visibility), "visibility_off");

    clickAction(row, Action::Visibility);
    // Hiding needs no decryption, so it is checked straight after the click, without a wait.
    EXPECT_FALSE(row->isPasswordVisible());
    EXPECT_FALSE(row->holdsPlaintext());

    // The mask follows the window's width: 768 is narrow, 769 wide.
    for (const auto& [width, length] : std::vector<std::pair<int, int>>{{768, 8}, {769, 12}}) {
        window->resize(width, 700);
        settle();
        EXPECT_EQ(row->passwordDisplayText(), QString(length, QChar(0x2022))) << width;
    }

    // A new token from the owner while shown: back to the mask until decrypted again.
    clickAction(row, Action::Visibility);
    ASSERT_TRUE(testsupport::waitFor([&] { return row->passwordDisplayText() == "old-pass"; }));
    app::VaultEntryFields fields = row->fields();
    // Stands for a password changed somewhere else. The row still believes it shows the old one,
    // so its plaintext no longer belongs to the token it holds.
    fields.passwordToken = token(QStringLiteral("rotated"));
    row->setEntry(fields);
    EXPECT_FALSE(row->holdsPlaintext());
    EXPECT_EQ(row->passwordDisplayText(), QString(12, QChar(0x2022)));
    // The copy has to decrypt the new token and not use what was shown before. Getting "rotated"
    // and not "old-pass" proves that.
    clickAction(row, Action::Copy);
    ASSERT_TRUE(testsupport::waitFor([&] { return clipboard.current == "rotated"; }));
    EXPECT_EQ(row->passwordDisplayText(), "rotated") << "a copy while shown shows it again";
}

// A shown password is not there when the window comes back, whatever brings it back.
TEST_F(VaultWidgetsTest, AShownPasswordIsHiddenAgainWhenTheWindowGoes) {
    const struct {
        const char* behaviour;
        std::function<void(QWidget*)> go;
    } ways[] = {
        {"hidden (closed to the tray)", [](QWidget* w) { w->hide(); }},
        {"minimised", [](QWidget* w) { w->setWindowState(Qt::WindowMinimized); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.behaviour);
        // Owner and row are made anew for each way, so that the second case does not start from
        // what the first left behind.
        Owner owner;
        VaultEntryItem* row = addRow(owner);
        clickAction(row, Action::Visibility);
        ASSERT_TRUE(testsupport::waitFor([&] { return row->isPasswordVisible(); }));
        way.go(window.get());
        settle();
        EXPECT_FALSE(row->isPasswordVisible());
        EXPECT_FALSE(row->holdsPlaintext()) << "the plaintext is dropped too";
        // Both steps run for both ways: the state brings back a minimised window and show() a
        // hidden one.
        window->setWindowState(Qt::WindowNoState);
        window->show();
        settle();
        EXPECT_EQ(row->passwordDisplayText(), QString(12, QChar(0x2022)));
        // Shown again on request, and a switch of the view inside the window keeps it shown.
        clickAction(row, Action::Visibility);
        ASSERT_TRUE(testsupport::waitFor([&] { return row->isPasswordVisible(); }));
        // Only the row is hidden here, and its window stays visible, as when the user switches to
        // another view and back. The row has to tell this apart from the window itself going.
        row->hide();
        row->show();
        EXPECT_TRUE(row->isPasswordVisible());
        // Removed at once because the column would otherwise hold two rows in the next round.
        delete row;
    }
}

TEST_F(VaultWidgetsTest, CopyHandsTheClipboardThePlaintextAndKeepsNone) {
    Owner owner;
    VaultEntryItem* row = addRow(owner);
    EXPECT_EQ(row->actionTooltip(Action::Copy), "Copy password");

    clickAction(row, Action::Copy);
    ASSERT_TRUE(testsupport::waitFor([&] { return clipboard.current.has_value(); }));
    EXPECT_EQ(clipboard.current, "old-pass");
    // A separate wait, because the message is shown after the clipboard has been filled and may
    // come a little later.
    ASSERT_TRUE(testsupport::waitFor([&] { return !snackText().isEmpty(); }));
    EXPECT_EQ(snackText(), "Password copied to clipboard, and will be cleared in 30s");
    EXPECT_EQ(app::SnackBar::current(window.get())->duration(), app::SnackBar::kShortDuration);
    // Comparing the whole list shows that exactly one clearing was scheduled, with a delay of 30
    // seconds, the same figure the message names.
    EXPECT_EQ(scheduler.delays, std::vector<std::chrono::milliseconds>{std::chrono::seconds(30)});
    EXPECT_FALSE(row->holdsPlaintext()) << "hidden: nothing stays in the row";

    // With auto-clear off, the other message; while shown, the plaintext stays on display.
    prefs.setString(QStringLiteral("settings_vo_anonymous"),
                    QStringLiteral("{\"privacy\":{\"autoClearClipboard\":false}}"));
    clickAction(row, Action::Visibility);
    ASSERT_TRUE(testsupport::waitFor([&] { return row->isPasswordVisible(); }));
    // Emptied so that the wait below sees the second copy. The first one left the same text behind
    // and the wait would have ended at once.
    clipboard.current.reset();
    clickAction(row, Action::Copy);
    ASSERT_TRUE(testsupport::waitFor([&] { return clipboard.current.has_value(); }));
    EXPECT_EQ(clipboard.current, "old-pass");
    EXPECT_TRUE(row->holdsPlaintext());
    EXPECT_EQ(row->passwordDisplayText(), "old-pass");
}

TEST_F(VaultWidgetsTest, AnUndecryptableTokenIsReportedAndStartsNoEdit) {
    Owner owner;
    app::VaultEntryCallbacks callbacks;
    callbacks.onUpdate = owner.callback();
    callbacks.decryptPassword = &app::VaultPageModel::decryptPassword;
    callbacks.copyPassword = &app::VaultPageModel::copyPassword;
    // This token did not come from the encryption service, so decrypting it fails, which is the
    // error path the test is after.
    auto* row = new VaultEntryItem(
        7, {QStringLiteral("Broken"), QStringLiteral("bm90IGEgdG9rZW4="), QString(), false},
        callbacks, false, window.get());
    column->addWidget(row);
    settle();
    clickLine(row, Field::Password);
    ASSERT_TRUE(testsupport::waitFor([&] { return !snackText().isEmpty(); }));
    // Only the beginning is fixed. What follows is the text of the error itself, printed if the
    // comparison fails.
    EXPECT_TRUE(snackText().startsWith("Failed to decrypt password: "))
        << snackText().toStdString();
    EXPECT_FALSE(row->isEditing(Field::Password));
    EXPECT_EQ(editorCount(row), 0u);
    // The description is empty, and the line then shows its hint instead of being blank.
    EXPECT_EQ(row->lineText(Field::Description), "Tap to add description");
}

// --- category section ---

QCoro::Task<bool> Answer(bool answer) {
    // Finishes without suspending. The update callback of the section log is a plain lambda that
    // writes its line first and then returns this task, so the log is filled by the time the row
    // gets its answer.
    co_return answer;
}

// One list for all callbacks, so that a test can check the order in which things happened and not
// just that they did. The callbacks keep a reference to it, so it must exist whenever one of them
// runs.
struct SectionLog {
    std::vector<std::string> events;
    void add(const std::string& what) { events.push_back(what); }
};

app::CategorySectionCallbacks LoggingCallbacks(SectionLog& log, bool withMove = true) {
    app::CategorySectionCallbacks callbacks;
    callbacks.decryptPassword = &app::VaultPageModel::decryptPassword;
    callbacks.copyPassword = &app::VaultPageModel::copyPassword;
    callbacks.onRename = [&log](const QString& name) { log.add("rename " + name.toStdString()); };
    callbacks.onUpdateEntry = [&log](quint64 id, VaultEntryUpdate update) {
        // Records the entry and its new title, as in "update 3 typed". An update without a title
        // is written with a dash, so a closing call would show as "update 3 -".
        log.add("update " + std::to_string(id) + " " + update.newTitle.value_or("-").toStdString());
        return Answer(true);
    };
    callbacks.onDeleteEntry = [&log](quint64 id) { log.add("delete " + std::to_string(id)); };
    // Left unset, this callback makes the rows do without their move action, as in a vault with a
    // single category that has nowhere to move an entry to.
    if (withMove) {
        callbacks.onMoveEntry = [&log](quint64 id) { log.add("move " + std::to_string(id)); };
    }
    callbacks.onCopyEntryTotpCode = [&log](quint64 id) { log.add("code " + std::to_string(id)); };
    callbacks.onManageEntryTotp = [&log](quint64 id) { log.add("totp " + std::to_string(id)); };
    callbacks.onAddEntry = [&log]() { log.add("add"); };
    callbacks.onDeleteCategory = [&log]() { log.add("delete category"); };
    callbacks.onAnchor = [&log]() { log.add("anchor"); };
    return callbacks;
}

app::CategorySectionInputs Inputs(const QString& name, std::vector<quint64> ids,
                                  bool searching = false) {
    app::CategorySectionInputs inputs;
    inputs.categoryName = name;
    for (quint64 id : ids) {
        // The last field says whether the entry is linked to a TOTP. Odd ids are: of the entries
        // 10 and 11, the second is linked and offers a code. The password token stays empty, so
        // these entries cannot be revealed or copied.
        inputs.entries.push_back(
            {id, {QStringLiteral("Entry %1").arg(id), QString(), QString(), id % 2 == 1}});
    }
    inputs.isSearching = searching;
    // While searching, adding an entry and deleting the category give way to the anchor button.
    inputs.showAddEntry = !searching;
    inputs.showDeleteCategory = !searching;
    inputs.showAnchorButton = searching;
    return inputs;
}

TEST_F(VaultWidgetsTest, SectionControlsCallBackWithTheEntryTheyBelongTo) {
    SectionLog log;
    auto* section =
        new CategorySection(Inputs("Work", {10, 11}), LoggingCallbacks(log), window.get());
    column->addWidget(section);
    settle();
    EXPECT_EQ(child<QLabel>(section, "entryCountBadge")->text(), "2");

    // Kept for the whole test. Further down it is compared with what the section returns after a
    // search, to show that the widget is the same one.
    VaultEntryItem* second = section->row(11);
    ASSERT_NE(second, nullptr);
    clickAction(second, Action::Delete);
    clickAction(second, Action::Move);
    clickAction(second, Action::CopyCode);
    clickAction(second, Action::Totp);
    EXPECT_FALSE(section->row(10)->hasAction(Action::CopyCode)) << "not linked: no code";
    EXPECT_EQ(section->row(10)->actionTooltip(Action::Totp), "Attach TOTP");
    EXPECT_EQ(second->actionTooltip(Action::Totp), "Open Authenticator");
    EXPECT_EQ(second->actionTooltip(Action::CopyCode), "Copy verification code");
    EXPECT_EQ(second->actionTooltip(Action::Move), "Move to another category");
    EXPECT_EQ(second->actionTooltip(Action::Delete), "Delete Entry");
    QTest::mouseClick(child(section, "addEntryButton"), Qt::LeftButton);
    QTest::mouseClick(child(section, "deleteCategoryButton"), Qt::LeftButton);
    EXPECT_FALSE(child(section, "anchorButton")->isVisible()) << "pin only while searching";
    EXPECT_EQ(log.events, (std::vector<std::string>{"delete 11", "move 11", "code 11", "totp 11",
                                                    "add", "delete category"}));

    // Collapse and expand.
    auto* toggle = child<QToolButton>(section, "expandButton");
    EXPECT_EQ(toggle->toolTip(), "Collapse category");
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(section->isExpanded());
    EXPECT_FALSE(child(section, "categoryBody")->isVisible());
    EXPECT_EQ(toggle->toolTip(), "Expand category");
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(child(section, "categoryBody")->isVisible());

    // Searching: pin instead of delete, no add button, the badge counts the hits, no rename.
    log.events.clear();
    // The hits are a part of the entries, and 10 is not among them. Its row disappears from the
    // section while that of 11 stays.
    section->setInputs(Inputs("Work", {11}, true));
    settle();
    EXPECT_EQ(child<QLabel>(section, "entryCountBadge")->text(), "1");
    EXPECT_FALSE(child(section, "deleteCategoryButton")->isVisible());
    EXPECT_FALSE(child(section, "addEntryButton")->isVisible());
    ASSERT_TRUE(child(section, "anchorButton")->isVisible());
    QTest::mouseClick(child(section, "anchorButton"), Qt::LeftButton);
    // Outside a search this click starts renaming. The log staying at "anchor" also shows that the
    // click had no other effect.
    QTest::mouseClick(child(section, "categoryName"), Qt::LeftButton);
    EXPECT_FALSE(section->isEditingName());
    EXPECT_EQ(log.events, std::vector<std::string>{"anchor"});
    EXPECT_EQ(section->row(10), nullptr);
    EXPECT_EQ(section->row(11), second) << "the row is kept by its entry";

    // A vault of one category: no move buttons.
    section->setCallbacks(LoggingCallbacks(log, false));
    // The callbacks are replaced without new inputs, so an existing row has to take up the change
    // by itself.
    EXPECT_FALSE(second->hasAction(Action::Move));
}

TEST_F(VaultWidgetsTest, RowsFollowTheirEntriesAndKeepTheirEdits) {
    SectionLog log;
    auto* section =
        new CategorySection(Inputs("Work", {1, 2, 3}), LoggingCallbacks(log), window.get());
    column->addWidget(section);
    settle();
    VaultEntryItem* third = section->row(3);
    clickLine(third, Field::Title);
    auto* title = qobject_cast<QLineEdit*>(waitForEditor(third, Field::Title));
    ASSERT_NE(title, nullptr);
    typeInto(title, QStringLiteral("typed"));

    // Re-sorted with a changed record: the same row, still editing what the user typed.
    app::CategorySectionInputs inputs = Inputs("Work", {3, 1, 2});
    // The record of the entry being edited changes underneath its editor. The new title must not
    // overwrite what the user has typed so far.
    inputs.entries[0].fields.title = QStringLiteral("Renamed elsewhere");
    section->setInputs(inputs);
    settle();
    // The section returns its rows in the order of the new inputs, with the very widget of entry 3
    // now in front. A row made anew would have lost its editor and the focus.
    EXPECT_EQ(section->rows(),
              (std::vector<VaultEntryItem*>{third, section->row(1), section->row(2)}));
    EXPECT_TRUE(third->isEditing(Field::Title));
    EXPECT_EQ(title->text(), "typed");

    // The entry the page has just added starts editing its title.
    inputs = Inputs("Work", {9, 3, 1, 2});
    // Names the entry whose title should open. It takes the focus, and with it ends the edit that
    // is still open in the row of entry 3.
    inputs.autoFocusEntryId = 9;
    section->setInputs(inputs);
    QWidget* fresh = waitForEditor(section->row(9), Field::Title);
    ASSERT_NE(fresh, nullptr);
    // The loss of focus saves after the frame; under load that frame may come after the new
    // editor has the focus.
    EXPECT_TRUE(testsupport::waitFor([&] { return !third->isEditing(Field::Title); }))
        << "its edit ended when the focus moved";
    typeInto(fresh, QStringLiteral("Fresh"));
    QTest::keyClick(fresh, Qt::Key_Return);
    settle();
    // The edit that lost the focus was saved first, then the new entry's title on Enter, each of
    // them once. The text typed before the re-sorting arrived under the right id.
    EXPECT_EQ(log.events, (std::vector<std::string>{"update 3 typed", "update 9 Fresh"}));
}

// A search that shows other entries where rows were gives the idle rows the new entries; a row
// the user revealed, copied from or edited goes, and with it whatever it held.
TEST_F(VaultWidgetsTest, RowsOfEntriesGoneShowTheNextEntriesUnlessTheyWereUsed) {
    SectionLog log;
    const QString stored = token(QStringLiteral("secret"));
    auto inputs = [&](std::vector<quint64> ids) {
        app::CategorySectionInputs made = Inputs("Work", ids);
        // Inputs() leaves the tokens empty, but this test reveals and copies, so each entry is
        // given one that can be decrypted. They share a single token to save encrypting for each
        // entry.
        for (app::CategorySectionEntry& entry : made.entries) {
            entry.fields.passwordToken = stored;
        }
        return made;
    };
    auto* section =
        new CategorySection(inputs({1, 2, 3, 4, 5}), LoggingCallbacks(log), window.get());
    column->addWidget(section);
    settle();

    // The three kinds of use follow one another: row 1 is revealed and hidden again, row 2 copied
    // from, row 3 edited and left with Escape. By the end they look idle, so only the memory of
    // having been used sets them apart.
    clickAction(section->row(1), Action::Visibility);
    ASSERT_TRUE(testsupport::waitFor([&] { return section->row(1)->isPasswordVisible(); }));
    clickAction(section->row(1), Action::Visibility);
    clickAction(section->row(2), Action::Copy);
    ASSERT_TRUE(testsupport::waitFor([&] { return clipboard.current == "secret"; }));
    clickLine(section->row(3), Field::Title);
    QWidget* editor = waitForEditor(section->row(3), Field::Title);
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_TRUE(testsupport::waitFor([&] { return !section->row(3)->isEditingAny(); }));
    settle();
    // A QPointer turns null when its object is destroyed, so the test can ask whether a row is
    // gone without touching memory that was freed.
    const std::vector<QPointer<VaultEntryItem>> used{section->row(1), section->row(2),
                                                     section->row(3)};
    // Rows 4 and 5 were not touched, so they are the two that may be handed to other entries.
    const QSet<VaultEntryItem*> idle{section->row(4), section->row(5)};

    section->setInputs(inputs({6, 7, 8, 9, 10}));
    settle();
    // Widgets released with deleteLater() are not removed by processEvents(), so those pending
    // deletions are carried out explicitly before the pointers are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<VaultEntryItem>& row : used) {
        EXPECT_TRUE(row.isNull()) << "a row that was used is not given another entry";
    }
    int reused = 0;
    for (quint64 id = 6; id <= 10; ++id) {
        SCOPED_TRACE(id);
        VaultEntryItem* row = section->row(id);
        ASSERT_NE(row, nullptr);
        // Adds one when the row is among the two idle ones. Which of the new entries gets them is
        // left open; only the total is checked.
        reused += idle.contains(row);
        EXPECT_EQ(row->entryId(), id);
        EXPECT_EQ(row->lineText(Field::Title), QStringLiteral("Entry %1").arg(id));
        EXPECT_EQ(row->accessibleName(), QStringLiteral("Entry %1").arg(id));
        // The old entries 4 and 5 had one link between them, so a reused row must take this from
        // its new entry. Here 7 and 9 are linked.
        EXPECT_EQ(row->hasAction(Action::CopyCode), id % 2 == 1) << "the new entry's link";
        EXPECT_FALSE(row->holdsPlaintext());
        EXPECT_EQ(row->passwordDisplayText(), QString(12, QChar(0x2022)));
    }
    EXPECT_EQ(reused, 2) << "both idle rows show new entries";
    // Two reused rows and three new ones. A higher number would mean that a used row was still
    // left inside the section.
    EXPECT_EQ(section->findChildren<VaultEntryItem*>().size(), 5);

    // What a reused row is clicked for concerns its new entry.
    VaultEntryItem* first = *idle.begin();
    // A QSet has no fixed order, so the row picked may show any of the new entries. Its id is read
    // from the row instead of being assumed.
    const quint64 id = first->entryId();
    clickAction(first, Action::Delete);
    EXPECT_EQ(log.events.back(), "delete " + std::to_string(id));
}

TEST_F(VaultWidgetsTest, RenamingSavesOnEnterAndOnFocusLossOnlyWhatChanged) {
    SectionLog log;
    auto* section = new CategorySection(Inputs("Work", {1}), LoggingCallbacks(log), window.get());
    column->addWidget(section);
    settle();
    auto rename = [&](const QString& text, bool byFocusLoss) {
        QTest::mouseClick(child(section, "categoryName"), Qt::LeftButton);
        auto* edit = child<QLineEdit>(section, "categoryNameEdit");
        // An EXPECT and an early return are used because the lambda is called for its effect and
        // the rest would need the editor.
        EXPECT_TRUE(edit && edit->hasFocus());
        if (!edit) {
            return;
        }
        // The callback writes the rename to the log but does not give the section a new name. It
        // therefore still shows "Work" when the editor opens again.
        EXPECT_EQ(edit->selectedText(), "Work");
        edit->setText(text);
        if (byFocusLoss) {
            QTest::mouseClick(other, Qt::LeftButton);
        } else {
            QTest::keyClick(edit, Qt::Key_Return);
        }
        EXPECT_TRUE(testsupport::waitFor([&] { return !section->isEditingName(); }));
        settle();
    };
    // Two attempts that must leave no trace in the log: the same name again, and a name of blanks
    // that trims to nothing.
    rename(QStringLiteral("Work"), false);
    rename(QStringLiteral("   "), false);
    EXPECT_EQ(child<app::VaultText>(section, "categoryName")->text(), "Work");
    rename(QStringLiteral(" Home "), true);
    // A single entry for three attempts: just the last one was a real change, and it was trimmed
    // before it was passed on.
    EXPECT_EQ(log.events, std::vector<std::string>{"rename Home"});
}

TEST_F(VaultWidgetsTest, AThousandRowsBuildWithoutEditors) {
    SectionLog log;
    app::CategorySectionInputs inputs;
    inputs.categoryName = QStringLiteral("Big");
    // Encrypted once and shared by the thousand entries, which saves a thousand encryptions that
    // have nothing to do with what is tested.
    const QString stored = token(QStringLiteral("same"));
    for (quint64 id = 1; id <= 1000; ++id) {
        inputs.entries.push_back(
            {id, {QStringLiteral("Entry %1").arg(id), stored, QStringLiteral("note"), false}});
    }
    auto* scroll = new QScrollArea(window.get());
    scroll->setWidgetResizable(true);
    column->addWidget(scroll, 1);
    settle();

    // How long it takes is measured by the benchmarks (BM_CategorySection1000).
    auto* section = new CategorySection(std::move(inputs), LoggingCallbacks(log));
    // The section was built without a parent; the scroll area takes ownership of it here.
    scroll->setWidget(section);
    section->show();
    QApplication::processEvents();
    EXPECT_EQ(section->rows().size(), 1000u);
    // Checked before anything is clicked. Editors are made when a field is opened, so a thousand
    // idle rows must not contain a single one.
    EXPECT_EQ(section->findChildren<QLineEdit*>().size(), 0);
    EXPECT_EQ(section->findChildren<QPlainTextEdit*>().size(), 0);

    // A redraw with the same entries reuses every row.
    VaultEntryItem* first = section->rows().front();
    // Built again from scratch because the first inputs were moved into the section. Equal
    // contents, not the same object, must be enough for the rows to be kept.
    app::CategorySectionInputs again;
    again.categoryName = QStringLiteral("Big");
    for (quint64 id = 1; id <= 1000; ++id) {
        again.entries.push_back(
            {id, {QStringLiteral("Entry %1").arg(id), stored, QStringLiteral("note"), false}});
    }
    section->setInputs(std::move(again));
    QApplication::processEvents();
    EXPECT_EQ(section->rows().front(), first);
}

// The vault page changes its cards inside a hidden parent, where a card's resize event waits
// until it is shown again: the rows a card builds meanwhile are built at the width it has now,
// not at the one before, which would lay out every new row twice.
TEST_F(VaultWidgetsTest, RowsOfACardResizedWhileHiddenAreBuiltAtItsNewWidth) {
    SectionLog log;
    const QString stored = token(QStringLiteral("same"));
    auto inputs = [&](quint64 first, quint64 last) {
        app::CategorySectionInputs made;
        made.categoryName = QStringLiteral("Work");
        for (quint64 id = first; id <= last; ++id) {
            // The note is long on purpose: it wraps at the narrow widths, so a row's height
            // depends on its width and a row laid out at the wrong one would be noticed.
            made.entries.push_back(
                {id,
                 {QStringLiteral("Entry %1").arg(id), stored,
                  QStringLiteral("a note long enough to wrap at some widths"), false}});
        }
        return made;
    };
    // Has no layout, so the test alone decides the section's geometry and nothing moves it in
    // between.
    auto* holder = new QWidget(window.get());
    column->addWidget(holder, 1);
    auto* section = new CategorySection(inputs(1, 3), LoggingCallbacks(log), holder);
    section->setGeometry(0, 0, 640, section->heightForWidth(640));
    section->show();
    settle();
    ASSERT_EQ(section->rows().size(), 3u);
    const int wideRow = section->rows().front()->width();

    holder->hide();
    // Mirrors a change of the card in several steps: rows are held back, then the entries and the
    // width change, then the hold is released. The six rows are expected directly afterwards,
    // before any events have been handled.
    section->holdRows(true);
    section->setInputs(inputs(1, 6));
    section->setGeometry(0, 0, 420, section->heightForWidth(420));
    section->holdRows(false);
    ASSERT_EQ(section->rows().size(), 6u);
    // The widths are noted while the holder is still hidden. After it is shown the waiting resize
    // event arrives, and if the rows had been built at 640 their widths would then differ from
    // these.
    std::vector<int> built;
    for (VaultEntryItem* row : section->rows()) {
        built.push_back(row->width());
    }

    holder->show();
    settle();
    for (size_t i = 0; i < section->rows().size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(built[i], section->rows()[i]->width());
    }
    // Rules out that the widths agree because nothing changed at all: at 420 the rows must be
    // narrower than they were at 640.
    EXPECT_LT(section->rows().front()->width(), wideRow);

    // Shown again at another width, the rows kept from before have their new heights, one
    // below the other, inside the card.
    holder->hide();
    // No entries change this time, so no row is built. The existing ones have to adapt when the
    // holder is shown.
    section->setGeometry(0, 0, 300, section->heightForWidth(300));
    holder->show();
    settle();
    int below = 0;
    for (VaultEntryItem* row : section->rows()) {
        SCOPED_TRACE(row->entryId());
        EXPECT_EQ(row->height(), row->heightForWidth(row->width()));
        // Rows may sit in a nested widget, so their position is converted to the section's
        // coordinates before it is compared.
        const QRect place(row->mapTo(section, QPoint(0, 0)), row->size());
        EXPECT_GE(place.top(), below);
        // QRect::bottom() is the last pixel inside, hence the one added. A row at 50 with a height
        // of 40 ends at 89, and the next may begin at 90.
        below = place.bottom() + 1;
    }
    EXPECT_LE(below, section->height());
}

// --- move picker ---

TEST_F(VaultWidgetsTest, PickerFiltersByTheSearchRuleAndAnswersTheTappedName) {
    const QStringList names = {QStringLiteral("Work"), QStringLiteral("Home Office"),
                               QStringLiteral("Personal"), QStringLiteral("Office Supplies")};
    auto* picker = new app::MoveEntryCategoryPicker(window.get(), names);
    picker->open();
    settle();
    EXPECT_EQ(picker->titleLabel()->text(), "Move to category");
    QLineEdit* search = picker->searchField();
    EXPECT_TRUE(search->hasFocus());
    EXPECT_EQ(search->placeholderText(), "Search categories...");
    // The clear button is an action inside the line edit and not a widget, so it is found by type
    // and name and triggered instead of clicked.
    auto* clear = picker->findChild<QAction*>(QStringLiteral("clearSearchAction"));
    ASSERT_NE(clear, nullptr);

    struct Case {
        QString query;
        QStringList listed;
        bool clearShown;
    };
    // Blanks count as no query: the whole list shows and there is nothing to clear. Single words
    // match anywhere and regardless of case, several words must all match, and words in quotes
    // must stand together, which leaves out "Office Supplies".
    const std::vector<Case> cases = {
        {QStringLiteral("   "), names, false},
        {QStringLiteral("office"),
         {QStringLiteral("Home Office"), QStringLiteral("Office Supplies")},
         true},
        {QStringLiteral("\"home office\""), {QStringLiteral("Home Office")}, true},
        {QStringLiteral("OFFICE sup"), {QStringLiteral("Office Supplies")}, true},
        {QStringLiteral("zzz"), {}, true},
    };
    for (const Case& c : cases) {
        search->setText(c.query);
        settle();
        EXPECT_EQ(picker->filtered(), c.listed) << c.query.toStdString();
        EXPECT_EQ(clear->isVisible(), c.clearShown) << c.query.toStdString();
        QStringList shown;
        // The buttons are read as well as filtered(), so that the list on screen and the list in
        // memory cannot drift apart unnoticed.
        for (auto* line : picker->findChildren<QPushButton*>(QStringLiteral("categoryOption"))) {
            shown << line->text();
        }
        EXPECT_EQ(shown, c.listed) << c.query.toStdString();
        EXPECT_EQ(picker->findChild<QWidget*>(QStringLiteral("noResults"))->isVisible(),
                  c.listed.isEmpty());
    }
    auto* noResults = picker->findChild<QWidget*>(QStringLiteral("noResults"));
    EXPECT_TRUE(noResults->findChildren<QLabel*>().size() == 2);
    EXPECT_EQ(noResults->findChildren<QLabel*>()[0]->text(), "No results found");
    QTest::keyClick(search, Qt::Key_Return);
    settle();
    EXPECT_FALSE(picker->isFinished()) << "Enter chooses nothing";
    clear->trigger();
    EXPECT_TRUE(search->text().isEmpty());
    // Closed before pick() opens its own picker, so that the topmost overlay found below is the
    // new one.
    picker->done(0);

    // Through pick(): a tapped name, then a cancel.
    std::optional<std::optional<QString>> answer;
    auto run = [&]() -> QCoro::Task<> {
        // The outer optional tells whether pick() has come back, the inner one what it brought. A
        // cancel therefore gives a set outer value that holds nothing, which differs from still
        // waiting.
        answer = co_await app::MoveEntryCategoryPicker::pick(window.get(), names);
    };
    // The coroutine reads its captures through the lambda object, so run has to live until the
    // task is finished. It is declared in the test body and used for both rounds.
    auto running = run();
    ASSERT_TRUE(testsupport::waitFor([&] { return app::ModalOverlay::topmost(window.get()); }));
    auto* shown =
        qobject_cast<app::MoveEntryCategoryPicker*>(app::ModalOverlay::topmost(window.get()));
    ASSERT_NE(shown, nullptr);
    // "pers" is found in "Personal" alone, so the single button left is the one to tap.
    shown->searchField()->setText(QStringLiteral("pers"));
    settle();
    auto options = shown->findChildren<QPushButton*>(QStringLiteral("categoryOption"));
    ASSERT_EQ(options.size(), 1);
    QTest::mouseClick(options[0], Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitFor([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, "Personal");

    // Reset so that the wait in the second round does not end on the answer from the first.
    answer.reset();
    auto again = run();
    ASSERT_TRUE(testsupport::waitFor([&] { return app::ModalOverlay::topmost(window.get()); }));
    shown = qobject_cast<app::MoveEntryCategoryPicker*>(app::ModalOverlay::topmost(window.get()));
    QTest::mouseClick(shown->findChild<QPushButton*>(QStringLiteral("cancelButton")),
                      Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitFor([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::nullopt);
}

// --- confirmations ---

TEST_F(VaultWidgetsTest, ConfirmationsSayWhatGoesAndAnswerOnlyTheConfirmButton) {
    struct Case {
        // Starts the dialog when called and not when the table is built, so each case can be asked
        // twice, once per answer.
        std::function<QCoro::Task<bool>()> ask;
        QString title;
        QString message;
        QString confirm;
    };
    // A local copy of the pointer for the lambdas to capture. The dialog is given a widget
    // somewhere in the window and still has to open as an overlay of that window.
    QWidget* context = other;
    const std::vector<Case> cases = {
        {[context] {
             return app::VaultDialogs::confirmDeleteEntry(context, QStringLiteral("Mail"));
         },
         QStringLiteral("Delete Entry"),
         QStringLiteral("Are you sure you want to delete \"Mail\"?"), QStringLiteral("Delete")},
        {[context] {
             return app::VaultDialogs::confirmDeleteCategory(context, QStringLiteral("Work"), 3);
         },
         QStringLiteral("Delete Category"),
         QStringLiteral("Are you sure you want to delete category \"Work\"? This will also delete "
                        "all 3 entries in this category."),
         QStringLiteral("Delete")},
        {[context] { return app::VaultDialogs::confirmPasswordChange(context); },
         QStringLiteral("Confirm Password Change"),
         QStringLiteral("You are about to change the password. Are you sure you want to continue?"),
         QStringLiteral("Confirm")},
    };
    for (const Case& c : cases) {
        for (const bool confirm : {true, false}) {
            std::optional<bool> answer;
            // A QCoro task starts running as soon as it is called, so the dialog is already the
            // topmost overlay on the next line but one, without a wait.
            auto run = [&]() -> QCoro::Task<> { answer = co_await c.ask(); };
            auto running = run();
            auto* dialog = qobject_cast<app::AppDialog*>(app::ModalOverlay::topmost(window.get()));
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->titleLabel()->text(), c.title);
            EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("dialogMessage"))->text(),
                      c.message);
            QPushButton* yes = nullptr;
            // Found by its label, which also checks that the button says what it should. The
            // cancel button has another text and is passed over.
            for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
                if (button->text() == c.confirm) {
                    yes = button;
                }
            }
            ASSERT_NE(yes, nullptr) << c.confirm.toStdString();
            if (confirm) {
                QTest::mouseClick(yes, Qt::LeftButton);
            } else {
                // Escape goes to the widget that has the focus, as a real key press would, and has
                // to be understood as a refusal from there.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            }
            ASSERT_TRUE(testsupport::waitFor([&] { return answer.has_value(); }));
            EXPECT_EQ(*answer, confirm) << c.title.toStdString();
        }
    }
}

// --- header ---

TEST_F(VaultWidgetsTest, HeaderTextsAndButtonsFollowTheLoginFlagAndEdition) {
    struct Case {
        const char* edition;
        bool loggedIn;
        const char* status;
        bool login;
        bool logout;
    };
    // Signing in changes the status text in both editions. The login and logout buttons exist only
    // in the second edition, and there one excludes the other.
    const Case cases[] = {
        {"single", false, "Encrypted", false, false},
        {"single", true, "Encrypted & Synced", false, false},
        {"pro", false, "Encrypted", true, false},
        {"pro", true, "Encrypted & Synced", false, true},
    };
    for (const Case& c : cases) {
        // Set before the header is made, so that the header is built under the edition of its
        // case.
        useEdition(QString::fromLatin1(c.edition));
        auto* header = new app::VaultHeader(c.loggedIn, {}, window.get());
        column->addWidget(header);
        settle();
        const std::string what = std::string(c.edition) + (c.loggedIn ? " in" : " out");
        EXPECT_EQ(child<QLabel>(header, "brandTitle")->text(), "Murelin Local") << what;
        EXPECT_EQ(child<QLabel>(header, "statusText")->text(), c.status) << what;
        EXPECT_EQ(child(header, "loginButton")->isVisible(), c.login) << what;
        EXPECT_EQ(child(header, "logoutButton")->isVisible(), c.logout) << what;
        EXPECT_EQ(child<QToolButton>(header, "lockButton")->toolTip(), "Lock Vault");
        // Removed so that the next case has the column to itself.
        delete header;
    }

    // Signed in later: the texts follow, the guest's initial stays.
    auto* header = new app::VaultHeader(false, {}, window.get());
    column->addWidget(header);
    // Changes a header that is already on screen, where the loop above set the flag at
    // construction.
    header->setLoggedIn(true);
    EXPECT_EQ(child<QLabel>(header, "statusText")->text(), "Encrypted & Synced");
    EXPECT_EQ(header->userInitial(), "G");
    EXPECT_EQ(child<QLabel>(header, "userInitial")->text(), "G");

    // The lock button locks at once.
    QTest::mouseClick(child(header, "lockButton"), Qt::LeftButton);
    EXPECT_TRUE(app::LockService::appLocked());
    // A lock that was stored needs no message. This is the contrast to the failing case below.
    EXPECT_EQ(app::SnackBar::current(window.get()), nullptr);
    // Unlocked again so that the next check of appLocked() speaks for the second click and not for
    // the first.
    app::LockService::notifyUnlocked();
    // Also when the lock cannot be stored, which it says: a restart would not keep it.
    prefs.failWrites(true);
    QTest::mouseClick(child(header, "lockButton"), Qt::LeftButton);
    // Writes work again right after the click, since the failure is needed for that one attempt to
    // store the lock.
    prefs.failWrites(false);
    EXPECT_TRUE(app::LockService::appLocked());
    app::SnackBar* bar = app::SnackBar::current(window.get());
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->text().startsWith("Locked, but the lock could not be saved"))
        << bar->text().toStdString();
    // The ending is the memory store's own error text, so the reason for the failure is passed on
    // to the user and not swallowed.
    EXPECT_TRUE(bar->text().endsWith("writes are set to fail"));
    EXPECT_EQ(bar->kind(), app::SnackBar::Kind::Error);
    bar->dismiss();
    // The lock state is static and outlives this fixture, so it has to be undone here or later
    // tests would begin locked.
    app::LockService::notifyUnlocked();

    // Also in another language the brand reads the same.
    window->setScopeLocale(app::AppLocale{"de", "", ""});
    settle();
    EXPECT_EQ(child<QLabel>(header, "brandTitle")->text(), "Murelin Local");
    // The status must have been translated. It is enough that it differs from the English text, so
    // the test does not depend on the wording of the translation.
    EXPECT_NE(child<QLabel>(header, "statusText")->text(), "Encrypted & Synced");
}

TEST_F(VaultWidgetsTest, HeaderInitialComesFromTheNameOrTheEmail) {
    struct Case {
        std::optional<QString> storedName;
        std::optional<QString> accountEmail;  // nothing: no account record
        std::optional<QString> storedEmail;
        const char* initial;
    };
    // In order of precedence: the stored name, then the account's email, then the stored email.
    // The last case has an account whose email is empty; it still comes before the stored one, and
    // the header falls back to "U".
    const std::vector<Case> cases = {
        {QStringLiteral("alice"), QStringLiteral("zed@example.com"), std::nullopt, "A"},
        {std::nullopt, QStringLiteral("bob.smith@example.com"), std::nullopt, "B"},
        {std::nullopt, std::nullopt, QStringLiteral("carol@example.com"), "C"},
        {std::nullopt, QString(), QStringLiteral("ignored@example.com"), "U"},
    };
    for (const Case& c : cases) {
        // Both stores are emptied, because an account or name from the case before would otherwise
        // take precedence.
        prefs.clear();
        secure.values.clear();
        if (c.storedName) {
            prefs.setString(QStringLiteral("user_name"), *c.storedName);
        }
        if (c.storedEmail) {
            prefs.setString(QStringLiteral("user_email"), *c.storedEmail);
        }
        // An unset email means that no account is saved at all. An empty one saves an account
        // without an address, which is a different case.
        if (c.accountEmail) {
            const app::Account account(QStringLiteral("u1"), *c.accountEmail, std::nullopt,
                                       QStringLiteral("token"), 4102444800000);
            testsupport::runTask(app::AccountStore::save(account));
        }
        // On the stack, so it is destroyed at the end of each round and takes itself out of the
        // window's children.
        app::VaultHeader header(true, {}, window.get());
        // The header reads its stores after construction, and "U" is what it shows when it has
        // nothing better. Where "U" is itself the answer the wait ends at once, and the settling
        // below gives a wrong initial time to appear.
        ASSERT_TRUE(testsupport::waitFor(
            [&] { return header.userInitial() != "U" || std::string(c.initial) == "U"; }));
        settle();
        EXPECT_EQ(header.userInitial(), c.initial);
    }
}

// --- how it looks ---

// Cards are drawn from small pictures of them for speed; they must look as if drawn whole.
TEST(VaultCardPictures, LookAsIfDrawnWhole) {
    auto canvas = [](QSize size, qreal ratio) {
        // The size is given in logical pixels and multiplied for the image, so a ratio of 2 gives
        // four times the pixels. The ratio set on the image lets painters go on working in logical
        // coordinates.
        QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        return image;
    };
    // The largest difference of any channel of any pixel.
    auto difference = [](const QImage& a, const QImage& b) {
        int most = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                // Read in device pixels, so at a ratio of 2 every physical pixel is compared. Both
                // images come from the same canvas call and have the same size.
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                 std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            }
        }
        return most;
    };
    struct Case {
        const char* name;
        QSize size;
        qreal ratio;
    };
    // The sizes lie on both sides of what the corners need. A height of 25 still takes the
    // comparison with the whole drawing; 14 is too small for it and is judged by its middle alone.
    const Case cases[] = {
        {"a row", {420, 92}, 1.0},
        {"a row on a screen of twice the pixels", {420, 92}, 2.0},
        {"a row just taller than its corners", {60, 25}, 1.0},
        {"a card smaller than its corners", {18, 14}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Placed off the origin, with the canvas 6 wider and 4 taller, which leaves a border of 3
        // and 2 pixels on either side. A card drawn too large or in the wrong place shows up
        // there.
        const QRect rect(QPoint(3, 2), c.size);
        const QSize around = c.size + QSize(6, 4);

        QImage whole = canvas(around, c.ratio);
        {
            // The painter has a scope of its own so that it has finished before the image is read.
            QPainter painter(&whole);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath card;
            // Moved in by half a pixel because a pen of width 1 is centred on its path. The border
            // then fills whole pixels instead of being spread over two.
            card.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
            painter.fillPath(card, QColor(0xF6, 0xF7, 0xF9));
            painter.setPen(QPen(QColor(0xE1, 0xE4, 0xE8), 1));
            painter.drawPath(card);
        }
        QImage pictured = canvas(around, c.ratio);
        {
            QPainter painter(&pictured);
            app::drawVaultRowCard(&painter, rect, c.ratio);
        }
        if (c.size.height() >= 25) {
            // One step of difference in a channel is allowed for rounding where the curved edges
            // are blended.
            EXPECT_LE(difference(whole, pictured), 1);
        } else {
            // Too small for its corners: the whole picture squeezed, still a bordered card.
            EXPECT_EQ(QColor(pictured.pixel(QPoint(9, 8) * c.ratio)), QColor(0xF6, 0xF7, 0xF9));
        }

        // Any picture: as the stretched picture would look, with the inside filled at once.
        QPixmap picture(QSize(9, 9) * c.ratio);
        picture.setDevicePixelRatio(c.ratio);
        picture.fill(Qt::transparent);
        {
            QPainter painter(&picture);
            // The outer ring is half transparent, so drawing any part of it twice would darken it.
            // The red patch in one corner makes the corners differ, which would reveal a swapped
            // one.
            painter.fillRect(QRectF(0, 0, 9, 9), QColor(0, 0, 200, 60));
            painter.fillRect(QRectF(1, 1, 7, 7), Qt::green);
            painter.fillRect(QRectF(0, 0, 2, 2), Qt::red);
        }
        // Four pixels on each side of a picture of nine leave a single one in the middle to be
        // stretched.
        const QMargins corners(4, 4, 4, 4);
        QImage stretched = canvas(around, c.ratio);
        {
            QPainter painter(&stretched);
            // Qt's own stretching serves as the reference. The target margins are in logical
            // pixels, while those in the source are in the picture's own pixels and need the
            // ratio.
            qDrawBorderPixmap(&painter, rect, corners, picture, picture.rect(), corners * c.ratio,
                              QTileRules());
        }
        QImage filled = canvas(around, c.ratio);
        {
            QPainter painter(&filled);
            // The green has to be the colour of the picture's middle, since the inside is filled
            // with it instead of being stretched.
            app::drawCardPicture(&painter, rect, picture, 4, Qt::green);
        }
        // No tolerance this time: filling is meant to be a faster way to the same pixels.
        EXPECT_EQ(difference(stretched, filled), 0);
    }
}

// A line of text is drawn from the layout it was measured with; it must land where a text
// drawn at the leading edge of the interface, in its own direction, lands.
TEST(VaultTextLines, AreDrawnWhereTheirOwnDirectionAndTheInterfacePutThem) {
    struct Case {
        const char* name;
        const char16_t* text;
        double letterSpacing;
    };
    // They differ in what decides the direction: the letters of the text, letters that come after
    // an emoji, or nothing at all for the mask. Letter spacing and trailing spaces are there
    // because they affect the width and so where a right aligned line begins.
    const Case cases[] = {
        {"latin", u"Account 42 \u2013 mail", 0},
        {"arabic", u"\u062d\u0633\u0627\u0628 \u0627\u0644\u0628\u0631\u064a\u062f 42", 0},
        {"japanese", u"\u65e5\u672c\u8a9e\u306e\u30e1\u30e2 123", 0},
        {"an emoji before latin", u"\U0001F642 Bank login", 0},
        {"the spaced mask, no strong character", u"\u2022\u2022\u2022\u2022\u2022\u2022", 2},
        {"trailing spaces", u"abc  ", 0},
    };
    for (const Case& c : cases) {
        for (const Qt::LayoutDirection interface : {Qt::LeftToRight, Qt::RightToLeft}) {
            SCOPED_TRACE(std::string(c.name) +
                         (interface == Qt::RightToLeft ? ", right to left" : ", left to right"));
            const QString text = QString::fromUtf16(c.text);
            QFont font;
            font.setPixelSize(15);
            font.setLetterSpacing(QFont::AbsoluteSpacing, c.letterSpacing);
            app::VaultTextBlock block;
            block.set(text, font);
            // The width is larger than any of the texts, so it makes a difference whether a line
            // is placed at the left or the right edge.
            const QRect room(10, 6, 380, block.lineHeight());
            auto image = [] {
                QImage made(400, 36, QImage::Format_ARGB32_Premultiplied);
                made.fill(Qt::white);
                return made;
            };
            QImage drawn = image();
            {
                QPainter painter(&drawn);
                block.draw(&painter, room.topLeft(), room.width(), Qt::black, interface);
            }
            QImage expected = image();
            {
                QPainter painter(&expected);
                painter.setFont(font);
                painter.setPen(Qt::black);
                // AlignAbsolute is needed because Qt otherwise swaps left and right for text that
                // runs from right to left. An Arabic line in an English interface would then be
                // expected on the wrong side.
                QTextOption option((interface == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) |
                                   Qt::AlignAbsolute | Qt::AlignTop);
                // A text without strong characters, such as the mask of bullets, has no direction
                // of its own and takes that of the interface.
                option.setTextDirection(app::textDirectionOf(text).value_or(interface));
                option.setWrapMode(QTextOption::NoWrap);
                painter.drawText(QRectF(room), text, option);
            }
            // Compared pixel by pixel without tolerance, so even a shift by a fraction of a pixel
            // fails.
            EXPECT_TRUE(drawn == expected);
        }
    }
}

TEST_F(VaultWidgetsTest, Screenshots) {
    const QString dir = QDir::currentPath() + "/screenshots";
    QDir().mkpath(dir);
    // The line edit serves the focus tests and would only be in the way in the pictures.
    other->hide();
    // One width on each side of 768, so both the wide and the narrow look are captured.
    for (const int width : {900, 420}) {
        auto* page = new QWidget(window.get());
        page->setObjectName(QStringLiteral("page"));
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        auto* header = new app::VaultHeader(false, {}, page);
        layout->addWidget(header);
        SectionLog log;
        app::CategorySectionInputs inputs;
        inputs.categoryName = QStringLiteral("Work");
        // Chosen to show different looks at once: a linked entry with a note, one with the
        // description hint, and a title long enough to wrap in the narrow picture.
        inputs.entries = {
            {1,
             {QStringLiteral("GitLab"), token(QStringLiteral("hunter2")),
              QStringLiteral("CI account for the build farm"), true}},
            {2, {QStringLiteral("Office Wi-Fi"), token(QStringLiteral("p@ss")), QString(), false}},
            {3,
             {QStringLiteral("Payroll portal with a rather long title that has to wrap"),
              token(QStringLiteral("s3cret")), QStringLiteral("HR"), false}},
        };
        auto* section = new CategorySection(inputs, LoggingCallbacks(log), page);
        layout->addWidget(section);
        layout->addStretch(1);
        column->addWidget(page, 1);
        window->resize(width, 760);
        settle();
        // The pictures show three states together: a password in clear, a row at rest, and a
        // password being edited.
        clickAction(section->row(1), Action::Visibility);
        ASSERT_TRUE(testsupport::waitFor([&] { return section->row(1)->isPasswordVisible(); }));
        clickLine(section->row(3), Field::Password);
        ASSERT_NE(waitForEditor(section->row(3), Field::Password), nullptr);
        settle();
        // The save is checked, since a folder that cannot be written to would otherwise leave no
        // pictures and no sign of it.
        EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/vault_widgets_%1.png").arg(width)));
        // Takes the header and the section with it before the log goes out of scope at the end of
        // the round, and leaves the column free for the next width.
        delete page;
    }
}

}  // namespace
