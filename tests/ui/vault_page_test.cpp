// The vault page as the user meets it: its layouts, its search and the flows that ask first.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <functional>

#include "config/app_config.h"
#include "pages/vault_page.h"
#include "services/app_binding.h"
#include "services/desktop_shell_service.h"
#include "services/encryption_service.h"
#include "services/vault_repository.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"
#include "support/wait.h"
#include "theme/app_theme.h"
#include "utils/detached_task.h"
#include "widgets/category_section.h"
#include "widgets/localization_scope.h"
#include "widgets/modal_overlay.h"
#include "widgets/reorderable_column.h"
#include "widgets/snack_bar.h"
#include "widgets/vault_entry_item.h"
#include "widgets/vault_notice_banner.h"
#include "widgets/vault_view_parts.h"

namespace {

using app::CategorySection;
using app::VaultEntryItem;
using app::VaultPage;
using Field = app::VaultEntryItem::Field;
using Action = app::VaultEntryItem::Action;

// Runs queued events, and what they queue in turn, for five rounds. It does not send deferred
// deletions, so a widget released with deleteLater may still exist afterwards; the test that
// counts live rows sends those itself.
void Settle() {
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
    }
}

// Each test gets its own in-memory stores and an English root widget. The usual order is
// storeVault first and page() second, because a page reads the vault while it opens. Whatever a
// test changes in the stores later reaches the page only through the page's own actions or a new
// load.
class VaultPageTest : public ::testing::Test {
protected:
    // The stores are installed before the configuration is initialised and before any widget
    // exists, so nothing reaches the real ones. The messenger is process-wide and is cleared so
    // that none from another test remains.
    void SetUp() override {
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secure);
        app::AppBinding::setMessenger(nullptr);
        app::AppConfig::resetForTesting();
        // One variable is answered and all others count as unset, which keeps the machine's
        // environment out of the tests.
        app::AppConfig::setEnvironmentReader([](const char* name) -> std::optional<QString> {
            if (QLatin1String(name) == QLatin1String("FEATURE")) {
                return QStringLiteral("single");
            }
            return std::nullopt;
        });
        app::AppConfig::initialize(QStringList{});
        root = std::make_unique<app::LocalizationScope>(app::AppLocale{"en", "", "US"});
        app::AppTheme::apply(root.get());
    }
    // The root, and with it any page still open, is destroyed while the stores are installed.
    // Detaching them first would leave a closing page without the storage it was built on.
    void TearDown() override {
        root.reset();
        app::SecureStorage::setInstance(nullptr);
        app::PreferenceStore::setInstance(nullptr);
    }

    // Stores categories named `names`, each with one entry titled "<name> login".
    void storeVault(const QStringList& names) {
        app::VaultData data;
        for (const QString& name : names) {
            app::VaultCategory category;
            category.name = name.toStdString();
            app::VaultEntry entry;
            entry.set("title", (name + QStringLiteral(" login")).toStdString());
            // The plain password is built from the name, so "Home" gets "pw-Home". The search test
            // relies on this: it types that text and expects no match.
            entry.set("password", testsupport::runTask(app::EncryptionService::encryptPassword(
                                                           QStringLiteral("pw-") + name))
                                      .toStdString());
            entry.set("description", "");
            entry.set("updatedTime", "2026-01-01T10:00:00.000");
            category.entries.push_back(entry);
            data.categories.push_back(category);
        }
        // This assertion ends the helper only. It also needs secure storage to work, as the
        // passwords above were encrypted just before, so tests that break the key do so after this
        // call.
        ASSERT_TRUE(app::VaultRepository::instance().save(data).ok());
    }

    // The layout is set by `wide` and is not derived from `width`, so a caller must pass a pair
    // that belongs together. The page becomes a child of `root`, which would free it at teardown;
    // a test that opens a second page deletes the first itself.
    VaultPage* page(int width, bool wide) {
        auto* p = new VaultPage([this](int tab) { tapped.push_back(tab); }, {}, root.get());
        p->setWideLayout(wide);
        // No layout is installed on `root` here, so the root and the page are both given the size.
        // A test that wants another height has to resize both again.
        root->resize(width, 875);
        p->resize(width, 875);
        root->show();
        p->show();
        // A helper that returns a value cannot use ASSERT, so a page that never finishes loading
        // is reported and still returned.
        EXPECT_TRUE(testsupport::waitFor([&] { return !p->isShowingLoading(); }));
        Settle();
        return p;
    }

    static QStringList Names(const std::vector<CategorySection*>& sections) {
        QStringList names;
        for (const CategorySection* s : sections) {
            names << s->categoryName();
        }
        return names;
    }
    // The tiles come back as plain widgets and are cast without a check, which holds as long as
    // the page puts nothing but category sections into its columns.
    static QStringList Names(app::ReorderableColumn* column) {
        QStringList names;
        for (QWidget* tile : column->tiles()) {
            names << static_cast<CategorySection*>(tile)->categoryName();
        }
        return names;
    }

    // Members are destroyed in reverse order, so the stores declared ahead of `root` outlive the
    // widgets even if teardown did not reset it.
    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
    std::unique_ptr<app::LocalizationScope> root;
    std::vector<int> tapped;
};

// Positions count from zero in the wide layout: A, C and E at 0, 2 and 4 go left, B and D at 1 and
// 3 go right. Reading the two columns alternately gives back the stored order, which is what
// shownSections returns in either layout.
TEST_F(VaultPageTest, NarrowIsOneColumnWideIsTwoByEvenAndOddPosition) {
    storeVault({"A", "B", "C", "D", "E"});
    VaultPage* narrow = page(768, false);
    EXPECT_EQ(Names(narrow->narrowColumn()), (QStringList{"A", "B", "C", "D", "E"}));
    EXPECT_EQ(narrow->narrowColumn()->dragMode(), app::ReorderableColumn::DragMode::LongPress);
    EXPECT_TRUE(narrow->leftColumn()->tiles().empty());
    EXPECT_EQ(narrow->sidebar(), nullptr);
    EXPECT_EQ(narrow->addCategoryButton()->text(), "Add Category");
    delete narrow;

    VaultPage* wide = page(1400, true);
    EXPECT_EQ(Names(wide->leftColumn()), (QStringList{"A", "C", "E"}));
    EXPECT_EQ(Names(wide->rightColumn()), (QStringList{"B", "D"}));
    EXPECT_EQ(Names(wide->shownSections()), (QStringList{"A", "B", "C", "D", "E"}));
    EXPECT_EQ(wide->leftColumn()->dragMode(), app::ReorderableColumn::DragMode::Handle);
    EXPECT_NE(wide->sidebar(), nullptr);
    EXPECT_EQ(wide->leftColumn()->width(), wide->rightColumn()->width());
    // Twice the column width plus 16 pixels must still fit into the 1400 of the page, so equal
    // widths alone are not enough to pass.
    EXPECT_LE(wide->leftColumn()->width() * 2 + 16, 1400);
}

// A drag in the left column reorders only the even positions of the vault. A, C, E becomes C, E,
// A, which fills positions 0, 2 and 4, while B and D stay at 1 and 3. The vault then reads C, B,
// E, D, A.
TEST_F(VaultPageTest, DraggingATileInAWideColumnMovesItWithinItsEvenOrOddSlots) {
    storeVault({"A", "B", "C", "D", "E"});
    VaultPage* p = page(1400, true);
    app::ReorderableColumn* left = p->leftColumn();
    ASSERT_EQ(Names(left), (QStringList{"A", "C", "E"}));
    // A, by its handle, to the bottom of the left column.
    QWidget* handle = left->handle(0);
    ASSERT_NE(handle, nullptr);
    // The press goes to the handle but the moves and the release go to the column, so the start
    // point is converted from the handle's coordinates into the column's.
    const QPoint start = left->mapFromGlobal(handle->mapToGlobal(handle->rect().center()));
    QTest::mousePress(handle, Qt::LeftButton);
    // A first short move turns the press into a drag, and that is asserted before the long move,
    // so a drag that never started is told apart from a wrong drop place.
    QTest::mouseMove(left, start + QPoint(0, 12));
    ASSERT_TRUE(left->isDragging());
    const QPoint end(start.x(), left->height() - 2);
    QTest::mouseMove(left, end);
    // The index counts slots within the column: 2 is the last of its three tiles, although the
    // card ends up at position 4 of the vault.
    EXPECT_EQ(left->dropIndex(), 2);
    QTest::mouseRelease(left, Qt::LeftButton, {}, end);
    Settle();
    EXPECT_EQ(Names(p->shownSections()), (QStringList{"C", "B", "E", "D", "A"}));
    // The vault is loaded again from the repository, as the sections on the page would show the
    // new order even if it had not been saved.
    const app::VaultLoadResult stored =
        testsupport::runTask(app::VaultRepository::instance().load());
    QStringList storedNames;
    for (const app::VaultCategory& c : stored.data.categories) {
        storedNames << QString::fromStdString(c.name);
    }
    EXPECT_EQ(storedNames, (QStringList{"C", "B", "E", "D", "A"}));
}

// Three states are told apart: text that is only spaces, a real search, and a search without a
// match. Spaces do not filter, yet the field is not empty, so the clear button is there to remove
// them.
TEST_F(VaultPageTest, SearchNarrowsTheSectionsAndSpacesAloneAreNoSearch) {
    storeVault({"Work", "Home", "Bank"});
    VaultPage* p = page(768, false);
    QLineEdit* search = p->searchField();

    QTest::keyClicks(search, QStringLiteral("   "));
    Settle();
    EXPECT_EQ(Names(p->shownSections()).size(), 3) << "spaces only: every category";
    EXPECT_TRUE(p->addCategoryButton()->isVisible());
    EXPECT_EQ(p->narrowColumn()->dragMode(), app::ReorderableColumn::DragMode::LongPress);
    QAction* clear = search->findChild<QAction*>(QStringLiteral("vaultClearSearch"));
    ASSERT_NE(clear, nullptr);
    EXPECT_TRUE(clear->isVisible()) << "but the clear button shows";

    search->setText(QStringLiteral("home"));
    Settle();
    // While a search runs, a position on the screen is no longer a position in the vault: "Home"
    // is first here but second in storage. Dragging and adding are both off until the search ends.
    EXPECT_EQ(Names(p->shownSections()), (QStringList{"Home"}));
    EXPECT_FALSE(p->addCategoryButton()->isVisible());
    EXPECT_EQ(p->narrowColumn()->dragMode(), app::ReorderableColumn::DragMode::None);

    search->setText(QStringLiteral("pw-home"));
    Settle();
    EXPECT_TRUE(p->isShowingNoResults()) << "passwords are not searched";

    // Clearing through the action must undo everything the search did, so the field, the number of
    // sections and the no-results view are each checked.
    clear->trigger();
    Settle();
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_EQ(Names(p->shownSections()).size(), 3);
    EXPECT_FALSE(p->isShowingNoResults());
}

// A key of a search is drawn once: the page's layouts settle before the frame, so it is not
// drawn again a moment later with the cards moved (the first key hides the add button, and the
// header's change reached the page's layout a turn of the event loop after the frame).
TEST_F(VaultPageTest, AKeyOfASearchIsDrawnInOneFrame) {
    QStringList names;
    for (int c = 0; c < 24; ++c) {
        names << QStringLiteral("Category %1").arg(c);
    }
    storeVault(names);
    struct Frames : QObject {
        int count = 0;
        // Adds one for each UpdateRequest, the event that makes a window repaint. Returning false
        // lets the event go on to the window; returning true would swallow the repaint being
        // counted.
        bool eventFilter(QObject*, QEvent* event) override {
            count += event->type() == QEvent::UpdateRequest;
            return false;
        }
    } frames;
    for (const bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "wide" : "narrow");
        VaultPage* p = page(wide ? 1366 : 768, wide);
        // Update requests go to the top-level widget, so the filter sits on `root`. It is
        // installed after page() has settled, which keeps the frames of opening the page out of
        // the count.
        root->installEventFilter(&frames);
        // The array is built anew for each layout because its functions use the page of that
        // round. The steps depend on each other: each key acts on the text the previous one left
        // in the field.
        const struct {
            const char* step;
            std::function<void()> key;
        } keys[] = {
            {"the first key", [&] { QTest::keyClick(p->searchField(), Qt::Key_C); }},
            {"a narrowing key", [&] { QTest::keyClick(p->searchField(), Qt::Key_1); }},
            {"a backspace", [&] { QTest::keyClick(p->searchField(), Qt::Key_Backspace); }},
            {"the clear", [&] { QTest::keyClick(p->searchField(), Qt::Key_Escape); }},
        };
        for (const auto& key : keys) {
            SCOPED_TRACE(key.step);
            frames.count = 0;
            key.key();
            Settle();
            // Exactly one is required. None would mean that the key changed nothing on the screen,
            // and two that something moved after the first frame.
            EXPECT_EQ(frames.count, 1);
        }
        root->removeEventFilter(&frames);
        // The page goes before the next round opens its own, so that frames of a leftover page
        // cannot be counted.
        delete p;
    }
}

// Cards keep their width whether or not the page scrolls: a search that ends the scrolling, or
// its end that brings it back, would otherwise lay out every card and row again at a width
// that differs by the scroll bar's.
TEST_F(VaultPageTest, CardsKeepTheirWidthWhenTheScrollBarComesOrGoes) {
    storeVault({"Alpha",  "Bravo",    "Charlie", "Delta",   "Echo",    "Foxtrot",
                "Golf",   "Hotel",    "India",   "Juliett", "Kilo",    "Lima",
                "Mike",   "November", "Oscar",   "Papa",    "Quebec",  "Romeo",
                "Sierra", "Tango",    "Uniform", "Victor",  "Whiskey", "Yankee"});
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "two columns" : "one column");
        VaultPage* p = page(wide ? 1366 : 800, wide);
        QScrollBar* bar = p->scrollArea()->verticalScrollBar();
        ASSERT_TRUE(bar->isVisible()) << "the vault is taller than the view";
        // This width, taken while the page scrolls, is what both later measurements are compared
        // with.
        const int scrolling = p->section(QStringLiteral("Kilo"))->width();

        p->searchField()->setText(QStringLiteral("kilo"));
        Settle();
        ASSERT_EQ(Names(p->shownSections()), (QStringList{"Kilo"}));
        ASSERT_FALSE(bar->isVisible()) << "one card fits";
        CategorySection* found = p->section(QStringLiteral("Kilo"));
        // In two columns a search shows no drag handles, which leaves the card their room.
        const int handles = wide ? app::ReorderableColumn::kHandleWidth : 0;
        EXPECT_EQ(found->width(), scrolling + handles);
        // The card's rectangle is moved into viewport coordinates, so the check below finds a card
        // cut off at an edge even when its width is right.
        const QRect inView =
            QRect(found->mapTo(p->scrollArea()->viewport(), QPoint(0, 0)), found->size());
        EXPECT_TRUE(p->scrollArea()->viewport()->rect().contains(inView));

        p->searchField()->clear();
        Settle();
        ASSERT_TRUE(bar->isVisible());
        // The section is looked up by name again here, so the check does not depend on the search
        // having kept the same widget.
        EXPECT_EQ(p->section(QStringLiteral("Kilo"))->width(), scrolling);
        delete p;
    }
}

// Goes through three answers to the same dialog: a blank name keeps it open, a taken name gives a
// message, and a new name is stored in front of the others.
TEST_F(VaultPageTest, AddCategoryAsksForANameAndPutsItFirst) {
    storeVault({"Work"});
    VaultPage* p = page(1400, true);
    QTest::mouseClick(p->addCategoryButton(), Qt::LeftButton);
    Settle();
    app::ModalOverlay* dialog = app::ModalOverlay::topmost(p);
    ASSERT_NE(dialog, nullptr);
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("vaultCategoryNameField"));
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->hasFocus());
    QTest::keyClicks(field, QStringLiteral("   "));
    // The field holds three spaces at this point, so it is not empty; the name counts as blank
    // once the spaces are cut off.
    QTest::keyClick(field, Qt::Key_Return);
    Settle();
    EXPECT_EQ(app::ModalOverlay::topmost(p), dialog) << "a blank name creates nothing";

    // The spaces around the name do not make it a different one: "  Work  " is compared, and
    // quoted in the message, as "Work".
    field->setText(QStringLiteral("  Work  "));
    QTest::keyClick(field, Qt::Key_Return);
    Settle();
    ASSERT_NE(app::SnackBar::current(p), nullptr);
    EXPECT_EQ(app::SnackBar::current(p)->text(), "Category \"Work\" already exists");
    EXPECT_EQ(app::SnackBar::current(p)->duration(), app::SnackBar::kShortDuration);

    // The task waits for the user's answer, and here the test is the user. It is therefore started
    // detached; waiting for it to finish at this point would stop the test from ever filling in
    // the dialog.
    app::startDetached(p->addNewCategory(), QStringLiteral("Add category"));
    Settle();
    // This is a new dialog, so both the overlay and its field are fetched again; the pointers from
    // the first one must not be used any more.
    dialog = app::ModalOverlay::topmost(p);
    ASSERT_NE(dialog, nullptr);
    field = dialog->findChild<QLineEdit*>(QStringLiteral("vaultCategoryNameField"));
    field->setText(QStringLiteral(" Travel "));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("vaultCreateCategory")),
                      Qt::LeftButton);
    Settle();
    EXPECT_EQ(Names(p->shownSections()), (QStringList{"Travel", "Work"}));
    const app::VaultLoadResult stored =
        testsupport::runTask(app::VaultRepository::instance().load());
    EXPECT_EQ(stored.data.categories.front().name, "Travel");
}

// The writes start to fail only after the vault is stored and the page has loaded, so the one
// thing that can fail is the save caused by the click.
TEST_F(VaultPageTest, AFailedSaveShowsAnErrorAndKeepsWhatIsStored) {
    storeVault({"Work"});
    VaultPage* p = page(768, false);
    prefs.failWrites(true);
    CategorySection* work = p->section(QStringLiteral("Work"));
    ASSERT_NE(work, nullptr);
    // The section's add-entry button.
    auto* add = work->findChild<QPushButton*>();
    ASSERT_NE(add, nullptr);
    QTest::mouseClick(add, Qt::LeftButton);
    Settle();
    app::SnackBar* bar = app::SnackBar::current(p);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->kind(), app::SnackBar::Kind::Error);
    // The new entry must not stay on the page after the failed save, so the card still has the
    // single row it was loaded with.
    EXPECT_EQ(work->rows().size(), 1u) << "what is shown is what is stored";
    prefs.failWrites(false);
}

// Covers two problems in turn, text that cannot be read and a device key that cannot be fetched.
// In both, one banner speaks for the whole vault; only an attempted change brings a snack bar as
// well.
TEST_F(VaultPageTest, AProblemOfTheWholeVaultIsSaidOnceAboveTheCategories) {
    prefs.setString("vault_categories", "not json");
    // The location is set before the page opens because the message names the place where the
    // stored text can be found.
    prefs.setLocation("/home/me/.local/share/Brantholm/preferences.sqlite3");
    VaultPage* p = page(900, true);
    app::VaultNoticeBanner* banner = p->noticeBanner();
    ASSERT_TRUE(banner->isVisible());
    const QString unreadable = banner->messageLabel()->text();
    // The name of the backup entry is taken from the model, as the test cannot know it beforehand.
    // It is used twice: it must appear in the message, and the untouched text must be stored under
    // it.
    const QString backupKey = p->model()->notice().backupKey;
    EXPECT_TRUE(unreadable.contains(backupKey)) << unreadable.toStdString();
    EXPECT_TRUE(
        unreadable.contains("\"vault_categories\" in /home/me/.local/share/Brantholm/"
                            "preferences.sqlite3"));
    EXPECT_FALSE(banner->actionButton()->isVisible());
    QLabel* text = banner->messageLabel();
    // A wrapped label can be given less height than its text needs. Comparing with the height for
    // its actual width finds a cut-off message, and the next check makes sure that the text really
    // wraps beyond two lines.
    EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "the whole message shows";
    EXPECT_GT(text->height(), 2 * text->fontMetrics().height());

    // Every change answers with the same message and stores nothing.
    EXPECT_EQ(p->model()->addNewCategory("New").kind, app::VaultOutcome::Kind::kVaultUnreadable);
    // The stored text holds no category at all, yet the page still shows one named "Email", which
    // gives the test a card whose add button can be pressed.
    CategorySection* email = p->section(QStringLiteral("Email"));
    ASSERT_NE(email, nullptr);
    QTest::mouseClick(email->findChild<QPushButton*>(), Qt::LeftButton);  // add entry
    Settle();
    ASSERT_NE(app::SnackBar::current(p), nullptr);
    EXPECT_EQ(app::SnackBar::current(p)->text(), unreadable);
    EXPECT_EQ(app::SnackBar::current(p)->kind(), app::SnackBar::Kind::Error);
    // The attempted changes have left the unreadable text as it was, and the backup is an exact
    // copy of it.
    EXPECT_EQ(prefs.getString("vault_categories"), "not json");
    EXPECT_EQ(prefs.getString(backupKey), "not json");
    const QString shots = QDir::currentPath() + "/screenshots";
    QDir().mkpath(shots);
    EXPECT_TRUE(root->grab().save(shots + "/vault_notice_unreadable.png"));
    app::SnackBar::current(p)->dismiss();
    // The first page is deleted before the second part, which later counts the banners below
    // `root` and would otherwise find two.
    delete p;

    // Without the device key: one message for the whole vault, none per row.
    storeVault({"Work", "Personal"});
    // Set only after the vault has been stored, since encrypting its passwords needs the key. From
    // here on, reading the key fails, which is a different case from a key that is absent.
    secure.failWith = QStringLiteral("unavailable");
    p = page(900, true);
    ASSERT_TRUE(p->noticeBanner()->isVisible());
    EXPECT_EQ(p->noticeBanner()->messageLabel()->text(), app::l10n(p).vaultKeyUnavailableNotice());
    EXPECT_EQ(app::SnackBar::current(p), nullptr);
    EXPECT_EQ(root->findChildren<app::VaultNoticeBanner*>().size(), 1);
    EXPECT_TRUE(root->grab().save(shots + "/vault_notice_key_unavailable.png"));
    secure.failWith.clear();
    // A new load on the same model is enough to take the banner away once the key can be read
    // again; the page is not rebuilt.
    testsupport::runTask(p->model()->loadCategories());
    Settle();
    EXPECT_FALSE(p->noticeBanner()->isVisible());
}

TEST_F(VaultPageTest, AMissingKeyIsSaidAndStartingOverIsAskedFirst) {
    storeVault({"Work", "Personal"});
    // The key is removed after storing, so the vault holds passwords encrypted with a key that no
    // longer exists. Removing it earlier would only have led to a new key being made while
    // storing.
    secure.values.remove("vault_aes_key");
    VaultPage* p = page(900, true);
    app::VaultNoticeBanner* banner = p->noticeBanner();
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->messageLabel()->text(), app::l10n(p).vaultKeyMissingNotice());
    ASSERT_TRUE(banner->actionButton()->isVisible());
    EXPECT_EQ(banner->actionButton()->text(), "Start Over");
    const QString shots = QDir::currentPath() + "/screenshots";
    QDir().mkpath(shots);
    EXPECT_TRUE(root->grab().save(shots + "/vault_notice_key_missing.png"));

    // Escape is a no: nothing is made.
    QTest::mouseClick(banner->actionButton(), Qt::LeftButton);
    Settle();
    app::ModalOverlay* dialog = app::ModalOverlay::topmost(p);
    ASSERT_NE(dialog, nullptr);
    auto* message = dialog->findChild<QLabel*>(QStringLiteral("dialogMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), app::l10n(p).vaultStartOverMessage());
    EXPECT_TRUE(root->grab().save(shots + "/vault_start_over_dialog.png"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    Settle();
    EXPECT_EQ(app::ModalOverlay::topmost(p), nullptr);
    // Cancelling must leave the storage without a key. A new one made here would turn the missing
    // key into one that does not fit the stored passwords.
    EXPECT_FALSE(secure.values.contains("vault_aes_key"));

    QTest::mouseClick(banner->actionButton(), Qt::LeftButton);
    Settle();
    dialog = app::ModalOverlay::topmost(p);
    ASSERT_NE(dialog, nullptr);
    QPushButton* confirm = nullptr;
    // The button is looked up by its label among the children of the dialog only, because the
    // banner behind it has a button with the same text.
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == "Start Over")
            confirm = button;
    }
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm, Qt::LeftButton);
    // The work behind the confirmation runs on after the click, so the banner is waited for before
    // the storage is looked at.
    ASSERT_TRUE(testsupport::waitFor([&] { return !banner->isVisible(); }));
    EXPECT_TRUE(secure.values.contains("vault_aes_key"));
}

TEST_F(VaultPageTest, AKeyMadeForOtherDataIsSaidAndStartingOverKeepsIt) {
    storeVault({"Work", "Personal"});
    const QString otherKey = QStringLiteral("b3RoZXIta2V5LW9mLTMyLWJ5dGVzLWZvci10ZXN0cyE=");
    // The insert replaces the key that encrypted the two passwords. The storage therefore answers
    // with a key, but not with one that fits the data.
    secure.values.insert("vault_aes_key", otherKey);
    VaultPage* p = page(900, true);
    app::VaultNoticeBanner* banner = p->noticeBanner();
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->messageLabel()->text(), app::l10n(p).vaultKeyMismatchNotice());
    ASSERT_TRUE(banner->actionButton()->isVisible());
    const QString shots = QDir::currentPath() + "/screenshots";
    QDir().mkpath(shots);
    EXPECT_TRUE(root->grab().save(shots + "/vault_notice_key_mismatch.png"));

    QTest::mouseClick(banner->actionButton(), Qt::LeftButton);
    Settle();
    app::ModalOverlay* dialog = app::ModalOverlay::topmost(p);
    ASSERT_NE(dialog, nullptr);
    auto* message = dialog->findChild<QLabel*>(QStringLiteral("dialogMessage"));
    ASSERT_NE(message, nullptr);
    // The question differs from the one asked when the key is missing, because here a key is
    // already stored and goes on being used.
    EXPECT_EQ(message->text(), app::l10n(p).vaultStartOverStoredKeyMessage());
    QPushButton* confirm = nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == "Start Over")
            confirm = button;
    }
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitFor([&] { return !banner->isVisible(); }));
    EXPECT_EQ(secure.values.value("vault_aes_key"), otherKey) << "the stored key is kept";
}

// Each case leaves an editor open with unsaved text and then runs the quit sequence. A valid text
// must reach the storage; the title of 300 characters is over the limit, so the old "Mail" stays.
TEST_F(VaultPageTest, QuittingSavesTheOpenEditAsALossOfFocusWould) {
    using Field = app::VaultEntryItem::Field;
    struct Case {
        const char* name;
        Field field;
        QString typed;
        const char* key;   // the stored value to look at
        QString expected;  // its value after the quit
    } cases[] = {
        {"a typed title", Field::Title, "Webmail", "title", "Webmail"},
        {"a typed description", Field::Description, "2FA on", "description", "2FA on"},
        {"a title over its limit", Field::Title, QString(300, 'x'), "title", "Mail"},
        {"a password typed into an empty one", Field::Password, "n3w-pass", "password", "n3w-pass"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the same stored text, so what an earlier case saved cannot make a
        // later one pass. The empty password is needed by the last case.
        prefs.setString("vault_categories",
                        R"({"Work":[{"title":"Mail","password":"","description":"",)"
                        R"("updatedTime":"2026-01-01T10:00:00.000"}]})");
        app::DesktopShellService shell;  // the quit sequence, ending here instead of the process
        std::vector<int> exits;
        // The exit is replaced by a function that notes the code. The real one would end the test
        // process in the middle of the first case.
        shell.setProcessExit([&exits](int code) { exits.push_back(code); });
        app::DesktopShellService::setInstance(&shell);
        VaultPage* p = page(1400, true);
        CategorySection* work = p->section(QStringLiteral("Work"));
        ASSERT_NE(work, nullptr);
        ASSERT_EQ(work->rows().size(), 1u);
        app::VaultEntryItem* row = work->rows().front();
        // The row offers a rectangle for each line and opens the editor when it is clicked. The
        // click lands ten pixels from the left edge of the line, level with its middle.
        const QRect line = row->lineRect(c.field);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(line.left() + 10, line.center().y()));
        // Indexed by the value of the field, so the order here must match Title, Password,
        // Description in the enumeration.
        const char* names[] = {"titleEdit", "passwordEdit", "descriptionEdit"};
        QWidget* edit = nullptr;
        // The editor is created in answer to the click and may take the focus a little later.
        // Quitting is meant to save like a loss of focus does, so the test goes on only when the
        // editor has it.
        ASSERT_TRUE(testsupport::waitFor([&] {
            edit = row->findChild<QWidget*>(names[static_cast<int>(c.field)]);
            return edit && edit->hasFocus();
        }));
        if (auto* lineEdit = qobject_cast<QLineEdit*>(edit)) {
            lineEdit->setText(c.typed);  // typed, not yet saved
        } else {
            QTest::keyClicks(edit, c.typed);
        }
        // The count is taken just before the quit, so the check below sees exactly the one close
        // that belongs to the quit sequence.
        const int closes = prefs.closeCount();

        testsupport::runTask(shell.quitApp());
        EXPECT_EQ(exits, std::vector<int>{0}) << "no runner here: the sequence ends it itself";
        EXPECT_EQ(prefs.closeCount(), closes + 1);
        // Decodes the raw stored text rather than asking the page, which would show the typed text
        // whether or not it was saved.
        const app::VaultData stored =
            app::VaultData::decode(prefs.getString("vault_categories")->toStdString());
        const std::string value = stored.categories.at(0).entries.at(0).value(c.key);
        // A password is stored encrypted, so it is decrypted before it is compared; the other
        // fields are stored as typed.
        if (std::string(c.key) == "password") {
            EXPECT_EQ(app::SecureBytes::toUtf8(testsupport::runTask(
                          app::EncryptionService::decryptPassword(QString::fromStdString(value)))),
                      c.expected);
        } else {
            EXPECT_EQ(QString::fromStdString(value), c.expected);
        }
        delete p;
        // The service lives only as long as this round of the loop, so the process-wide pointer to
        // it is cleared before it goes out of scope.
        app::DesktopShellService::setInstance(nullptr);
    }
}

// Forty cards in one column are far taller than the view, so the last one starts without row
// widgets. It gets them when it is scrolled into view, and the first card loses its own while a
// search hides it.
TEST_F(VaultPageTest, CardsBuildTheirRowsOnceTheyComeIntoView) {
    QStringList names;
    for (int i = 0; i < 40; ++i) {
        names << QStringLiteral("Category %1").arg(i);
    }
    storeVault(names);
    VaultPage* p = page(768, false);
    CategorySection* first = p->section(names.first());
    CategorySection* last = p->section(names.last());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(first->rows().size(), 1u) << "in view";
    EXPECT_TRUE(last->rowsDeferred()) << "far below the view";
    EXPECT_TRUE(last->rows().empty());
    EXPECT_GT(last->height(), 100) << "its stand-in keeps the room of its rows";

    p->scrollArea()->verticalScrollBar()->setValue(p->scrollArea()->verticalScrollBar()->maximum());
    // The rows are built some time after the scrolling, so they are waited for instead of being
    // expected at once.
    ASSERT_TRUE(testsupport::waitFor([&] { return !last->rowsDeferred(); }));
    EXPECT_EQ(last->rows().size(), 1u);
    EXPECT_EQ(last->rows().front()->fields().title, "Category 39 login");

    // A search hides the others, which drop their rows; clearing it brings them back as needed.
    p->searchField()->setText(QStringLiteral("category 39"));
    Settle();
    EXPECT_EQ(Names(p->shownSections()), (QStringList{"Category 39"}));
    EXPECT_TRUE(first->rowsDeferred());
    p->searchField()->clear();
    Settle();
    // Clearing the search does not promise a scroll position, so the view is moved to the top,
    // where the first card has to build its rows again.
    p->scrollArea()->verticalScrollBar()->setValue(0);
    ASSERT_TRUE(testsupport::waitFor([&] { return !first->rowsDeferred(); }));
    EXPECT_EQ(first->rows().size(), 1u);
}

// Like the rows, the drag handles are made for the cards within a screen of the view.
TEST_F(VaultPageTest, DragHandlesComeWithTheCardsIntoView) {
    QStringList names;
    for (int i = 0; i < 60; ++i) {
        names << QStringLiteral("Category %1").arg(i);
    }
    storeVault(names);
    VaultPage* p = page(1400, true);
    app::ReorderableColumn* left = p->leftColumn();
    // Sixty categories split evenly over the two columns, which leaves thirty tiles on the left.
    ASSERT_EQ(left->count(), 30);
    const int last = left->count() - 1;
    EXPECT_NE(left->handle(0), nullptr);
    EXPECT_EQ(left->handle(last), nullptr) << "far below the view";

    QScrollBar* bar = p->scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    // A handle can disappear when its card is scrolled far away, as that of the first card does
    // here. A pointer to a handle is therefore fetched after the scrolling and not kept from
    // before.
    ASSERT_TRUE(testsupport::waitFor([&] { return left->handle(last) != nullptr; }));
    EXPECT_EQ(left->handle(0), nullptr) << "far above the view";
    QWidget* handle = left->handle(last);
    EXPECT_TRUE(handle->isVisible());
    // Both tops are measured in the coordinates of the page, so a handle made late must still line
    // up with the card it belongs to.
    EXPECT_EQ(handle->mapTo(p, QPoint()).y(), left->tiles()[last]->mapTo(p, QPoint()).y());
}

// A vault of many cards: whatever the search shows, only the rows within a screen of the view
// exist as widgets, every card in view has its rows, and a row being edited stays alive while it
// is scrolled away.
TEST_F(VaultPageTest, ASearchOverManyCardsBuildsRowsOnlyForTheVisibleOnes) {
    app::VaultData data;
    // The password is encrypted once and the result is used for all 1800 entries (60 times 30),
    // which saves 1799 encryptions.
    const QString token =
        testsupport::runTask(app::EncryptionService::encryptPassword(QStringLiteral("pw")));
    constexpr int kCategories = 60;
    constexpr int kEntries = 30;
    for (int c = 0; c < kCategories; ++c) {
        app::VaultCategory category;
        category.name = QStringLiteral("Category %1").arg(c).toStdString();
        for (int e = 0; e < kEntries; ++e) {
            app::VaultEntry entry;
            entry.set("title", QStringLiteral("Account %1-%2").arg(c).arg(e).toStdString());
            entry.set("password", token.toStdString());
            // Entries 0, 3, 6 and so on have no description, so rows with and without one are
            // mixed in every card.
            entry.set("description", e % 3 ? "work" : "");
            entry.set("updatedTime", "2026-01-01T10:00:00.000");
            category.entries.push_back(entry);
        }
        data.categories.push_back(category);
    }
    ASSERT_TRUE(app::VaultRepository::instance().save(data).ok());
    VaultPage* p = page(1366, true);
    QWidget* viewport = p->scrollArea()->viewport();
    QScrollBar* bar = p->scrollArea()->verticalScrollBar();

    // Called after each step. It returns the number of row widgets that exist, and reports rows
    // built too far away, too many rows, and cards in view that have none. `atLeast` guards
    // against passing because nothing was built at all.
    auto check = [&](const char* step, int atLeast) {
        SCOPED_TRACE(step);
        Settle();
        // Dropped rows may be waiting for their deferred deletion, which Settle does not deliver.
        // Without this they would still be counted as live.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QList<VaultEntryItem*> live = p->findChildren<VaultEntryItem*>();
        const int screen = viewport->height();
        int inView = 0;
        for (VaultEntryItem* row : live) {
            if (!row->isVisibleTo(p)) {
                continue;  // kept by a card the search hides, until the search ends
            }
            const int top = row->mapTo(viewport, QPoint(0, 0)).y();
            // A row may start at most two screens below the top of the view and must end no more
            // than one screen above it. With a view 800 high, that allows a top up to 1600 and a
            // bottom down to -800. A row that is edited or focused is exempt.
            EXPECT_TRUE((top <= 2 * screen && top + row->height() >= -screen) ||
                        row->isEditingAny() || row->hasFocus())
                << row->fields().title.toStdString() << " at " << top << " is built far from view";
            // The comparison yields 0 or 1, so this counts the rows of which at least a part is on
            // the screen.
            inView += top < screen && top + row->height() > 0;
        }
        // Two columns of three screens of rows at most, and as many kept by hidden cards.
        EXPECT_LE(live.size(), 2 * 2 * 3 * screen / app::vault_entry_layout::kActionSize);
        EXPECT_GE(inView, atLeast) << "the rows in view are there";
        // No card in view shows an empty stretch where its rows should be.
        for (CategorySection* section : p->shownSections()) {
            const int top = section->mapTo(viewport, QPoint(0, 0)).y();
            if (top < screen && top + section->height() > 0) {
                EXPECT_FALSE(section->rows().empty()) << section->categoryName().toStdString();
            }
        }
        return live.size();
    };
    const int atStart = check("opened", 4);
    // A tenth of the 1800 entries is 180, an upper limit that a page building all its rows would
    // break at once.
    EXPECT_LT(atStart, kCategories * kEntries / 10);

    // Narrowing to one entry in each card, widening to about a third, clearing.
    p->searchField()->setText(QStringLiteral("account 1-"));
    // Of all the titles, only the thirty of "Category 1" contain this text; "Account 11-0" has
    // another digit where the dash would have to be.
    check("narrowed", 4);
    // Matches the entries numbered 1 and 10 to 19, which is 11 of the 30 titles in each of the
    // sixty cards.
    p->searchField()->setText(QStringLiteral("-1"));
    check("narrowed to many cards", 4);
    // Each title contains a dash, so all entries match while a search is still active.
    p->searchField()->setText(QStringLiteral("-"));
    check("widened", 4);
    p->searchField()->clear();
    check("cleared", 4);

    // An edited row stays alive (and keeps what was typed) while the view scrolls away from it.
    VaultEntryItem* first = p->section(QStringLiteral("Category 0"))->rows().front();
    QTest::mouseClick(first, Qt::LeftButton, {}, first->lineRect(Field::Title).center());
    ASSERT_TRUE(testsupport::waitFor([&] { return first->isEditing(Field::Title); }));
    auto* title = first->findChild<QLineEdit*>(QStringLiteral("titleEdit"));
    ASSERT_NE(title, nullptr);
    title->setText(QStringLiteral("Typed"));
    // Becomes null when the row is deleted, so the test can ask later whether the row still exists
    // without touching a dead pointer.
    QPointer<VaultEntryItem> kept(first);
    bar->setValue(bar->maximum() / 2);
    check("scrolled to the middle", 4);
    ASSERT_FALSE(kept.isNull()) << "the edited row was dropped";
    EXPECT_TRUE(kept->isEditing(Field::Title));
    EXPECT_EQ(title->text(), "Typed");
    QTest::keyClick(title, Qt::Key_Escape);
    Settle();
    // A row with the focus is kept just like an edited one. The focus has to leave it before the
    // next scrolling can drop it.
    p->searchField()->setFocus();
    bar->setValue(bar->maximum() / 2 + viewport->height() / 2);
    check("scrolled on", 4);
    EXPECT_TRUE(kept.isNull()) << "once the edit ended, the row far from view goes";
    delete p;
}

// Large vaults are drawn where they are, also when the page was built while hidden (as it is
// behind the lock screen, at the size of a window not yet laid out), and when the content is
// taller than a layout can arrange (524,287 pixels): the first card starts at the top with its
// rows, at its column's width, and scrolled to the end the last card's rows end the view.
TEST_F(VaultPageTest, ALargeVaultIsDrawnWhereItIsAlsoWhenBuiltWhileHidden) {
    const std::string description =
        "Work account with recovery codes stored in the drawer; renewed yearly, shared with "
        "nobody, owner: the operations team";
    // Turns the index into seconds after midnight, so 3661 becomes 01:01:01. Later entries thus
    // get later times, up to 01:39:59 for index 5999, and the entry with the highest index is the
    // newest.
    auto stamp = [](int e) {
        return QStringLiteral("2026-01-01T%1:%2:%3.000")
            .arg(e / 3600, 2, 10, QChar('0'))
            .arg(e / 60 % 60, 2, 10, QChar('0'))
            .arg(e % 60, 2, 10, QChar('0'))
            .toStdString();
    };
    struct Case {
        const char* name;
        std::vector<int> categories;  // entries per category
        int width;
        bool wide;
        bool builtHidden;
    } cases[] = {
        {"one card taller than a layout, narrow", {6000, 2}, 420, false, false},
        {"100 cards of 100 behind the lock, wide", std::vector<int>(100, 100), 1400, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app::VaultData data;
        for (size_t i = 0; i < c.categories.size(); ++i) {
            app::VaultCategory category;
            category.name = QStringLiteral("Category %1").arg(i).toStdString();
            for (int e = 0; e < c.categories[i]; ++e) {
                app::VaultEntry entry;
                entry.set("title", QStringLiteral("Entry %1-%2").arg(i).arg(e).toStdString());
                entry.set("password", "");
                entry.set("description", description);
                entry.set("updatedTime", stamp(e));
                category.entries.push_back(entry);
            }
            data.categories.push_back(category);
        }
        ASSERT_TRUE(app::VaultRepository::instance().save(data).ok());
        VaultPage* p = nullptr;
        // The helper page() shows the page before it waits for the vault, so it cannot be used
        // here. This branch loads the vault while the root is hidden, and gives both widgets their
        // size only afterwards.
        if (c.builtHidden) {
            root->hide();
            p = new VaultPage([](int) {}, {}, root.get());
            p->setWideLayout(c.wide);
            ASSERT_TRUE(testsupport::waitFor([&] { return !p->isShowingLoading(); }));
            Settle();
            root->resize(c.width, 875);
            p->resize(c.width, 875);
            root->show();
            Settle();
        } else {
            p = page(c.width, c.wide);
        }
        QWidget* viewport = p->scrollArea()->viewport();
        QScrollBar* bar = p->scrollArea()->verticalScrollBar();
        const std::vector<CategorySection*> shown = p->shownSections();
        ASSERT_EQ(shown.size(), c.categories.size());
        CategorySection* first = shown.front();
        CategorySection* last = shown.back();
        // Makes sure that the content really passes the limit; with less of it, the checks below
        // would say nothing about that case.
        ASSERT_GT(p->scrollArea()->widget()->height(), 524287) << "taller than a layout holds";

        // The view shows a card: its white, not only the page behind it.
        auto showsCard = [&] {
            // Only every eighth pixel in each direction is read, and a single one of pure white is
            // enough, since a card is far larger than that grid.
            const QImage shot = viewport->grab().toImage();
            for (int y = 0; y < shot.height(); y += 8) {
                for (int x = 0; x < shot.width(); x += 8) {
                    if (shot.pixelColor(x, y) == QColor(Qt::white)) {
                        return true;
                    }
                }
            }
            return false;
        };
        // True as soon as a part of the widget is on the screen; it need not be fully visible.
        auto inView = [&](QWidget* widget) {
            return QRect(widget->mapTo(viewport, QPoint(0, 0)), widget->size())
                .intersects(viewport->rect());
        };

        EXPECT_EQ(bar->value(), 0);
        EXPECT_LE(first->mapTo(viewport, QPoint(0, 0)).y(), 16) << "the first card at the top";
        // In two columns a card takes a little less than half of the view, so more than a third is
        // asked for. In one column it must be wider than half.
        EXPECT_GT(first->width(), viewport->width() / (c.wide ? 3 : 2)) << "at its column's width";
        ASSERT_FALSE(first->rows().empty());
        // With 6000 entries the first row must be "Entry 0-5999", and with 100 it must be "Entry
        // 0-99".
        EXPECT_EQ(first->rows().front()->fields().title,
                  QStringLiteral("Entry 0-%1").arg(c.categories.front() - 1))
            << "newest first";
        EXPECT_TRUE(inView(first->rows().front()));
        EXPECT_LT(first->rows().size(), 60u) << "only the rows near the view are built";
        EXPECT_TRUE(showsCard());

        bar->setValue(bar->maximum());
        ASSERT_TRUE(testsupport::waitFor([&] { return !last->rows().empty(); }));
        Settle();
        EXPECT_EQ(bar->value(), bar->maximum());
        EXPECT_TRUE(inView(last->rows().back())) << "the last row is at the bottom of the view";
        // The lower edge of the last card in viewport coordinates. It may not lie below the view
        // and may be at most 48 pixels above its end, so the scroll range is neither too short nor
        // too long.
        const int end = last->mapTo(viewport, QPoint(0, last->height())).y();
        EXPECT_LE(end, viewport->height());
        EXPECT_GE(end, viewport->height() - 48);
        EXPECT_TRUE(showsCard());
        delete p;
    }
}

// The pictures are written to a folder below the working directory, to be looked at by a person.
// The test checks only that they can be saved and compares them with nothing.
TEST_F(VaultPageTest, Screenshots) {
    storeVault({"Work", "Personal", "Banking", "Shopping", "Social"});
    const QString dir = QDir::currentPath() + "/screenshots";
    QDir().mkpath(dir);
    VaultPage* wide = page(1400, true);
    EXPECT_TRUE(root->grab().save(dir + "/vault_wide.png"));
    delete wide;
    VaultPage* narrow = page(420, false);
    root->resize(420, 875);
    Settle();
    EXPECT_TRUE(root->grab().save(dir + "/vault_narrow.png"));
    delete narrow;
}

// The wide layout just above the breakpoint and at a laptop's width, in four languages, with the
// texts users really keep: long titles, e-mail addresses, descriptions, a title in another script.
// Nothing leaves the view, titles, names and the mask stay on one line (ending in an ellipsis
// where they do not fit), and every action stays on its card.
TEST_F(VaultPageTest, NothingBreaksOrLeavesTheViewFrom769To1366InFourLanguages) {
    app::VaultData data;
    // Each entry is given as title, password and description in that order. The texts are UTF-8
    // bytes, so the password is converted as such before it is encrypted.
    auto add = [&](const char* category, std::vector<std::array<const char*, 3>> entries) {
        app::VaultCategory c;
        c.name = category;
        for (const auto& [title, password, description] : entries) {
            app::VaultEntry entry;
            entry.set("title", title);
            entry.set("password", testsupport::runTask(app::EncryptionService::encryptPassword(
                                                           QString::fromUtf8(password)))
                                      .toStdString());
            entry.set("description", description);
            entry.set("updatedTime", "2026-01-01T10:00:00.000");
            c.entries.push_back(entry);
        }
        data.categories.push_back(c);
    };
    add("Email", {{"you@example.com", "pw", "Personal mailbox with a rather long description"},
                  {"\xF0\x9F\x93\xA7 Work mail", "pw", ""}});
    add("Online shopping and marketplaces",
        {{"A very long entry title that will not fit into a narrow card", "pw", "Orders"}});
    add("\xD8\xA7\xD9\x84\xD8\xA8\xD9\x86\xD9\x88\xD9\x83",
        {{"\xD8\xA8\xD9\x86\xD9\x83 \xD8\xA7\xD9\x84\xD8\xB1\xD9\x8A\xD8\xA7\xD8\xB6", "pw",
          "\xD8\xAD\xD8\xB3\xD8\xA7\xD8\xA8 \xD8\xAC\xD8\xA7\xD8\xB1\xD9\x8A"}});
    add("Social", {{"Mastodon", "pw", ""}});
    ASSERT_TRUE(app::VaultRepository::instance().save(data).ok());
    const QString dir = QDir::currentPath() + "/screenshots";
    QDir().mkpath(dir);
    for (const char* language : {"en", "de", "ja", "ar"}) {
        // The language belongs to the root, so each one gets a new root with the theme applied
        // again. The page of the previous round has been deleted by then, and the stores stay
        // installed, so the vault is saved only once.
        root = std::make_unique<app::LocalizationScope>(app::AppLocale{language, "", ""});
        app::AppTheme::apply(root.get());
        for (int width : {769, 820, 900, 1366}) {
            SCOPED_TRACE(testing::Message() << language << " " << width);
            VaultPage* p = page(width, true);
            // The helper page() has used a height of 875. Both widgets are brought down to 768
            // here and laid out again before anything is measured.
            root->resize(width, 768);
            p->resize(width, 768);
            Settle();
            // Rectangles are compared in the coordinates of the page. `view` is the visible part
            // of the scroll area and bounds the cards, while `area` is the whole scroll area and
            // bounds the search field.
            const QRect view(p->scrollArea()->viewport()->mapTo(p, QPoint(0, 0)),
                             p->scrollArea()->viewport()->size());
            const QRect area(p->scrollArea()->mapTo(p, QPoint(0, 0)), p->scrollArea()->size());
            const QRect field(p->searchField()->mapTo(p, QPoint(0, 0)), p->searchField()->size());
            EXPECT_TRUE(field.left() >= area.left() && field.right() <= area.right())
                << "the search field fits beside the sidebar";
            for (CategorySection* section : p->shownSections()) {
                SCOPED_TRACE(section->categoryName().toStdString());
                const QRect card(section->mapTo(p, QPoint(0, 0)), section->size());
                EXPECT_GE(card.left(), view.left());
                EXPECT_LE(card.right(), view.right());
                auto* name = section->findChild<app::VaultText*>(QStringLiteral("categoryName"));
                ASSERT_NE(name, nullptr);
                // A name that wrapped onto a second line would make the label taller than its
                // minimum, so equal heights mean one line.
                EXPECT_EQ(name->height(), name->minimumSizeHint().height()) << "one line";
                for (VaultEntryItem* row : section->rows()) {
                    SCOPED_TRACE(row->fields().title.toStdString());
                    // The right edge of the row is converted into the coordinates of its card, so
                    // a row that sticks out is found even if the card itself fits.
                    EXPECT_LE(row->mapTo(section, QPoint(row->width(), 0)).x(), section->width());
                    EXPECT_LE(row->lineRect(Field::Title).height(),
                              app::vault_entry_layout::kActionSize)
                        << "the title is one line";
                    EXPECT_LE(row->lineRect(Field::Password).height(),
                              app::vault_entry_layout::kActionSize)
                        << "the mask is one line";
                    for (Action action : {Action::Move, Action::Delete, Action::Visibility,
                                          Action::Copy, Action::Totp}) {
                        // Not each row offers all five actions, so the rectangle is checked only
                        // for those it has.
                        if (row->hasAction(action)) {
                            EXPECT_TRUE(row->rect().contains(row->actionRect(action)))
                                << "action " << static_cast<int>(action);
                        }
                    }
                }
            }
            EXPECT_TRUE(root->grab().save(
                QStringLiteral("%1/vault_fit_%2_%3.png").arg(dir, language).arg(width)));
            delete p;
        }
    }
    // Leaves an English root behind, like the one SetUp made, in place of the last language of the
    // loop.
    root = std::make_unique<app::LocalizationScope>(app::AppLocale{"en", "", "US"});
}

// The keyboard alone: Tab goes through the page as it reads (header, search, add, then the cards
// left, right, next line, each from its name to its rows), every clickable control is a stop,
// Ctrl+F finds, Escape clears the search and cancels an edit, dialogs take Enter and Escape, and
// the move picker is worked with the arrows and Enter.
TEST_F(VaultPageTest, TheKeyboardAloneWorksThePageInReadingOrder) {
    storeVault({"Work", "Personal", "Banking"});
    VaultPage* p = page(1400, true);
    // Asks for the focused widget on each use, because nearly every key sent here moves the focus.
    auto focused = [] { return QApplication::focusWidget(); };
    auto* lock = p->findChild<QWidget*>(QStringLiteral("vaultLockButton"));
    ASSERT_NE(lock, nullptr);
    lock->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> visited{lock};
    // Eighteen widgets are expected: three in the header and five in each of the three cards. The
    // limit of sixty keys ends the loop if the focus gets stuck.
    for (int i = 0; i < 60 && visited.size() < 3 + 3 * 5; ++i) {
        QTest::keyClick(focused(), Qt::Key_Tab);
        // Tab can also move between the parts of one row, which leaves the focus on the same
        // widget. Such a step is not recorded again, and this is why more than eighteen keys may
        // be needed.
        if (focused() != visited.back()) {
            visited.push_back(focused());
        }
    }
    std::vector<QWidget*> expected{lock, p->searchField(), p->addCategoryButton()};
    for (const char* name : {"Work", "Personal", "Banking"}) {
        CategorySection* section = p->section(QString::fromLatin1(name));
        ASSERT_NE(section, nullptr);
        // The section lists its own stops in order, and those not visible are left out because Tab
        // skips them.
        for (QWidget* stop : section->tabStops()) {
            if (stop->isVisible()) {
                expected.push_back(stop);
            }
        }
    }
    ASSERT_EQ(expected.size(), 3u + 3 * 5) << "name, delete, expand, add entry, one row each";
    EXPECT_EQ(visited, expected);
    // Indexes 0 to 2 are the header, so the first card has its name at 3, delete at 4, expand at 5
    // and the add button at 6.
    EXPECT_EQ(expected[6]->objectName(), "addEntryButton") << "the add-entry button is a stop";

    // Ctrl+F from a row; Escape clears the search.
    VaultEntryItem* row = p->section(QStringLiteral("Work"))->rows().front();
    row->setFocus(Qt::TabFocusReason);
    QTest::keyClick(row, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(focused(), p->searchField());
    QTest::keyClicks(p->searchField(), QStringLiteral("bank"));
    Settle();
    EXPECT_EQ(Names(p->shownSections()), QStringList{"Banking"});
    QTest::keyClick(p->searchField(), Qt::Key_Escape);
    Settle();
    EXPECT_TRUE(p->searchField()->text().isEmpty());
    EXPECT_EQ(p->shownSections().size(), 3u);

    // Escape in an edit puts the old value back and stores nothing.
    const auto stored = prefs.getString("vault_categories");
    // The search in between has hidden this card and shown it again, which may have replaced its
    // rows, so the row is fetched once more.
    row = p->section(QStringLiteral("Work"))->rows().front();
    row->setFocus(Qt::TabFocusReason);  // the title's stop
    QTest::keyClick(row, Qt::Key_Return);
    auto* title = row->findChild<QLineEdit*>(QStringLiteral("titleEdit"));
    ASSERT_NE(title, nullptr);
    QTest::keyClicks(title, QStringLiteral("Changed"));
    QTest::keyClick(title, Qt::Key_Escape);
    Settle();
    EXPECT_FALSE(row->isEditing(Field::Title));
    EXPECT_EQ(row->lineText(Field::Title), "Work login");
    // The editor had the focus and is closed now. Someone working with the keyboard would lose
    // their place if the focus did not return to the row.
    EXPECT_EQ(focused(), row) << "the focus stays on the row";
    CategorySection* work = p->section(QStringLiteral("Work"));
    auto* name = work->findChild<app::VaultText*>(QStringLiteral("categoryName"));
    name->setFocus(Qt::TabFocusReason);
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(work->isEditingName());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Job"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    Settle();
    EXPECT_FALSE(work->isEditingName());
    // The same widget is still found under the old name, so the card was neither renamed nor
    // rebuilt.
    EXPECT_EQ(p->section(QStringLiteral("Work")), work);
    EXPECT_EQ(prefs.getString("vault_categories"), stored) << "nothing was saved";

    // A confirmation: Escape cancels, Enter confirms.
    auto* remove = work->findChild<QToolButton*>(QStringLiteral("deleteCategoryButton"));
    remove->setFocus(Qt::TabFocusReason);
    QTest::keyClick(remove, Qt::Key_Space);
    Settle();
    app::ModalOverlay* dialog = app::ModalOverlay::topmost(p);
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    Settle();
    EXPECT_EQ(app::ModalOverlay::topmost(p), nullptr);
    ASSERT_NE(p->section(QStringLiteral("Work")), nullptr);
    // The cancelled deletion has kept the card, so the button found before is still there and is
    // used a second time.
    remove->setFocus(Qt::TabFocusReason);
    QTest::keyClick(remove, Qt::Key_Space);
    Settle();
    ASSERT_NE(app::ModalOverlay::topmost(p), nullptr);
    // Enter is sent to the dialog itself and must confirm without a button having been chosen
    // first.
    QTest::keyClick(app::ModalOverlay::topmost(p), Qt::Key_Return);
    ASSERT_TRUE(
        testsupport::waitFor([&] { return p->section(QStringLiteral("Work")) == nullptr; }));

    // The move picker: Down into the names, Down again, Enter chooses.
    row = p->section(QStringLiteral("Personal"))->rows().front();
    row->setFocus(Qt::TabFocusReason);
    // The first Tab stays within the row and goes from the title to its move action, which Space
    // then triggers.
    QTest::keyClick(row, Qt::Key_Tab);  // title -> move
    QTest::keyClick(row, Qt::Key_Space);
    ASSERT_TRUE(testsupport::waitFor([&] { return app::ModalOverlay::topmost(p) != nullptr; }));
    auto* search =
        app::ModalOverlay::topmost(p)->findChild<QLineEdit*>(QStringLiteral("categorySearchField"));
    ASSERT_TRUE(testsupport::waitFor([&] { return search->hasFocus(); }));
    QTest::keyClick(search, Qt::Key_Return);
    Settle();
    EXPECT_NE(app::ModalOverlay::topmost(p), nullptr) << "Enter in the field chooses nothing";
    // "Work" has been deleted and "Personal" is where the entry already is, so "Banking" is the
    // first name below the field. Up leads back from it into the field.
    QTest::keyClick(search, Qt::Key_Down);
    EXPECT_EQ(qobject_cast<QPushButton*>(focused())->text(), "Banking");
    QTest::keyClick(focused(), Qt::Key_Up);
    EXPECT_EQ(focused(), search);
    QTest::keyClick(search, Qt::Key_Down);
    QTest::keyClick(focused(), Qt::Key_Return);
    // The move is complete when "Banking" has its own row and the moved one; "Personal" is then
    // left empty.
    ASSERT_TRUE(testsupport::waitFor([&] {
        CategorySection* banking = p->section(QStringLiteral("Banking"));
        return banking && banking->rows().size() == 2;
    }));
    EXPECT_EQ(p->section(QStringLiteral("Personal"))->rows().size(), 0u);
}

// With cards taller than the view, whose rows are built only near it, Tab still goes through
// every row of a card in order and on to the next card, and Shift+Tab comes back the same way:
// the view follows the focus, and the rows ahead of it are there before the focus reaches them.
TEST_F(VaultPageTest, TabReachesEveryRowOfCardsTallerThanTheView) {
    app::VaultData data;
    constexpr int kEntries = 30;
    for (const char* name : {"First", "Second"}) {
        app::VaultCategory category;
        category.name = name;
        for (int e = 0; e < kEntries; ++e) {
            app::VaultEntry entry;
            entry.set("title",
                      QStringLiteral("%1 %2").arg(name).arg(e, 2, 10, QChar('0')).toStdString());
            entry.set("password", "");
            entry.set("description", "");
            // The seconds count down, so entry 0 gets 59 and entry 29 gets 30. The newest comes
            // first on the page, which makes the order shown the same as the order of the numbers.
            entry.set("updatedTime", QStringLiteral("2026-01-01T10:00:%1.000")
                                         .arg(59 - e, 2, 10, QChar('0'))
                                         .toStdString());
            category.entries.push_back(entry);
        }
        data.categories.push_back(category);
    }
    ASSERT_TRUE(app::VaultRepository::instance().save(data).ok());
    VaultPage* p = page(420, false);
    CategorySection* first = p->section(QStringLiteral("First"));
    ASSERT_NE(first, nullptr);
    // These two checks secure the premise: the card is more than twice as tall as the view, and
    // some of its rows do not exist yet. Otherwise Tab would have nothing special to get right.
    ASSERT_GT(first->height(), 2 * p->scrollArea()->viewport()->height());
    ASSERT_LT(first->rows().size(), static_cast<size_t>(kEntries))
        << "rows are built near the view";

    auto* name = first->findChild<app::VaultText*>(QStringLiteral("categoryName"));
    ASSERT_NE(name, nullptr);
    name->setFocus(Qt::TabFocusReason);
    // The entries whose rows the focus visits, in order, until it reaches the second card.
    auto walk = [&](bool forward, auto done) {
        QStringList visited;
        // The limit of 2000 keys ends a walk that goes in circles, and the comparison of the lists
        // then reports what is missing.
        for (int i = 0; i < 2000 && !done(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                            forward ? Qt::NoModifier : Qt::ShiftModifier);
            // Rows are built while events are processed, so this gives the page the chance to make
            // the next ones before the following Tab.
            QApplication::processEvents();
            if (auto* row = qobject_cast<VaultEntryItem*>(QApplication::focusWidget())) {
                // One row takes several Tabs, so its title is noted only when it differs from the
                // last one. A row the focus returns to later would appear twice and fail the
                // comparison.
                if (visited.isEmpty() || visited.back() != row->fields().title) {
                    visited << row->fields().title;
                }
                const QRect place(row->mapTo(p->scrollArea()->viewport(), QPoint(0, 0)),
                                  row->size());
                EXPECT_TRUE(place.intersects(p->scrollArea()->viewport()->rect()))
                    << "the view follows the focus to " << row->fields().title.toStdString();
            }
        }
        return visited;
    };
    QStringList expected;
    for (int e = 0; e < kEntries; ++e) {
        expected << QStringLiteral("First %1").arg(e, 2, 10, QChar('0'));
    }
    CategorySection* second = p->section(QStringLiteral("Second"));
    // Stops once the focus is anywhere in the second card, so the list holds only rows of the
    // first.
    const QStringList forward =
        walk(true, [&] { return second->isAncestorOf(QApplication::focusWidget()); });
    EXPECT_EQ(forward, expected);

    // And back from the second card's name through the first card's rows to its name.
    std::reverse(expected.begin(), expected.end());
    // Starts where the walk forward ended and stops at the name of the first card, which lies
    // above its rows, so all thirty must appear in reverse.
    const QStringList backward = walk(false, [&] {
        return QApplication::focusWidget() ==
               first->findChild<app::VaultText*>(QStringLiteral("categoryName"));
    });
    EXPECT_EQ(backward, expected);
    delete p;
}

// Every button that shows only an icon is named by its tooltip for screen readers, in both
// layouts and in search mode (the pin button).
TEST_F(VaultPageTest, EveryIconButtonIsNamedByItsTooltip) {
    storeVault({"Work", "Personal"});
    for (const bool wide : {true, false}) {
        for (const char* query : {"", "work"}) {
            SCOPED_TRACE(testing::Message() << (wide ? "wide " : "narrow ") << query);
            VaultPage* p = page(wide ? 1400 : 420, wide);
            p->searchField()->setText(QString::fromLatin1(query));
            Settle();
            int named = 0;
            for (QAbstractButton* button : p->findChildren<QAbstractButton*>()) {
                auto* tool = qobject_cast<QToolButton*>(button);
                // A button counts as icon-only if it has no text, or if it is a tool button whose
                // style hides the text it has.
                const bool iconOnly = button->text().isEmpty() ||
                                      (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly);
                if (!button->isVisible() || !iconOnly) {
                    continue;
                }
                QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
                ASSERT_NE(iface, nullptr);
                // An empty name and an empty tooltip would be equal, so the name is first required
                // not to be empty.
                EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty())
                    << button->metaObject()->className() << " in "
                    << button->parentWidget()->metaObject()->className() << " "
                    << button->parentWidget()->objectName().toStdString();
                EXPECT_EQ(iface->text(QAccessible::Name), button->toolTip())
                    << button->objectName().toStdString();
                ++named;
            }
            // Without this the test would also pass if the filter above had skipped every button.
            EXPECT_GT(named, 4);
            delete p;
        }
    }
}

}  // namespace
