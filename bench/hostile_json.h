// Incoming texts shaped to be slow to read: objects of very many members, where a reader that
// looks up each member as it inserts it takes time growing with the square of their number.
// The fuzz corpus keeps the 200,000-member one that bench/make_hostile_json writes.
#pragma once

#include <cstddef>
#include <string>

namespace bench {

enum class HostileShape {
    kCategories,  // a bare map of `count` empty categories
    kFields,      // one entry of `count` fields
    kAppMembers,  // an envelope whose "app" has `count` members
};

inline std::string HostileJson(HostileShape shape, size_t count) {
    std::string out;
    out.reserve(count * 12 + 64);
    const auto members = [&](const char* value) {
        for (size_t i = 0; i < count; ++i) {
            if (i) {
                out += ',';
            }
            out += "\"k" + std::to_string(i) + "\":" + value;
        }
    };
    switch (shape) {
        case HostileShape::kCategories:
            out += '{';
            members("[]");
            out += '}';
            break;
        case HostileShape::kFields:
            out += "{\"c\":[{";
            members("\"\"");
            out += "}]}";
            break;
        case HostileShape::kAppMembers:
            out += "{\"app\":{";
            members("0");
            out += "},\"data\":{}}";
            break;
    }
    return out;
}

// The largest count of the shape whose text stays within `limit` bytes.
inline size_t HostileCountWithin(HostileShape shape, size_t limit) {
    size_t low = 0;
    size_t high = limit;
    while (low < high) {
        const size_t mid = (low + high + 1) / 2;
        // Each member is its name, quotes, colon, value and comma: at least 7 bytes.
        if (mid * 7 > limit || HostileJson(shape, mid).size() > limit) {
            high = mid - 1;
        } else {
            low = mid;
        }
    }
    return low;
}

}  // namespace bench
