/*
 * Checks the binary format in which values, method calls and responses travel, both by round trips
 * and against bytes written out by hand. A value is a type byte followed, depending on its type,
 * by a size, padding and a little-endian payload; the padding is counted from the start of the
 * whole message, so the same value can encode differently depending on what precedes it. The
 * method codec puts such values one after another to form calls and envelopes. Decoders return an
 * empty optional for malformed input, and the small helpers below build such input and print it as
 * hex when a check fails.
 */
#include "engine/standard_codec.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace engine {
namespace {

using Bytes = std::vector<uint8_t>;

// Joins the parts in order into one message. No sizes or separators are added, so the caller
// writes the complete encoding.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Appends part to itself the given number of times, which is how nested containers are built:
// Repeat({12, 1}, 2) gives 12 1 12 1, a one-element list whose element is another one-element list
// still waiting for its content.
Bytes Repeat(const Bytes& part, size_t times) {
    Bytes out;
    for (size_t i = 0; i < times; ++i) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Wraps raw bytes as an encoded string without checking them, so invalid UTF-8 can be fed to the
// decoder: {0xC2, 0x80} becomes 7 2 C2 80. raw must be shorter than 254 bytes, because 254 and 255
// in the size position announce a wider size field.
Bytes Utf8String(const Bytes& raw) {
    return Concat({{7, static_cast<uint8_t>(raw.size())}, raw});
}

// Two hex digits per byte, high half first, each pair followed by a space: {7, 255} gives "07 ff
// ".
std::string Describe(const Bytes& bytes) {
    std::string out;
    for (uint8_t b : bytes) {
        static const char kHex[] = "0123456789abcdef";
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
        out += ' ';
    }
    return out;
}

// Every kind of value, including the ones whose payload is aligned.
std::vector<EncodableValue> SampleValues() {
    // The string with a NUL inside needs its length of 10 spelled out, since construction from the
    // bare literal would stop at the NUL. The last map holds 1 as an int32 key and as an int64
    // key; if the codec or the comparison merged the two widths, an entry would be lost. Empty
    // typed lists are included because some of them are padded even without elements.
    return {
        EncodableValue(),
        EncodableValue(true),
        EncodableValue(false),
        EncodableValue(int32_t{0}),
        EncodableValue(std::numeric_limits<int32_t>::min()),
        EncodableValue(std::numeric_limits<int32_t>::max()),
        EncodableValue(int64_t{1}),
        EncodableValue(std::numeric_limits<int64_t>::min()),
        EncodableValue(std::numeric_limits<int64_t>::max()),
        EncodableValue(0.0),
        EncodableValue(-2.5e300),
        EncodableValue(std::numeric_limits<double>::infinity()),
        // Values compare doubles by their bits, so these check that the exact bits survive.
        EncodableValue(-0.0),
        EncodableValue(std::bit_cast<double>(uint64_t{0x7FF8000000000123})),  // NaN with payload
        EncodableValue(std::numeric_limits<double>::denorm_min()),
        EncodableValue(""),
        EncodableValue("hi"),
        EncodableValue(std::string("nul\0inside", 10)),
        EncodableValue("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"),  // é € and an emoji
        EncodableValue(std::vector<uint8_t>{}),
        EncodableValue(std::vector<uint8_t>{0, 1, 255}),
        EncodableValue(std::vector<int32_t>{}),
        EncodableValue(std::vector<int32_t>{-1, 0, std::numeric_limits<int32_t>::max()}),
        EncodableValue(std::vector<int64_t>{}),
        EncodableValue(std::vector<int64_t>{std::numeric_limits<int64_t>::min(), 42}),
        EncodableValue(std::vector<double>{}),
        EncodableValue(std::vector<double>{1.5, -0.25}),
        EncodableValue(EncodableList{}),
        EncodableValue(EncodableList{1, "two", 3.0, EncodableList{EncodableList{}, true}}),
        EncodableValue(EncodableMap{}),
        EncodableValue(EncodableMap{
            {"name", "value"},
            {int32_t{1}, EncodableList{2.5, std::vector<int32_t>{7}}},
            {int64_t{1}, "an int64 key is not the same key as an int32 one"},
            {EncodableList{"composite"}, EncodableMap{{EncodableValue(), 0.5}}},
        }),
    };
}

// Decoding what was encoded gives the value back, whatever offset it starts at inside the
// message: each value is also sent after a string of 0..8 bytes so that its payload lands on
// every alignment residue.
TEST(StandardMessageCodec, RoundTripsEveryKindAtEveryOffset) {
    for (const auto& value : SampleValues()) {
        auto bytes = StandardMessageCodec::Encode(value);
        // A failed decode gives an empty optional, which compares unequal to any value, so this
        // also catches rejected input.
        EXPECT_EQ(StandardMessageCodec::Decode(bytes), value) << Describe(bytes);

        // The list header takes offsets 0 and 1, the string's type and size 2 and 3, so the
        // value's type byte lands at 4 + shift. Shifts 0 to 8 put it at offsets 4 to 12, which
        // covers all eight remainders modulo 8.
        for (size_t shift = 0; shift <= 8; ++shift) {
            EncodableValue wrapped = EncodableList{std::string(shift, 'x'), value};
            auto shifted = StandardMessageCodec::Encode(wrapped);
            EXPECT_EQ(StandardMessageCodec::Decode(shifted), wrapped) << Describe(shifted);
        }
    }
}

// Pins the wire format byte for byte.
TEST(StandardMessageCodec, EncodesKnownByteSequences) {
    struct Case {
        const char* name;
        EncodableValue value;
        Bytes bytes;
    };
    // Numbers are stored lowest byte first, so 1.0, whose bits are 0x3FF0000000000000, ends in F0
    // 3F. For typed lists the padding comes after the count: the int32 list has its type at 0 and
    // count at 1, then two padding bytes bring the element to offset 4. The empty float64 list is
    // padded from offset 2 to 8 although nothing follows.
    const Case cases[] = {
        {"null", EncodableValue(), {0}},
        {"int32 7", int32_t{7}, {3, 7, 0, 0, 0}},
        {"int64 -2", int64_t{-2}, {4, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"string hi", "hi", {7, 2, 'h', 'i'}},
        {"map a:true", EncodableMap{{"a", true}}, {13, 1, 7, 1, 'a', 1}},
        // The type byte sits at offset 0, so the double is padded out to offset 8.
        {"float64 1.0", 1.0, {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        // Here the double's type byte is at offset 3: four bytes of padding.
        {"list true 1.0",
         EncodableList{true, 1.0},
         {12, 2, 1, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"uint8 list is not aligned", std::vector<uint8_t>{1, 2}, {8, 2, 1, 2}},
        {"int32 list aligned to 4", std::vector<int32_t>{1}, {9, 1, 0, 0, 1, 0, 0, 0}},
        {"empty float64 list still aligned", std::vector<double>{}, {11, 0, 0, 0, 0, 0, 0, 0}},
    };
    // Both directions are compared with the same fixed bytes. A round trip alone would still pass
    // if encoder and decoder shared a mistake.
    for (const auto& c : cases) {
        EXPECT_EQ(StandardMessageCodec::Encode(c.value), c.bytes) << c.name;
        EXPECT_EQ(StandardMessageCodec::Decode(c.bytes), c.value) << c.name;
    }
}

TEST(StandardMessageCodec, SizesSwitchEncodingAtTheirBoundaries) {
    struct Case {
        size_t length;
        Bytes header;  // type byte and size
    };
    // Sizes up to 253 fit in the size byte itself. From 254 on that byte is 254 and two size bytes
    // follow; from 65536 on it is 255 with four. So 254 is written as 254, 254, 0, and 65536 as
    // 255, 0, 0, 1, 0.
    const Case cases[] = {
        {0, {7, 0}},
        {253, {7, 253}},
        {254, {7, 254, 254, 0}},
        {65535, {7, 254, 0xFF, 0xFF}},
        {65536, {7, 255, 0, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        const std::string text(c.length, 'z');
        auto bytes = StandardMessageCodec::Encode(text);
        // An assertion, because the next line reads header.size() bytes from the front and needs
        // them to be there.
        ASSERT_EQ(bytes.size(), c.header.size() + c.length) << c.length;
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + c.header.size()), c.header) << c.length;
        EXPECT_EQ(StandardMessageCodec::Decode(bytes), EncodableValue(text)) << c.length;
    }

    // Element counts of lists use the same size encoding.
    EncodableValue list = EncodableList(254);
    auto bytes = StandardMessageCodec::Encode(list);
    // The list holds 254 null elements of one byte each, so the count needs the two-byte form and
    // the header is four bytes long: type 12, marker 254, then 254 and 0.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{12, 254, 254, 0}));
    EXPECT_EQ(StandardMessageCodec::Decode(bytes), list);
}

TEST(StandardMessageCodec, IgnoresTheContentOfPaddingBytes) {
    // The double's type byte is at offset 0, so offsets 1 to 7 are padding and the payload starts
    // at 8. The encoder writes zeros there, but the decoder must skip the bytes without looking at
    // them.
    const Bytes bytes = {6, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x11, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    EXPECT_EQ(StandardMessageCodec::Decode(bytes), EncodableValue(1.0));
}

TEST(StandardMessageCodec, AcceptsUtf8AtTheEdgesOfTheValidRanges) {
    const Bytes cases[] = {
        {0xC2, 0x80},              // U+0080, first two-byte form
        {0xE0, 0xA0, 0x80},        // U+0800, first three-byte form
        {0xED, 0x9F, 0xBF},        // U+D7FF, just below the surrogates
        {0xEE, 0x80, 0x80},        // U+E000, just above them
        {0xF0, 0x90, 0x80, 0x80},  // U+10000, first four-byte form
        {0xF4, 0x8F, 0xBF, 0xBF},  // U+10FFFF, the last code point
    };
    for (const auto& raw : cases) {
        // The expected value is made from the same raw bytes, so this checks that they are
        // accepted and also passed through unchanged.
        auto decoded = StandardMessageCodec::Decode(Utf8String(raw));
        EXPECT_EQ(decoded, EncodableValue(std::string(raw.begin(), raw.end()))) << Describe(raw);
    }
}

TEST(StandardMessageCodec, AcceptsNestingUpToTheLimit) {
    // Each {12, 1} opens a list whose single element is the next list, and the final 0 is a null
    // in the innermost one. The null is not a container and adds no level, so the depth is exactly
    // the limit.
    const Bytes lists = Concat({Repeat({12, 1}, kMaxNestingDepth), {0}});
    EXPECT_TRUE(StandardMessageCodec::Decode(lists).has_value());
    // Each {13, 1, 0} opens a map with one entry whose key is null; the value of that entry is the
    // next map.
    const Bytes maps = Concat({Repeat({13, 1, 0}, kMaxNestingDepth), {0}});
    EXPECT_TRUE(StandardMessageCodec::Decode(maps).has_value());
}

// Decoding is all or nothing: the input must hold exactly one complete value, so both a missing
// byte and a leftover byte make it fail. Several UTF-8 rows sit right next to a sequence accepted
// in the test of valid edges: E0 9F BF lies just below E0 A0 80, ED A0 80 just above ED 9F BF, and
// F4 90 80 80 just above F4 8F BF BF.
TEST(StandardMessageCodec, RejectsMalformedInput) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // The "huge" rows declare far more than the input holds, so a size must be compared with the
    // bytes left before room is made for it. The int64 list claims 0x1FFFFFFF elements, almost 4
    // GiB, with a single element present. A repeated map key is an error, not a case of the later
    // entry winning. In the mixed nesting row each repetition adds two levels, a list and a map,
    // so with an even limit the closing list is one level too deep; counting lists and maps
    // separately would miss it.
    const Case cases[] = {
        {"empty", {}},
        {"type 5", {5, 0, 0, 0, 0}},
        {"type 14", {14, 0}},
        {"type 255", {255}},
        {"trailing byte", {0, 0}},
        {"trailing byte after string", {7, 1, 'a', 'b'}},
        {"truncated int32", {3, 7, 0, 0}},
        {"truncated int64", {4, 1, 0, 0, 0, 0, 0, 0}},
        {"truncated inside float64 padding", {6, 0, 0}},
        {"truncated float64", {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"truncated u16 size", {7, 254, 1}},
        {"truncated u32 size", {7, 255, 1, 0, 0}},
        {"string longer than input", {7, 3, 'a', 'b'}},
        {"list element missing", {12, 2, 0}},
        {"map value missing", {13, 1, 0}},
        {"typed list padding missing", {9, 1, 0}},
        {"huge string", {7, 255, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}},
        {"huge uint8 list", {8, 255, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}},
        {"huge int64 list", {10, 255, 0xFF, 0xFF, 0xFF, 0x1F, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"huge list", {12, 255, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}},
        {"huge map", {13, 254, 0xFF, 0xFF, 0, 0}},
        {"int32 list one byte short", {9, 1, 0, 0, 1, 0, 0}},
        {"lone continuation byte", Utf8String({0x80})},
        {"overlong two-byte", Utf8String({0xC0, 0x80})},
        {"overlong three-byte", Utf8String({0xE0, 0x9F, 0xBF})},
        {"overlong four-byte", Utf8String({0xF0, 0x8F, 0xBF, 0xBF})},
        {"high surrogate", Utf8String({0xED, 0xA0, 0x80})},
        {"low surrogate", Utf8String({0xED, 0xBF, 0xBF})},
        {"above U+10FFFF", Utf8String({0xF4, 0x90, 0x80, 0x80})},
        {"F5 lead byte", Utf8String({0xF5, 0x80, 0x80, 0x80})},
        {"sequence cut by string end", Utf8String({'a', 0xE2, 0x82})},
        {"bad second byte", Utf8String({0xE2, 0x28, 0xA1})},
        {"bad last byte", Utf8String({0xF0, 0x9F, 0x98, 0x28})},
        {"invalid UTF-8 in map key", {13, 1, 7, 1, 0xFF, 0}},
        {"duplicate string keys", {13, 2, 7, 1, 'a', 0, 7, 1, 'a', 1}},
        {"duplicate int32 keys", {13, 2, 3, 1, 0, 0, 0, 0, 3, 1, 0, 0, 0, 1}},
        {"lists too deep", Concat({Repeat({12, 1}, kMaxNestingDepth + 1), {0}})},
        {"maps too deep", Concat({Repeat({13, 1, 0}, kMaxNestingDepth + 1), {0}})},
        {"lists and maps too deep",
         Concat({Repeat({12, 1, 13, 1, 0}, kMaxNestingDepth / 2), {12, 1, 0}})},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(StandardMessageCodec::Decode(c.bytes).has_value())
            << c.name << ": " << Describe(c.bytes);
    }
    // A null pointer with size 0 counts as empty input, so the size has to be looked at before the
    // pointer is read.
    EXPECT_FALSE(StandardMessageCodec::Decode(nullptr, 0).has_value());
}

TEST(StandardMethodCodec, MethodCallRoundTripsWithArgumentsAlignedToTheCall) {
    // A call is the method name as an encoded string followed directly by the arguments as one
    // value, with no header of its own. An empty name is valid, and missing arguments are sent as
    // an explicit null.
    const MethodCall calls[] = {
        {"", EncodableValue()},
        {"setValue", EncodableMap{{"key", "k"}, {"value", std::vector<double>{1.0, 2.0}}}},
        {"m", 1.0},
    };
    for (const auto& call : calls) {
        auto bytes = StandardMethodCodec::EncodeMethodCall(call);
        auto decoded = StandardMethodCodec::DecodeMethodCall(bytes.data(), bytes.size());
        // An assertion, since the lines below dereference the decoded call.
        ASSERT_TRUE(decoded.has_value()) << call.method;
        EXPECT_EQ(decoded->method, call.method);
        EXPECT_EQ(decoded->arguments, call.arguments);
    }

    // The double's type byte is at offset 3 of the call, so it is padded to offset 8, not by
    // the seven bytes it would get as a message of its own.
    EXPECT_EQ(StandardMethodCodec::EncodeMethodCall({"m", 1.0}),
              (Bytes{7, 1, 'm', 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
}

TEST(StandardMethodCodec, ResponsesRoundTrip) {
    // An error without a message and one with an empty message must stay distinct: the first is
    // sent as a null, the second as the empty string 7 0. Error("", "", 2.5) thus starts 1 7 0 7 0
    // 6, with the double's type byte at offset 5 and two padding bytes before the payload at
    // offset 8.
    const MethodResponse responses[] = {
        MethodResponse::Success(),
        MethodResponse::Success(EncodableList{1, "x", std::vector<int64_t>{5}}),
        MethodResponse::Error("bad_args"),
        MethodResponse::Error("bad_args", "what went wrong", EncodableMap{{"at", 3}}),
        MethodResponse::Error("", "", 2.5),
        MethodResponse::NotImplemented(),
    };
    for (const auto& response : responses) {
        auto bytes = StandardMethodCodec::EncodeResponse(response);
        EXPECT_EQ(StandardMethodCodec::DecodeResponse(bytes.data(), bytes.size()), response)
            << Describe(bytes);
    }
}

TEST(StandardMethodCodec, EnvelopesHaveTheDocumentedLayout) {
    // Success: the double's type byte is at offset 1 of the envelope, so it pads to offset 8.
    EXPECT_EQ(StandardMethodCodec::EncodeSuccessEnvelope(1.0),
              (Bytes{0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
    // An error envelope is the byte 1 followed by three values: code, message and details. Absent
    // ones still take their place as a null, so the two zeros here are the message and the
    // details.
    EXPECT_EQ(StandardMethodCodec::EncodeErrorEnvelope("e", std::nullopt, EncodableValue()),
              (Bytes{1, 7, 1, 'e', 0, 0}));
    EXPECT_EQ(StandardMethodCodec::EncodeErrorEnvelope("e", "m", true),
              (Bytes{1, 7, 1, 'e', 7, 1, 'm', 1}));
    // "Not implemented" has no envelope; it is the reply of zero bytes, and an empty reply decodes
    // back to it. This is how a caller can tell an unanswered call from a success whose value is
    // null, which takes the two bytes 0 0.
    EXPECT_TRUE(StandardMethodCodec::EncodeResponse(MethodResponse::NotImplemented()).empty());
    EXPECT_EQ(StandardMethodCodec::DecodeResponse(nullptr, 0), MethodResponse::NotImplemented());
}

TEST(StandardMethodCodec, RejectsMalformedCallsAndResponses) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // The two wrong-name rows are well-formed pairs of values, an int32 1 or a null followed by
    // null arguments, so they fail only because the name must be a string.
    const Case calls[] = {
        {"empty", {}},
        {"name is an int32", {3, 1, 0, 0, 0, 0}},
        {"name is null", {0, 0}},
        {"arguments missing", {7, 1, 'm'}},
        {"trailing byte", {7, 1, 'm', 0, 0}},
        {"invalid name", {7, 1, 0xC0, 0}},
        {"bad arguments", {7, 1, 'm', 5}},
    };
    for (const auto& c : calls) {
        EXPECT_FALSE(StandardMethodCodec::DecodeMethodCall(c.bytes.data(), c.bytes.size()))
            << c.name;
    }

    // Empty input is missing from these rows because it is a valid response. The code must be a
    // string, while the message may be a string or null: in the row with the int32 code, the two
    // zeros after it are a valid message and valid details, leaving the code's type as the sole
    // reason to reject it.
    const Case responses[] = {
        {"unknown envelope", {2, 0}},
        {"success without value", {0}},
        {"success with trailing byte", {0, 0, 0}},
        {"success with bad value", {0, 14}},
        {"error code is int32", {1, 3, 1, 0, 0, 0, 0, 0}},
        {"error code is null", {1, 0, 0, 0}},
        {"error message is bool", {1, 7, 1, 'e', 1, 0}},
        {"error details missing", {1, 7, 1, 'e', 0}},
        {"error with trailing byte", {1, 7, 1, 'e', 0, 0, 0}},
        {"error code truncated", {1, 7, 2, 'e'}},
    };
    for (const auto& c : responses) {
        EXPECT_FALSE(StandardMethodCodec::DecodeResponse(c.bytes.data(), c.bytes.size())) << c.name;
    }
}

}  // namespace
}  // namespace engine
