// The transfer envelope's reader: a pure function of the text, apart from the merge that uses it,
// so the fuzz build links it with nothing but the vault records.
//
// An incoming text comes from outside and may be as large as the limit allows, so every step is
// linear in it: the parser keeps members in their order in an array (no lookup per member while
// parsing), and repeated names are found with one hash table per object, sized to it.
#include <simdjson.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/merge_password_service.h"

namespace app {

namespace {

using nlohmann::ordered_json;
using Element = simdjson::dom::element;
using Type = simdjson::dom::element_type;

// FNV-1a: member names are short, and a hostile text gains nothing from collisions but a
// slower check (the names are compared, never trusted to their hash).
uint64_t NameHash(std::string_view name) {
    uint64_t hash = 1469598103934665603ull;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash ^ (hash >> 29);
}

// Whether every object in a parsed text names each member once. The tables are kept between
// objects, so the many small objects of a vault cost no allocation each.
class DistinctNames {
public:
    bool check(Element element) {
        if (element.type() == Type::ARRAY) {
            for (const Element child : simdjson::dom::array(element)) {
                if (!check(child)) {
                    return false;
                }
            }
            return true;
        }
        if (element.type() != Type::OBJECT) {
            return true;
        }
        const simdjson::dom::object object(element);
        if (!distinct(object)) {
            return false;
        }
        // The parser bounds the depth, and with it this recursion.
        for (const simdjson::dom::key_value_pair member : object) {
            if (!check(member.value)) {
                return false;
            }
        }
        return true;
    }

private:
    bool distinct(const simdjson::dom::object& object) {
        const size_t count = object.size();
        names_.clear();
        if (count <= 8) {
            for (const simdjson::dom::key_value_pair member : object) {
                for (const std::string_view seen : names_) {
                    if (seen == member.key) {
                        return false;
                    }
                }
                names_.push_back(member.key);
            }
            return true;
        }
        // Open addressing; a slot holds the upper half of the name's hash and its place in
        // names_ plus one (0 is a free slot), so names are compared only when hashes agree.
        size_t capacity = 16;
        while (capacity < 2 * count) {
            capacity <<= 1;
        }
        slots_.assign(capacity, 0);
        names_.reserve(count);
        constexpr uint64_t kHigh = 0xffffffff00000000ull;
        for (const simdjson::dom::key_value_pair member : object) {
            const uint64_t hash = NameHash(member.key);
            for (size_t i = hash & (capacity - 1);; i = (i + 1) & (capacity - 1)) {
                const uint64_t slot = slots_[i];
                if (slot == 0) {
                    names_.push_back(member.key);
                    slots_[i] = (hash & kHigh) | names_.size();
                    break;
                }
                if ((slot & kHigh) == (hash & kHigh) && names_[(slot & ~kHigh) - 1] == member.key) {
                    return false;
                }
            }
        }
        return true;
    }

    std::vector<uint64_t> slots_;
    std::vector<std::string_view> names_;
};

// Strict JSON: nothing beyond RFC 8259, valid UTF-8, no repeated member names, bounded depth
// (numbers too large for 64 bits are refused as well). The element lives as long as `parser`.
std::optional<Element> ParseStrict(std::string_view text, simdjson::dom::parser& parser) {
    if (text.size() > MergePasswordService::kMaxInputBytes) {
        return std::nullopt;
    }
    if (parser.allocate(text.size(), MergePasswordService::kMaxDepth) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    Element root;
    // The parser reads a padded copy of the text; its size stays within the limit above.
    if (parser.parse(text.data(), text.size()).get(root) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    DistinctNames names;
    if (!names.check(root)) {
        return std::nullopt;
    }
    return root;
}

// The member of an object, when present (the names are distinct, so there is at most one).
std::optional<Element> Member(Element object, std::string_view name) {
    Element value;
    if (simdjson::dom::object(object).at_key(name).get(value) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return value;
}

std::string_view Text(Element element) {
    return std::string_view(element);
}

// The same value as a JSON document of the program's type, members appended in their order
// without the lookup an insertion makes (the names are known to be distinct).
ordered_json ToOrdered(Element element) {
    switch (element.type()) {
        case Type::OBJECT: {
            ordered_json object = ordered_json::object();
            auto& members = object.get_ref<ordered_json::object_t&>();
            const simdjson::dom::object source(element);
            members.reserve(source.size());
            for (const simdjson::dom::key_value_pair member : source) {
                members.emplace_back(std::string(member.key), ToOrdered(member.value));
            }
            return object;
        }
        case Type::ARRAY: {
            ordered_json array = ordered_json::array();
            for (const Element child : simdjson::dom::array(element)) {
                array.push_back(ToOrdered(child));
            }
            return array;
        }
        case Type::STRING:
            return ordered_json(std::string(Text(element)));
        case Type::INT64:
            return ordered_json(int64_t(element));
        case Type::UINT64:
            return ordered_json(uint64_t(element));
        case Type::DOUBLE:
            return ordered_json(double(element));
        case Type::BOOL:
            return ordered_json(bool(element));
        case Type::NULL_VALUE:
            break;
    }
    return ordered_json(nullptr);
}

std::optional<std::string> ReadPassCode(std::string_view text) {
    simdjson::dom::parser parser;
    const std::optional<Element> root = ParseStrict(text, parser);
    if (!root || root->type() != Type::OBJECT) {
        return std::nullopt;
    }
    const std::optional<Element> appMember = Member(*root, "app");
    if (!appMember || appMember->type() != Type::OBJECT) {
        return std::nullopt;
    }
    const std::optional<Element> stored = Member(*appMember, "encryptedPassCode");
    if (!stored || stored->type() != Type::STRING || Text(*stored).empty()) {
        return std::nullopt;
    }
    return std::string(Text(*stored));
}

IncomingTransfer ReadEnvelope(std::string_view text) {
    IncomingTransfer result;
    simdjson::dom::parser parser;
    const std::optional<Element> root = ParseStrict(text, parser);
    if (!root || root->type() != Type::OBJECT) {
        result.fault = IncomingTransfer::Fault::kInvalidJson;
        return result;
    }
    Element data = *root;
    const std::optional<Element> appMember = Member(*root, "app");
    const std::optional<Element> dataMember = Member(*root, "data");
    if (appMember && dataMember) {
        if (appMember->type() != Type::OBJECT && appMember->type() != Type::NULL_VALUE) {
            result.fault = IncomingTransfer::Fault::kInvalidStructure;
            return result;
        }
        data = *dataMember;
        if (data.type() != Type::OBJECT) {
            result.fault = IncomingTransfer::Fault::kInvalidStructure;
            return result;
        }
        if (appMember->type() == Type::OBJECT) {
            if (const std::optional<Element> fingerprint = Member(*appMember, "fingerprint")) {
                if (fingerprint->type() == Type::STRING) {
                    if (!Text(*fingerprint).empty()) {
                        const std::string_view value = Text(*fingerprint);
                        result.fingerprint =
                            QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
                    }
                } else if (fingerprint->type() != Type::NULL_VALUE) {
                    result.fault = IncomingTransfer::Fault::kInvalidStructure;
                    return result;
                }
            }
        }
        const std::optional<Element> totp = Member(*root, "totp");
        if (totp && totp->type() == Type::ARRAY && simdjson::dom::array(*totp).size() > 0) {
            result.totp = ToOrdered(*totp);
        }
    }
    for (const simdjson::dom::key_value_pair category : simdjson::dom::object(data)) {
        if (category.value.type() != Type::ARRAY) {
            result.dataFault = QString::fromLatin1(MergePasswordService::kDecryptionFailed);
            return result;
        }
        result.data.categories.push_back(VaultCategory{std::string(category.key), {}});
        std::vector<VaultEntry>& entries = result.data.categories.back().entries;
        for (const Element element : simdjson::dom::array(category.value)) {
            if (element.type() != Type::OBJECT) {
                result.dataFault = QString::fromLatin1(MergePasswordService::kDecryptionFailed);
                return result;
            }
            VaultEntry entry;
            const simdjson::dom::object fields(element);
            entry.fields.reserve(fields.size());
            for (const simdjson::dom::key_value_pair field : fields) {
                if (field.value.type() != Type::STRING) {
                    result.dataFault = QString::fromLatin1(MergePasswordService::kInvalidStructure);
                    return result;
                }
                entry.fields.emplace_back(std::string(field.key), std::string(Text(field.value)));
            }
            entries.push_back(std::move(entry));
        }
    }
    return result;
}

}  // namespace

std::optional<std::string> MergePasswordService::readPassCode(std::string_view text) {
    try {
        return ReadPassCode(text);
    } catch (...) {
        return std::nullopt;  // out of memory
    }
}

IncomingTransfer MergePasswordService::readEnvelope(std::string_view text) {
    try {
        return ReadEnvelope(text);
    } catch (...) {
        IncomingTransfer failed;  // out of memory
        failed.fault = IncomingTransfer::Fault::kInvalidJson;
        return failed;
    }
}

}  // namespace app
