/*
 * Carries method calls and their replies over a binary messenger, with the standard method codec
 * producing and reading the bytes. An outgoing call is encoded and sent with a callback that
 * decodes the answer. An incoming call is decoded and passed to the registered handler together
 * with a result object that owns the reply. That object answers at most once, and an empty message
 * means "not implemented" in either direction.
 */
#include "engine/method_channel.h"

#include <utility>

namespace engine {

MethodResult::MethodResult(BinaryReply reply) : reply_(std::move(reply)) {}

// A handler that drops its result unanswered still sends the empty reply, so the caller gets a
// response.
MethodResult::~MethodResult() {
    if (!answered_) {
        NotImplemented();
    }
}

void MethodResult::Send(const std::vector<uint8_t>& bytes) {
    if (answered_) {
        return;
    }
    // Set before the reply runs, so an answer given from inside it is ignored like any later one.
    answered_ = true;
    if (reply_) {
        reply_(bytes.data(), bytes.size());
    }
}

void MethodResult::Success(const EncodableValue& value) {
    Send(StandardMethodCodec::EncodeSuccessEnvelope(value));
}

void MethodResult::Error(const std::string& code, const std::string& message,
                         const EncodableValue& details) {
    Send(StandardMethodCodec::EncodeErrorEnvelope(code, message, details));
}

void MethodResult::NotImplemented() {
    Send({});
}

MethodChannel::MethodChannel(BinaryMessenger* messenger, std::string name)
    : messenger_(messenger), name_(std::move(name)) {}

MethodChannel::~MethodChannel() {
    // A channel that only sends leaves the messenger's handler for this name alone.
    if (hasHandler_ && messenger_) {
        messenger_->SetMessageHandler(name_, nullptr);
    }
}

void MethodChannel::InvokeMethod(const std::string& method, const EncodableValue& arguments,
                                 ResponseHandler handler) const {
    const auto bytes = StandardMethodCodec::EncodeMethodCall(MethodCall{method, arguments});
    BinaryReply reply;
    if (handler) {
        // Captures the handler but not the channel, so the reply may arrive after the channel is
        // gone.
        reply = [handler = std::move(handler)](const uint8_t* data, size_t size) {
            auto response = StandardMethodCodec::DecodeResponse(data, size);
            if (!response) {
                handler(MethodResponse::Error("malformed_response",
                                              std::string("The reply could not be decoded")));
                return;
            }
            handler(*response);
        };
    }
    messenger_->Send(name_, bytes.data(), bytes.size(), std::move(reply));
}

void MethodChannel::SetMethodCallHandler(MethodCallHandler handler) {
    if (!handler) {
        messenger_->SetMessageHandler(name_, nullptr);
        hasHandler_ = false;
        return;
    }
    hasHandler_ = true;
    messenger_->SetMessageHandler(
        name_, [handler = std::move(handler)](const uint8_t* data, size_t size, BinaryReply reply) {
            // Created before decoding, so a malformed call is answered too.
            auto result = std::make_unique<MethodResult>(std::move(reply));
            auto call = StandardMethodCodec::DecodeMethodCall(data, size);
            if (!call) {
                result->NotImplemented();
                return;
            }
            handler(*call, std::move(result));
        });
}

}  // namespace engine
