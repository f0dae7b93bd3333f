// The authenticator page's model and its sheets' models on real encryption and a preference
// store in memory: imports, the paste rule, the search and the focus request from the vault,
// how codes are drawn, and the editor's save, link, preview and file import.
#include "page_models/totp_page_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <chrono>

#include "page_models/totp_sheet_models.h"
#include "services/encryption_service.h"
#include "services/totp_focus_request.h"
#include "services/totp_service.h"
#include "services/totp_store.h"
#include "support/app/fake_clipboard.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"
#include "utils/clock.h"

using app::TotpAccountDraft;
using app::TotpEditorModel;
using app::TotpItem;
using app::TotpNotice;
using app::TotpPageModel;
using app::TotpPasteAction;
using app::TotpStore;
using app::TotpViewModel;
using app::VaultEntryChoice;
using app::VaultEntryChoices;
using testsupport::runTask;
using Kind = TotpNotice::Kind;

namespace {

// Sixteen Base32 characters without blanks or hyphens. The editor test types the same secret in
// lower case with blanks and expects exactly this text back.
const QString kSecret = QStringLiteral("JBFHX9CSUMMI2IFV");
// A second secret, so that an account made with it cannot pass for one made with kSecret.
const QString kOther = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");

// Builds a time-based key URI. The extra text is appended as it stands and so must bring its own
// ampersand: Uri("x", kOther, "&digits=19") ends in "&digits=19". The three-argument arg() fills
// the places in one pass, so a percent sign in a name is not taken for another place.
QString Uri(const QString& name, const QString& secret, const QString& extra = {}) {
    return QStringLiteral("otpauth://totp/%1?secret=%2%3").arg(name, secret, extra);
}

// Gives each test empty stores and a clock that stands still. The stores are installed as
// process-wide instances pointing at members of the fixture, so TearDown has to take them out
// before those members are destroyed. The focus request is process-wide too and is emptied on both
// sides of a test, or a request left by one test would steer the page of the next.
class TotpPageModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secure);
        setSeconds(1700000000);  // 20 s into a 30-second period
        (void)app::TotpFocusRequest::instance().take();
    }
    void TearDown() override {
        (void)app::TotpFocusRequest::instance().take();
        app::PreferenceStore::setInstance(nullptr);
        app::SecureStorage::setInstance(nullptr);
        // Drops the frozen time source, so that no later test inherits this one's time.
        app::Clock::setSource({});
    }
    // Freezes the clock at the given second. The value is captured by copy, so time moves only
    // when this is called again, and a code computed twice in a test cannot fall into two
    // different periods.
    static void setSeconds(int64_t seconds) {
        app::Clock::setSource([seconds] {
            return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
        });
    }
    // Adds accounts newest last, so loadAll lists them in reverse.
    TotpItem add(const QString& issuer, const QString& label, const QString& secret = kSecret) {
        TotpAccountDraft draft;
        draft.issuer = issuer;
        draft.label = label;
        draft.secret = secret;
        // The clock moves on one second before each save, so that accounts get distinct times and
        // their order is certain. It stays there afterwards: after two calls it reads 1700000002,
        // which is 22 seconds into a 30-second period.
        setSeconds(now_ += 1);
        return runTask(TotpStore::addFromDraft(draft));
    }
    // Reads through the store and not through a page model, so a check made with it sees what was
    // really saved.
    QList<TotpItem> stored() { return runTask(TotpStore::loadAll()); }

    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
    testsupport::FakeClipboard clipboard;
    // Starts at the second SetUp sets. add() raises it before use, so the first account is made at
    // 1700000001.
    int64_t now_ = 1700000000;
};

// The cases run in order against one store and one model, and later ones build on earlier ones.
// The first case stores the only account; the second needs it there to be told that it is already
// imported, and the rest expect the count to stay at 1.
TEST_F(TotpPageModelTest, ImportsOneAtOnceSeveralThroughReviewAndSaysWhatHappened) {
    struct Case {
        const char* what;
        QString text;
        QList<TotpNotice> notices;
        // How many accounts the import hands back for the user to tick. They are not stored yet,
        // which is why storedAfter does not grow in those cases.
        int toReview;
        int storedAfter;
    };
    const QString hotp = QStringLiteral("otpauth://hotp/h?secret=%1&counter=1").arg(kOther);
    // A single usable account is stored straight away, while several go to review. Accounts that
    // are skipped get a notice of their own and the others go on, but a link that is invalid
    // spoils the whole text: in "one bad link among several" the good link is not offered either.
    const Case cases[] = {
        {"one key URI is added at once", Uri("Mail", kSecret), {{Kind::kImportDone, 1}}, 0, 1},
        {"the same account again adds nothing",
         Uri("Mail", kSecret),
         {{Kind::kAlreadyImported}},
         0,
         1},
        {"three links, one counter-based: skipped, then review of two",
         Uri("a", QStringLiteral("MFRGGZDF")) + "\n" + hotp + "\n" +
             Uri("b", QStringLiteral("MFRGGZDG")),
         {{Kind::kImportHotpSkipped, 1}},
         2,
         1},
        {"only counter-based accounts: skipped, then nothing to import",
         hotp,
         {{Kind::kImportHotpSkipped, 1}, {Kind::kImportNone}},
         0,
         1},
        {"an export link with an MD5 account: skipped for its own reason, then review of two",
         // Accounts a and b, and c with algorithm code 4 (MD5).
         QStringLiteral("otpauth-migration://offline?data=Cg8KCkhlbGxvId6tvu8SAWEKDwoKb3RoZXIx"
                        "MjM0NRIBYgoRCgptZDVzZWNyZXQhEgFjIAQ"),
         {{Kind::kImportUnknownParametersSkipped, 1}},
         2,
         1},
        {"text that is nothing valid",
         QStringLiteral("not a secret!"),
         {{Kind::kInvalidSecret}},
         0,
         1},
        {"one bad link among several",
         Uri("a", kOther) + "\n" + Uri("b", "1111"),
         {{Kind::kInvalidSecret}},
         0,
         1},
        {"an unknown algorithm",
         Uri("x", kOther, "&algorithm=MD5"),
         {{Kind::kInvalidSecret}},
         0,
         1},
        {"19 digits", Uri("x", kOther, "&digits=19"), {{Kind::kInvalidSecret}}, 0, 1},
        {"a pasted megabyte and one more character",
         QString(app::TotpService::kMaxImportTextLength + 1, QLatin1Char('A')),
         {{Kind::kInvalidSecret}},
         0,
         1},
    };
    // One model serves the whole table and load() is not called on it, so the item counted at the
    // end can only have come from the reload an import makes.
    TotpPageModel model;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const app::TotpImportStep step = runTask(model.importText(c.text));
        EXPECT_EQ(step.notices, c.notices);
        EXPECT_EQ(step.toReview.size(), c.toReview);
        EXPECT_EQ(stored().size(), c.storedAfter);
    }
    EXPECT_EQ(model.items().size(), 1) << "an import that reached the store reloads the page";
}

TEST_F(TotpPageModelTest, ReviewedImportAddsTheTickedAccountsAndAnEmptyTickSaysNothing) {
    TotpPageModel model;
    // The links are parted by blanks here, where the other import tests use line breaks; both are
    // accepted between links.
    const app::TotpImportStep step = runTask(model.importText(
        Uri("a", QStringLiteral("MFRGGZDF")) + " " + Uri("b", QStringLiteral("MFRGGZDG")) + " " +
        Uri("c", QStringLiteral("MFRGGZDH"))));
    // Fatal on purpose, because positions 0 and 2 of the list are read below.
    ASSERT_EQ(step.toReview.size(), 3);
    EXPECT_TRUE(stored().isEmpty()) << "nothing is stored before the review";
    // Confirming the review with nothing ticked gives no notice at all, not even that nothing was
    // imported.
    EXPECT_TRUE(runTask(model.importReviewed({})).isEmpty());
    EXPECT_TRUE(stored().isEmpty());
    // The first and third accounts are ticked and the second is left out, so the notice counts 2
    // and the page lists two items.
    const QList<TotpNotice> done =
        runTask(model.importReviewed({step.toReview[0], step.toReview[2]}));
    EXPECT_EQ(done, QList<TotpNotice>{TotpNotice(Kind::kImportDone, 2)});
    EXPECT_EQ(model.items().size(), 2);
}

TEST_F(TotpPageModelTest, MoreAccountsThanTheReaderTakesAreRefusedAndNothingIsStored) {
    // Base32 secrets of key URIs: the limit of one text is the same.
    QString text;
    // The loop runs up to and including the limit, which makes one link more than is allowed. Each
    // link has its own label, so the accounts differ although they share a secret.
    for (int i = 0; i <= app::TotpService::kMaxImportAccounts; ++i) {
        text += Uri(QString::number(i), kSecret) + "\n";
    }
    TotpPageModel model;
    const app::TotpImportStep step = runTask(model.importText(text));
    // Going over the limit refuses the text as a whole. It is not cut down to the first accounts
    // that would fit, and the notice is the one used for an invalid secret.
    EXPECT_EQ(step.notices, QList<TotpNotice>{TotpNotice(Kind::kInvalidSecret)});
    EXPECT_TRUE(step.toReview.isEmpty());
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(TotpPageModelTest, PasteTakesSixToEightDigitsForACodeAndOpensTheEditorOnNothing) {
    using PK = TotpPasteAction::Kind;
    // The text is judged without its blanks: "123 456" counts as six digits and "  \n" as nothing.
    // The range for a code is 6 to 8 inclusive, so 5 and 9 digits go to the importer. An absent
    // text and a blank one are treated alike.
    const std::pair<std::optional<QString>, PK> cases[] = {
        {std::nullopt, PK::kOpenEditor},
        {QStringLiteral("  \n"), PK::kOpenEditor},
        {QStringLiteral("123 456"), PK::kLooksLikeCode},
        {QStringLiteral("12345678"), PK::kLooksLikeCode},
        {QStringLiteral("\t1234567\n"), PK::kLooksLikeCode},
        {QStringLiteral("12345"), PK::kImport},
        {QStringLiteral("123456789"), PK::kImport},
        {QStringLiteral("١٢٣٤٥٦"), PK::kImport},  // digits, but not ASCII ones
        {Uri("a", kSecret), PK::kImport},
    };
    for (const auto& [clipboardText, expected] : cases) {
        SCOPED_TRACE(clipboardText.value_or("(no text)").toStdString());
        EXPECT_EQ(TotpPageModel::decidePaste(clipboardText).kind, expected);
    }
    // Five or nine digits reach the importer, which takes them only as Base32.
    TotpPageModel model;
    // Base32 uses the letters A to Z and the digits 2 to 7. The 1 in "12345" is outside that set,
    // whereas "23456" lies wholly within it and is imported as a secret.
    EXPECT_EQ(runTask(model.importText("12345")).notices,
              QList<TotpNotice>{TotpNotice(Kind::kInvalidSecret)});
    EXPECT_EQ(runTask(model.importText("23456")).notices,
              QList<TotpNotice>{TotpNotice(Kind::kImportDone, 1)});
}

TEST_F(TotpPageModelTest, SearchIsOneSubstringOverNamesAndTheLinkedEntry) {
    const TotpItem mail = add("Google", "me@mail.com");
    const TotpItem bank = add("Bank", "");
    // No vault was stored in this test, so the category and title found by the searches below come
    // from the link kept on the account itself.
    runTask(TotpStore::linkToVault("Finance", "Online banking", bank.id));
    const TotpItem chat = add("", "chat work");
    TotpPageModel model;
    runTask(model.load());
    // Sets the query on the shared model and returns the display names in the order shown. Each
    // call replaces the query of the call before.
    auto shown = [&](const QString& query) {
        model.setSearchQuery(query);
        QStringList names;
        for (const TotpItem& item : model.filteredItems()) {
            names << item.displayName();
        }
        return names;
    };
    // A query of blanks filters nothing, and the newest account comes first. The three names also
    // show how a display name is put together: the label alone, the issuer alone, or the issuer
    // with the label in brackets.
    EXPECT_EQ(shown("   "), QStringList({"chat work", "Bank", "Google (me@mail.com)"}));
    EXPECT_EQ(shown("  GOOGLE "), QStringList({"Google (me@mail.com)"}));
    EXPECT_EQ(shown("banking"), QStringList({"Bank"})) << "the linked entry's title";
    EXPECT_EQ(shown("finance"), QStringList({"Bank"})) << "the linked entry's category";
    EXPECT_EQ(shown("chat work"), QStringList({"chat work"}));
    // "chat work" is found because it stands in the name as one piece. The same words in the other
    // order do not, so the account is not shown.
    EXPECT_TRUE(shown("work chat").isEmpty()) << "the query is not split into words";
    (void)mail;
}

TEST_F(TotpPageModelTest, AFocusRequestClearsTheSearchMovesTheCardFirstAndRevealsItsCode) {
    // The oldest account, and therefore the last in the list. That makes its move to the front
    // visible.
    const TotpItem first = add("A", "");
    add("B", "");
    add("C", "");
    // Posted before the page exists (the vault switched tabs first), and over an id given to
    // the page: the request wins.
    app::TotpFocusRequest::focus(first.id);
    TotpPageModel model(QStringLiteral("some-other-id"));
    // The constructor takes the request out of the shared slot, so another page made later would
    // not act on it again.
    EXPECT_FALSE(app::TotpFocusRequest::instance().hasPending()) << "the page took it";
    // Before the load there are no items among which to look for the id. The request is kept and
    // is met by the call after load().
    EXPECT_FALSE(model.beginFocus()) << "waits for the first load";
    runTask(model.load());
    // This search hides account A, the one to be focused. Unless beginFocus() cleared it, the card
    // would not be on the page at all.
    model.setSearchQuery("B");
    // Connected after the query was set, so the one signal counted below is that of the clearing.
    QSignalSpy cleared(&model, &TotpPageModel::searchQueryChanged);

    const std::optional<TotpItem> focused = model.beginFocus();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->id, first.id);
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_TRUE(model.searchQuery().isEmpty());
    EXPECT_EQ(model.filteredItems().front().id, first.id);
    EXPECT_EQ(model.highlightedId(), first.id);
    EXPECT_TRUE(model.isRevealed(first.id));
    // While one account is highlighted a further call starts nothing, until endFocus() is called.
    EXPECT_FALSE(model.beginFocus()) << "one request at a time";

    // Ending the focus takes back the highlight and the place at the front, so the list is C, B, A
    // again. The revealed code is left as it is.
    model.endFocus();
    EXPECT_FALSE(model.highlightedId());
    EXPECT_TRUE(model.isRevealed(first.id)) << "the code stays revealed";
    EXPECT_EQ(model.filteredItems().back().id, first.id) << "back in its place";

    // An id that is not stored is dropped, not kept for later loads.
    model.requestFocus("gone");
    EXPECT_FALSE(model.beginFocus());
    // The failed attempt also forgets the id. If it were kept, an account that turned up in a
    // later load could pull the page to itself unasked.
    EXPECT_FALSE(model.pendingFocusId());
}

// The bullet count follows the code's length but is held between 6 and 8, so a ten-digit code gets
// 8. The progress is the remaining time over the period: 15 of 30 gives 0.5, 45 of 30 is held at
// 1.0, and a period of 0 gives 0.0 instead of a division by zero.
TEST_F(TotpPageModelTest, CodesAreDrawnAsBulletsWithAWarningAtFiveSecondsOrLess) {
    EXPECT_EQ(TotpPageModel::bulletCount("123456"), 6);
    EXPECT_EQ(TotpPageModel::bulletCount(TotpPageModel::kNoCode), 6);
    EXPECT_EQ(TotpPageModel::bulletCount("1234567"), 7);
    EXPECT_EQ(TotpPageModel::bulletCount("12345678"), 8);
    EXPECT_EQ(TotpPageModel::bulletCount("1234567890"), 8);
    EXPECT_TRUE(TotpPageModel::isWarning(5));
    EXPECT_TRUE(TotpPageModel::isWarning(0));
    EXPECT_FALSE(TotpPageModel::isWarning(6));
    EXPECT_DOUBLE_EQ(TotpPageModel::progress(15, 30), 0.5);
    EXPECT_DOUBLE_EQ(TotpPageModel::progress(45, 30), 1.0);
    EXPECT_DOUBLE_EQ(TotpPageModel::progress(5, 0), 0.0);
}

TEST_F(TotpPageModelTest, RefreshGivesEveryAccountItsCodeAndADamagedOneNoCode) {
    const TotpItem good = add("Good", "");
    const TotpItem damaged = add("Damaged", "");
    QList<TotpItem> items = stored();
    for (TotpItem& item : items) {
        if (item.id == damaged.id) {
            // Replaces the token with one that does not decrypt, while the account keeps its id
            // and its place in the list.
            item.encryptedSecret = QStringLiteral("AAAA");
        }
    }
    runTask(TotpStore::saveAll(items));
    TotpPageModel model;
    runTask(model.load());
    // The item is taken from the model after the reload, because the list saved above replaced the
    // one that add() returned from.
    const TotpItem goodNow = *std::find_if(model.items().begin(), model.items().end(),
                                           [&](const TotpItem& i) { return i.id == good.id; });
    EXPECT_EQ(model.codeFor(good.id), app::TotpService::generateCode(kSecret, "SHA1", 6, 30));
    // Two accounts were added, so the clock stands at 1700000002. That is 22 seconds into the
    // period, and 8 remain.
    EXPECT_EQ(model.remainingFor(goodNow), 30 - ((now_) % 30));
    EXPECT_EQ(model.codeFor(damaged.id), TotpPageModel::kNoCode);
    TotpItem damagedNow = damaged;
    // Without a code there is nothing to count down, so the remaining time is 0 and not the 8
    // seconds of the good account.
    EXPECT_EQ(model.remainingFor(damagedNow), 0);

    // Copying: the good code goes to the clipboard; the damaged one copies and says nothing.
    EXPECT_EQ(runTask(model.copyCode(damaged.id)), std::nullopt);
    EXPECT_TRUE(clipboard.written.empty());
    EXPECT_EQ(runTask(model.copyCode(good.id)), TotpNotice(Kind::kCodeCopied));
    EXPECT_EQ(clipboard.current, model.codeFor(good.id));
    // A clipboard that refuses is a message, never an escaping exception.
    clipboard.failWrites = true;
    const std::optional<TotpNotice> failed = runTask(model.copyCode(good.id));
    ASSERT_TRUE(failed);
    // The refusal comes back as a notice of its own kind, so the caller can show it like other
    // outcomes of copying.
    EXPECT_EQ(failed->kind, Kind::kFailed);
}

// The title falls back step by step: issuer and label joined by a dash, then the label alone, then
// bullets when the draft has neither. The secret itself is not shown in any of these cases.
TEST_F(TotpPageModelTest, ReviewRowsNameTheAccountOrMaskItsSecret) {
    TotpAccountDraft draft;
    draft.secret = kSecret;
    draft.algorithm = "SHA256";
    draft.digits = 8;
    draft.period = 60;
    EXPECT_EQ(TotpPageModel::reviewTitle(draft), QString(16, QChar(0x2022)));
    EXPECT_EQ(TotpPageModel::reviewSubtitle(draft), QStringLiteral("SHA256 · 8 digits · 60s"));
    draft.label = "me";
    EXPECT_EQ(TotpPageModel::reviewTitle(draft), "me");
    draft.issuer = "Mail";
    EXPECT_EQ(TotpPageModel::reviewTitle(draft), QStringLiteral("Mail — me"));
}

// --- Editor ---

TEST_F(TotpPageModelTest, EditorSavesWhatTheFieldsSayWithTheEditedAccountsParameters) {
    struct Case {
        const char* what;
        QString issuer, label, secret;
        QString storedIssuer, storedLabel, storedSecret;
    };
    const Case cases[] = {
        {"a bare secret is stored upper-cased without blanks", "Mail", "me", "jbsw y3dp ehpk 3pxp",
         "Mail", "me", kSecret},
        {"hyphens stay", "", "x", "JBSW-Y3DP-EHPK-3PXP", "", "x", "JBSW-Y3DP-EHPK-3PXP"},
        {"a key URI fills empty fields", "", "", Uri("Issuer:acct", kSecret), "Issuer", "acct",
         kSecret},
        {"typed fields win over the URI", "Mine", "me", Uri("Issuer:acct", kSecret), "Mine", "me",
         kSecret},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the store, so that each case leaves exactly one account and items[0] is the one
        // just saved.
        prefs.clear();
        TotpEditorModel editor(std::nullopt);
        editor.setIssuer(c.issuer);
        editor.setLabel(c.label);
        editor.setSecret(c.secret);
        EXPECT_FALSE(editor.previewCode().isEmpty());
        ASSERT_TRUE(runTask(editor.save()));
        const QList<TotpItem> items = stored();
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items[0].issuer, c.storedIssuer);
        EXPECT_EQ(items[0].label, c.storedLabel);
        EXPECT_EQ(items[0].algorithm, "SHA1");
        EXPECT_EQ(items[0].digits, 6);
        EXPECT_EQ(items[0].period, 30);
        // Computes the code from the stored account and compares it with what the form showed. The
        // two can be equal only if secret, algorithm, digits and period were saved as they were
        // previewed.
        EXPECT_EQ(runTask(TotpStore::currentCodeForItem(items[0])), editor.previewCode());
        // The stored secret is compared as text too, since the case with hyphens is about the text
        // that is kept, which a matching code would not show.
        const app::SecretBuffer plain =
            runTask(app::EncryptionService::decryptPassword(items[0].encryptedSecret));
        // The length is passed along because the decrypted buffer is plain bytes with no promise
        // of a closing zero.
        EXPECT_EQ(QString::fromLatin1(reinterpret_cast<const char*>(plain.data()), plain.size()),
                  c.storedSecret);
    }

    // Editing an SHA-256, 8-digit account with a bare secret keeps both.
    prefs.clear();
    TotpItem existing = add("X", "y");
    existing = existing.copyWith({.algorithm = QStringLiteral("SHA256"), .digits = 8});
    runTask(TotpStore::saveAll({existing}));
    TotpEditorModel editor(existing);
    // A bare secret says nothing about algorithm or digits, so they come from the edited account.
    // With the defaults the preview would have 6 digits instead of 8.
    editor.setSecret(kOther);
    EXPECT_EQ(editor.previewCode().size(), 8);
    ASSERT_TRUE(runTask(editor.save()));
    EXPECT_EQ(stored()[0].algorithm, "SHA256");
    EXPECT_EQ(stored()[0].digits, 8);
}

TEST_F(TotpPageModelTest, EditorRefusesUnusableSecretsAndItsErrorLineOutlivesThePreviewTick) {
    // The flag says whether a preview is expected. The counter-based link is the one case where a
    // preview appears and the save is still refused, so a visible code does not mean that the form
    // can be saved.
    const std::pair<const char*, bool> cases[] = {
        {"", false},
        {"not base32 1890", false},
        {"otpauth-migration://offline?data=AAAA", false},
        // Previewed like a time-based one, but never saved.
        {"otpauth://hotp/h?secret=JBFHX9CSUMMI2IFV&counter=1", true},
    };
    for (const auto& [secret, previewed] : cases) {
        SCOPED_TRACE(secret);
        TotpEditorModel editor(std::nullopt);
        editor.setSecret(secret);
        EXPECT_EQ(!editor.previewCode().isEmpty(), previewed);
        EXPECT_FALSE(runTask(editor.save()));
        EXPECT_TRUE(editor.showsError());
        EXPECT_FALSE(editor.isSaving());
        // Linking goes through the same check as saving: a secret that cannot be saved cannot be
        // linked either.
        EXPECT_FALSE(editor.prepareLink());
        EXPECT_TRUE(stored().isEmpty());
    }

    // The error line stays through the ticks of a secret that still previews, until the user
    // edits the secret.
    TotpEditorModel editor(std::nullopt);
    // Row 3 is the counter-based link. It is used here because its preview keeps succeeding, which
    // is what could wrongly wipe the error line.
    editor.setSecret(cases[3].first);
    EXPECT_FALSE(runTask(editor.save()));
    for (int tick = 0; tick < 3; ++tick) {
        editor.updatePreview();
    }
    EXPECT_FALSE(editor.previewCode().isEmpty());
    EXPECT_TRUE(editor.showsError()) << "the preview tick does not erase the error";
    editor.setSecret(kOther);
    EXPECT_FALSE(editor.showsError());
}

TEST_F(TotpPageModelTest, AStoreThatFailsIsSaidAsAFailedSaveAndNeverAsABadSecret) {
    // A good secret the store refuses: no error line about the secret, but a notice in the
    // store's words, taken once; nothing stored.
    TotpEditorModel editor(std::nullopt);
    editor.setSecret(kSecret);
    // Switched on before the save, so the secret passes its check and only the writing fails.
    prefs.failWrites(true);
    EXPECT_FALSE(runTask(editor.save()));
    EXPECT_FALSE(editor.showsError());
    EXPECT_FALSE(editor.isSaving());
    const std::optional<TotpNotice> failure = editor.takeFailure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, Kind::kSaveFailed);
    EXPECT_TRUE(failure->text.contains(QStringLiteral("writes are set to fail")));
    // Taking the failure empties it, so the same message is not shown twice.
    EXPECT_FALSE(editor.takeFailure());

    // The page's add (a pasted link) says the same, not "Invalid Base32 secret".
    TotpPageModel model;
    runTask(model.load());
    const app::TotpImportStep step = runTask(model.importText(Uri("Mail", kSecret)));
    prefs.failWrites(false);
    ASSERT_EQ(step.notices.size(), 1);
    EXPECT_EQ(step.notices[0].kind, Kind::kSaveFailed);
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(TotpPageModelTest, StoredAccountsThatCannotBeReadAreSaidAndNoChangeIsSavedOverThem) {
    // The stored value is not JSON, so the accounts in it cannot be listed.
    prefs.setString("vault_totp", "not json");
    TotpPageModel model;
    runTask(model.load());
    ASSERT_TRUE(model.storeNotice());
    EXPECT_EQ(model.storeNotice()->kind, Kind::kStoreUnreadable);
    // For this kind of notice the text is the key under which a copy of the unreadable value was
    // put aside.
    const QString backupKey = model.storeNotice()->text;
    EXPECT_EQ(prefs.getString(backupKey), "not json");

    const app::TotpImportStep step = runTask(model.importText(Uri("Mail", kSecret)));
    EXPECT_EQ(step.notices, QList<TotpNotice>({*model.storeNotice()}));
    TotpEditorModel editor(std::nullopt);
    editor.setSecret(kSecret);
    EXPECT_FALSE(runTask(editor.save()));
    EXPECT_FALSE(editor.showsError());
    EXPECT_EQ(editor.takeFailure(), model.storeNotice());
    // After a refused import and a refused save the original value is still there, character for
    // character.
    EXPECT_EQ(prefs.getString("vault_totp"), "not json");

    // Readable again: the notice goes.
    prefs.setString("vault_totp", "[]");
    runTask(model.load());
    EXPECT_FALSE(model.storeNotice());
}

TEST_F(TotpPageModelTest, EditorFileImportFillsTheFormAndKeepsTheFilesParameters) {
    TotpEditorModel editor(std::nullopt);
    using Import = TotpEditorModel::FileImport;
    // A file with several accounts cannot fill a form meant for one, so only their number is
    // reported. The other refusals follow, and the flag matters there: with no text and the flag
    // set the notice speaks of a bad QR code, while blank or useless text with it unset counts as
    // an invalid secret.
    const Import many = editor.importFile(Uri("a", kSecret) + "\n" + Uri("b", kOther), false);
    EXPECT_EQ(many.notice, TotpNotice(Kind::kImportManyFromFile, 2));
    EXPECT_EQ(
        editor.importFile(QStringLiteral("otpauth://hotp/h?secret=%1").arg(kSecret), false).notice,
        TotpNotice(Kind::kImportNone));
    EXPECT_EQ(editor.importFile(std::nullopt, true).notice, TotpNotice(Kind::kInvalidQr));
    EXPECT_EQ(editor.importFile(QStringLiteral("  "), false).notice,
              TotpNotice(Kind::kInvalidSecret));
    EXPECT_EQ(editor.importFile(QStringLiteral("???"), false).notice,
              TotpNotice(Kind::kInvalidSecret));

    const Import one =
        editor.importFile(Uri("Bank:me", kOther, "&algorithm=SHA512&digits=8&period=60"), false);
    // importFile() does not touch the fields itself. It returns what to fill in, and the caller
    // copies the three values into the form, as is done below.
    ASSERT_TRUE(one.fill);
    EXPECT_EQ(one.fill->issuer, "Bank");
    EXPECT_EQ(one.fill->secret, kOther);
    editor.setIssuer(one.fill->issuer);
    editor.setLabel(one.fill->label);
    // Only the bare secret is put into the field. The algorithm, digits and period stay with the
    // editor from the import, and setting the imported secret must not reset them.
    editor.setSecret(one.fill->secret);
    // The preview and the save use the file's SHA-512, 8 digits and 60 seconds, not SHA-1, 6, 30.
    EXPECT_EQ(editor.previewCode(), app::TotpService::generateCode(kOther, "SHA512", 8, 60));
    ASSERT_TRUE(runTask(editor.save()));
    const TotpItem saved = stored().front();
    EXPECT_EQ(saved.algorithm, "SHA512");
    EXPECT_EQ(saved.digits, 8);
    EXPECT_EQ(saved.period, 60);
}

TEST_F(TotpPageModelTest, EditorLinksSavesLinkedAccountsInPlaceAndUnlinks) {
    prefs.setString("vault_categories",
                    R"({"Work":[{"title":"Mail","password":""},{"title":"Chat","password":""}]})");
    const TotpItem item = add("Mail", "me");
    {
        TotpEditorModel editor(item);
        editor.setSecret(kSecret);
        editor.setLabel("renamed");
        // The order matters: prepareLink() has to accept the form before linkTo() saves it and
        // writes the link.
        ASSERT_TRUE(editor.prepareLink());
        ASSERT_TRUE(runTask(editor.linkTo("Work", "Mail")));
    }
    TotpItem linked = stored().front();
    EXPECT_EQ(linked.label, "renamed") << "linking saves the form's edits";
    EXPECT_EQ(linked.linkedTitle, "Mail");
    // The link has two sides. The account names the category and title, and the entry in the vault
    // carries the account's id, which is looked for here in the raw JSON.
    EXPECT_TRUE(prefs.getString("vault_categories")->contains(item.id));

    // A save of the linked account writes the entry's link again (after it was lost).
    prefs.setString("vault_categories",
                    R"({"Work":[{"title":"Mail","password":""},{"title":"Chat","password":""}]})");
    {
        // The editor gets the account as it was when linked, while the vault has just been put
        // back to a state without the id. The save has to restore the entry's side from the
        // account's side.
        TotpEditorModel editor(linked);
        editor.setSecret(kSecret);
        ASSERT_TRUE(runTask(editor.save()));
    }
    EXPECT_TRUE(prefs.getString("vault_categories")->contains(item.id));
    {
        TotpEditorModel editor(stored().front());
        ASSERT_TRUE(runTask(editor.unlink()));
    }
    // Unlinking clears both sides and, unlike the saves above, needs no secret in the form.
    EXPECT_FALSE(stored().front().isLinked());
    EXPECT_FALSE(prefs.getString("vault_categories")->contains(item.id));
}

TEST_F(TotpPageModelTest, ViewSheetShowsADamagedAccountAsNoCodeThenThePeriod) {
    TotpItem item = add("X", "");
    TotpViewModel good(item);
    runTask(good.loadSecret());
    EXPECT_EQ(good.secret(), kSecret);
    EXPECT_EQ(good.code(), app::TotpService::generateCode(kSecret, "SHA1", 6, 30));

    // Only the local copy is damaged and the stored account stays good, so the result shows that
    // the view model works from the item it was given.
    item.encryptedSecret = "AAAA";
    TotpViewModel damaged(item);
    runTask(damaged.loadSecret());
    EXPECT_EQ(damaged.code(), TotpPageModel::kNoCode);
    EXPECT_EQ(damaged.remaining(), 0);
    EXPECT_EQ(runTask(damaged.copySecret()), std::nullopt);
    damaged.refreshCode();
    // The clock is 21 seconds into the period, so a working account would have 9 seconds left. A
    // damaged one shows the whole period instead.
    EXPECT_EQ(damaged.remaining(), 30) << "from the next tick, the full period";
}

TEST_F(TotpPageModelTest, VaultEntryPickerListsTitledEntriesSortedAndFindsAnyCase) {
    // Entries with no title, or an empty one, are left out, and "Never", which stands behind the
    // faults, is not listed. What was read before them is kept. Sorting ignores case, which puts
    // "alpha" before "Zeta", and two entries of the same name both stay.
    prefs.setString("vault_categories", QString::fromUtf8(R"({
        "work": [{"title": "b"}, {"title": ""}, {"password": "x"}, {"title": "b"}],
        "Bank": [{"title": "Zeta"}, {"title": "alpha"}],
        "Broken": "not a list",
        "Later": [{"title": 5}],
        "Never": [{"title": "after the fault"}]
    })"));
    const QList<VaultEntryChoice> entries = VaultEntryChoices::load();
    const QList<VaultEntryChoice> expected = {
        {"Bank", "alpha"}, {"Bank", "Zeta"}, {"work", "b"}, {"work", "b"}};
    EXPECT_EQ(entries, expected);
    // The query is trimmed and compared without regard to case. It is matched against the category
    // as well as the title, which is why "WORK" below finds both entries of that category.
    EXPECT_EQ(VaultEntryChoices::filter(entries, "  ZET "),
              QList<VaultEntryChoice>({{"Bank", "Zeta"}}));
    EXPECT_EQ(VaultEntryChoices::filter(entries, "WORK").size(), 2);
    // Valid JSON, but a list where an object is needed: the result is no entries and no failure.
    prefs.setString("vault_categories", "[]");
    EXPECT_TRUE(VaultEntryChoices::load().isEmpty());
}

}  // namespace
