// The vault's authenticator sheets on the real widgets, offscreen: the attach / create choice and
// the account picker with its search, answers and height.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>

#include "models/totp_item.h"
#include "support/wait.h"
#include "theme/app_theme.h"
#include "widgets/localization_scope.h"
#include "widgets/modal_overlay.h"
#include "widgets/totp_link_sheets.h"

namespace {

using app::ModalOverlay;
using app::TotpItem;
using app::TotpItemPickerSheet;
using app::TotpLinkChoice;
using app::TotpLinkChoiceSheet;

// Only the three fields that the searches and rows below depend on are set; the rest keep the
// defaults of TotpItem, so these accounts carry no secret and cannot stand in where a code is
// needed.
TotpItem Account(const QString& id, const QString& issuer, const QString& label) {
    TotpItem item;
    item.id = id;
    item.issuer = issuer;
    item.label = label;
    return item;
}

// Keeps the order of the list, so comparing the result with an expected list checks the order of
// the accounts as well as which ones are there.
QStringList Ids(const QList<TotpItem>& items) {
    QStringList ids;
    for (const TotpItem& item : items) {
        ids << item.id;
    }
    return ids;
}

// An answer of a sheet: unset while the sheet is up, then the sheet's (optional) answer.
template <typename T>
using Answer = std::optional<std::optional<T>>;

// Gives each test a fresh window, with a plain child widget as the context handed to the sheets.
// Sheets are looked up through the window by ModalOverlay::topmost, so a test has to close one
// sheet before it looks for the next.
class TotpLinkSheetsTest : public ::testing::Test {
protected:
    // The window must be active before a sheet opens: without an active window
    // QApplication::focusWidget() is null, and the focus checks and key presses have no target. A
    // failed assertion here keeps the test body from running.
    void SetUp() override {
        window = std::make_unique<app::LocalizationScope>(app::AppLocale{"en", "", "US"});
        app::AppTheme::apply(window.get());
        page = new QWidget(window.get());
        window->resize(700, 875);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // Deletes the child widgets too, so page points to nothing valid from here on.
    void TearDown() override { window.reset(); }

    // Handling one event can post another, such as a layout request after a text change, so one
    // round may leave sizes and focus half updated.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
        }
    }

    // Answers null both when no sheet appears in time and when the topmost one is of another type,
    // so callers assert on the result before using it.
    template <typename Sheet>
    Sheet* shownSheet() {
        if (!testsupport::waitFor([&] { return ModalOverlay::topmost(window.get()) != nullptr; })) {
            return nullptr;
        }
        settle();
        // Asked again rather than remembered from the wait, because the events handled by settle()
        // can change which overlay is on top.
        return qobject_cast<Sheet*>(ModalOverlay::topmost(window.get()));
    }

    // An answer can arrive before its sheet has left the window. Without this wait the next case
    // could pick up the old sheet as its own.
    bool waitClosed() {
        return testsupport::waitFor([&] { return ModalOverlay::topmost(window.get()) == nullptr; });
    }

    // The ways a sheet can be left without choosing.
    static void dismissByEscape(ModalOverlay*) {
        // Sent to whichever widget has the focus, as a real key press would be, so the key also
        // has to find its way from that widget to the sheet.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    }
    static void dismissByClickOutside(ModalOverlay* sheet) {
        // The point is near the top left corner of the overlay, away from the panel. In the 875
        // pixel high window the picker's panel sits on the bottom edge and is at most 656 pixels
        // high, which leaves over 200 pixels free above it.
        QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(10, 10));
    }

    std::unique_ptr<app::LocalizationScope> window;
    QWidget* page = nullptr;  // what the vault page would pass as the context
};

// Takes each way out of the sheet through the same steps: start the question, find the sheet, act
// on it, wait for the answer, then wait for the sheet to go.
TEST_F(TotpLinkSheetsTest, ChoiceSheetAnswersItsRowsAndNothingWhenDismissed) {
    struct Case {
        const char* name;
        std::function<void(TotpLinkChoiceSheet*)> act;
        std::optional<TotpLinkChoice> expected;
    };
    const std::vector<Case> cases = {
        {"attach row",
         [](TotpLinkChoiceSheet* s) { QTest::mouseClick(s->attachRow(), Qt::LeftButton); },
         TotpLinkChoice::Attach},
        {"create row",
         [](TotpLinkChoiceSheet* s) { QTest::mouseClick(s->createRow(), Qt::LeftButton); },
         TotpLinkChoice::Create},
        {"keyboard: tab to the second row, enter",
         [](TotpLinkChoiceSheet* s) {
             // The focus starts on the attach row, so a single Tab reaches the create row. If the
             // start moved, Return would answer for a different row.
             EXPECT_TRUE(s->attachRow()->hasFocus());
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
         },
         TotpLinkChoice::Create},
        {"escape", [](TotpLinkChoiceSheet* s) { dismissByEscape(s); }, std::nullopt},
        {"click outside", [](TotpLinkChoiceSheet* s) { dismissByClickOutside(s); }, std::nullopt},
    };
    for (const Case& c : cases) {
        Answer<TotpLinkChoice> answer;
        // The coroutine uses its captures through the closure object, not through a copy in its
        // own frame. The closure therefore has a name and lives as long as the wait for the
        // answer; a temporary would be gone once the coroutine resumed.
        auto run = [&]() -> QCoro::Task<> { answer = co_await TotpLinkChoiceSheet::ask(page); };
        auto running = run();
        auto* sheet = shownSheet<TotpLinkChoiceSheet>();
        ASSERT_NE(sheet, nullptr) << c.name;
        EXPECT_EQ(sheet->attachRow()->text(), "Attach TOTP");
        EXPECT_EQ(sheet->createRow()->text(), "Create & link TOTP");
        c.act(sheet);
        // Only the outer optional is tested here. After Escape has_value() is true while *answer
        // is nullopt, which is how a dismissed sheet differs from one that is still open.
        ASSERT_TRUE(testsupport::waitFor([&] { return answer.has_value(); })) << c.name;
        EXPECT_EQ(*answer, c.expected) << c.name;
        ASSERT_TRUE(waitClosed()) << c.name;
    }
}

// An "&" in a row's words is the character itself, and a screen reader hears it.
TEST_F(TotpLinkSheetsTest, AnAmpersandInARowIsReadOut) {
    // Reads the name a screen reader is given. Qt takes a single "&" in a button's text as a
    // shortcut mark and drops it from that name, so an unescaped "AT&T" would be heard as "ATT".
    auto accessibleName = [](QWidget* w) {
        return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
    };
    {
        SCOPED_TRACE("the choice sheet's create row");
        Answer<TotpLinkChoice> answer;
        auto run = [&]() -> QCoro::Task<> { answer = co_await TotpLinkChoiceSheet::ask(page); };
        auto running = run();
        auto* sheet = shownSheet<TotpLinkChoiceSheet>();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(accessibleName(sheet->createRow()), "Create & link TOTP");
        dismissByEscape(sheet);
        ASSERT_TRUE(testsupport::waitFor([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, std::nullopt);
        ASSERT_TRUE(waitClosed());
    }
    {
        SCOPED_TRACE("a picker row named by the user");
        Answer<QString> answer;
        const QList<TotpItem> items = {Account("a", "AT&T", "alice"), Account("b", "Bank", "bob")};
        auto run = [&]() -> QCoro::Task<> {
            answer = co_await TotpItemPickerSheet::pick(page, items);
        };
        auto running = run();
        auto* sheet = shownSheet<TotpItemPickerSheet>();
        ASSERT_NE(sheet, nullptr);
        const auto rows = sheet->findChildren<QAbstractButton*>("totpAccountRow");
        ASSERT_EQ(rows.size(), 2);
        // The rows follow the order of the items, so row 0 is the account with the "&" in its
        // issuer.
        EXPECT_EQ(accessibleName(rows.at(0)), items.at(0).displayName());
        dismissByEscape(sheet);
        ASSERT_TRUE(testsupport::waitFor([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, std::nullopt);
        ASSERT_TRUE(waitClosed());
    }
}

TEST_F(TotpLinkSheetsTest, PickerSearchKeepsAccountsWhereEveryTermIsInIssuerOrLabel) {
    const QList<TotpItem> items = {
        Account("a", "GitHub", "alice@work"),
        Account("b", "Google", "alice@home"),
        Account("c", "Git Lab", "bob"),
        Account("d", "Lab", "git-admin"),
    };
    // Built directly instead of through pick(), since the test reads query() and filtered() and
    // needs no answer. It has to be closed by hand at the end.
    auto* picker = new TotpItemPickerSheet(page, items);
    picker->open();
    settle();
    EXPECT_TRUE(picker->searchField()->hasFocus()) << "the field takes the focus at once";
    EXPECT_EQ(picker->findChild<QLabel*>("sheetTitle")->text(), "Attach TOTP");
    EXPECT_TRUE(picker->findChild<QLabel*>("sheetTitle")->font().bold());
    EXPECT_EQ(picker->searchField()->placeholderText(), "Search authenticator accounts...");
    auto* clear = picker->findChild<QAction*>("clearSearchAction");
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->toolTip(), "Clear search");

    struct Case {
        QString query;
        QStringList listed;
    };
    // Each term may match in a different field. Unquoted, git and lab are two terms: "c" has both
    // in its issuer, "d" has Lab in the issuer and git in the label, and "a" lacks lab. In quotes
    // they form one term with a space in it, which only "c" contains.
    const std::vector<Case> cases = {
        {"   ", {"a", "b", "c", "d"}},
        {"git", {"a", "c", "d"}},        // given order kept
        {"ALICE", {"a", "b"}},           // letter case ignored
        {"alice work", {"a"}},           // both words in the label
        {"hub alice", {"a"}},            // one word in the issuer, one in the label
        {"hubalice", {}},                // issuer and label are not joined
        {"git lab", {"c", "d"}},         // two terms
        {"\"git lab\"", {"c"}},          // one quoted term
        {"  \"git lab\"  bob ", {"c"}},  // trimmed, phrase plus word
        {"zzz", {}},
    };
    for (const Case& c : cases) {
        picker->searchField()->setText(c.query);
        settle();
        const std::string name = c.query.toStdString();
        // The query is kept trimmed, so three spaces count as no query and list every account.
        EXPECT_EQ(picker->query(), c.query.trimmed()) << name;
        EXPECT_EQ(Ids(picker->filtered()), c.listed) << name;
        QStringList shown;
        // The rows are read from the widgets as well as from filtered(), so a row left over from
        // the previous query shows up as an extra name.
        for (auto* row : picker->findChildren<QAbstractButton*>("totpAccountRow")) {
            shown << row->text();
        }
        QStringList expectedNames;
        for (const TotpItem& item : items) {
            if (c.listed.contains(item.id)) {
                expectedNames << item.displayName();
            }
        }
        EXPECT_EQ(shown, expectedNames) << name;
        // Dividers stand between rows only: three accounts have two, one account has none, and the
        // max keeps an empty list at zero instead of minus one.
        EXPECT_EQ(picker->findChildren<QWidget*>("totpAccountDivider").size(),
                  std::max<qsizetype>(0, c.listed.size() - 1))
            << name;
        EXPECT_EQ(clear->isVisible(), !c.query.trimmed().isEmpty()) << name;
        auto* noResults = picker->findChild<QWidget*>("noResults");
        EXPECT_EQ(noResults->isVisible(), c.listed.isEmpty()) << name;
        if (c.listed.isEmpty()) {
            EXPECT_EQ(noResults->findChild<QLabel*>("noResultsTitle")->text(), "No results found");
            EXPECT_EQ(noResults->findChild<QLabel*>("noResultsSubtitle")->text(),
                      "Try a different search term");
        }
    }
    // The last query was "zzz", so this also checks the way back from the no results view to the
    // full list.
    clear->trigger();
    settle();
    EXPECT_TRUE(picker->searchField()->text().isEmpty());
    EXPECT_EQ(Ids(picker->filtered()), QStringList({"a", "b", "c", "d"}));
    picker->done(0);
}

TEST_F(TotpLinkSheetsTest, PickerAnswersTheChosenRowsIdOrNothing) {
    // Two accounts with the same name: the answer follows the row, not the text.
    const QList<TotpItem> items = {
        Account("id-1", "Mail", "me"),
        Account("id-2", "Bank", ""),
        Account("id-3", "Mail", "me"),
    };
    struct Case {
        const char* name;
        QString query;
        std::function<void(TotpItemPickerSheet*)> act;
        std::optional<QString> expected;
    };
    // The index counts the rows listed after the search, not the items: "mail" leaves id-1 and
    // id-3, so row 1 is id-3. A failed ASSERT_GT leaves only this closure; the wait for an answer
    // then fails in the test itself.
    auto clickRow = [](int index) {
        return [index](TotpItemPickerSheet* s) {
            auto rows = s->findChildren<QAbstractButton*>("totpAccountRow");
            ASSERT_GT(rows.size(), index);
            QTest::mouseClick(rows[index], Qt::LeftButton);
        };
    };
    const std::vector<Case> cases = {
        {"click the first row", "", clickRow(0), "id-1"},
        {"click the last row after a search", "mail", clickRow(1), "id-3"},
        {"tab to a row, space", "bank",
         [](TotpItemPickerSheet* s) {
             // The search "bank" leaves a single row, so one Tab from the field lands on id-2 and
             // Space presses it.
             QTest::keyClick(s->searchField(), Qt::Key_Tab);
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
         },
         "id-2"},
        {"escape in the field", "mail", [](TotpItemPickerSheet* s) { dismissByEscape(s); },
         std::nullopt},
        {"click outside", "", [](TotpItemPickerSheet* s) { dismissByClickOutside(s); },
         std::nullopt},
    };
    for (const Case& c : cases) {
        Answer<QString> answer;
        auto run = [&]() -> QCoro::Task<> {
            answer = co_await TotpItemPickerSheet::pick(page, items);
        };
        auto running = run();
        auto* sheet = shownSheet<TotpItemPickerSheet>();
        ASSERT_NE(sheet, nullptr) << c.name;
        EXPECT_TRUE(sheet->searchField()->hasFocus()) << c.name;
        QTest::keyClicks(sheet->searchField(), c.query);
        // Enter in the field chooses nothing, even with a single match.
        QTest::keyClick(sheet->searchField(), Qt::Key_Return);
        // Gives a wrongly sent answer time to arrive, as checking straight after the key press
        // could miss it.
        settle();
        EXPECT_FALSE(answer.has_value()) << c.name;
        c.act(sheet);
        ASSERT_TRUE(testsupport::waitFor([&] { return answer.has_value(); })) << c.name;
        EXPECT_EQ(*answer, c.expected) << c.name;
        ASSERT_TRUE(waitClosed()) << c.name;
    }
}

TEST_F(TotpLinkSheetsTest, PickerStaysWithinThreeQuartersOfTheViewAndItsListScrolls) {
    QList<TotpItem> many;
    // Forty rows are more than either window height below can show, so the height limit and the
    // scroll bar both come into play.
    for (int i = 0; i < 40; ++i) {
        many.push_back(Account(QString::number(i), QStringLiteral("Issuer %1").arg(i), "me"));
    }
    for (const QSize size : {QSize(700, 875), QSize(1400, 500)}) {
        window->resize(size);
        settle();
        auto* picker = new TotpItemPickerSheet(page, many);
        picker->open();
        settle();
        // Whole pixels, rounded down: 875 gives 656 and 500 gives 375.
        const int limit = size.height() * 3 / 4;
        EXPECT_LE(picker->panel()->height(), limit) << size.height();
        EXPECT_GT(picker->panel()->height(), limit - 60) << "a long list uses the height";
        auto* scroll = picker->findChild<QScrollArea*>("totpAccountScroll");
        // A maximum above zero means that the rows are taller than the visible part of the list.
        EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << size.height();
        EXPECT_EQ(picker->panel()->geometry().bottom(), picker->rect().bottom())
            << "the sheet sits on the bottom edge";

        // Typing does not make the sheet jump, down to no results.
        const int height = picker->panel()->height();
        // Matches no account, so the tallest list gives way to the no results view, and the panel
        // must keep the height measured before.
        picker->searchField()->setText(QStringLiteral("nothing like this"));
        settle();
        EXPECT_EQ(picker->panel()->height(), height);
        picker->done(0);
        settle();
    }

    // The root view shrinks under an open sheet: the sheet follows.
    window->resize(700, 875);
    settle();
    auto* open = new TotpItemPickerSheet(page, many);
    open->open();
    settle();
    // The limit drops from 656 to 375 pixels while the sheet is open, so a height worked out only
    // at opening would fail here.
    window->resize(700, 500);
    settle();
    EXPECT_LE(open->panel()->height(), 500 * 3 / 4);
    EXPECT_EQ(open->panel()->geometry().bottom(), open->rect().bottom());
    open->done(0);
    settle();

    // A short list: the sheet is only as tall as it needs, and stays so with no results.
    window->resize(700, 875);
    settle();
    auto* picker = new TotpItemPickerSheet(page, many.mid(0, 1));
    picker->open();
    settle();
    const int height = picker->panel()->height();
    // One account needs far less than the limit of 656 pixels; 875 / 2 is 437.
    EXPECT_LT(height, 875 / 2);
    picker->searchField()->setText(QStringLiteral("zzz"));
    settle();
    EXPECT_EQ(picker->panel()->height(), height);
    EXPECT_EQ(picker->panel()->geometry().bottom(), picker->rect().bottom());
    picker->done(0);
}

}  // namespace
