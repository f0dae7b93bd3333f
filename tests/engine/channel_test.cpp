/*
 * Sends method calls over a MessageHub between its platform end and its module end and checks how
 * they are answered. Messages wait in a ManualPoster, so neither a call nor its reply moves until
 * a test runs the queue. The tests therefore share one order: register handlers, invoke, run the
 * queue, then look at what the reply callbacks stored in local variables. Besides plain success
 * and error replies they cover calls that nobody answers, bytes that do not decode, and handlers
 * or hubs that vanish while a message is still pending.
 */
#include <gtest/gtest.h>

#include <optional>

#include "engine/method_channel.h"
#include "support/manual_poster.h"

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MessageHub;
using engine::MethodCall;
using engine::MethodChannel;
using engine::MethodResponse;
using engine::MethodResult;

namespace {

class ChannelTest : public ::testing::Test {
protected:
    // Must stay above hub, which is built from queue.poster(). Members are destroyed in reverse
    // order, so the queue also outlives the hub.
    testsupport::ManualPoster queue;
    MessageHub hub{queue.poster()};
};

TEST_F(ChannelTest, CallsTravelBothWaysAndRepliesComeBackAsynchronously) {
    MethodChannel native(&hub.platform(), "korvane/test");
    MethodChannel module(&hub.module(), "korvane/test");
    std::vector<std::string> seenByNative;
    native.SetMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        seenByNative.push_back(call.method);
        result->Success(EncodableMap{{EncodableValue("echo"), call.arguments}});
    });
    module.SetMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        // The method name goes into the error code, so "close" has to come back as "bad_close",
        // which shows that this handler received that very call.
        result->Error("bad_" + call.method, "no", EncodableValue(int32_t{7}));
    });

    std::optional<MethodResponse> fromNative;
    std::optional<MethodResponse> fromModule;
    module.InvokeMethod("ping", EncodableList{EncodableValue(int32_t{1}), EncodableValue("x")},
                        [&](const MethodResponse& r) { fromNative = r; });
    native.InvokeMethod("close", EncodableValue(),
                        [&](const MethodResponse& r) { fromModule = r; });
    EXPECT_FALSE(fromNative) << "nothing is delivered inside the caller's own call";
    queue.runAll();

    ASSERT_TRUE(fromNative);
    EXPECT_EQ(*fromNative,
              MethodResponse::Success(EncodableMap{
                  {EncodableValue("echo"), EncodableValue(EncodableList{EncodableValue(int32_t{1}),
                                                                        EncodableValue("x")})}}));
    ASSERT_TRUE(fromModule);
    EXPECT_EQ(*fromModule,
              MethodResponse::Error("bad_close", std::string("no"), EncodableValue(int32_t{7})));
    // "close" was sent from the native side and must not loop back to the native handler, although
    // both channels share one name.
    EXPECT_EQ(seenByNative, std::vector<std::string>{"ping"});
}

TEST_F(ChannelTest, UnansweredCallsEndAsNotImplemented) {
    // Two ways to get no answer: nothing handles "korvane/x", while "korvane/silent" has a handler
    // that lets its result go. The caller sees the same outcome for both.
    MethodChannel caller(&hub.module(), "korvane/x");
    MethodChannel silent(&hub.platform(), "korvane/silent");
    // The handler owns the result through the unique_ptr, so it is destroyed unanswered, and the
    // waiting caller still has to get a response.
    silent.SetMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult>) {
        // dropped without an answer
    });
    MethodChannel toSilent(&hub.module(), "korvane/silent");

    std::vector<MethodResponse> responses;
    caller.InvokeMethod("noHandler", {}, [&](const MethodResponse& r) { responses.push_back(r); });
    toSilent.InvokeMethod("dropped", {}, [&](const MethodResponse& r) { responses.push_back(r); });
    queue.runAll();
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_EQ(responses[0].kind, MethodResponse::Kind::kNotImplemented);
    EXPECT_EQ(responses[1].kind, MethodResponse::Kind::kNotImplemented);
}

TEST_F(ChannelTest, BadBytesNeverReachAHandlerAndBadRepliesBecomeErrors) {
    bool handled = false;
    MethodChannel native(&hub.platform(), "korvane/raw");
    native.SetMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> result) {
        handled = true;
        result->Success();
    });
    // A call that is not a method call: answered "not implemented" without a crash.
    const uint8_t garbage[] = {0x07, 0xFF, 0x01};
    // Starts out non-empty so that the check for an empty reply can pass only if the callback ran
    // and delivered zero bytes.
    std::vector<uint8_t> reply = {0xAA};
    hub.module().Send("korvane/raw", garbage, sizeof(garbage),
                      [&](const uint8_t* d, size_t n) { reply.assign(d, d + n); });
    queue.runAll();
    EXPECT_FALSE(handled);
    EXPECT_TRUE(reply.empty());

    // A reply that is no envelope.
    hub.platform().SetMessageHandler("korvane/liar",
                                     [](const uint8_t*, size_t, engine::BinaryReply r) {
                                         const uint8_t bogus[] = {0x05, 0x00};
                                         r(bogus, sizeof(bogus));
                                     });
    MethodChannel caller(&hub.module(), "korvane/liar");
    std::optional<MethodResponse> response;
    caller.InvokeMethod("x", {}, [&](const MethodResponse& r) { response = r; });
    queue.runAll();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->kind, MethodResponse::Kind::kError);
    EXPECT_EQ(response->errorCode, "malformed_response");
}

TEST_F(ChannelTest, DeliveryUsesTheHandlerInPlaceAtDeliveryTime) {
    // Held by pointer so that the channel can be destroyed midway through the test.
    auto native = std::make_unique<MethodChannel>(&hub.platform(), "korvane/late");
    native->SetMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult> result) {
        result->Success(EncodableValue(true));
    });
    MethodChannel caller(&hub.module(), "korvane/late");
    std::optional<MethodResponse> response;
    caller.InvokeMethod("x", {}, [&](const MethodResponse& r) { response = r; });
    native.reset();  // the handler goes away before the message is delivered
    queue.runAll();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->kind, MethodResponse::Kind::kNotImplemented);
}

TEST(MessageHubLifetime, MessagesPendingWhenTheHubGoesAreDropped) {
    testsupport::ManualPoster queue;
    bool replied = false;
    {
        // The inner scope ends the hub's life while the queue, declared outside it, still holds
        // the posted message.
        MessageHub hub(queue.poster());
        MethodChannel caller(&hub.module(), "korvane/x");
        caller.InvokeMethod("x", {}, [&](const MethodResponse&) { replied = true; });
    }
    // Running the leftover work must not reach into the destroyed hub. The caller's callback is
    // not run at all, not even with an error or "not implemented".
    queue.runAll();
    EXPECT_FALSE(replied);
}

}  // namespace
