/*
 * Tests a widget that shows its child until a check answers with an update offer, then swaps the
 * child for a screen that stays. The checks are coroutines that answer after a short delay, so
 * each gate test lets the event loop run before it looks at the outcome. The download tests click
 * the screen's button with a recording opener in place of the browser, and a message hub whose far
 * side answers the quit call. They read the results from counters in the fixture, which are set
 * back between cases where needed.
 */
#include "widgets/app_update_gate.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <stdexcept>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "services/app_binding.h"
#include "services/desktop_shell_service.h"
#include "support/wait.h"
#include "widgets/external_link.h"
#include "widgets/localization_scope.h"
#include "widgets/modal_overlay.h"
#include "widgets/route_stack.h"

namespace {

using app::AppUpdateGate;
using app::AppUpdateOffer;
using app::UpdateRequiredDialog;
using namespace std::chrono_literals;

// The version turns up again in the message the first test expects, "Version 9.0.0 is available",
// so the two change together.
const AppUpdateOffer kOffer{QStringLiteral("9.0.0"), QStringLiteral("https://dl.example/get")};

// The offer is taken by value because the coroutine resumes after its caller has returned. A
// failure is thrown after the delay, so it comes out of the awaited task and not out of the call
// that started it.
QCoro::Task<std::optional<AppUpdateOffer>> answerLater(std::optional<AppUpdateOffer> offer,
                                                       std::chrono::milliseconds delay, bool fail) {
    co_await QCoro::sleepFor(delay);
    if (fail) {
        throw std::runtime_error("no network");
    }
    co_return offer;
}

// The returned lambda is no coroutine itself: it passes copies to answerLater, whose frame then
// holds them, so a running check does not need the lambda to stay alive.
AppUpdateGate::Check answering(std::optional<AppUpdateOffer> offer,
                               std::chrono::milliseconds delay = 20ms, bool fail = false) {
    return [offer, delay, fail]() { return answerLater(offer, delay, fail); };
}

// For tests that expect nothing to happen and so have no condition to wait for. The time must be
// well above the check's delay, as with 80 ms for a 10 ms answer.
void settle(std::chrono::milliseconds time) {
    QTest::qWait(static_cast<int>(time.count()));
}

// An English window around whatever the test puts in it.
struct Window {
    // Must stay above layout, whose initializer takes its address. The scope owns the layout and
    // the widgets put in it, and they go when the Window does.
    app::LocalizationScope scope{app::AppLocale{"en", "", "US"}};
    QVBoxLayout* layout = new QVBoxLayout(&scope);

    Window() {
        scope.resize(900, 640);
        scope.show();
    }
};

TEST(AppUpdateGateTest, AnOfferTakesDownEverythingBelowForAScreenThatCannotBeLeft) {
    Window window;
    auto* child = new QWidget;
    // Owned by child, so this pointer turning null shows that the whole subtree was destroyed, not
    // just hidden.
    QPointer<QWidget> grandchild = new QWidget(child);
    auto* gate = new AppUpdateGate(child, &window.scope, answering(kOffer));
    window.layout->addWidget(gate);
    // A dialog that a page below had open when the answer came.
    (new app::AppDialog(grandchild, QStringLiteral("Delete?")))->open();
    EXPECT_EQ(gate->child(), child) << "the program works while the check runs";

    // An assertion that stops the test, since the next line dereferences the offer.
    ASSERT_TRUE(testsupport::waitFor([&] { return gate->offer().has_value(); }));
    EXPECT_EQ(*gate->offer(), kOffer);
    EXPECT_TRUE(grandchild.isNull()) << "the child and everything below it are gone";
    EXPECT_EQ(app::ModalOverlay::topmost(&window.scope), nullptr);
    auto* screen = gate->findChild<UpdateRequiredDialog*>();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->isVisible());
    EXPECT_EQ(screen->findChild<QLabel*>("updateTitle")->text(), "Update required");
    EXPECT_EQ(screen->findChild<QLabel*>("updateMessage")->text(),
              "Version 9.0.0 is available. Download it to continue using the app.");
    EXPECT_EQ(screen->downloadButton()->text(), "Download");
    EXPECT_TRUE(screen->downloadButton()->isEnabled());

    // Nothing leads away from it: not Escape, not going back, not a new child.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : screen,
                    Qt::Key_Escape);
    EXPECT_FALSE(app::RouteStack::of(screen)->pop());
    // It has no parent, so it would live on if the gate merely ignored it: the null pointer below
    // shows that setChild deleted it.
    QPointer<QWidget> late = new QWidget;
    gate->setChild(late);
    EXPECT_TRUE(late.isNull());
    QApplication::processEvents();
    EXPECT_EQ(gate->findChild<UpdateRequiredDialog*>(), screen);
    EXPECT_TRUE(screen->isVisible());
}

TEST(AppUpdateGateTest, WithoutAnOfferTheChildStays) {
    struct Case {
        const char* name;
        bool fail;
    } cases[] = {{"no update required", false}, {"the check failed", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window window;
        QPointer<QWidget> child = new QWidget;
        // Both cases pass no offer; in the failing one the exception comes before the offer would
        // be returned.
        auto* gate = new AppUpdateGate(child, &window.scope, answering(std::nullopt, 10ms, c.fail));
        window.layout->addWidget(gate);
        settle(80ms);
        EXPECT_EQ(gate->child(), child.data());
        EXPECT_FALSE(gate->offer());
        EXPECT_EQ(gate->findChild<UpdateRequiredDialog*>(), nullptr);
    }
}

TEST(AppUpdateGateTest, AnAnswerAfterTheGateIsGoneChangesNothing) {
    Window window;
    auto* gate = new AppUpdateGate(new QWidget, &window.scope, answering(kOffer, 30ms));
    // The event loop has not run since the gate was made, so the 30 ms answer is still due and
    // falls within the wait below.
    delete gate;
    settle(100ms);
    EXPECT_EQ(window.scope.findChild<UpdateRequiredDialog*>(), nullptr);
}

// The download button, with the browser and the runner stood in for.
class UpdateDownloadTest : public ::testing::Test {
public:
    // Both callbacks capture the fixture, and the opener is installed globally, so TearDown has to
    // take it out before the fixture goes.
    void SetUp() override {
        app::ExternalLink::setOpener([this](const QUrl& url) {
            opened.push_back(url);
            return browserOpens;
        });
        app::AppBinding::setMessenger(&hub_.module());
        runner_.SetMethodCallHandler(
            [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
                // Adds one for quitProcess and zero for another method; either way the call is
                // answered with success.
                quitCalls += call.method == "quitProcess";
                result->Success();
            });
    }
    void TearDown() override {
        app::AppBinding::setMessenger(nullptr);
        app::ExternalLink::setOpener(nullptr);
    }

    std::vector<QUrl> opened;
    bool browserOpens = true;
    int quitCalls = 0;
    int exits = 0;

private:
    // Tasks are queued to the application's event loop, so a message arrives only once the loop
    // runs. The hub is declared before the channel that uses its platform side, and so outlives
    // it.
    engine::MessageHub hub_{[](std::function<void()> task) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                  Qt::QueuedConnection);
    }};
    engine::MethodChannel runner_{&hub_.platform(), "korvane/desktop_shell"};
};

TEST_F(UpdateDownloadTest, OpensOnlyAnHttpsAddressAndQuitsOnlyOnceItOpened) {
    struct Case {
        const char* name;
        const char* url;
        bool quitAfterOpen;
        bool browserOpens;
        int opens;  // addresses handed to the browser
        bool quits;
    } cases[] = {
        {"plain http", "http://dl.example/get", true, true, 0, false},
        {"not an address", "download me", true, true, 0, false},
        {"opened, then quits", "https://dl.example/get", true, true, 1, true},
        {"opened, stays", "https://dl.example/get", false, true, 1, false},
        {"not opened", "https://dl.example/get", true, false, 1, false},
    };
    // The opener records an address before it reports success or failure, so "not opened" still
    // counts one open, while the first two cases never reach it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        quitCalls = 0;
        browserOpens = c.browserOpens;
        // A shell of its own per case: quitting is for good.
        app::DesktopShellService shell;
        // Counts instead of ending the test process.
        shell.setProcessExit([this](int) { ++exits; });
        app::DesktopShellService::setInstance(&shell);
        Window window;
        auto* screen = new UpdateRequiredDialog(
            AppUpdateOffer{QStringLiteral("9.0.0"), QString::fromLatin1(c.url)}, c.quitAfterOpen,
            &window.scope);
        window.layout->addWidget(screen);

        QTest::mouseClick(screen->downloadButton(), Qt::LeftButton);
        // Gives the queued quit call time to reach the runner's handler.
        settle(30ms);
        ASSERT_EQ(static_cast<int>(opened.size()), c.opens);
        if (c.opens) {
            EXPECT_EQ(opened.front(), QUrl(QString::fromLatin1(c.url)));
        }
        EXPECT_EQ(shell.quitting(), c.quits);
        EXPECT_EQ(quitCalls, c.quits ? 1 : 0);
        EXPECT_TRUE(screen->isVisible());
        EXPECT_TRUE(screen->downloadButton()->isEnabled());
        // Holds for "opened, stays" and "not opened": the second click takes the count from 1 to
        // 2.
        if (!c.quits && c.opens) {
            // Nothing happened: the button works again.
            QTest::mouseClick(screen->downloadButton(), Qt::LeftButton);
            EXPECT_EQ(static_cast<int>(opened.size()), 2);
        }
        // Cleared while the shell still exists, as it is destroyed at the end of this pass.
        app::DesktopShellService::setInstance(nullptr);
    }
    // Not reset between cases: even the case that quits does so through the runner's quitProcess,
    // without the exit function.
    EXPECT_EQ(exits, 0);
}

}  // namespace
