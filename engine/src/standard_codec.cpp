/*
 * Turns values, method calls and responses into a tagged little-endian byte format and back. A
 * value is a type byte followed by its payload; lists and maps recurse, and doubles and wide typed
 * lists are padded to an alignment counted from the start of the buffer. Writer appends to a
 * vector owned by its caller, while Reader moves one cursor through a borrowed buffer and reports
 * malformed input through its return value. Calls and envelopes place several values back to back,
 * so one Writer or Reader must handle the whole message in order. Decoding succeeds only if the
 * entire buffer is consumed.
 */
#include "engine/standard_codec.h"
#include "engine/utf8.h"

#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace engine {

namespace {

static_assert(sizeof(double) == 8 && std::numeric_limits<double>::is_iec559,
              "float64 values are sent as IEEE 754 doubles");

// These numbers are the wire format, so changing one breaks the exchange with the other side.
// Reader::Value refuses numbers that are not listed, 5 included.
enum Type : uint8_t {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt32 = 3,
    kInt64 = 4,
    kFloat64 = 6,
    kString = 7,
    kUint8List = 8,
    kInt32List = 9,
    kInt64List = 10,
    kFloat64List = 11,
    kList = 12,
    kMap = 13,
};

// First byte of a response that has content. The third outcome, not implemented, has no envelope
// byte: its buffer is empty.
constexpr uint8_t kEnvelopeSuccess = 0;
constexpr uint8_t kEnvelopeError = 1;

// Sizes below this fit in the marker byte itself.
constexpr uint8_t kSize16 = 254;
// The markers 254 and 255 announce a 16-bit and a 32-bit size, which leaves 253 as the largest
// size held in one byte.
constexpr uint8_t kSize32 = 255;

// ---------------------------------------------------------------------------------------------
// Writing

class Writer {
public:
    // Keeps a reference, so the vector must outlive the writer. Bytes already in it count towards
    // alignment.
    explicit Writer(std::vector<uint8_t>& out) : out_(out) {}

    void Byte(uint8_t b) { out_.push_back(b); }

    // Writes the low byte first on any host. Going through the unsigned type gives negative
    // numbers their two's complement bytes: an int32_t of -2 becomes FE FF FF FF.
    template <typename T>
    void Scalar(T v) {
        using U = std::make_unsigned_t<T>;
        U bits = static_cast<U>(v);
        for (size_t i = 0; i < sizeof(T); ++i) {
            out_.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        }
    }

    // Copies the bit pattern, so NaN payloads and the sign of zero are kept.
    void Double(double v) { Scalar(std::bit_cast<uint64_t>(v)); }

    // Picks the shortest form: 253 is FD, 254 is FE FE 00, and 65536 is FF 00 00 01 00. Sizes
    // beyond 32 bits throw, leaving what was written before in the buffer.
    void Size(size_t n) {
        if (n < kSize16) {
            Byte(static_cast<uint8_t>(n));
        } else if (n <= 0xFFFF) {
            Byte(kSize16);
            Scalar(static_cast<uint16_t>(n));
        } else if (n <= 0xFFFFFFFFu) {
            Byte(kSize32);
            Scalar(static_cast<uint32_t>(n));
        } else {
            throw std::length_error("standard codec: collection too large to encode");
        }
    }

    // Pads with zeros so that the next byte sits at a multiple of `alignment` from the start of
    // the buffer.
    void Align(size_t alignment) {
        while (out_.size() % alignment != 0) {
            out_.push_back(0);
        }
    }

    void Raw(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        out_.insert(out_.end(), p, p + size);
    }

    // The padding goes between the size and the first element. For an int32_t list at offset 0
    // with two items, the type is at 0, the size at 1, zeros at 2 and 3, and the items start at 4.
    // An empty list is padded too, and Reader expects that.
    template <typename T>
    void Elements(const std::vector<T>& items) {
        Size(items.size());
        Align(sizeof(T));
        // Here the elements in memory already have the wire's byte order, so they can be copied as
        // one block.
        if constexpr (std::endian::native == std::endian::little) {
            Raw(items.data(), items.size() * sizeof(T));
        } else {
            for (T item : items) {
                if constexpr (std::is_same_v<T, double>) {
                    Double(item);
                } else {
                    Scalar(item);
                }
            }
        }
    }

    // The alternative held by the variant selects the Payload overload. Lists and maps call back
    // into this method for their contents.
    void Value(const EncodableValue& value) {
        std::visit([this](const auto& v) { Payload(v); }, value.variant());
    }

private:
    void Payload(std::monostate) { Byte(kNull); }
    void Payload(bool v) { Byte(v ? kTrue : kFalse); }
    void Payload(int32_t v) {
        Byte(kInt32);
        Scalar(v);
    }
    void Payload(int64_t v) {
        Byte(kInt64);
        Scalar(v);
    }
    void Payload(double v) {
        Byte(kFloat64);
        // With the type byte at offset 0, seven zeros follow and the double starts at offset 8.
        Align(8);
        Double(v);
    }
    void Payload(const std::string& v) {
        Byte(kString);
        // Counts bytes, not characters.
        Size(v.size());
        Raw(v.data(), v.size());
    }
    void Payload(const std::vector<uint8_t>& v) {
        Byte(kUint8List);
        Size(v.size());
        Raw(v.data(), v.size());
    }
    void Payload(const std::vector<int32_t>& v) {
        Byte(kInt32List);
        Elements(v);
    }
    void Payload(const std::vector<int64_t>& v) {
        Byte(kInt64List);
        Elements(v);
    }
    void Payload(const std::vector<double>& v) {
        Byte(kFloat64List);
        Elements(v);
    }
    void Payload(const EncodableList& v) {
        Byte(kList);
        Size(v.size());
        for (const auto& item : v) {
            Value(item);
        }
    }
    void Payload(const EncodableMap& v) {
        Byte(kMap);
        // Counts entries, so twice as many values follow, each key directly before its item.
        Size(v.size());
        for (const auto& [key, item] : v) {
            Value(key);
            Value(item);
        }
    }

    std::vector<uint8_t>& out_;
};

// ---------------------------------------------------------------------------------------------
// Reading

class Reader {
public:
    // Borrows the buffer, which must stay alive while the reader is in use. After a failed read
    // the cursor may already be past part of the item, so callers give up instead of trying
    // another reading.
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // Cannot wrap around, because each read checks the bytes left before it advances pos_, keeping
    // pos_ at or below size_.
    size_t Remaining() const { return size_ - pos_; }
    bool AtEnd() const { return pos_ == size_; }

    bool Byte(uint8_t& out) {
        if (Remaining() < 1) {
            return false;
        }
        out = data_[pos_++];
        return true;
    }

    template <typename T>
    bool Scalar(T& out) {
        if (Remaining() < sizeof(T)) {
            return false;
        }
        using U = std::make_unsigned_t<T>;
        U bits = 0;
        for (size_t i = 0; i < sizeof(T); ++i) {
            // The byte is widened to U before the shift; as a plain int it could not be shifted by
            // 32 or more for 64-bit values.
            bits |= static_cast<U>(static_cast<U>(data_[pos_ + i]) << (8 * i));
        }
        pos_ += sizeof(T);
        out = static_cast<T>(bits);
        return true;
    }

    bool Double(double& out) {
        uint64_t bits;
        if (!Scalar(bits)) {
            return false;
        }
        out = std::bit_cast<double>(bits);
        return true;
    }

    // Accepts a longer form than the writer would choose: FE 05 00 reads as 5. Encoding a decoded
    // message again may therefore give different bytes.
    bool Size(size_t& out) {
        uint8_t marker;
        if (!Byte(marker)) {
            return false;
        }
        if (marker < kSize16) {
            out = marker;
            return true;
        }
        if (marker == kSize16) {
            uint16_t n;
            if (!Scalar(n)) {
                return false;
            }
            out = n;
            return true;
        }
        // Only marker 255 is left at this point.
        uint32_t n;
        if (!Scalar(n)) {
            return false;
        }
        out = n;
        return true;
    }

    // Skips padding up to the next multiple of `alignment` from the start of the buffer. The
    // padding bytes themselves are not inspected.
    bool Align(size_t alignment) {
        // The outer modulo turns a full step into none: for alignment 8, position 3 gives 5 and
        // position 8 gives 0.
        const size_t pad = (alignment - pos_ % alignment) % alignment;
        if (Remaining() < pad) {
            return false;
        }
        pos_ += pad;
        return true;
    }

    // Reads `count` elements of T after the alignment padding. The byte count is checked
    // against the input before anything is allocated.
    template <typename T>
    bool Elements(std::vector<T>& out) {
        size_t count;
        // The order matters, since the size and the padding both reduce what remains. Dividing the
        // remaining bytes avoids the overflow that count * sizeof(T) could have where size_t has
        // 32 bits.
        if (!Size(count) || !Align(sizeof(T)) || count > Remaining() / sizeof(T)) {
            return false;
        }
        out.resize(count);
        if constexpr (std::endian::native == std::endian::little) {
            // An empty vector may return a null pointer, which memcpy does not allow even for zero
            // bytes.
            if (count != 0) {
                std::memcpy(out.data(), data_ + pos_, count * sizeof(T));
            }
            pos_ += count * sizeof(T);
        } else {
            for (auto& item : out) {
                if constexpr (std::is_same_v<T, double>) {
                    // The result can be ignored because the total length was checked above.
                    Double(item);
                } else {
                    Scalar(item);
                }
            }
        }
        return true;
    }

    bool String(std::string& out) {
        size_t length;
        if (!Size(length) || length > Remaining()) {
            return false;
        }
        const uint8_t* start = data_ + pos_;
        // Checked before copying; invalid text makes the whole decode fail instead of being
        // repaired.
        if (!IsValidUtf8(start, length)) {
            return false;
        }
        out.assign(reinterpret_cast<const char*>(start), length);
        pos_ += length;
        return true;
    }

    // `depth` is the number of lists and maps enclosing this value.
    std::optional<EncodableValue> Value(int depth) {
        uint8_t type;
        if (!Byte(type)) {
            return std::nullopt;
        }
        switch (type) {
            case kNull:
                return EncodableValue();
            case kTrue:
                return EncodableValue(true);
            case kFalse:
                return EncodableValue(false);
            case kInt32: {
                int32_t v;
                if (!Scalar(v)) {
                    return std::nullopt;
                }
                return EncodableValue(v);
            }
            case kInt64: {
                int64_t v;
                if (!Scalar(v)) {
                    return std::nullopt;
                }
                return EncodableValue(v);
            }
            case kFloat64: {
                double v;
                // Must skip the same padding that Writer put after the type byte.
                if (!Align(8) || !Double(v)) {
                    return std::nullopt;
                }
                return EncodableValue(v);
            }
            case kString: {
                std::string v;
                if (!String(v)) {
                    return std::nullopt;
                }
                return EncodableValue(std::move(v));
            }
            case kUint8List:
                // One-byte elements have alignment 1, so nothing is skipped, which matches the
                // unpadded form Writer uses for them.
                return TypedList<uint8_t>();
            case kInt32List:
                return TypedList<int32_t>();
            case kInt64List:
                return TypedList<int64_t>();
            case kFloat64List:
                return TypedList<double>();
            case kList:
                // The list counts itself: an outermost list has depth 1, and its elements are read
                // with that depth.
                return List(depth + 1);
            case kMap:
                return Map(depth + 1);
            default:
                return std::nullopt;
        }
    }

private:
    template <typename T>
    std::optional<EncodableValue> TypedList() {
        std::vector<T> v;
        if (!Elements(v)) {
            return std::nullopt;
        }
        return EncodableValue(std::move(v));
    }

    // The depth test comes first, so recursion stops at kMaxNestingDepth however long the input
    // is.
    std::optional<EncodableValue> List(int depth) {
        size_t count;
        // Every element takes at least one byte. No reserve: the count is only a claim, and
        // nested claims would otherwise multiply the memory spent on a hostile message.
        if (depth > kMaxNestingDepth || !Size(count) || count > Remaining()) {
            return std::nullopt;
        }
        EncodableList list;
        for (size_t i = 0; i < count; ++i) {
            auto item = Value(depth);
            if (!item) {
                return std::nullopt;
            }
            list.push_back(std::move(*item));
        }
        return EncodableValue(std::move(list));
    }

    // With 5 bytes left, a claim of 3 entries is refused at once, because 5 / 2 is 2.
    std::optional<EncodableValue> Map(int depth) {
        size_t count;
        // Every entry takes at least two bytes.
        if (depth > kMaxNestingDepth || !Size(count) || count > Remaining() / 2) {
            return std::nullopt;
        }
        EncodableMap map;
        for (size_t i = 0; i < count; ++i) {
            // Keys are read like other values, so they may have any type, including lists and
            // maps.
            auto key = Value(depth);
            if (!key) {
                return std::nullopt;
            }
            auto item = Value(depth);
            if (!item) {
                return std::nullopt;
            }
            // A repeated key fails the decode; neither of the two items is preferred.
            if (!map.try_emplace(std::move(*key), std::move(*item)).second) {
                return std::nullopt;
            }
        }
        return EncodableValue(std::move(map));
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// An empty buffer has no valid reading; avoid forming pointer arithmetic on a null pointer.
Reader MakeReader(const uint8_t* data, size_t size) {
    // Static, because the reader keeps the pointer after this function returns. The byte is not
    // read, as the size is 0.
    static constexpr uint8_t kNothing = 0;
    return Reader(size == 0 ? &kNothing : data, size);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// StandardMessageCodec

std::vector<uint8_t> StandardMessageCodec::Encode(const EncodableValue& value) {
    std::vector<uint8_t> out;
    EncodeTo(value, out);
    return out;
}

// Appends after whatever the vector holds. Since padding counts from the vector's start, the
// appended part can be decoded by itself if the vector held a multiple of 8 bytes before, zero
// included.
void StandardMessageCodec::EncodeTo(const EncodableValue& value, std::vector<uint8_t>& out) {
    Writer(out).Value(value);
}

std::optional<EncodableValue> StandardMessageCodec::Decode(const uint8_t* data, size_t size) {
    Reader reader = MakeReader(data, size);
    auto value = reader.Value(0);
    // Trailing bytes are an error: 00 is null, but 00 00 is refused.
    if (!value || !reader.AtEnd()) {
        return std::nullopt;
    }
    return value;
}

// ---------------------------------------------------------------------------------------------
// StandardMethodCodec

std::vector<uint8_t> StandardMethodCodec::EncodeMethodCall(const MethodCall& call) {
    std::vector<uint8_t> out;
    // One writer for both values, so that padding in the arguments counts from the start of the
    // message, as the decoder assumes.
    Writer writer(out);
    writer.Value(EncodableValue(call.method));
    writer.Value(call.arguments);
    return out;
}

std::optional<MethodCall> StandardMethodCodec::DecodeMethodCall(const uint8_t* data, size_t size) {
    Reader reader = MakeReader(data, size);
    auto name = reader.Value(0);
    if (!name || !name->is<std::string>()) {
        return std::nullopt;
    }
    // Must be present even for a call without arguments, where a null value takes this place.
    auto arguments = reader.Value(0);
    if (!arguments || !reader.AtEnd()) {
        return std::nullopt;
    }
    return MethodCall{std::move(name->get<std::string>()), std::move(*arguments)};
}

std::vector<uint8_t> StandardMethodCodec::EncodeSuccessEnvelope(const EncodableValue& value) {
    std::vector<uint8_t> out;
    Writer writer(out);
    writer.Byte(kEnvelopeSuccess);
    writer.Value(value);
    return out;
}

std::vector<uint8_t> StandardMethodCodec::EncodeErrorEnvelope(
    const std::string& code, const std::optional<std::string>& message,
    const EncodableValue& details) {
    std::vector<uint8_t> out;
    Writer writer(out);
    writer.Byte(kEnvelopeError);
    writer.Value(EncodableValue(code));
    // A missing message is written as null, so three values follow the envelope byte in every
    // error, and an empty string stays distinct from no message.
    writer.Value(message ? EncodableValue(*message) : EncodableValue());
    writer.Value(details);
    return out;
}

std::vector<uint8_t> StandardMethodCodec::EncodeResponse(const MethodResponse& response) {
    switch (response.kind) {
        case MethodResponse::Kind::kSuccess:
            return EncodeSuccessEnvelope(response.value);
        case MethodResponse::Kind::kError:
            return EncodeErrorEnvelope(response.errorCode, response.errorMessage,
                                       response.errorDetails);
        case MethodResponse::Kind::kNotImplemented:
            break;
    }
    // The empty buffer is itself the answer; DecodeResponse turns it back into not implemented.
    return {};
}

std::optional<MethodResponse> StandardMethodCodec::DecodeResponse(const uint8_t* data,
                                                                  size_t size) {
    // Has to come before the envelope byte is read: with at least one byte present, that read
    // cannot fail and its result needs no check.
    if (size == 0) {
        return MethodResponse::NotImplemented();
    }
    Reader reader(data, size);
    uint8_t kind;
    reader.Byte(kind);
    if (kind == kEnvelopeSuccess) {
        auto value = reader.Value(0);
        if (!value || !reader.AtEnd()) {
            return std::nullopt;
        }
        return MethodResponse::Success(std::move(*value));
    }
    // Other envelope bytes are malformed, not a form of "not implemented".
    if (kind != kEnvelopeError) {
        return std::nullopt;
    }
    auto code = reader.Value(0);
    if (!code || !code->is<std::string>()) {
        return std::nullopt;
    }
    auto message = reader.Value(0);
    if (!message || !(message->IsNull() || message->is<std::string>())) {
        return std::nullopt;
    }
    auto details = reader.Value(0);
    if (!details || !reader.AtEnd()) {
        return std::nullopt;
    }
    // Stays empty for a null message, undoing what EncodeErrorEnvelope writes for a missing one.
    std::optional<std::string> text;
    if (!message->IsNull()) {
        text = std::move(message->get<std::string>());
    }
    return MethodResponse::Error(std::move(code->get<std::string>()), std::move(text),
                                 std::move(*details));
}

}  // namespace engine
