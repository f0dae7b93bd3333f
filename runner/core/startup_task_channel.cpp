/*
 * Answers calls about starting at sign-in by passing them to a backend that replies later through
 * a callback. HandleStartupTaskCall refuses unpackaged runs and unknown methods at once; otherwise
 * it moves the result into a PendingReply shared by the deadline and the backend's callback.
 * Whichever runs first replies and empties it, so the other finds nothing to do. There is no lock,
 * so the two must not run at the same time.
 */
#include "runner/core/startup_task_channel.h"

namespace runner {

namespace {

namespace st = channels::startup_task;

// One reply for one call, whichever comes first: the backend's answer or the deadline.
class PendingReply {
public:
    explicit PendingReply(std::unique_ptr<engine::MethodResult> result)
        : result_(std::move(result)) {}

    void Answer(const StartupTaskAnswer& answer, const char* failedMessage,
                const std::function<bool(bool)>& toReply) {
        if (!result_) {
            return;
        }
        // Tests whether a state was given, not its value: a state of false still replies with
        // success.
        if (answer.enabled) {
            result_->Success(engine::EncodableValue(toReply(*answer.enabled)));
        } else {
            result_->Error(st::kErrorFailed,
                           answer.errorMessage.empty() ? failedMessage : answer.errorMessage);
        }
        result_.reset();
    }

    void TimeOut() {
        if (result_) {
            result_->Error(st::kErrorFailed, st::kTimedOutMessage);
            result_.reset();
        }
    }

private:
    std::unique_ptr<engine::MethodResult> result_;
};

}  // namespace

bool ReadBoolArgument(const engine::EncodableValue* arguments, const std::string& key,
                      bool fallback) {
    if (!arguments) {
        return fallback;
    }
    const auto* map = arguments->getIf<engine::EncodableMap>();
    if (!map) {
        return fallback;
    }
    const auto it = map->find(engine::EncodableValue(key));
    if (it == map->end()) {
        return fallback;
    }
    const bool* value = it->second.getIf<bool>();
    return value ? *value : fallback;
}

void HandleStartupTaskCall(const engine::MethodCall& call,
                           std::unique_ptr<engine::MethodResult> result,
                           StartupTaskBackend& backend) {
    // Checked before the method name, so even an unknown method gets this error when unpackaged.
    if (!backend.IsPackaged()) {
        result->Error(st::kErrorNotPackaged, st::kErrorNotPackagedMessage);
        return;
    }
    const bool query = call.method == st::kIsEnabled;
    if (!query && call.method != st::kSetEnabled) {
        result->NotImplemented();
        return;
    }
    auto pending = std::make_shared<PendingReply>(std::move(result));
    // Armed before the backend is asked; the captured pointer keeps the reply alive after this
    // function returns.
    backend.StartDeadline(st::kReplyDeadlineMs, [pending]() { pending->TimeOut(); });
    if (query) {
        backend.QueryEnabled([pending](const StartupTaskAnswer& answer) {
            pending->Answer(answer, st::kQueryFailedMessage, [](bool enabled) { return enabled; });
        });
        return;
    }
    // A missing or non-boolean argument counts as a request to disable.
    const bool requested = ReadBoolArgument(&call.arguments, st::kEnabled, false);
    backend.RequestEnabled(requested, [pending, requested](const StartupTaskAnswer& answer) {
        // Replies whether the request took effect, not the state: asking for false and ending at
        // false replies true.
        pending->Answer(answer, st::kUpdateFailedMessage,
                        [requested](bool enabled) { return enabled == requested; });
    });
}

}  // namespace runner
