// The vault's ways into the authenticator, in the real shell: a linked entry opens its account
// on the authenticator tab (wide) or on a page pushed on top (narrow), and "Create & link" ends
// with the account made there linked to the entry.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>
#include <memory>

#include "config/app_config.h"
#include "pages/main_navigation.h"
#include "pages/totp_page.h"
#include "pages/vault_page.h"
#include "services/encryption_service.h"
#include "services/totp_focus_request.h"
#include "services/totp_store.h"
#include "services/vault_repository.h"
#include "support/app/fake_clipboard.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"
#include "support/wait.h"
#include "theme/app_theme.h"
#include "widgets/category_section.h"
#include "widgets/localization_scope.h"
#include "widgets/modal_overlay.h"
#include "widgets/route_stack.h"
#include "widgets/totp_link_sheets.h"
#include "widgets/totp_sheets.h"
#include "widgets/totp_views.h"
#include "widgets/vault_entry_item.h"

namespace {

using app::MainNavigation;
using app::ModalOverlay;
using app::TotpItem;
using app::TotpStore;
using app::VaultEntryItem;
using testsupport::runTask;
using testsupport::waitFor;

// All accounts that add() makes share this secret, so the tests tell them apart by id or issuer.
const QString kSecret = QStringLiteral("JBFHX9CSUMMI2IFV");

// processEvents alone does not deliver the deletions that deleteLater has queued, so they are sent
// by hand. A deletion or a handler may queue more work, hence the four rounds instead of one.
void Settle() {
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

class TotpVaultLinksTest : public ::testing::Test {
protected:
    // Puts in-memory stores behind the process-wide preference and secure storage before anything
    // reads them. The pending focus request is process-wide too, so it is taken and dropped here,
    // or a request left by an earlier test could steer the page of this one.
    void SetUp() override {
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secure);
        app::AppConfig::resetForTesting();
        // Answers one variable and reports every other as unset, so the environment of the machine
        // running the tests cannot change the configuration.
        app::AppConfig::setEnvironmentReader([](const char* name) -> std::optional<QString> {
            if (QLatin1String(name) == QLatin1String("FEATURE")) {
                return QStringLiteral("single");
            }
            return std::nullopt;
        });
        app::AppConfig::initialize(QStringList{});
        (void)app::TotpFocusRequest::instance().take();
    }
    // The widgets go first, while the stores they may still reach are installed. The queued work
    // then gets forty rounds (ten times the four of Settle) to finish, and only after that are the
    // stores detached, since they are members that die with the fixture.
    void TearDown() override {
        root.reset();
        for (int i = 0; i < 10; ++i) {
            Settle();
        }
        (void)app::TotpFocusRequest::instance().take();
        app::SecureStorage::setInstance(nullptr);
        app::PreferenceStore::setInstance(nullptr);
    }

    // The vault "Work" with "Mail" (linked to `linkedId` when given) and "Chat".
    void storeVault(const QString& linkedId) {
        app::VaultData data;
        app::VaultCategory work;
        work.name = "Work";
        for (const char* title : {"Mail", "Chat"}) {
            app::VaultEntry entry;
            entry.set("title", title);
            entry.set("password",
                      runTask(app::EncryptionService::encryptPassword("pw")).toStdString());
            entry.set("description", "");
            entry.set("updatedTime", "2026-01-01T10:00:00.000");
            // The link is kept on the entry itself. With an empty `linkedId` the field is not set
            // at all, which is how "Chat" and an unlinked "Mail" are stored.
            if (std::string(title) == "Mail" && !linkedId.isEmpty()) {
                entry.set("totpId", linkedId.toStdString());
            }
            work.entries.push_back(entry);
        }
        data.categories.push_back(work);
        // A failing ASSERT in a helper leaves only the helper; the calling test goes on.
        ASSERT_TRUE(app::VaultRepository::instance().save(data).ok());
    }
    // The returned item carries the id the store gave it. A test that links the account passes
    // that id to storeVault, so it has to add the account first.
    TotpItem add(const QString& issuer) {
        app::TotpAccountDraft draft;
        draft.issuer = issuer;
        draft.secret = kSecret;
        return runTask(TotpStore::addFromDraft(draft));
    }

    // Shows the real navigation inside a route stack and returns once the vault page has loaded.
    // Accounts and vault must be stored before the call, as the page loads them while it opens.
    // The width picks the behaviour under test: 1200 opens the account on the tab, 700 pushes a
    // page.
    MainNavigation* shell(int width) {
        root = std::make_unique<app::LocalizationScope>(app::AppLocale{"en", "", "US"});
        app::AppTheme::apply(root.get());
        auto* layout = new QVBoxLayout(root.get());
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new MainNavigation();
        stack = new app::RouteStack(nav, root.get());
        layout->addWidget(stack);
        root->resize(width, 800);
        root->show();
        auto* vault = static_cast<app::VaultPage*>(nav->page(0));
        EXPECT_TRUE(waitFor([&] { return !vault->isShowingLoading(); }));
        Settle();
        return nav;
    }
    // Looks the row up afresh on every call and gives null while the section or the row does not
    // exist yet, so that clickTotp can poll it.
    VaultEntryItem* row(const QString& title) {
        auto* vault = static_cast<app::VaultPage*>(nav->page(0));
        app::CategorySection* section = vault->section("Work");
        if (!section) {
            return nullptr;
        }
        for (VaultEntryItem* item : section->rows()) {
            if (item->fields().title == title) {
                return item;
            }
        }
        return nullptr;
    }
    // The action is a rectangle within the row, so the click goes to the row widget at the centre
    // of that rectangle.
    void clickTotp(const QString& title) {
        VaultEntryItem* entry = nullptr;
        ASSERT_TRUE(waitFor([&] { return (entry = row(title)) != nullptr; }));
        QTest::mouseClick(entry, Qt::LeftButton, {},
                          entry->actionRect(VaultEntryItem::Action::Totp).center());
    }
    // Waits until the topmost overlay is of the asked type. An overlay of another type on top
    // leaves `found` null, and so does a timeout, which is why callers assert the result before
    // using it.
    template <typename Sheet>
    Sheet* sheet() {
        Sheet* found = nullptr;
        waitFor([&] {
            found = qobject_cast<Sheet*>(ModalOverlay::topmost(root.get()));
            return found != nullptr;
        });
        Settle();
        return found;
    }
    QString vaultText() { return prefs.getString("vault_categories").value_or(QString()); }

    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
    testsupport::FakeClipboard clipboard;
    std::unique_ptr<app::LocalizationScope> root;
    // Borrowed pointers into the widget tree under `root`; they dangle once `root` is reset.
    MainNavigation* nav = nullptr;
    app::RouteStack* stack = nullptr;
};

// The linked account is added neither first nor last, so its place at the front of the cards
// cannot come from the order of adding, read either way. It shows that the link's id picked the
// card.
TEST_F(TotpVaultLinksTest, WideALinkedEntryOpensItsAccountOnTheAuthenticatorTab) {
    add("Other");
    const TotpItem linked = add("Linked");
    add("Newest");
    storeVault(linked.id);
    shell(1200);
    clickTotp("Mail");
    auto* view = sheet<app::TotpViewSheet>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(nav->selectedIndex(), 3);
    EXPECT_EQ(view->model()->item().id, linked.id);
    auto* page = static_cast<app::TotpPage*>(nav->page(3));
    EXPECT_EQ(page->shownCards().front()->item().id, linked.id);
    EXPECT_TRUE(page->shownCards().front()->isHighlighted());
}

TEST_F(TotpVaultLinksTest, NarrowALinkedEntryOpensThePageOnTopAndTheVaultReloadsAfter) {
    const TotpItem linked = add("Linked");
    add("Newest");
    storeVault(linked.id);
    shell(700);
    clickTotp("Mail");
    auto* view = sheet<app::TotpViewSheet>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->model()->item().id, linked.id);
    // The page on top of the stack is a TotpPage of its own, and the navigation lies beneath it.
    auto* pushed = qobject_cast<app::TotpPage*>(stack->top());
    ASSERT_NE(pushed, nullptr);
    EXPECT_EQ(pushed->totpId(), linked.id);
    ASSERT_NE(pushed->backButton(), nullptr);
    EXPECT_EQ(pushed->backButton()->accessibleName(), "Back");
    view->done(0);
    // The sheet has to be gone before Escape is sent, so that the key tests the page and not an
    // overlay still above it.
    ASSERT_TRUE(waitFor([&] { return ModalOverlay::topmost(root.get()) == nullptr; }));
    // Escape leaves the pushed page like its back arrow.
    pushed->setFocus();
    QTest::keyClick(pushed, Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return stack->top() == nav; }));
}

TEST_F(TotpVaultLinksTest, CreateAndLinkEndsWithTheNewAccountLinkedToTheEntry) {
    add("Existing");
    storeVault({});
    shell(1200);
    clickTotp("Chat");
    // "Chat" has no link, so the same click that opens an account for "Mail" brings up the choice
    // instead.
    auto* choice = sheet<app::TotpLinkChoiceSheet>();
    ASSERT_NE(choice, nullptr);
    choice->createRow()->click();
    app::TotpPage* pushed = nullptr;
    ASSERT_TRUE(waitFor([&] { return (pushed = qobject_cast<app::TotpPage*>(stack->top())); }));
    Settle();
    pushed->addButton()->click();
    auto* editor = sheet<app::TotpEditorSheet>();
    ASSERT_NE(editor, nullptr);
    editor->issuerField()->setText("Chat service");
    editor->secretField()->setText("GEZDGNBVGY3TQOJQ");
    editor->saveButton()->click();
    // Two cards are "Existing" plus the one just saved, so the save has finished before the page
    // is left.
    ASSERT_TRUE(waitFor([&] { return pushed->shownCards().size() == 2; }));
    pushed->leave();
    ASSERT_TRUE(waitFor([&] { return stack->top() == nav; }));
    std::optional<TotpItem> made;
    // The link is looked up only after the page has closed, and polled, because it may be stored a
    // little later than the stack shows the navigation again.
    ASSERT_TRUE(waitFor([&] {
        made = runTask(TotpStore::findByVaultLink("Work", "Chat"));
        return made.has_value();
    }));
    EXPECT_EQ(made->issuer, "Chat service");
    // The id must also be in the stored vault text, so the link is checked from the entry's side
    // as well as from the account's.
    EXPECT_TRUE(vaultText().contains(made->id));
}

}  // namespace
