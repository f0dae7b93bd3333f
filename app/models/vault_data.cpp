#include "models/vault_data.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace app {

namespace {

const std::string& Empty() {
    static const std::string empty;
    return empty;
}

// Writes `s` as a JSON string the way a standard encoder does: quote, backslash and control
// characters escaped, everything else (non-ASCII included) as it is.
void AppendJsonString(std::string& out, const std::string& s) {
    static const char* const kHex = "0123456789abcdef";
    out.push_back('"');
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 15]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

// Builds the vault straight from the parser's events, so a large vault is never held twice,
// and refuses the first thing that is not part of a vault.
class VaultReader : public nlohmann::json_sax<nlohmann::json> {
public:
    VaultData data;
    std::string error;

    bool null() override { return misplaced(); }
    bool boolean(bool) override { return misplaced(); }
    bool number_integer(number_integer_t) override { return misplaced(); }
    bool number_unsigned(number_unsigned_t) override { return misplaced(); }
    bool number_float(number_float_t, const string_t&) override { return misplaced(); }
    bool binary(binary_t&) override { return misplaced(); }

    bool string(string_t& value) override {
        if (depth_ != 3) {
            return misplaced();
        }
        entry().fields[currentField_].second = std::move(value);
        return true;
    }

    bool start_object(std::size_t) override {
        if (depth_ == 0) {
            depth_ = 1;
            return true;
        }
        if (depth_ == 2) {
            data.categories.back().entries.emplace_back();
            depth_ = 3;
            return true;
        }
        return fail(depth_ == 1 ? "a category that is not an array" : "a value that is not text");
    }

    bool key(string_t& name) override {
        if (depth_ == 1) {
            data.categories.push_back(VaultCategory{std::move(name), {}});
            expectArray_ = true;
            return true;
        }
        // depth 3: an entry's key; a repeated key keeps its first place and its last value.
        VaultEntry& e = entry();
        for (size_t i = 0; i < e.fields.size(); ++i) {
            if (e.fields[i].first == name) {
                currentField_ = i;
                return true;
            }
        }
        e.fields.emplace_back(std::move(name), std::string());
        currentField_ = e.fields.size() - 1;
        return true;
    }

    bool end_object() override {
        depth_ = depth_ == 3 ? 2 : 0;
        return true;
    }

    bool start_array(std::size_t) override {
        if (depth_ == 1 && expectArray_) {
            expectArray_ = false;
            depth_ = 2;
            return true;
        }
        return fail(depth_ == 0   ? "not a JSON object"
                    : depth_ == 2 ? "an entry that is not an object"
                                  : "a value that is not text");
    }

    bool end_array() override {
        depth_ = 1;
        return true;
    }

    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception&) override {
        // The parser's own message quotes the text, which may hold tokens and titles.
        if (error.empty()) {
            error = "not valid JSON (at byte " + std::to_string(position) + ")";
        }
        return false;
    }

private:
    // A value where the vault has no place for it.
    bool misplaced() {
        return fail(depth_ == 0   ? "not a JSON object"
                    : depth_ == 1 ? "a category that is not an array"
                    : depth_ == 2 ? "an entry that is not an object"
                                  : "a value that is not text");
    }
    bool fail(const char* what) {
        if (error.empty()) {
            error = what;
        }
        return false;
    }
    VaultEntry& entry() { return data.categories.back().entries.back(); }

    int depth_ = 0;  // 0 outside, 1 in the vault object, 2 in a category, 3 in an entry
    bool expectArray_ = false;
    size_t currentField_ = 0;
};

}  // namespace

const std::string* VaultEntry::find(std::string_view key) const {
    for (const auto& [k, v] : fields) {
        if (k == key) {
            return &v;
        }
    }
    return nullptr;
}

const std::string& VaultEntry::value(std::string_view key) const {
    const std::string* v = find(key);
    return v ? *v : Empty();
}

void VaultEntry::set(std::string_view key, std::string value) {
    for (auto& [k, v] : fields) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    fields.emplace_back(std::string(key), std::move(value));
}

bool VaultEntry::remove(std::string_view key) {
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (it->first == key) {
            fields.erase(it);
            return true;
        }
    }
    return false;
}

VaultCategory* VaultData::find(std::string_view name) {
    for (auto& c : categories) {
        if (c.name == name) {
            return &c;
        }
    }
    return nullptr;
}

const VaultCategory* VaultData::find(std::string_view name) const {
    return const_cast<VaultData*>(this)->find(name);
}

size_t VaultData::entryCount() const {
    size_t n = 0;
    for (const auto& c : categories) {
        n += c.entries.size();
    }
    return n;
}

VaultData VaultData::decode(std::string_view text) {
    VaultReader reader;
    const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &reader,
                                              nlohmann::json::input_format_t::json, true);
    if (!ok || !reader.error.empty()) {
        throw VaultFormatError("the stored vault is " + (reader.error.empty()
                                                             ? std::string("not valid JSON")
                                                             : reader.error));
    }
    // A later member with a name already seen replaces the earlier one's entries in its place.
    std::vector<VaultCategory> merged;
    merged.reserve(reader.data.categories.size());
    for (auto& c : reader.data.categories) {
        auto it = std::find_if(merged.begin(), merged.end(),
                               [&](const VaultCategory& m) { return m.name == c.name; });
        if (it != merged.end()) {
            it->entries = std::move(c.entries);
        } else {
            merged.push_back(std::move(c));
        }
    }
    reader.data.categories = std::move(merged);
    return std::move(reader.data);
}

std::string VaultData::encode() const {
    std::string out;
    out.reserve(64 + entryCount() * 256);
    out.push_back('{');
    bool firstCategory = true;
    for (const auto& c : categories) {
        if (!firstCategory)
            out.push_back(',');
        firstCategory = false;
        AppendJsonString(out, c.name);
        out += ":[";
        bool firstEntry = true;
        for (const auto& e : c.entries) {
            if (!firstEntry)
                out.push_back(',');
            firstEntry = false;
            out.push_back('{');
            bool firstField = true;
            for (const auto& [k, v] : e.fields) {
                if (!firstField)
                    out.push_back(',');
                firstField = false;
                AppendJsonString(out, k);
                out.push_back(':');
                AppendJsonString(out, v);
            }
            out.push_back('}');
        }
        out.push_back(']');
    }
    out.push_back('}');
    return out;
}

void sortEntriesNewestFirst(std::vector<VaultEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const VaultEntry& a, const VaultEntry& b) {
        return a.value(vault_keys::kUpdatedTime) > b.value(vault_keys::kUpdatedTime);
    });
}

}  // namespace app
