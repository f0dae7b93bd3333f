/*
 * Drives the desktop shell's quit sequence with both ends of the messenger inside the test: the
 * service talks through the module side of a MessageHub, while two method channels on its platform
 * side play the runner. Both channel handlers add the method name to one shared list, so the order
 * of calls across channels can be checked. The messenger, the clear scheduler and the plain
 * clipboard are process-wide pointers to fixture members, set before a fixture test and taken back
 * after it. Messages travel as queued Qt events, so replies arrive only while the event loop runs.
 * The last test checks which service instance is handed out.
 */
#include "services/desktop_shell_service.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QMetaObject>
#include <string>
#include <vector>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "services/app_binding.h"
#include "services/clipboard_service.h"
#include "support/app/memory_preference_store.h"
#include "support/app/run_task.h"
#include "support/wait.h"

namespace {

using app::ClipboardService;
using app::DesktopShellService;

// Clears that never come on their own: only the quit sequence may clear here.
class NeverScheduler : public app::ClearScheduler {
public:
    // Drops both the delay and the callback, so a timed clear cannot add a call to the recorded
    // list. The caller still gets a non-null handle to hold.
    std::unique_ptr<Pending> startOneShot(std::chrono::milliseconds,
                                          std::function<void()>) override {
        return std::make_unique<Pending>();
    }
};

// Reading gives nothing and writing throws, so a copy reported as successful cannot have come from
// a write to this clipboard.
class NoPlainClipboard : public app::PlainClipboard {
public:
    std::optional<QString> text() override { return std::nullopt; }
    void setText(const QString&) override { throw app::ClipboardError("no clipboard here"); }
};

// Debug lines written while it lives.
class LogCapture {
public:
    LogCapture() {
        lines().clear();
        // Qt takes a plain function pointer here, which only a lambda without captures converts
        // to. That is why the lines sit in a static vector and not in a member. Lines are not
        // passed on to the previous handler, so they do not show in the test output meanwhile.
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&,
                                              const QString& line) { lines().push_back(line); });
    }
    // Handlers are restored in reverse order of installation, so nested captures must end
    // innermost first, as scoped locals do.
    ~LogCapture() { qInstallMessageHandler(previous_); }
    static std::vector<QString>& lines() {
        static std::vector<QString> captured;
        return captured;
    }
    bool has(const QString& prefix) const {
        for (const QString& line : lines()) {
            if (line.startsWith(prefix)) {
                return true;
            }
        }
        return false;
    }

private:
    QtMessageHandler previous_;
};

class DesktopShellQuitTest : public ::testing::Test {
public:
    void SetUp() override {
        app::AppBinding::setMessenger(&hub_.module());
        ClipboardService::setScheduler(&scheduler_);
        ClipboardService::setPlainClipboard(&plain_);
        // Replaces the real process exit with a record of the codes; otherwise a quit that ends
        // the process itself would end the test run.
        service_.setProcessExit([this](int code) { exitCodes.push_back(code); });
        // Answers success to whatever method is called, so clipboard requests do not fail for want
        // of a platform.
        clipboard_.SetMethodCallHandler(
            [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
                calls.push_back(call.method);
                result->Success();
            });
    }
    // The pointers must be withdrawn here, before the fixture's members are destroyed, or the
    // static services would keep addresses of dead objects into the next test.
    void TearDown() override {
        ClipboardService::setScheduler(nullptr);
        ClipboardService::setPlainClipboard(nullptr);
        app::AppBinding::setMessenger(nullptr);
    }

    // The runner's side of the desktop shell channel; `error` answers every call with it.
    void installShell(const char* error = nullptr) {
        // The lambda keeps the pointer and not a copy of the text, so `error` must outlive the
        // handler; string literals do. Calling this again replaces the earlier handler.
        shell_.SetMethodCallHandler([this, error](const engine::MethodCall& call,
                                                  std::unique_ptr<engine::MethodResult> result) {
            calls.push_back(call.method);
            if (error) {
                result->Error(error, "refused");
            } else {
                result->Success();
            }
        });
    }

    // Queued delivery means that a task never runs inside the call that sent it, but on a later
    // turn of the event loop. The hub is declared before the channels because they are built from
    // its platform side and must be destroyed first.
    engine::MessageHub hub_{[](std::function<void()> task) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                  Qt::QueuedConnection);
    }};
    engine::MethodChannel clipboard_{&hub_.platform(), "clipboard_secure"};
    engine::MethodChannel shell_{&hub_.platform(), "korvane/desktop_shell"};
    NeverScheduler scheduler_;
    NoPlainClipboard plain_;
    DesktopShellService service_;
    std::vector<std::string> calls;
    std::vector<int> exitCodes;
};

TEST_F(DesktopShellQuitTest, ClearsACopiedSecretBeforeAskingTheRunnerToQuit) {
    installShell();
    ASSERT_TRUE(testsupport::runTask(ClipboardService::copyPassword(QStringLiteral("hunter2"))));
    // Forgets what the copy itself sent, leaving only the calls made by the quit.
    calls.clear();

    testsupport::runTask(service_.quitApp());
    // The comparison is exact: one conditional clear, then one quit request, with nothing between
    // or after.
    EXPECT_EQ(calls, (std::vector<std::string>{"clearIfUnchanged", "quitProcess"}));
    EXPECT_TRUE(service_.quitting());
    EXPECT_TRUE(exitCodes.empty()) << "the runner ends the process";

    // Nothing copied any more: straight to the runner.
    calls.clear();
    testsupport::runTask(service_.quitApp());
    EXPECT_EQ(calls, (std::vector<std::string>{"quitProcess"}));
}

TEST_F(DesktopShellQuitTest, EndsTheProcessItselfWithZeroWhenTheRunnerCannotBeAsked) {
    // Three ways for the request to fail. `error` matters only when `handler` is true, since
    // installShell is skipped otherwise.
    struct Case {
        const char* name;
        bool handler;
        const char* error;
        bool engine;
    } cases[] = {
        {"an error reply", true, "quit_failed", true},
        {"nobody listening on the channel", false, nullptr, true},
        {"no engine at all", false, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new service for each case, because the quitting flag of a used one stays set and would
        // satisfy the last check by itself.
        DesktopShellService service;
        std::vector<int> codes;
        service.setProcessExit([&codes](int code) { codes.push_back(code); });
        // Removes the handler left by the case before; without this the second case would still
        // get the first one's error reply.
        shell_.SetMethodCallHandler(nullptr);
        if (c.handler) {
            installShell(c.error);
        }
        app::AppBinding::setMessenger(c.engine ? &hub_.module() : nullptr);
        // Starting a capture empties the shared lines, so a failure logged by an earlier case
        // cannot satisfy this one.
        LogCapture log;

        testsupport::runTask(service.quitApp());
        // One entry with the value 0: the process exit is called exactly once, and the failed
        // request does not turn into a failing exit code.
        EXPECT_EQ(codes, std::vector<int>{0});
        EXPECT_TRUE(log.has(QStringLiteral("quitProcess failed: ")));
        EXPECT_TRUE(service.quitting()) << "quitting stays set for good";
    }
}

TEST_F(DesktopShellQuitTest, FinishesTheUsersWorkFirstAndClosesTheStoreBeforeTheRunnerQuits) {
    installShell();
    testsupport::MemoryPreferenceStore prefs;
    app::PreferenceStore::setInstance(&prefs);
    // The context object of a step. It stays alive through the quit, unlike `gone`, whose step
    // must be skipped.
    QObject page;
    auto gone = std::make_unique<QObject>();
    service_.addQuitStep(&page, [this, &prefs]() -> QCoro::Task<> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));  // an answer that takes a while
        calls.push_back("save edit");
        prefs.setString("vault_categories", "{}");  // written before the store closes
        calls.push_back(prefs.closeCount() == 0 ? "store open" : "store closed");
    });
    service_.addQuitStep(gone.get(), [this]() -> QCoro::Task<> {
        calls.push_back("step of a page that is gone");
        co_return;
    });
    // The unreachable co_return is what makes this lambda a coroutine. The exception is therefore
    // kept in the task and rises where the service awaits it, not at the plain call of the
    // function.
    service_.addQuitStep(&page, []() -> QCoro::Task<> {
        throw std::runtime_error("refused");
        co_return;
    });
    service_.addQuitStep(&page, [this, &prefs]() -> QCoro::Task<> {
        calls.push_back(prefs.closeCount() == 0 ? "store open" : "store closed");
        co_return;
    });
    // Destroyed after its step was added and before the quit, so the service has to notice the
    // loss when the steps run.
    gone.reset();
    LogCapture log;
    testsupport::runTask(service_.quitApp());
    // The first step adds "save edit" and "store open", the second is skipped, the third only
    // logs, and the fourth adds the other "store open". A failing step thus neither stops the
    // later ones nor keeps the runner from being asked.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"save edit", "store open", "store open", "quitProcess"}));
    EXPECT_EQ(prefs.closeCount(), 1) << "closed once, after the last write";
    EXPECT_TRUE(log.has(QStringLiteral("Error finishing work on quit: refused")));
    // `prefs` is a local, so the global pointer must be cleared before it goes out of scope.
    app::PreferenceStore::setInstance(nullptr);
}

TEST_F(DesktopShellQuitTest, TheRunnersRequestToEndRunsTheSequenceOnce) {
    installShell();
    service_.listenToRunner();
    int steps = 0;
    QObject page;
    // The sleep keeps the sequence unfinished for some turns of the event loop, leaving room for
    // the second request to arrive during it.
    service_.addQuitStep(&page, [&steps]() -> QCoro::Task<> {
        ++steps;
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    });
    std::vector<engine::MethodResponse::Kind> answers;
    for (int i = 0; i < 2; ++i) {  // a second signal while the first is under way
        shell_.InvokeMethod(
            "requestQuit", engine::EncodableValue(),
            [&answers](const engine::MethodResponse& r) { answers.push_back(r.kind); });
    }
    // No secret was copied, so the first recorded call is quitProcess itself, and waiting for one
    // entry means waiting for the steps to end.
    ASSERT_TRUE(testsupport::waitFor([&] { return !calls.empty(); }));
    EXPECT_EQ(calls, std::vector<std::string>{"quitProcess"});
    EXPECT_EQ(steps, 1);
    // Both requests are answered with success by then, although only the first started any work.
    EXPECT_EQ(answers, (std::vector<engine::MethodResponse::Kind>(
                           2, engine::MethodResponse::Kind::kSuccess)));
    EXPECT_TRUE(service_.quitting());

    // Once the sequence has begun a close from the runner is answered and does nothing.
    std::optional<engine::MethodResponse::Kind> other;
    shell_.InvokeMethod("closeToTray", engine::EncodableValue(),
                        [&other](const engine::MethodResponse& r) { other = r.kind; });
    ASSERT_TRUE(testsupport::waitFor([&] { return other.has_value(); }));
    EXPECT_EQ(*other, engine::MethodResponse::Kind::kSuccess);
    EXPECT_EQ(calls, std::vector<std::string>{"quitProcess"});

    std::optional<engine::MethodResponse::Kind> unknown;
    shell_.InvokeMethod("somethingElse", engine::EncodableValue(),
                        [&unknown](const engine::MethodResponse& r) { unknown = r.kind; });
    ASSERT_TRUE(testsupport::waitFor([&] { return unknown.has_value(); }));
    // An unknown method is still told apart after the quit has begun; it is not swallowed like the
    // close request.
    EXPECT_EQ(*unknown, engine::MethodResponse::Kind::kNotImplemented);
}

// The inner scope ends without a call to setInstance, so the return to `shared` comes from the
// destruction of `mine` alone.
TEST(DesktopShellServiceInstance, IsTheInstalledOneUntilItGoes) {
    DesktopShellService& shared = DesktopShellService::instance();
    {
        DesktopShellService mine;
        DesktopShellService::setInstance(&mine);
        EXPECT_EQ(&DesktopShellService::instance(), &mine);
    }
    EXPECT_EQ(&DesktopShellService::instance(), &shared) << "a destroyed one is never handed out";
}

}  // namespace
