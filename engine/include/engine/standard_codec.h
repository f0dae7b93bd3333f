// The standard message and method codec shared by the program, the engine and the module.
//
// Wire format (all integers little-endian):
//   value      := type:u8 payload
//   types      := 0 null, 1 true, 2 false, 3 int32, 4 int64, 6 float64, 7 string,
//                 8 uint8 list, 9 int32 list, 10 int64 list, 11 float64 list, 12 list, 13 map
//   size       := u8 < 254 | 254 u16 | 255 u32
//   float64 and the typed lists of 4- and 8-byte elements are aligned to their element size,
//   counted from the start of the message.
//   method call := name (string value) arguments (value)
//   envelope    := 0 value                      (success)
//                | 1 code message details      (error: string, string or null, value)
//                | empty                        (not implemented)
// Decoding is strict: unknown types, truncated or trailing bytes, sizes beyond the input,
// invalid UTF-8, duplicate map keys and nesting deeper than kMaxNestingDepth are rejected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/encodable_value.h"

namespace engine {

inline constexpr int kMaxNestingDepth = 64;

class StandardMessageCodec {
public:
    static std::vector<uint8_t> Encode(const EncodableValue& value);
    static void EncodeTo(const EncodableValue& value, std::vector<uint8_t>& out);
    static std::optional<EncodableValue> Decode(const uint8_t* data, size_t size);
    static std::optional<EncodableValue> Decode(const std::vector<uint8_t>& bytes) {
        return Decode(bytes.data(), bytes.size());
    }
};

struct MethodCall {
    std::string method;
    EncodableValue arguments;
};

// What came back for a method call.
struct MethodResponse {
    enum class Kind { kSuccess, kError, kNotImplemented };
    Kind kind = Kind::kNotImplemented;
    EncodableValue value;  // success value
    std::string errorCode;
    std::optional<std::string> errorMessage;
    EncodableValue errorDetails;

    static MethodResponse Success(EncodableValue v = EncodableValue()) {
        MethodResponse r;
        r.kind = Kind::kSuccess;
        r.value = std::move(v);
        return r;
    }
    static MethodResponse Error(std::string code, std::optional<std::string> message = std::nullopt,
                                EncodableValue details = EncodableValue()) {
        MethodResponse r;
        r.kind = Kind::kError;
        r.errorCode = std::move(code);
        r.errorMessage = std::move(message);
        r.errorDetails = std::move(details);
        return r;
    }
    static MethodResponse NotImplemented() { return MethodResponse(); }
    bool operator==(const MethodResponse&) const = default;
};

class StandardMethodCodec {
public:
    static std::vector<uint8_t> EncodeMethodCall(const MethodCall& call);
    static std::optional<MethodCall> DecodeMethodCall(const uint8_t* data, size_t size);

    static std::vector<uint8_t> EncodeSuccessEnvelope(const EncodableValue& value);
    static std::vector<uint8_t> EncodeErrorEnvelope(const std::string& code,
                                                    const std::optional<std::string>& message,
                                                    const EncodableValue& details);
    static std::vector<uint8_t> EncodeResponse(const MethodResponse& response);
    // An empty reply is "not implemented"; malformed bytes give nullopt.
    static std::optional<MethodResponse> DecodeResponse(const uint8_t* data, size_t size);
};

}  // namespace engine
