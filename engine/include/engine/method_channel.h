// Method calls over a named channel, encoded with the standard method codec.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/binary_messenger.h"
#include "engine/encodable_value.h"
#include "engine/standard_codec.h"

namespace engine {

// The answer to one incoming call. Exactly one answer is sent; an object destroyed without an
// answer replies "not implemented", so a caller never waits for ever.
class MethodResult {
public:
    explicit MethodResult(BinaryReply reply);
    ~MethodResult();
    MethodResult(const MethodResult&) = delete;
    MethodResult& operator=(const MethodResult&) = delete;

    void Success(const EncodableValue& value = EncodableValue());
    void Error(const std::string& code, const std::string& message = std::string(),
               const EncodableValue& details = EncodableValue());
    void NotImplemented();
    bool answered() const { return answered_; }

private:
    void Send(const std::vector<uint8_t>& bytes);
    BinaryReply reply_;
    bool answered_ = false;
};

using MethodCallHandler =
    std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;
using ResponseHandler = std::function<void(const MethodResponse& response)>;

class MethodChannel {
public:
    MethodChannel(BinaryMessenger* messenger, std::string name);
    ~MethodChannel();
    MethodChannel(const MethodChannel&) = delete;
    MethodChannel& operator=(const MethodChannel&) = delete;

    const std::string& name() const { return name_; }

    // Sends a call; `handler`, when given, receives the decoded answer. Bytes that are not a
    // valid envelope arrive as the error "malformed_response".
    void InvokeMethod(const std::string& method, const EncodableValue& arguments = EncodableValue(),
                      ResponseHandler handler = nullptr) const;

    // Installs the handler for incoming calls; an empty handler removes it. Calls whose bytes do
    // not decode are answered "not implemented" and never reach the handler.
    void SetMethodCallHandler(MethodCallHandler handler);

private:
    BinaryMessenger* messenger_;
    std::string name_;
    bool hasHandler_ = false;
};

}  // namespace engine
