// The authenticator page and its sheets on the real widgets, offscreen, with real encryption
// and a preference store in memory: codes on the cards, the keyboard, the focus request from
// the vault, the imports by paste, file, QR image and camera frame, the editor and the review.
#include "pages/totp_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "pages/main_navigation.h"
#include "pages/totp_qr_scanner_page.h"
#include "services/totp_focus_request.h"
#include "services/totp_service.h"
#include "services/totp_store.h"
#include "support/app/fake_clipboard.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/qr_image.h"
#include "support/app/run_task.h"
#include "support/ink.h"
#include "support/text_fit.h"
#include "support/wait.h"
#include "theme/app_theme.h"
#include "utils/clock.h"
#include "utils/detached_task.h"
#include "widgets/camera_feed.h"
#include "widgets/camera_module.h"
#include "widgets/localization_scope.h"
#include "widgets/modal_overlay.h"
#include "widgets/route_stack.h"
#include "widgets/snack_bar.h"
#include "widgets/totp_import_files.h"
#include "widgets/totp_sheets.h"
#include "widgets/totp_views.h"
#include "widgets/vault_notice_banner.h"

namespace {

using app::ModalOverlay;
using app::TotpCard;
using app::TotpItem;
using app::TotpPage;
using app::TotpService;
using app::TotpStore;
using testsupport::runTask;
using testsupport::waitFor;

// Sixteen upper case Base32 characters. The case matters to the comparisons: the editor test types
// this secret in lower case and expects the stored one to come back in this form.
const QString kSecret = QStringLiteral("JBFHX9CSUMMI2IFV");
// A second secret, so that two accounts in one test have different keys.
const QString kOther = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");

// Deferred deletes are sent by hand because processEvents() alone does not reliably carry them out
// when no event loop is running. Rebuilt cards and closed sheets would otherwise linger. Several
// rounds are made as one event can post the next.
void Settle() {
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Swaps the process-wide stores, clock and configuration for ones the test controls, and puts them
// back afterwards. The page is not opened in SetUp, so a test can first fill the store with add()
// and have open() load the result.
class TotpPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both stores are in place before the configuration is initialized and before any page is
        // made, so nothing in the test starts on the real ones.
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secure);
        app::AppConfig::resetForTesting();
        // Answers a single variable and reports the others as unset, so the environment of the
        // machine running the tests has no say in the configuration.
        app::AppConfig::setEnvironmentReader([](const char* name) -> std::optional<QString> {
            if (QLatin1String(name) == QLatin1String("FEATURE")) {
                return QStringLiteral("single");
            }
            return std::nullopt;
        });
        app::AppConfig::initialize(QStringList{});
        (void)app::TotpFocusRequest::instance().take();
        setSeconds(1700000000);  // 20 s into a period: 10 s left
        // The paste tests read this clipboard, so text left by an earlier test must not be found
        // there.
        QApplication::clipboard()->clear();
    }
    void TearDown() override {
        // The window goes first, while the stores and the clock it uses are still installed.
        // Settle() then finishes pending deletes and events before those are taken away; the other
        // order would let a late event run without them.
        if (root) {
            root->close();
        }
        root.reset();
        Settle();
        app::TotpImportFiles::setPicker({});
        (void)app::TotpFocusRequest::instance().take();
        app::Clock::setSource({});
        app::SecureStorage::setInstance(nullptr);
        app::PreferenceStore::setInstance(nullptr);
    }
    // The time stands still until the test sets it again, so a code and its seconds left cannot
    // change between the click and the check, however slow the run is.
    static void setSeconds(int64_t seconds) {
        app::Clock::setSource([seconds] {
            return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
        });
    }

    // Goes through the store's own way of adding a draft and returns the stored item, whose id the
    // tests use to find the card. Called before open(), so that the page finds the account when it
    // loads.
    TotpItem add(const QString& issuer, const QString& label, const QString& secret = kSecret,
                 int digits = 6) {
        app::TotpAccountDraft draft;
        draft.issuer = issuer;
        draft.label = label;
        draft.secret = secret;
        draft.digits = digits;
        return runTask(TotpStore::addFromDraft(draft));
    }

    // The page as tab 3 of the shell (or pushed), in a route stack inside a localization scope.
    TotpPage* open(int width = 1000, bool inShell = true, app::AppLocale locale = {"en", "", "US"},
                   int height = 800) {
        // A test may call this several times. The new window is made first and then the old one is
        // destroyed with its stack, page and cards, so pointers from an earlier call must not be
        // used again.
        root = std::make_unique<app::LocalizationScope>(locale);
        app::AppTheme::apply(root.get());
        auto* layout = new QVBoxLayout(root.get());
        layout->setContentsMargins(0, 0, 0, 0);
        stack = new app::RouteStack(nullptr, root.get());
        layout->addWidget(stack);
        TotpPage* page = inShell
                             ? new TotpPage([this](int tab) { tapped.push_back(tab); }, {}, nullptr)
                             : new TotpPage(QString(), nullptr);
        stack->push(page);
        if (inShell) {
            // The wide layout starts at 769 pixels; 768 is still narrow. The screenshots below use
            // 769 for the tightest wide layout.
            page->setWideLayout(width > 768);
        }
        root->resize(width, height);
        root->show();
        root->activateWindow();
        // Expectations instead of assertions, because a fatal assertion can only be used in a
        // function that returns void.
        EXPECT_TRUE(QTest::qWaitForWindowActive(root.get()));
        EXPECT_TRUE(waitFor([&] { return !page->isShowingLoading(); }));
        Settle();
        return page;
    }

    // Waits for a sheet of the wanted type, not just for any sheet, so it can also be called while
    // the view sheet is giving way to the editor. Answers null when none appears in time.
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
    // Waits for the last overlay to go, since a sheet may still be there right after the key or
    // click that closes it. False means one stayed open.
    bool noSheet() {
        return waitFor([&] { return ModalOverlay::topmost(root.get()) == nullptr; });
    }
    // Reads whichever bar is up, so an earlier message has to be dismissed first or its text is
    // taken for the new one. An empty string means that no bar appeared.
    QString snack() {
        app::SnackBar* bar = nullptr;
        waitFor([&] { return (bar = app::SnackBar::current(root.get())) != nullptr; });
        return bar ? bar->text() : QString();
    }
    void dismissSnack() {
        if (app::SnackBar* bar = app::SnackBar::current(root.get())) {
            bar->dismiss();
            Settle();
        }
    }
    // Loads from the store, not from the page, so the checks hold for what was really saved.
    QList<TotpItem> stored() { return runTask(TotpStore::loadAll()); }

    // The stores are declared before root, and members are destroyed in reverse order, so a window
    // that is still there goes before the stores it works on.
    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
    // Records what the page copies. Pasting is a separate path in these tests: they put the text
    // on the QApplication clipboard.
    testsupport::FakeClipboard clipboard;
    std::unique_ptr<app::LocalizationScope> root;
    // Owned by the window and replaced by every open().
    app::RouteStack* stack = nullptr;
    std::vector<int> tapped;
};

TEST_F(TotpPageTest, CodesStayHiddenUntilRevealedAndCopyWithoutBeingShown) {
    const TotpItem six = add("Mail", "me");
    // An eight digit account next to a six digit one shows that the number of bullets follows the
    // account and is not fixed.
    const TotpItem eight = add("Bank", "", kOther, 8);
    TotpPage* page = open();
    ASSERT_EQ(page->shownCards().size(), 2u);
    TotpCard* bank = page->card(eight.id);
    TotpCard* mail = page->card(six.id);
    EXPECT_EQ(bank->codeLabel()->text(), QString(8, QChar(0x2022)));
    EXPECT_EQ(mail->codeLabel()->text(), QString(6, QChar(0x2022)));
    EXPECT_FALSE(mail->countdown()->isVisible());
    EXPECT_EQ(mail->codeLabel()->accessibleName(), "Verification code");
    EXPECT_EQ(mail->revealButton()->accessibleName(), "Show code");

    // Copying a hidden code copies it and shows nothing of it.
    QTest::mouseClick(mail->copyButton(), Qt::LeftButton);
    EXPECT_EQ(snack(), "Verification code copied to clipboard, and will be cleared in 30s");
    // Worked out under the same fixed clock as the page's code, so the two can only differ if the
    // page copied something else.
    EXPECT_EQ(clipboard.current, TotpService::generateCode(kSecret, "SHA1", 6, 30));
    EXPECT_EQ(mail->codeLabel()->text(), QString(6, QChar(0x2022)));

    QTest::mouseClick(mail->revealButton(), Qt::LeftButton);
    Settle();
    EXPECT_EQ(mail->codeLabel()->text(), *clipboard.current);
    EXPECT_TRUE(mail->countdown()->isVisible());
    EXPECT_EQ(mail->countdown()->text(), "10s remaining");
    EXPECT_EQ(mail->countdown()->accessibleName(), "10s remaining");
    EXPECT_FALSE(mail->countdown()->isWarning());
    EXPECT_EQ(mail->revealButton()->accessibleName(), "Hide code");

    // Five seconds left: the warning colour, from the next refresh on.
    setSeconds(1700000000 + 5);
    // Moving the clock changes nothing on the cards by itself; the refresh recomputes them.
    // 1700000005 is 25 seconds into a 30 second period, which leaves 5.
    runTask(page->model()->refreshCodes());
    EXPECT_EQ(mail->countdown()->text(), "5s remaining");
    EXPECT_TRUE(mail->countdown()->isWarning());
    // One second earlier leaves 6, so the two checks pin the edge: the warning begins at 5.
    setSeconds(1700000000 + 4);
    runTask(page->model()->refreshCodes());
    EXPECT_FALSE(mail->countdown()->isWarning()) << "6 seconds left";
}

// The view sheet's two copy buttons: each puts its own text on the clipboard and nothing else,
// in one write, and says which it copied (the secret also while it is hidden).
TEST_F(TotpPageTest, TheViewSheetCopiesTheSecretOrTheCodeAloneInOneWrite) {
    add("Mail", "me");
    TotpPage* page = open();
    QTest::mouseClick(page->shownCards().front(), Qt::LeftButton);
    auto* view = sheet<app::TotpViewSheet>();
    ASSERT_NE(view, nullptr);
    // The secret reaches the sheet some time after it opens. Copying before that would test an
    // empty box.
    ASSERT_TRUE(waitFor([&] { return view->secretBox()->text() == kSecret; }));
    ASSERT_EQ(view->secretBox()->echoMode(), QLineEdit::Password);
    const QString code = TotpService::generateCode(kSecret, "SHA1", 6, 30);
    ASSERT_EQ(view->codeLabel()->text(), code);
    struct Case {
        const char* what;
        QToolButton* button;
        QString copied;
        const char* said;
    };
    const Case cases[] = {
        {"copy secret", view->copySecretButton(), kSecret,
         "Secret copied to clipboard, and will be cleared in 30s"},
        {"copy code", view->copyCodeButton(), code,
         "Verification code copied to clipboard, and will be cleared in 30s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dismissSnack();
        // Starts the count afresh, so the single write expected below belongs to this click alone.
        clipboard.written.clear();
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_EQ(snack(), c.said);
        ASSERT_EQ(clipboard.written.size(), 1u);
        EXPECT_EQ(clipboard.written.front(), c.copied);
    }
}

TEST_F(TotpPageTest, TheKeyboardAloneOpensAnAccountAndItsEditorAndEscapeClosesThem) {
    add("Mail", "me");
    TotpPage* page = open();
    page->searchField()->setFocus();
    // The way in by keyboard: the first stop after the search field is the card itself, then its
    // own buttons in the order of the list below.
    QTest::keyClick(page->searchField(), Qt::Key_Tab);
    TotpCard* card = page->shownCards().front();
    EXPECT_TRUE(card->hasFocus());
    for (QWidget* next :
         {static_cast<QWidget*>(card->revealButton()), static_cast<QWidget*>(card->copyButton()),
          static_cast<QWidget*>(card->deleteButton()), static_cast<QWidget*>(page->addButton())}) {
        // With one account the delete button is the card's last stop, so the next Tab has to leave
        // the card for the add button.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
    card->setFocus();
    QTest::keyClick(card, Qt::Key_Return);
    auto* view = sheet<app::TotpViewSheet>();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(waitFor([&] { return view->secretBox()->text() == kSecret; }));
    EXPECT_EQ(view->secretBox()->echoMode(), QLineEdit::Password);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(noSheet());

    // Space has to open the account just as Return did above.
    QTest::keyClick(card, Qt::Key_Space);
    view = sheet<app::TotpViewSheet>();
    ASSERT_NE(view, nullptr);
    view->editButton()->setFocus();
    QTest::keyClick(view->editButton(), Qt::Key_Space);
    auto* editor = sheet<app::TotpEditorSheet>();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(waitFor([&] { return editor->secretField()->text() == kSecret; }));
    // One Escape has to leave no sheet at all: the view sheet the editor was opened from does not
    // come back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(noSheet());
}

TEST_F(TotpPageTest, AFocusRequestFromTheVaultRevealsHighlightsAndOpensTheAccount) {
    const TotpItem wanted = add("Wanted", "");
    add("Other", "");
    add("Third", "");
    TotpPage* page = open();
    // Hides the wanted account behind a search first, so the request has to undo the search before
    // it can show the card.
    page->searchField()->setText("Third");
    Settle();
    ASSERT_EQ(page->shownCards().size(), 1u);

    // Sent while the page is already open, so the page has to notice the request without being
    // loaded again.
    app::TotpFocusRequest::focus(wanted.id);
    auto* view = sheet<app::TotpViewSheet>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->model()->item().id, wanted.id);
    EXPECT_TRUE(page->searchField()->text().isEmpty()) << "the search no longer hides it";
    ASSERT_EQ(page->shownCards().size(), 3u);
    EXPECT_EQ(page->shownCards().front()->item().id, wanted.id);
    EXPECT_TRUE(page->shownCards().front()->isHighlighted());
    EXPECT_TRUE(page->model()->isRevealed(wanted.id));

    view->done(0);
    EXPECT_TRUE(noSheet());
    // The highlight ends by itself after a while, so this waits for it, whereas the revealed code
    // has to outlast it.
    EXPECT_TRUE(waitFor([&] { return !page->card(wanted.id)->isHighlighted(); }));
    EXPECT_TRUE(page->model()->isRevealed(wanted.id)) << "the code stays revealed";
}

// After a sheet or dialog closes the keyboard goes on from the card: Escape leaves a pushed
// page, and a card rebuilt or removed by what the sheet did hands the focus on.
TEST_F(TotpPageTest, AfterASheetClosesTheKeyboardGoesOnFromTheCard) {
    const TotpItem mail = add("Mail", "me");
    const TotpItem bank = add("Bank", "me");
    {
        SCOPED_TRACE("a focus request on the narrow pushed page");
        // Called for its window and stack. The page it opens is replaced by a plain widget, which
        // plays the vault beneath the page pushed next.
        open(700, false);
        // Pushed over the vault, as the narrow vault page pushes it.
        stack->replaceAll(new QWidget());
        Settle();
        auto* page = new TotpPage(QString());
        stack->push(page);
        // This page did not come from open(), so nothing has waited for its accounts yet, and the
        // request needs the card.
        ASSERT_TRUE(waitFor([&] { return !page->shownCards().empty(); }));
        Settle();
        ASSERT_EQ(stack->depth(), 2);
        app::TotpFocusRequest::focus(mail.id);
        auto* view = sheet<app::TotpViewSheet>();
        ASSERT_NE(view, nullptr);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_TRUE(noSheet());
        Settle();
        // The sheet was opened by the request and not from a card, so there is no earlier focus on
        // the card to fall back on; the page has to put it there.
        EXPECT_EQ(QApplication::focusWidget(), page->card(mail.id));
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        Settle();
        EXPECT_EQ(stack->depth(), 1) << "the second Escape leaves the page";
    }
    {
        SCOPED_TRACE("a saved edit rebuilds the card");
        TotpPage* page = open();
        TotpCard* card = page->card(mail.id);
        card->setFocus(Qt::TabFocusReason);
        QTest::keyClick(card, Qt::Key_Return);
        auto* view = sheet<app::TotpViewSheet>();
        ASSERT_NE(view, nullptr);
        QTest::keyClick(view->editButton(), Qt::Key_Return);
        auto* editor = sheet<app::TotpEditorSheet>();
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(waitFor([&] { return editor->secretField()->text() == kSecret; }));
        // The field holds "Mail" and the typed text goes after it, which gives the "Mail Box"
        // awaited below.
        QTest::keyClicks(editor->issuerField(), " Box");
        QTest::keyClick(editor->issuerField(), Qt::Key_Return);
        EXPECT_TRUE(noSheet());
        // Looked up by id every time, because saving rebuilds the card and the pointer taken
        // before the edit may no longer be valid.
        ASSERT_TRUE(waitFor([&] { return page->card(mail.id)->item().issuer == "Mail Box"; }));
        Settle();
        EXPECT_EQ(QApplication::focusWidget(), page->card(mail.id));
    }
    {
        SCOPED_TRACE("a deleted account hands the focus to the card in its place");
        TotpPage* page = open();
        ASSERT_EQ(page->shownCards().size(), 2u);
        TotpCard* first = page->shownCards().front();
        // Read before the deletion: afterwards the remaining card must be found by id, as the
        // cards may have been rebuilt.
        const QString other = page->shownCards().back()->item().id;
        first->deleteButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(first->deleteButton(), Qt::Key_Space);
        ASSERT_NE(sheet<app::AppDialog>(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // the default: delete
        EXPECT_TRUE(noSheet());
        ASSERT_TRUE(waitFor([&] { return page->shownCards().size() == 1; }));
        Settle();
        EXPECT_EQ(QApplication::focusWidget(), page->card(other));
    }
    (void)bank;
}

TEST_F(TotpPageTest, PasteImportsAKeyUriAndRefusesWhatLooksLikeACode) {
    TotpPage* page = open();
    EXPECT_TRUE(page->isShowingEmpty());
    QApplication::clipboard()->setText(
        QStringLiteral("otpauth://totp/Example:me@example.com?secret=%1&issuer=Example")
            .arg(kSecret));
    QTest::mouseClick(page->pasteButton(), Qt::LeftButton);
    // The message alone would not prove an import, so the card is awaited as well. Its title is
    // the issuer of the link.
    EXPECT_EQ(snack(), "Imported 1 account(s)");
    ASSERT_TRUE(waitFor([&] { return page->shownCards().size() == 1; }));
    EXPECT_EQ(page->shownCards().front()->titleLabel()->text(), "Example");
    dismissSnack();

    // Six digits with a space are what a user copies by mistake instead of the secret. The text
    // must be refused with its own message, and the account imported before must stay the only
    // one.
    QApplication::clipboard()->setText(QStringLiteral("123 456"));
    QTest::mouseClick(page->pasteButton(), Qt::LeftButton);
    EXPECT_TRUE(snack().startsWith("Clipboard looks like a verification code."));
    EXPECT_EQ(stored().size(), 1);
    dismissSnack();

    // An empty clipboard is no error: the button opens the editor for a new account instead.
    QApplication::clipboard()->clear();
    QTest::mouseClick(page->pasteButton(), Qt::LeftButton);
    auto* editor = sheet<app::TotpEditorSheet>();
    ASSERT_NE(editor, nullptr) << "nothing to paste: the editor for a new account";
    EXPECT_TRUE(editor->model()->isNew());
    editor->done(0);
}

// Writes bytes to a file in `dir` and answers it as the picked file.
app::TotpPickedFile Picked(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    // The file is closed before it is handed out, so that all bytes are on disk when the import
    // opens it by its path.
    const QString path = dir.filePath(name);
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();
    return app::TotpPickedFile{name, path, {}};
}

// A PNG of which only the header is real: it claims the given size.
QByteArray PngHeader(quint32 width, quint32 height) {
    // The CRC-32 that PNG uses, bit by bit with the reversed polynomial: start with all ones,
    // shift each byte through in eight steps, and invert the result at the end.
    auto crc = [](const QByteArray& data) {
        quint32 c = 0xFFFFFFFFu;
        for (const char byte : data) {
            c ^= static_cast<quint8>(byte);
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
        }
        return c ^ 0xFFFFFFFFu;
    };
    // PNG stores its numbers with the highest byte first: 20000 is 0x4E20 and becomes 00 00 4E 20.
    auto be = [](quint32 v) {
        QByteArray b(4, 0);
        for (int i = 0; i < 4; ++i) {
            b[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
        }
        return b;
    };
    // The chunk type, the size and five more bytes: bit depth 8, colour type 0 for greyscale, and
    // zeros for compression, filter and interlacing. The length 5 is given because the literal
    // contains zero bytes, at which a plain string would end.
    QByteArray ihdr =
        QByteArray("IHDR") + be(width) + be(height) + QByteArray("\x08\x00\x00\x00\x00", 5);
    // The length field counts the data only, 4 + 4 + 5 = 13, while the checksum covers the type as
    // well. It has to be right, or a reader could refuse the chunk for that and never get to the
    // size.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + be(13) + ihdr + be(crc(ihdr));
}

TEST_F(TotpPageTest, ImageAndTextFilesImportWithinTheirBounds) {
    QTemporaryDir dir;
    const QString uri = QStringLiteral("otpauth://totp/Shop:me?secret=%1&issuer=Shop").arg(kSecret);
    // The QR image is made by the qrencode tool, as a user's screenshot of one would be.
    const QString png = dir.filePath("code.png");
    // Needs the qrencode tool on the path. When it cannot be started the result is negative, and
    // the test stops here rather than going on without its image.
    ASSERT_EQ(QProcess::execute("qrencode", {"-o", png, "-s", "6", uri}), 0);
    QByteArray truncated;
    {
        QFile in(png);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        truncated = in.readAll();
        // Half of the bytes keep the PNG signature, so the file still looks like an image and only
        // fails while it is being read.
        truncated.truncate(truncated.size() / 2);
    }
    QImage blank(200, 200, QImage::Format_Grayscale8);
    blank.fill(255);
    blank.save(dir.filePath("blank.png"));

    // The count is the total in the store after the case, so the order matters: the first case
    // imports one account and the later ones must leave it at one. The message "Review import"
    // stands for the review sheet; the others are snack bar texts.
    struct Case {
        const char* what;
        app::TotpPickedFile file;
        QString message;
        int storedAfter;
    };
    // The huge image is a file of 33 bytes that claims 400 million pixels, so the refusal has to
    // come from the claimed size or the absent data. The big text is one byte over the limit, the
    // smallest size that has to be refused.
    const Case cases[] = {
        {"a QR image made with qrencode", {"code.png", png, {}}, "Imported 1 account(s)", 1},
        {"an image without a code",
         {"blank.png", dir.filePath("blank.png"), {}},
         "Could not read a valid authenticator QR code",
         1},
        {"a truncated PNG", Picked(dir, "cut.png", truncated),
         "Could not read a valid authenticator QR code", 1},
        {"a PNG of 20,000 by 20,000 pixels", Picked(dir, "huge.png", PngHeader(20000, 20000)),
         "Could not read a valid authenticator QR code", 1},
        {"a text file with two links",
         Picked(dir, "two.txt",
                (uri + "\n" + QStringLiteral("otpauth://totp/b?secret=%1").arg(kOther)).toUtf8()),
         "Review import", 1},
        {"a text file that is not UTF-8", Picked(dir, "bad.txt", QByteArray("otpauth://\xff\xfe")),
         "Invalid Base32 secret or otpauth URI", 1},
        {"a text file over a megabyte",
         Picked(dir, "big.txt", QByteArray(app::TotpImportFiles::kMaxTextFileBytes + 1, 'A')),
         "Invalid Base32 secret or otpauth URI", 1},
    };
    TotpPage* page = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const app::TotpPickedFile file = c.file;
        // Takes the place of the system's file dialog and answers at once. The closure holds its
        // own copy of the file, and TearDown puts the usual picker back.
        app::TotpImportFiles::setPicker(
            [file](QWidget*, QString title) -> QCoro::Task<std::optional<app::TotpPickedFile>> {
                EXPECT_EQ(title, "Import file");
                co_return file;
            });
        QTest::mouseClick(page->importButton(), Qt::LeftButton);
        if (c.message == "Review import") {
            auto* review = sheet<app::TotpImportReviewSheet>();
            ASSERT_NE(review, nullptr);
            EXPECT_EQ(review->checks().size(), 2);
            // Closed without importing, which is why two readable links leave the store at one
            // account.
            review->done(0);
            EXPECT_TRUE(noSheet());
        } else {
            EXPECT_EQ(snack(), c.message);
        }
        EXPECT_EQ(stored().size(), c.storedAfter);
        // Several cases in a row expect the same words, so a bar left standing would let the next
        // case pass without a message of its own.
        dismissSnack();
    }
}

TEST_F(TotpPageTest, TheEditorPreviewsSavesAndKeepsItsErrorUntilTheSecretChanges) {
    TotpPage* page = open();
    QTest::mouseClick(page->addButton(), Qt::LeftButton);
    auto* editor = sheet<app::TotpEditorSheet>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->secretField()->echoMode(), QLineEdit::Password);
    // Both buttons are missing altogether for a new account, not merely hidden, so code that uses
    // them has to allow for null.
    EXPECT_EQ(editor->deleteButton(), nullptr);
    EXPECT_EQ(editor->linkButton(), nullptr);

    // The digit 1 is not in the Base32 alphabet, which has A to Z and 2 to 7.
    QTest::keyClicks(editor->secretField(), "1111");
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return editor->errorLine()->isVisible(); }));
    EXPECT_EQ(editor->errorLine()->text(), "Invalid Base32 secret or otpauth URI");
    EXPECT_FALSE(editor->previewCode()->isVisible());

    // Selects the refused text so that typing replaces it. The first change has to take the error
    // away without another save.
    editor->secretField()->selectAll();
    QTest::keyClicks(editor->secretField(), kSecret.toLower());
    EXPECT_FALSE(editor->errorLine()->isVisible()) << "the user answered it";
    EXPECT_TRUE(editor->previewCode()->isVisible());
    EXPECT_EQ(editor->previewCode()->text(), TotpService::generateCode(kSecret, "SHA1", 6, 30));
    QTest::keyClicks(editor->issuerField(), "Forum");
    // Return in a text field saves, the same as the button.
    QTest::keyClick(editor->issuerField(), Qt::Key_Return);
    EXPECT_TRUE(noSheet());
    ASSERT_TRUE(waitFor([&] { return page->shownCards().size() == 1; }));
    EXPECT_EQ(stored().front().issuer, "Forum");

    // Generate on a filled field asks first; Cancel keeps the secret.
    TotpCard* card = page->shownCards().front();
    QTest::mouseClick(card, Qt::LeftButton);
    auto* view = sheet<app::TotpViewSheet>();
    ASSERT_NE(view, nullptr);
    view->editButton()->click();
    editor = sheet<app::TotpEditorSheet>();
    ASSERT_NE(editor, nullptr);
    // The stored secret is loaded after the editor opens. Pressing generate before that would find
    // an empty field, and no question would be asked.
    ASSERT_TRUE(waitFor([&] { return editor->secretField()->text() == kSecret; }));
    editor->generateButton()->click();
    auto* ask = sheet<app::AppDialog>();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->titleLabel()->text(), "Replace secret?");
    // Ends the question without agreeing. The editor below it has to stay open with its secret
    // untouched.
    ask->done(0);
    Settle();
    EXPECT_EQ(editor->secretField()->text(), kSecret);
    editor->done(0);
}

TEST_F(TotpPageTest, AccountsThatCannotBeReadAreSaidAndNoFailedSaveIsTakenForABadSecret) {
    // Set before the page opens, so the very first load already meets text that it cannot parse.
    prefs.setString("vault_totp", "not json");
    TotpPage* page = open();
    app::VaultNoticeBanner* banner = page->storeNoticeBanner();
    ASSERT_TRUE(banner->isVisible());
    // Kept to compare with the later messages: a refused paste and a refused save have to give
    // this reason and not blame the secret.
    const QString said = banner->messageLabel()->text();
    EXPECT_TRUE(said.startsWith("Your stored authenticator accounts could not be read"))
        << said.toStdString();
    EXPECT_TRUE(said.contains("vault_totp_unreadable_")) << "names the copy";
    // Unreadable accounts are not the same as none, so the page must not claim that there are no
    // accounts yet.
    for (QLabel* label : page->findChildren<QLabel*>()) {
        EXPECT_FALSE(label->isVisible() && label->text() == "No authenticator accounts yet");
    }

    // A pasted account and one typed in the editor are refused with the banner's words, and
    // the stored text stays.
    QApplication::clipboard()->setText(
        QStringLiteral("otpauth://totp/Mail?secret=%1").arg(kSecret));
    QTest::mouseClick(page->pasteButton(), Qt::LeftButton);
    EXPECT_EQ(snack(), said);
    dismissSnack();
    QTest::mouseClick(page->addButton(), Qt::LeftButton);
    // A guarded pointer, as a save that wrongly closed the sheet would also delete it. The pointer
    // then turns null and the check below reports it instead of reading freed memory.
    QPointer<app::TotpEditorSheet> editor = sheet<app::TotpEditorSheet>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor->secretField(), kSecret);
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    EXPECT_EQ(snack(), said);
    dismissSnack();
    ASSERT_TRUE(editor) << "the sheet stays for another try";
    EXPECT_FALSE(editor->errorLine()->isVisible());
    // Neither attempt may write over the text that could not be read, since that would destroy
    // what is left of the accounts.
    EXPECT_EQ(prefs.getString("vault_totp"), "not json");

    // Once the store reads again, a write it refuses is said as a failed save.
    prefs.remove("vault_totp");
    prefs.failWrites(true);
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(
        snack().startsWith("The authenticator accounts could not be saved, so nothing was "
                           "changed: "));
    prefs.failWrites(false);
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->errorLine()->isVisible());
    EXPECT_EQ(ModalOverlay::topmost(root.get()), editor.data());
    editor->done(0);
}

TEST_F(TotpPageTest, AReviewOfAThousandAccountsOpensAndAnEmptySelectionImportsNothing) {
    QString text;
    // Exactly as many links as one import may hold, so the limit itself has to be accepted.
    for (int i = 0; i < app::TotpService::kMaxImportAccounts; ++i) {
        // Ten bytes that differ for every account: 7 becomes "0000000007". Each link thus has a
        // secret of its own, and no two look like the same account.
        const QByteArray seed = QByteArray::number(i).rightJustified(10, '0');
        text += QStringLiteral("otpauth://totp/a%1?secret=%2\n")
                    .arg(i)
                    .arg(TotpService::encodeBase32(reinterpret_cast<const uint8_t*>(seed.data()),
                                                   seed.size()));
    }
    TotpPage* page = open();
    // Left to run on its own, as the import finishes only once the review is answered, and the
    // test has to answer it.
    app::startDetached(page->handleImportText(text), QStringLiteral("test import"));
    auto* review = sheet<app::TotpImportReviewSheet>();
    ASSERT_NE(review, nullptr);
    ASSERT_EQ(review->checks().size(), app::TotpService::kMaxImportAccounts);
    EXPECT_EQ(review->checks().front()->text(), "a0");
    for (QCheckBox* check : review->checks()) {
        check->setChecked(false);
    }
    // Keyboard: Space ticks the focused row back.
    review->checks()[1]->setFocus();
    // All rows were unticked just before, so the one selected account can only come from this key
    // press.
    QTest::keyClick(review->checks()[1], Qt::Key_Space);
    EXPECT_EQ(review->selected().size(), 1);
    review->checks()[1]->setChecked(false);
    review->importButton()->click();
    EXPECT_TRUE(noSheet());
    Settle();
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_EQ(app::SnackBar::current(root.get()), nullptr) << "an empty selection says nothing";
}

TEST_F(TotpPageTest, TheReviewSaysWhichAccountsWereLeftOutAndWhy) {
    // An export of five: a and b, c with algorithm code 4 (MD5), d counter-based, e with
    // digit code 3.
    const QString link = QStringLiteral(
        "otpauth-migration://offline?data=Cg8KCkhlbGxvId6tvu8SAWEKDwoKb3RoZXIxMjM0NRIBYgoRCgpt"
        "ZDVzZWNyZXQhEgFjIAQKEQoKaG90cHNlY3JldBIBZDABChEKCmRpZ2l0c2VjISESAWUoAw");
    TotpPage* page = open();
    app::startDetached(page->handleImportText(link), QStringLiteral("test import"));
    auto* review = sheet<app::TotpImportReviewSheet>();
    ASSERT_NE(review, nullptr);
    // Of the five accounts two can be imported. The other three have to be explained: d as
    // counter-based, c and e together in one line as their codes would be wrong.
    ASSERT_EQ(review->checks().size(), 2);
    EXPECT_EQ(review->checks()[0]->text(), "a");
    EXPECT_EQ(review->checks()[1]->text(), "b");
    QStringList lines;
    // Gathered in the order shown and compared as a list, so an additional, missing or swapped
    // line fails.
    for (QLabel* line : review->skippedLines()) {
        EXPECT_TRUE(line->isVisible());
        lines << line->text();
    }
    EXPECT_EQ(lines, (QStringList{"1 HOTP account(s) were skipped (not supported).",
                                  "2 account(s) were skipped: their algorithm or code length is "
                                  "not one the export format defines, so their codes would be "
                                  "wrong."}));
    EXPECT_EQ(app::SnackBar::current(root.get()), nullptr) << "said in the review, not twice";
    // Imports the rows as they were first ticked, so both usable accounts have to be selected from
    // the start.
    review->importButton()->click();
    EXPECT_TRUE(noSheet());
    EXPECT_TRUE(waitFor([&] { return stored().size() == 2; }));
}

TEST_F(TotpPageTest, ThePreviewCodeAndTheReviewDetailsStartWhereTheirRowsStart) {
    // Left to right the texts start at the left edge, right to left at the right one; the side
    // bearings of the glyphs are all the room allowed between two texts that start together.
    constexpr int kSlack = 3;
    // Per language, how far each review row's detail line starts from the row's starting edge.
    std::map<std::string, std::vector<int>> indents;
    for (const char* locale : {"en", "ar"}) {
        const bool rightToLeft = std::string(locale) == "ar";
        // Picks the edge where reading begins, so the same checks serve both directions.
        auto start = [&](const testsupport::InkColumns& ink) {
            return rightToLeft ? ink.right : ink.left;
        };
        TotpPage* page = open(1000, true, {locale, "", ""});
        QTest::mouseClick(page->addButton(), Qt::LeftButton);
        auto* editor = sheet<app::TotpEditorSheet>();
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor->secretField(), kSecret);
        Settle();
        QLabel* caption = nullptr;
        // The caption is found by its words in the editor's own language, since its text differs
        // between the two passes.
        for (QLabel* label : editor->findChild<QWidget*>("totpPreview")->findChildren<QLabel*>()) {
            if (label->text() == app::l10n(editor).totpVerificationCode()) {
                caption = label;
            }
        }
        ASSERT_TRUE(caption && editor->previewCode()->isVisible());
        {
            SCOPED_TRACE(std::string(locale) + ": the preview code under its caption");
            // Measures the drawn pixels and not the widget's rectangle, because padding inside a
            // label can shift its text while the rectangles still line up. Both are taken in the
            // editor's coordinates, or they could not be compared.
            const auto code = testsupport::inkColumns(editor->previewCode(), editor);
            const auto above = testsupport::inkColumns(caption, editor);
            ASSERT_TRUE(code && above);
            EXPECT_LE(std::abs(start(*code) - start(*above)), kSlack);
        }
        editor->done(0);
        EXPECT_TRUE(noSheet());

        // The two links differ in code length, and the first leaves it out, so its row shows the
        // default of 6 digits.
        app::startDetached(page->handleImportText(
                               QStringLiteral("otpauth://totp/GitHub:ada?secret=%1&issuer=GitHub\n"
                                              "otpauth://totp/Mail:bob?secret=%2&digits=8")
                                   .arg(kSecret, kOther)),
                           QStringLiteral("test import"));
        auto* review = sheet<app::TotpImportReviewSheet>();
        ASSERT_NE(review, nullptr);
        const QList<QLabel*> details = review->findChildren<QLabel*>("totpReviewDetails");
        ASSERT_EQ(details.size(), 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(details[i]->text(),
                      i == 0 ? "SHA1 · 6 digits · 30s" : "SHA1 · 8 digits · 30s");
            QCheckBox* check = review->checks()[i];
            // Mapped into the review sheet, the same coordinates in which the detail line is
            // measured below.
            const QRect row(check->mapTo(review, QPoint(0, 0)), check->size());
            const auto line = testsupport::inkColumns(details[i], review);
            ASSERT_TRUE(line);
            // The distance from the row's starting edge to the first ink. For a row from 20 to
            // 619, ink starting at 50 gives 30 left to right, and ink ending at 589 gives 30 right
            // to left.
            indents[locale].push_back(rightToLeft ? row.right() - line->right
                                                  : line->left - row.left());
        }
        review->done(0);
        EXPECT_TRUE(noSheet());
    }
    // Right to left mirrors left to right: the same indent from the other edge.
    ASSERT_EQ(indents["ar"].size(), 2u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("the details under review row " + std::to_string(i));
        EXPECT_LE(std::abs(indents["ar"][i] - indents["en"][i]), kSlack)
            << "ar " << indents["ar"][i] << ", en " << indents["en"][i];
    }
}

TEST_F(TotpPageTest, WithoutACameraTheScannerSaysSoAndItTakesOnlyKeyLinks) {
    TotpPage* page = open();
    app::startDetached(page->scanQr(), QStringLiteral("test scan"));
    app::TotpQrScannerPage* scanner = nullptr;
    // The scanner page is pushed while the scan runs, so the top of the stack is checked until it
    // is one. The cast leaves null for another page.
    ASSERT_TRUE(waitFor([&] {
        return (scanner = qobject_cast<app::TotpQrScannerPage*>(stack->top())) != nullptr;
    }));
    Settle();
    EXPECT_EQ(scanner->failure(), app::TotpQrScannerPage::Failure::kUnsupported);
    EXPECT_EQ(scanner->errorMessage()->text(), "Camera scanning is not supported on this device.");
    EXPECT_TRUE(scanner->cancelButton()->isVisible());

    // Frames made from QR images: a web address is passed over; of two codes seen at once the
    // key link is taken, with its letter case.
    scanner->onFrame(testsupport::qrImage("https://example.com"));
    EXPECT_FALSE(scanner->isHandled());
    const QString link = QStringLiteral("OTPAUTH://totp/Cam:me?secret=%1").arg(kSecret);
    // The link comes last and has its scheme in capitals: the ones before it must not end the
    // search, and the scheme must match in either case.
    scanner->onDetect({QString(), QStringLiteral("just text"), link});
    EXPECT_TRUE(scanner->isHandled());
    // A frame that arrives after the scan is settled must be ignored. If it were taken too, the
    // store would not end up with the one account labelled "me".
    scanner->onFrame(
        testsupport::qrImage(QStringLiteral("otpauth://totp/x?secret=%1").arg(kOther)));
    ASSERT_TRUE(waitFor([&] { return stack->top() == page; }));
    EXPECT_EQ(snack(), "Imported 1 account(s)");
    ASSERT_EQ(stored().size(), 1);
    EXPECT_EQ(stored().front().label, "me");

    // A camera frame's code is read the same way.
    EXPECT_EQ(app::TotpQrScannerPage::acceptedCode(
                  app::TotpImportFiles::readQrTexts(testsupport::qrImage(link))),
              link);
}

// A stand-in for the camera module: a plain widget as its picture, and the test hands over
// what the camera would see.
struct FakeCamera {
    // Turns null when the picture widget is deleted, which is how the test sees that the camera
    // was let go.
    static inline QPointer<QWidget> view;
    // The callbacks from the latest opening. A new scan replaces them, so pictures and failures
    // reach the scanner that is open now.
    static inline app::CameraModuleEvents events;
    static inline int intervalMs = 0;
    // The counters are not reset between scans, so the exact numbers in the test hold for the
    // first scan only.
    static inline int started = 0;
    static inline int closed = 0;

    // Fills the module's table with functions that capture nothing and therefore keep their state
    // in the static members. The handle given back is the picture widget, which the later calls
    // find through view.
    static const app::CameraModule* module() {
        static const app::CameraModule fake{
            app::CameraModule::kVersion,
            [](QWidget* parent, int interval, app::CameraModuleEvents e) -> void* {
                view = new QWidget(parent);
                events = e;
                intervalMs = interval;
                return view.data();
            },
            [](void*) -> QWidget* { return view.data(); },
            [](void*) { ++started; },
            [](void*) {},
            [](void*) {
                ++closed;
                // Deletes the widget through its guarded pointer, which leaves view null; deleting
                // a null pointer again does no harm.
                delete view.data();
            }};
        return &fake;
    }
    // Calls straight into the scanner's side, so its verdict on a picture can be checked on the
    // next line without waiting.
    static void see(const QImage& picture) { events.frame(events.context, picture); }
};

TEST_F(TotpPageTest, WithACameraTheScannerReadsItsPicturesAndSaysWhenItFails) {
    // Installed before the scanner exists, because it looks for a camera when it opens. The end of
    // the test takes it out again, as later tests expect none.
    app::CameraFeed::setModuleForTesting(FakeCamera::module());
    TotpPage* page = open();
    // Starts a scan and answers its page once it is on top. Used for both blocks, each of which
    // gets a scanner and a picture widget of its own.
    const auto scan = [&]() -> app::TotpQrScannerPage* {
        app::startDetached(page->scanQr(), QStringLiteral("test scan"));
        app::TotpQrScannerPage* scanner = nullptr;
        EXPECT_TRUE(waitFor([&] {
            return (scanner = qobject_cast<app::TotpQrScannerPage*>(stack->top())) != nullptr;
        }));
        Settle();
        return scanner;
    };
    {
        SCOPED_TRACE("a key link in the picture ends the scan and lets go of the camera");
        app::TotpQrScannerPage* scanner = scan();
        ASSERT_NE(scanner, nullptr);
        EXPECT_EQ(scanner->failure(), app::TotpQrScannerPage::Failure::kNone);
        ASSERT_TRUE(FakeCamera::view);
        EXPECT_TRUE(FakeCamera::view->isVisible());
        EXPECT_EQ(FakeCamera::started, 1);
        EXPECT_EQ(FakeCamera::intervalMs, 200);
        FakeCamera::see(testsupport::qrImage("https://example.com"));
        EXPECT_FALSE(scanner->isHandled());
        FakeCamera::see(
            testsupport::qrImage(QStringLiteral("otpauth://totp/Cam:me?secret=%1").arg(kSecret)));
        EXPECT_TRUE(scanner->isHandled());
        ASSERT_TRUE(waitFor([&] { return stack->top() == page; }));
        // The page leaves the stack before the camera is necessarily closed, so the closing is
        // awaited separately.
        ASSERT_TRUE(waitFor([&] { return FakeCamera::closed == 1; }));
        EXPECT_FALSE(FakeCamera::view);
        ASSERT_EQ(stored().size(), 1);
    }
    {
        SCOPED_TRACE("a camera that fails is said so, with Cancel to leave");
        app::TotpQrScannerPage* scanner = scan();
        ASSERT_NE(scanner, nullptr);
        // Reports a failure after a good start, unlike the device without a camera, so a different
        // reason is expected here.
        FakeCamera::events.failed(FakeCamera::events.context, QStringLiteral("unplugged"));
        EXPECT_EQ(scanner->failure(), app::TotpQrScannerPage::Failure::kOther);
        EXPECT_TRUE(scanner->cancelButton()->isVisible());
        EXPECT_FALSE(scanner->errorMessage()->text().isEmpty());
    }
    app::CameraFeed::setModuleForTesting(nullptr);
}

}  // namespace

namespace {

// Every visible one-line label and button shows its whole text (elided texts are made to fit).
std::string Clipped(QWidget* root) {
    // Collects the cut texts instead of stopping at the first, so that one failed run names them
    // all. An empty result means that everything fits.
    QStringList clipped;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        // Wrapped labels may be narrower than their text, and for rich text the width of the
        // markup says nothing about what is drawn, so both are passed over.
        if (!label->isVisibleTo(root) || label->wordWrap() || label->text().isEmpty() ||
            label->textFormat() == Qt::RichText) {
            continue;
        }
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        // One pixel of difference is allowed for rounding in the text width.
        if (needed > label->contentsRect().width() + 1) {
            clipped << label->text();
        }
    }
    for (QAbstractButton* button : root->findChildren<QPushButton*>()) {
        if (button->isVisibleTo(root) && !button->text().isEmpty() &&
            button->sizeHint().width() > button->width() + 1) {
            clipped << button->text();
        }
    }
    return clipped.join(QStringLiteral(" | ")).toStdString();
}

TEST_F(TotpPageTest, ScreensFitTheirTextsWideNarrowAndInArabicGermanAndJapanese) {
    // The pictures go below the directory the test is run from and overwrite those of an earlier
    // run.
    const QString dir = QDir::currentPath() + "/screenshots";
    QDir().mkpath(dir);
    struct Shot {
        const char* name;
        int width;
        int height;
        bool inShell;
        app::AppLocale locale;
    };
    // The widths cover the tightest wide layout at 769 and the pushed page at 420. The other
    // languages bring right-to-left text, long words and a different script.
    const Shot shots[] = {
        {"totp_1366", 1366, 768, true, {"en", "", "US"}},
        {"totp_900", 900, 800, true, {"en", "", "US"}},
        {"totp_769", 769, 800, true, {"en", "", "US"}},
        {"totp_pushed_420", 420, 800, false, {"en", "", "US"}},
        {"totp_ar_900", 900, 800, true, {"ar", "", ""}},
        {"totp_de_769", 769, 800, true, {"de", "", ""}},
        {"totp_ja_900", 900, 800, true, {"ja", "", ""}},
    };
    // Without accounts the page explains how to add one: the whole explanation, wrapped.
    for (const Shot& shot : shots) {
        SCOPED_TRACE(std::string("empty ") + shot.name);
        TotpPage* page = open(shot.width, shot.inShell, shot.locale, shot.height);
        ASSERT_TRUE(page->isShowingEmpty());
        // Joined to one string and compared with an empty one, so a failure prints the texts that
        // were cut.
        EXPECT_EQ(testsupport::cutTexts(page->body()).join(" | ").toStdString(), "");
        if (shot.width == 1366) {
            EXPECT_TRUE(root->grab().save(dir + "/totp_empty_1366.png"));
        }
    }
    // The entry has to exist in the vault before an account can be linked to it below.
    prefs.setString("vault_categories", R"({"Work":[{"title":"Mail","password":""}]})");
    const TotpItem linked = add("Google", "someone.with.a.long.name@example.com");
    runTask(TotpStore::linkToVault("Work", "Mail", linked.id));
    add("GitHub", "octo", kOther, 8);
    // Without an issuer the long label has to serve as the name, which makes the elided text part
    // of the check.
    add("", "Bank of Somewhere with a Very Long Name Indeed");
    add("Forum", "");
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.name);
        TotpPage* page = open(shot.width, shot.inShell, shot.locale, shot.height);
        // Reveals one account, so the code and its countdown are on the page when the texts are
        // measured.
        page->model()->toggleRevealed(linked.id);
        Settle();
        // The sidebar is the shell's; the page's own texts are checked.
        EXPECT_EQ(Clipped(page->body()), "");
        EXPECT_TRUE(root->grab().save(dir + "/" + shot.name + ".png"));

        QTest::mouseClick(page->shownCards().front(), Qt::LeftButton);
        auto* view = sheet<app::TotpViewSheet>();
        ASSERT_NE(view, nullptr);
        // Waits for the secret to load, so the picture and the measurements show the filled sheet.
        waitFor([&] { return !view->secretBox()->text().isEmpty(); });
        Settle();
        EXPECT_EQ(Clipped(view), "");
        EXPECT_TRUE(root->grab().save(dir + "/" + shot.name + "_view.png"));
        view->editButton()->click();
        auto* editor = sheet<app::TotpEditorSheet>();
        ASSERT_NE(editor, nullptr);
        waitFor([&] { return !editor->secretField()->text().isEmpty(); });
        Settle();
        EXPECT_EQ(Clipped(editor), "");
        EXPECT_TRUE(root->grab().save(dir + "/" + shot.name + "_editor.png"));
        // Closes the editor before the next size, where open() builds a new window.
        editor->done(0);
        EXPECT_TRUE(noSheet());
    }
}

}  // namespace
