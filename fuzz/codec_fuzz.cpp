// Feeds arbitrary bytes to every decoder of the standard codec. Whatever decodes must survive a
// trip through the encoder unchanged; values compare doubles by their bits, so NaN payloads and
// the sign of zero count.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/standard_codec.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

void CheckValue(const uint8_t* data, size_t size) {
    auto value = engine::StandardMessageCodec::Decode(data, size);
    if (!value) {
        return;
    }
    const auto bytes = engine::StandardMessageCodec::Encode(*value);
    auto again = engine::StandardMessageCodec::Decode(bytes);
    Check(again.has_value() && *value == *again);
    Check(engine::StandardMessageCodec::Encode(*again) == bytes);
}

void CheckMethodCall(const uint8_t* data, size_t size) {
    auto call = engine::StandardMethodCodec::DecodeMethodCall(data, size);
    if (!call) {
        return;
    }
    const auto bytes = engine::StandardMethodCodec::EncodeMethodCall(*call);
    auto again = engine::StandardMethodCodec::DecodeMethodCall(bytes.data(), bytes.size());
    Check(again.has_value() && again->method == call->method &&
          again->arguments == call->arguments);
}

void CheckResponse(const uint8_t* data, size_t size) {
    auto response = engine::StandardMethodCodec::DecodeResponse(data, size);
    if (!response) {
        return;
    }
    const auto bytes = engine::StandardMethodCodec::EncodeResponse(*response);
    auto again = engine::StandardMethodCodec::DecodeResponse(bytes.data(), bytes.size());
    Check(again.has_value() && *again == *response);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckValue(data, size);
    CheckMethodCall(data, size);
    CheckResponse(data, size);
    return 0;
}
