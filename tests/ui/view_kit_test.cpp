/*
 * Checks modal dialogs, a bottom sheet, snack bars and a page stack by building real widgets,
 * sending them simulated input and reading back geometry, focus and results. Waits on coroutines
 * go through one pattern: Keep or PushAndWait starts the task detached, the test acts on the
 * widgets, and Settle or waitFor runs the event loop until the answer lands in a local variable.
 * That variable is written through a raw pointer, so it has to outlive the wait. Events must be
 * processed after showing widgets and before geometry or focus is checked. Two of the tests also
 * write PNG images to a screenshots folder under the current directory.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>
#include <optional>

#include "l10n/l10n.h"
#include "support/text_fit.h"
#include "support/wait.h"
#include "theme/app_theme.h"
#include "utils/detached_task.h"
#include "widgets/localization_scope.h"
#include "widgets/modal_overlay.h"
#include "widgets/route_stack.h"
#include "widgets/snack_bar.h"

namespace {

using app::AppDialog;
using app::ModalOverlay;
using app::RouteStack;
using app::SnackBar;

// A window with a button and a text field on the page under any layer.
struct Page {
    // Owns the button and the field as its children, so both pointers are valid only as long as
    // the Page lives.
    QWidget window;
    QPushButton* button;
    QLineEdit* field;
    // Counts the clicks that got through to the button; a blocked click leaves it unchanged.
    int clicks = 0;

    Page() {
        auto* layout = new QVBoxLayout(&window);
        button = new QPushButton(QStringLiteral("below"), &window);
        field = new QLineEdit(&window);
        layout->addWidget(button);
        layout->addWidget(field);
        // The lambda holds this Page's address. That stays right because the QWidget member makes
        // Page impossible to copy or move.
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        window.resize(800, 600);
        window.show();
        // Lets the show and layout events run, so that a test starts with final geometry.
        QApplication::processEvents();
    }
};

// Starts `task` and keeps its result when it ends.
template <typename T>
struct Outcome {
    // Empty while the task is still running, which keeps "no answer yet" apart from an answer of 0
    // or false.
    std::optional<T> value;
};

// Takes the task by value so that it lives in the coroutine frame across the suspension; a
// reference could dangle once Keep returns. `out` is only a pointer and must stay valid until the
// task ends.
template <typename T>
QCoro::Task<> KeepTask(QCoro::Task<T> task, Outcome<T>* out) {
    out->value = co_await std::move(task);
}

// Starts the wait and keeps its answer in `out` once it comes.
template <typename T>
void Keep(QCoro::Task<T> task, Outcome<T>* out) {
    app::startDetached(KeepTask(std::move(task), out), QStringLiteral("Keep"));
}

// The awaiting code resumes from the event loop.
void Settle() {
    // One resumed coroutine may post events that resume the next, so a single pass might not reach
    // the end of the chain. The number of passes is fixed and no time is waited for, so whatever
    // depends on a timer needs waitFor instead.
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
    }
}

TEST(ModalOverlayTest, ThePageBelowGetsNoInputWhileADialogIsUp) {
    Page page;
    // The dialog is given the button, not the window, so the geometry check below also shows that
    // it finds the window from a widget inside it.
    auto* dialog = new AppDialog(page.button, QStringLiteral("Title"));
    auto* inside = new QLineEdit(dialog->panel());
    dialog->setContent(inside);
    // The 7 is the value that exec() answers with when this button is clicked, as the end of the
    // test checks.
    QPushButton* ok = dialog->addButton(QStringLiteral("OK"), 7, true);
    Outcome<int> result;
    Keep(dialog->exec(), &result);
    QApplication::processEvents();

    EXPECT_EQ(dialog->geometry(), page.window.rect()) << "the layer covers the window";
    EXPECT_TRUE(inside->hasFocus()) << "focus starts in the panel";
    // QTest delivers events straight to the named widget, without looking at what lies on top of
    // it. Covering the page is therefore not enough to pass: the dialog has to keep the events
    // away from it.
    QTest::mouseClick(page.button, Qt::LeftButton);
    QTest::keyClick(page.field, Qt::Key_A);
    EXPECT_EQ(page.clicks, 0);
    EXPECT_TRUE(page.field->text().isEmpty());
    QTest::keyClicks(inside, QStringLiteral("typed"));
    EXPECT_EQ(inside->text(), "typed") << "the panel itself works";

    QTest::mouseClick(ok, Qt::LeftButton);
    Settle();
    EXPECT_EQ(result.value, 7);
    // The answer can arrive before the layer is gone, so this polls. It is an ASSERT because the
    // click that follows means nothing while a layer is still up.
    ASSERT_TRUE(
        testsupport::waitFor([&] { return ModalOverlay::topmost(&page.window) == nullptr; }));
    QTest::mouseClick(page.button, Qt::LeftButton);
    EXPECT_EQ(page.clicks, 1) << "input reaches the page again";
}

TEST(ModalOverlayTest, DismissByEscapeOrOutsideClickUnlessRefused) {
    struct Case {
        const char* name;
        bool dismissible;
        bool byEscape;
        // A dismissed dialog answers 0. nullopt means that the attempt was refused and exec() must
        // still be waiting.
        std::optional<int> expected;
    } cases[] = {
        {"escape", true, true, 0},
        {"click outside", true, false, 0},
        {"escape refused", false, true, std::nullopt},
        {"click refused", false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        Page page;
        auto* dialog = new AppDialog(&page.window, QStringLiteral("Title"));
        dialog->setDismissible(c.dismissible);
        dialog->addButton(QStringLiteral("OK"), 1);
        Outcome<int> result;
        Keep(dialog->exec(), &result);
        QApplication::processEvents();
        if (c.byEscape) {
            // Sent to whatever has the focus, as a real key press would be, so the case also
            // relies on the dialog having taken the focus.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else {
            // The dialog layer is as large as the window, so (5, 5) is a point near the window's
            // top left corner, outside the panel.
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
        }
        Settle();
        EXPECT_EQ(result.value, c.expected) << c.name;
        if (!c.expected) {
            // Refusing dismissal does not stop done() from ending the dialog. The wait has to end
            // here: `result` is destroyed before `page`, so an answer that came only when the
            // window went away would be written to a dead object.
            dialog->done(3);
            Settle();
            EXPECT_EQ(result.value, 3) << c.name;
        }
    }
}

TEST(ModalOverlayTest, ShortcutsOfThePageAndTabFocusStayOut) {
    Page page;
    int fired = 0;
    // A QShortcut by default works for the whole window of its parent. The dialog lives in that
    // same window, so it must hold the shortcut back itself.
    auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+F")), &page.window);
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++fired; });
    auto* dialog = new AppDialog(&page.window, QStringLiteral("Title"));
    auto* first = new QLineEdit(dialog->panel());
    dialog->setContent(first);
    dialog->addButton(QStringLiteral("OK"), 1);
    dialog->open();
    QApplication::processEvents();
    QTest::keyClick(first, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(fired, 0);
    // Four steps are more than the two controls added above, so the focus has to go past the last
    // one and come round inside the dialog instead of moving on to the page.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QApplication::processEvents();
        EXPECT_TRUE(dialog->isAncestorOf(QApplication::focusWidget()))
            << "tab " << i << " left the dialog";
    }
    dialog->done(0);
}

TEST(ModalOverlayTest, AStackedDialogOwnsTheInputAndTheOneBelowGetsItBack) {
    Page page;
    auto* lower = new AppDialog(&page.window, QStringLiteral("Lower"));
    QPushButton* lowerButton = lower->addButton(QStringLiteral("Lower"), 1);
    Outcome<int> lowerResult;
    Keep(lower->exec(), &lowerResult);
    Outcome<bool> confirmed;
    Keep(AppDialog::confirm(&page.window, QStringLiteral("Sure?"), QStringLiteral("Really."),
                            QStringLiteral("Yes"), QStringLiteral("No")),
         &confirmed);
    QApplication::processEvents();
    // confirm() returns only the task, not its dialog, so the widget is fetched as the topmost
    // layer. If it were still `lower`, the search for the "Yes" button would look in the wrong
    // dialog.
    ModalOverlay* upper = ModalOverlay::topmost(&page.window);
    ASSERT_NE(upper, lower);
    QTest::mouseClick(lowerButton, Qt::LeftButton);
    EXPECT_FALSE(lowerResult.value) << "the lower dialog is covered";

    QPushButton* yes = nullptr;
    for (QPushButton* b : upper->findChildren<QPushButton*>()) {
        if (b->text() == "Yes")
            yes = b;
    }
    ASSERT_NE(yes, nullptr);
    QTest::mouseClick(yes, Qt::LeftButton);
    Settle();
    EXPECT_EQ(confirmed.value, true);
    // Answering the upper dialog must leave the lower one open and on top again, with its own wait
    // still running.
    EXPECT_EQ(ModalOverlay::topmost(&page.window), lower);
    QTest::mouseClick(lowerButton, Qt::LeftButton);
    Settle();
    EXPECT_EQ(lowerResult.value, 1);
}

TEST(ModalOverlayTest, AWindowClosedUnderAWaitingDialogEndsTheWait) {
    // Declared outside the block so that it outlives the window: the answer is written only after
    // the Page has been destroyed.
    Outcome<bool> confirmed;
    {
        Page page;
        Keep(AppDialog::confirm(&page.window, QStringLiteral("t"), QStringLiteral("m"),
                                QStringLiteral("Yes"), QStringLiteral("No")),
             &confirmed);
        QApplication::processEvents();
    }
    Settle();
    // The wait ends with the same answer as a refusal. An empty optional does not equal false, so
    // this also fails if the wait never ended.
    EXPECT_EQ(confirmed.value, false);
}

TEST(SnackBarTest, OneAtATimeWithItsDurationAndGoneAfterIt) {
    Page page;
    SnackBar* first = SnackBar::show(page.button, QStringLiteral("first"));
    EXPECT_EQ(first->duration(), SnackBar::kDefaultDuration);
    // The 60 ms are short enough for the test to see the message expire at its end.
    SnackBar* second =
        SnackBar::show(page.field, QStringLiteral("second"), std::chrono::milliseconds(60));
    EXPECT_EQ(SnackBar::current(&page.window), second);
    // Reads the replaced message after the second show(), so show() may hide the old one but must
    // not delete it on the spot.
    EXPECT_TRUE(first->isHidden());
    EXPECT_EQ(second->parentWidget(), &page.window);
    EXPECT_GT(second->y(), page.window.height() / 2) << "at the bottom";
    QTest::mouseClick(page.button, Qt::LeftButton);
    EXPECT_EQ(page.clicks, 1) << "a message does not block the page";
    EXPECT_TRUE(testsupport::waitFor([&] { return SnackBar::current(&page.window) == nullptr; }));
}

// A message is as wide as its text on one line, up to 560 px or the window less its margins;
// only a longer one wraps, at that width and between words, and nothing of it is cut.
TEST(SnackBarTest, AsWideAsItsTextAndWrappedOnlyAtTheCap) {
    const QString dir = QDir::currentPath() + "/screenshots";
    QDir().mkpath(dir);
    // Japanese is written without spaces between words and Arabic runs from right to left, so
    // wrapping and centring are checked beyond plain left-to-right text with spaces.
    for (const char* language : {"en", "de", "ja", "ar"}) {
        const std::unique_ptr<app::AppLocalizations> texts =
            app::lookupAppLocalizations(app::AppLocale{language, "", ""});
        const struct {
            const char* kind;
            QString text;
        } messages[] = {
            {"short", texts->passwordCopied()},
            {"long", texts->passwordCopiedAutoClear()},
            {"longest", texts->settingsImportFilePickerError(QStringLiteral("permission denied"))},
        };
        for (int width : {360, 769, 1366}) {
            app::LocalizationScope window(app::AppLocale{language, "", ""});
            app::AppTheme::apply(&window);
            window.resize(width, width == 1366 ? 768 : 480);
            window.show();
            QApplication::processEvents();
            // The margins take 32 px together: a 360 px window gives a cap of 328, while 769 and
            // 1366 both give 560.
            const int cap = std::min(560, width - 32);
            for (const auto& message : messages) {
                SCOPED_TRACE(testing::Message()
                             << language << " " << message.kind << " at " << width);
                SnackBar* bar = SnackBar::show(&window, message.text);
                QApplication::processEvents();
                const QRect text = bar->contentsRect();
                const QFontMetrics metrics = bar->fontMetrics();
                const int oneLine = metrics.horizontalAdvance(message.text);
                const int lineHeight = metrics.height();
                // bar->width() - text.width() is what the bar adds around its text. With 40 px of
                // it, a 300 px text needs 340 px: it stays on one line under a cap of 560 but
                // wraps under a cap of 328.
                if (oneLine + bar->width() - text.width() <= cap) {
                    EXPECT_GE(text.width(), oneLine) << "the whole text on one line";
                    // One and a half line heights separate one line from two: for a line height of
                    // 16 the limit is 24, between 16 and 32.
                    EXPECT_LT(text.height(), lineHeight * 3 / 2) << "one line";
                } else {
                    EXPECT_EQ(bar->width(), cap) << "wraps only at the cap";
                    EXPECT_GT(text.height(), lineHeight * 3 / 2) << "more than one line";
                }
                // Joining the list and comparing it with an empty string makes a failure print the
                // texts concerned.
                EXPECT_EQ(testsupport::cutTexts(&window).join(u'\n').toStdString(), "")
                    << "neither cut nor broken inside a word";
                EXPECT_TRUE(window.rect().contains(bar->geometry()));
                // QRect::center() rounds to whole pixels. A 560 px bar at x = 104 in a 769 px
                // window has its centre at 383 and the window at 384, hence the tolerance of 1.
                EXPECT_LE(std::abs(bar->geometry().center().x() - window.rect().center().x()), 1)
                    << "centred";
                if (QLatin1String(message.kind) != QLatin1String("short")) {
                    // The file name carries language, kind and width, as in
                    // snack_bar_de_long_769.png, so the cases do not overwrite each other.
                    EXPECT_TRUE(window.grab().save(
                        dir + QStringLiteral("/snack_bar_%1_%2_%3.png")
                                  .arg(QLatin1String(language), QLatin1String(message.kind))
                                  .arg(width)));
                }
                bar->dismiss();
            }
        }
    }
}

TEST(RouteStackTest, PushPopReplaceAndReplaceAll) {
    QWidget window;
    auto* base = new QWidget();
    auto* stack = new RouteStack(base, &window);
    // A QPointer turns null when its widget is destroyed, which is how the end of the test sees
    // that the stack has deleted the pages it dropped.
    QPointer<QWidget> basePtr(base);
    auto* child = new QWidget(base);
    EXPECT_EQ(RouteStack::of(child), stack);
    EXPECT_EQ(RouteStack::of(stack), stack);
    EXPECT_FALSE(stack->pop()) << "the base page stays";

    auto* second = new QWidget();
    stack->push(second);
    EXPECT_EQ(stack->depth(), 2);
    EXPECT_EQ(stack->top(), second);
    auto* third = new QWidget();
    QPointer<QWidget> secondPtr(second);
    // Swaps only the top page: base and second become base and third. The depth stays 2, and the
    // next pop() leads back to base.
    stack->replace(third);
    EXPECT_EQ(stack->depth(), 2);
    EXPECT_TRUE(stack->pop());
    EXPECT_EQ(stack->top(), base);

    auto* only = new QWidget();
    stack->replaceAll(only);
    EXPECT_EQ(stack->depth(), 1);
    EXPECT_EQ(stack->top(), only);
    // Deletions requested with deleteLater() are not carried out by processEvents() while no event
    // loop is running. This delivers them for all objects, so the two checks below can see the
    // pages gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(basePtr.isNull());
    EXPECT_TRUE(secondPtr.isNull());
}

}  // namespace

namespace {

TEST(ViewKitLookTest, DialogSheetAndMessageOverAPage) {
    Page page;
    app::AppTheme::apply(&page.window);
    auto* dialog = new AppDialog(&page.window, QStringLiteral("Delete category?"));
    auto* text = new QLabel(QStringLiteral("All entries in this category will be deleted."));
    text->setWordWrap(true);
    dialog->setContent(text);
    dialog->addButton(QStringLiteral("Cancel"), 0);
    dialog->addButton(QStringLiteral("Delete"), 1, false, true);
    dialog->open();
    SnackBar::show(&page.window, QStringLiteral("Moved to \"Work\""));
    QApplication::processEvents();

    const QString dir = QDir::currentPath() + "/screenshots";
    QDir().mkpath(dir);
    // Positions in widget coordinates are used below as pixel positions in this image, which holds
    // at a device pixel ratio of 1.
    QImage shot = page.window.grab().toImage();
    EXPECT_TRUE(shot.save(dir + "/kit_dialog.png"));
    // The panel's corner is rounded: its very corner pixel shows the dimmed page.
    const QRect panel = dialog->panel()->geometry();
    const QColor corner = shot.pixelColor(panel.topLeft());
    const QColor inside = shot.pixelColor(panel.center());
    EXPECT_LT(corner.lightness(), 200) << "dimmed corner";
    // The centre of the panel has to be bare background. A change of text, buttons or size that
    // puts a glyph there would fail this check.
    EXPECT_EQ(inside, QColor(Qt::white));
    dialog->done(0);

    auto* sheet = new app::BottomSheet(&page.window, QStringLiteral("Move to category"));
    sheet->panelLayout()->addWidget(new QLineEdit(sheet->panel()));
    sheet->open();
    QApplication::processEvents();
    // QRect::bottom() is top + height - 1, so for a window 600 px high both sides are 599.
    EXPECT_EQ(sheet->panel()->geometry().bottom(), page.window.rect().bottom()) << "at the bottom";
    EXPECT_TRUE(page.window.grab().toImage().save(dir + "/kit_sheet.png"));
    sheet->done(0);
}

}  // namespace

namespace {

TEST(ModalOverlayTest, LayersSitOnTheRootViewWithItsTextsAndLook) {
    // The program's window holds the root view beside the engine's own frame.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // The margins make the root view smaller than the window: 580 by 380 inside 600 by 400. A
    // layer sized to the window instead would fail the geometry check below.
    layout->setContentsMargins(10, 10, 10, 10);
    auto* root = new app::LocalizationScope(app::AppLocale{"de", "", ""}, &window);
    app::AppTheme::apply(root);
    layout->addWidget(root);
    auto* button = new QPushButton(QStringLiteral("below"), root);
    window.resize(600, 400);
    window.show();
    QApplication::processEvents();

    auto* dialog = new AppDialog(button, QStringLiteral("t"));
    EXPECT_EQ(dialog->parentWidget(), root);
    // The language is set on the root view alone, so the panel can report "de" only by looking it
    // up through its parents.
    EXPECT_EQ(app::l10n(dialog->panel()).localeName(), "de") << "texts of the root view";
    dialog->open();
    QApplication::processEvents();
    EXPECT_EQ(dialog->geometry(), root->rect());
    // Both lookups start from the button, so a layer is found from a widget inside the root view
    // as well as from the window itself.
    EXPECT_EQ(ModalOverlay::topmost(button), dialog);
    SnackBar* bar = SnackBar::show(button, QStringLiteral("m"));
    EXPECT_EQ(bar->parentWidget(), root);
    EXPECT_EQ(SnackBar::current(button), bar);
    dialog->done(0);
}

}  // namespace

namespace {

// Sets the flag only after pushAndWait() has resumed. The pointers are copied into the coroutine
// frame, but what `back` points to must still exist at that moment.
QCoro::Task<> PushAndWaitTask(RouteStack* stack, QWidget* page, bool* back) {
    co_await stack->pushAndWait(page);
    *back = true;
}

void PushAndWait(RouteStack* stack, QWidget* page, bool* back) {
    app::startDetached(PushAndWaitTask(stack, page, back), QStringLiteral("PushAndWait"));
}

TEST(RouteStackTest, PushAndWaitResumesOnceThePageHasLeft) {
    QWidget window;
    auto* stack = new RouteStack(new QWidget(), &window);
    bool back = false;
    PushAndWait(stack, new QWidget(), &back);
    // Gives a wait that ends too early the chance to show itself before the flag is checked.
    Settle();
    EXPECT_FALSE(back);
    EXPECT_TRUE(stack->pop());
    ASSERT_TRUE(testsupport::waitFor([&] { return back; }));

    // A stack that goes away takes its pages along, and the wait ends too.
    bool ended = false;
    // Uses a flag of its own, because `back` is already true and would satisfy the check at once.
    PushAndWait(stack, new QWidget(), &ended);
    // Deleting the stack also takes it off the window's list of children, so the window does not
    // delete it a second time.
    delete stack;
    ASSERT_TRUE(testsupport::waitFor([&] { return ended; }));
}

}  // namespace
