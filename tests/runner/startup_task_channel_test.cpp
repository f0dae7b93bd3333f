/*
 * Checks how calls about starting at sign-in are answered, by sending them through a message hub
 * to runner::HandleStartupTaskCall with a fake backend behind it. Send delivers a call and runs
 * the queue, which inside a package leaves the handler's callback waiting in the fake. Answer then
 * invokes that callback and runs the queue again, so the reply lands in `responses`. The deadline
 * is held in the same way and fires only when a test calls it.
 */
#include "runner/core/startup_task_channel.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "engine/binary_messenger.h"
#include "support/manual_poster.h"

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodResponse;

namespace {

namespace st = channels::startup_task;

// The package's start at sign-in, answering when the test says so.
class FakeTask : public runner::StartupTaskBackend {
public:
    bool packaged = true;
    std::vector<runner::StartupTaskCallback> pending;
    std::vector<std::optional<bool>> requests;  // nothing for a query
    std::function<void()> deadline;
    int deadlineMs = 0;

    bool IsPackaged() override { return packaged; }
    void QueryEnabled(runner::StartupTaskCallback done) override {
        requests.push_back(std::nullopt);
        pending.push_back(std::move(done));
    }
    void RequestEnabled(bool enabled, runner::StartupTaskCallback done) override {
        requests.push_back(enabled);
        pending.push_back(std::move(done));
    }
    void StartDeadline(int ms, std::function<void()> fire) override {
        deadlineMs = ms;
        deadline = std::move(fire);
    }
};

class StartupTaskChannelTest : public ::testing::Test {
public:
    // Sends the call; the answer lands in `responses` once the queue has run.
    void Send(const std::string& method, EncodableValue args = EncodableValue()) {
        moduleSide_.InvokeMethod(method, args,
                                 [this](const MethodResponse& r) { responses.push_back(r); });
        queue_.runAll();
    }
    void Answer(std::optional<bool> enabled, std::string message = {}) {
        // A failed ASSERT leaves only this helper, not the test that called it; it keeps back()
        // off an empty vector.
        ASSERT_FALSE(task.pending.empty());
        // Callbacks are not removed once called, so back() picks the one from the latest call.
        task.pending.back()(runner::StartupTaskAnswer{enabled, std::move(message)});
        queue_.runAll();
    }

    FakeTask task;
    std::vector<MethodResponse> responses;

private:
    // Declared before the hub, which takes its poster; both channels in turn point into the hub,
    // so this order of members matters.
    testsupport::ManualPoster queue_;
    engine::MessageHub hub_{queue_.poster()};
    engine::MethodChannel runnerSide_{&hub_.platform(), st::kName};
    engine::MethodChannel moduleSide_{&hub_.module(), st::kName};

public:
    void SetUp() override {
        runnerSide_.SetMethodCallHandler(
            [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
                runner::HandleStartupTaskCall(call, std::move(result), task);
            });
    }
};

EncodableValue Enabled(EncodableValue value) {
    return EncodableValue(EncodableMap{{EncodableValue(st::kEnabled), std::move(value)}});
}

// The unknown name gets the same error as the real ones, so the package check comes before the
// method name is looked at.
TEST_F(StartupTaskChannelTest, OutsideAPackageEveryCallAnswersNotPackaged) {
    task.packaged = false;
    for (const char* method : {st::kIsEnabled, st::kSetEnabled, "somethingElse"}) {
        SCOPED_TRACE(method);
        responses.clear();
        Send(method, Enabled(EncodableValue(true)));
        ASSERT_EQ(responses.size(), 1u);
        EXPECT_EQ(responses[0], MethodResponse::Error(st::kErrorNotPackaged,
                                                      std::string(st::kErrorNotPackagedMessage)));
    }
    EXPECT_TRUE(task.requests.empty());
}

// A query returns the state itself, while a set returns whether the state now matches the request:
// asked for false and left at false gives true, asked for true and left at false gives false.
TEST_F(StartupTaskChannelTest, InsideAPackageTheTasksStateIsTheAnswer) {
    struct Case {
        const char* behaviour;
        const char* method;
        EncodableValue args;
        std::optional<bool> requested;
        // Empty stands for a failure; `message` then becomes the error text, and for a query an
        // empty one is replaced by kQueryFailedMessage.
        std::optional<bool> state;
        std::string message;
        MethodResponse expected;
    };
    const std::vector<Case> cases = {
        {"an enabled task", st::kIsEnabled, EncodableValue(), std::nullopt, true, "",
         MethodResponse::Success(EncodableValue(true))},
        {"a disabled task", st::kIsEnabled, EncodableValue(), std::nullopt, false, "",
         MethodResponse::Success(EncodableValue(false))},
        {"switched off as asked", st::kSetEnabled, Enabled(EncodableValue(false)), false, false, "",
         MethodResponse::Success(EncodableValue(true))},
        {"no key counts as off", st::kSetEnabled, EncodableValue(), false, false, "",
         MethodResponse::Success(EncodableValue(true))},
        {"a key of another kind counts as off", st::kSetEnabled, Enabled(EncodableValue(1)), false,
         false, "", MethodResponse::Success(EncodableValue(true))},
        {"the user refused to switch it on", st::kSetEnabled, Enabled(EncodableValue(true)), true,
         false, "", MethodResponse::Success(EncodableValue(false))},
        {"the desktop failed with its message", st::kSetEnabled, Enabled(EncodableValue(true)),
         true, std::nullopt, "portal gone",
         MethodResponse::Error(st::kErrorFailed, std::string("portal gone"))},
        {"a query failing without a message", st::kIsEnabled, EncodableValue(), std::nullopt,
         std::nullopt, "",
         MethodResponse::Error(st::kErrorFailed, std::string(st::kQueryFailedMessage))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        responses.clear();
        task.requests.clear();
        Send(c.method, c.args);
        EXPECT_TRUE(responses.empty()) << "the answer waits for the desktop";
        ASSERT_EQ(task.requests.size(), 1u);
        // An empty optional differs from one holding false, so a query cannot pass for a request
        // to switch off.
        EXPECT_EQ(task.requests[0], c.requested);
        Answer(c.state, c.message);
        ASSERT_EQ(responses.size(), 1u);
        EXPECT_EQ(responses[0], c.expected);
    }
}

TEST_F(StartupTaskChannelTest, ADesktopThatNeverAnswersIsAnsweredByTheDeadlineOnce) {
    Send(st::kSetEnabled, Enabled(EncodableValue(true)));
    ASSERT_TRUE(task.deadline);
    EXPECT_EQ(task.deadlineMs, st::kReplyDeadlineMs);
    // The queue is not run here; the Answer below runs it, after the late callback has been called
    // as well.
    task.deadline();
    Answer(true);  // too late: already answered
    Send("unknown");
    // One reply is the timeout and one belongs to the unknown call, so a second reply to the first
    // call would make three.
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_EQ(responses[0],
              MethodResponse::Error(st::kErrorFailed, std::string(st::kTimedOutMessage)));
    EXPECT_EQ(responses[1], MethodResponse::NotImplemented()) << "names are compared exactly";
}

}  // namespace
