/*
 * Translates calls on the local authentication channel into questions to a backend and its answers
 * into channel results. The installed message handler decodes a call and passes it to Handle,
 * which gives the backend a callback made by Reply; that callback sends the success or the error
 * whenever the answer comes. Authenticate alone has arguments to check and a shared flag that
 * admits one open check at a time. The flag must be set before the backend is asked and is cleared
 * by the callback.
 */
#include "local_auth/local_auth_handler.h"

#include <string>
#include <utility>

#include "channels/local_auth.h"
#include "engine/standard_codec.h"

namespace local_auth {

namespace channel = channels::local_auth;

namespace {

// The pointer leads into the map and is good only while the map lives; null when the name is
// absent.
const engine::EncodableValue* Entry(const engine::EncodableMap& map, const char* name) {
    auto it = map.find(engine::EncodableValue(name));
    return it == map.end() ? nullptr : &it->second;
}

// Called for answers that are not kOk; that case is listed so the switch covers each status, and
// it shares the general error.
void SendFailure(engine::MethodResult& result, const AuthAnswer& answer) {
    switch (answer.status) {
        case AuthAnswer::Status::kNotAvailable:
            result.Error(channel::kErrorNotAvailable, answer.message);
            return;
        case AuthAnswer::Status::kTimedOut:
            result.Error(channel::kErrorTimedOut, answer.message);
            return;
        case AuthAnswer::Status::kFailed:
        case AuthAnswer::Status::kOk:
            break;
    }
    result.Error(channel::kErrorAuthFailed, answer.message);
}

// The backend answers through a copyable callback; the result is shared by it.
AnswerCallback Reply(std::unique_ptr<engine::MethodResult> result, bool kinds,
                     std::function<void()> then = {}) {
    std::shared_ptr<engine::MethodResult> shared = std::move(result);
    return [shared, kinds, then = std::move(then)](AuthAnswer answer) {
        // Runs before the result is sent, so a caller that starts a new check as soon as it hears
        // back does not find the old one still marked open.
        if (then) {
            then();
        }
        if (answer.status != AuthAnswer::Status::kOk) {
            SendFailure(*shared, answer);
            return;
        }
        // `kinds` picks the shape of a success: a list of names, which may be empty, or a single
        // boolean.
        if (!kinds) {
            shared->Success(engine::EncodableValue(answer.value));
            return;
        }
        engine::EncodableList list;
        for (std::string& kind : answer.kinds) {
            list.emplace_back(std::move(kind));
        }
        shared->Success(engine::EncodableValue(std::move(list)));
    };
}

}  // namespace

void LocalAuthHandler::Handle(const engine::MethodCall& call,
                              std::unique_ptr<engine::MethodResult> result) {
    if (call.method == channel::kCanCheckBiometrics) {
        backend_->CanCheckBiometrics(Reply(std::move(result), false));
        return;
    }
    if (call.method == channel::kIsDeviceSupported) {
        backend_->IsDeviceSupported(Reply(std::move(result), false));
        return;
    }
    if (call.method == channel::kGetEnrolledBiometrics) {
        backend_->GetEnrolledBiometrics(Reply(std::move(result), true));
        return;
    }
    if (call.method != channel::kAuthenticate) {
        result->NotImplemented();
        return;
    }
    const auto* arguments = call.arguments.getIf<engine::EncodableMap>();
    const engine::EncodableValue* reason =
        arguments ? Entry(*arguments, channel::kLocalizedReason) : nullptr;
    const std::string* reasonText = reason ? reason->getIf<std::string>() : nullptr;
    bool flagsPresent = arguments != nullptr;
    bool biometricOnly = false;
    // All four flags must be there as booleans, though just one value is used. Three booleans and
    // a fourth sent as text leave flagsPresent false, and the call is refused.
    for (const char* key : {channel::kUseErrorDialogs, channel::kStickyAuth,
                            channel::kSensitiveTransaction, channel::kBiometricOnly}) {
        const engine::EncodableValue* value = arguments ? Entry(*arguments, key) : nullptr;
        const bool* flag = value ? value->getIf<bool>() : nullptr;
        if (!flag) {
            // Wrapped in a string so that the text is compared and not two pointers.
            flagsPresent = false;
        } else if (std::string(key) == channel::kBiometricOnly) {
            biometricOnly = *flag;
        }
    }
    if (!reasonText || reasonText->empty() || !flagsPresent) {
        result->Error(channel::kErrorBadArguments,
                      "authenticate needs the text \"localizedReason\" and four flags");
        return;
    }
    if (biometricOnly) {
        // The desktop's agent decides which credentials it takes; it cannot be held to a
        // fingerprint alone.
        result->Error(channel::kErrorNotSupported,
                      "this desktop cannot restrict the check to biometrics");
        return;
    }
    // Tested last, so a malformed or unsupported request gets its own error even while a check is
    // open.
    if (state_->authenticating) {
        result->Error(channel::kErrorBusy, "a check of the user is already open");
        return;
    }
    // Set before the call because the backend may answer before it returns; set afterwards, the
    // flag would stay on and each later check would be refused as busy.
    state_->authenticating = true;
    // The answer may come after the handler is gone. The weak pointer then fails to lock and there
    // is nothing left to clear.
    std::weak_ptr<State> state = state_;
    backend_->Authenticate(*reasonText, Reply(std::move(result), false, [state]() {
        if (auto s = state.lock()) {
            s->authenticating = false;
        }
    }));
}

void InstallLocalAuthChannel(engine::BinaryMessenger* messenger,
                             std::shared_ptr<LocalAuthBackend> backend) {
    // Installed on the messenger itself, which then owns the handler and, with it, the backend.
    auto handler = std::make_shared<LocalAuthHandler>(std::move(backend));
    // The captured shared_ptr keeps the handler alive as long as the messenger holds this
    // function.
    messenger->SetMessageHandler(
        channel::kName, [handler](const uint8_t* data, size_t size, engine::BinaryReply reply) {
            auto result = std::make_unique<engine::MethodResult>(std::move(reply));
            auto call = engine::StandardMethodCodec::DecodeMethodCall(data, size);
            // A message that cannot be decoded still gets an answer, so its sender is not left
            // waiting.
            if (!call) {
                result->NotImplemented();
                return;
            }
            handler->Handle(*call, std::move(result));
        });
}

}  // namespace local_auth
