/*
 * Reads the vault's JSON text into categories, entries and fields, writes it back, and offers
 * lookups and a newest-first sort over the result. Decoding is one forward pass: VaultReader
 * checks the encoding of the whole text, then descends from the object to categories, entries and
 * fields, moving a single cursor and throwing at the first fault. Lists are kept as vectors to
 * preserve order, and NameIndex finds repeated names while they are being filled. Encoding walks
 * the same nesting and escapes each text on the way out.
 */
#include "models/vault_data.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <unordered_map>
#include "engine/utf8.h"

namespace app {

namespace {

// A static text, so that VaultEntry::value can return a reference for a missing key and callers
// may keep its address.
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
        // Where char is signed, a byte of a non-ASCII character is negative and would pass the `<
        // 0x20` test below; as unsigned it is 128 or more and is copied unchanged.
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

// The places of the names seen so far in a list: none while the list is short (a scan of a few
// names is cheaper than a table), a hash table from the first name past that.
class NameIndex {
public:
    // Up to 16 items are scanned; the 17th one appended makes added() build the table.
    static constexpr size_t kScanned = 16;

    // Gives a pointer to the position of `name` in `items`, or null. While scanning, the pointer
    // refers to `found_`, which the next find overwrites, so use the position before searching
    // again.
    template <typename Item, typename NameOf>
    const size_t* find(const std::vector<Item>& items, const std::string& name, NameOf nameOf) {
        if (!index_) {
            for (size_t i = 0; i < items.size(); ++i) {
                if (nameOf(items[i]) == name) {
                    found_ = i;
                    return &found_;
                }
            }
            return nullptr;
        }
        const auto it = index_->find(name);
        return it == index_->end() ? nullptr : &it->second;
    }

    // The item at `at` was appended to `items` under a name not seen before.
    template <typename Item, typename NameOf>
    void added(const std::vector<Item>& items, size_t at, NameOf nameOf) {
        // Call this after the append, since the name is read from `items` itself. When the table
        // is first built it takes in the whole list, the new item included; later calls add just
        // the one at `at`.
        if (index_) {
            index_->emplace(nameOf(items[at]), at);
        } else if (items.size() > kScanned) {
            index_.emplace();
            index_->reserve(items.size() * 2);
            for (size_t i = 0; i < items.size(); ++i) {
                index_->emplace(nameOf(items[i]), i);
            }
        }
    }

private:
    std::optional<std::unordered_map<std::string, size_t>> index_;
    size_t found_ = 0;
};

// A strict reader for exactly the vault's shape, several times faster than a general JSON
// parser on a large vault. It accepts standard JSON (any white space, every escape) and refuses
// everything else with the first fault it meets; its messages never quote the text.
class VaultReader {
public:
    // Keeps pointers into `text` without copying it, so the text must outlive the reader. The
    // cursor and the seen names are not reset, so one reader serves one read().
    explicit VaultReader(std::string_view text)
        : p_(text.data()), end_(text.data() + text.size()), begin_(text.data()) {}

    VaultData read() {
        // Checked once up front, so readString can copy stretches of raw bytes without looking at
        // multi-byte sequences.
        if (!engine::IsValidUtf8(reinterpret_cast<const uint8_t*>(begin_), end_ - begin_)) {
            fail("not valid JSON (malformed UTF-8)");
        }
        VaultData data;
        skipSpace();
        if (!take('{')) {
            // The message depends on what stands here: "[]" reports that it is not an object,
            // while text that cannot start a JSON value reports its byte position.
            fail(looksLikeValue() ? "not a JSON object" : nullptr);
        }
        skipSpace();
        if (!take('}')) {
            for (;;) {
                VaultCategory category;
                category.name = readString();
                skipSpace();
                expect(':');
                skipSpace();
                readEntries(category.entries);
                addCategory(data, std::move(category));
                skipSpace();
                if (take(',')) {
                    // The next turn starts with readString, which demands a quote, so a comma
                    // before the closing brace is refused.
                    skipSpace();
                    continue;
                }
                expect('}');
                break;
            }
        }
        skipSpace();
        // Anything but white space after the closing brace makes the whole text invalid, even if
        // the object before it was complete.
        if (p_ != end_) {
            fail(nullptr);
        }
        return data;
    }

private:
    [[noreturn]] void fail(const char* what) {
        // A null `what` means a syntax fault and reports the cursor's offset, counted from 0. The
        // temporary text behind c_str() lives until the end of this full expression, long enough
        // to be joined on.
        throw VaultFormatError(
            std::string("the stored vault is ") +
            (what ? what
                  : ("not valid JSON (at byte " + std::to_string(p_ - begin_) + ")").c_str()));
    }
    // Judges by the first character alone: "tru" counts as a value here. It serves only to choose
    // a message on the way to a failure, so it never lets anything through.
    bool looksLikeValue() const {
        return p_ < end_ && (*p_ == '"' || *p_ == '[' || *p_ == '{' || *p_ == '-' ||
                             (*p_ >= '0' && *p_ <= '9') || *p_ == 't' || *p_ == 'f' || *p_ == 'n');
    }
    void skipSpace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) {
            ++p_;
        }
    }
    bool take(char c) {
        if (p_ < end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!take(c)) {
            fail(nullptr);
        }
    }

    // A later member with a name already seen replaces the earlier one's entries in its place.
    // The names seen are looked up in an index once there are many, so a value of very many
    // categories reads in time linear in them.
    void addCategory(VaultData& data, VaultCategory&& category) {
        if (const size_t* seen = seenCategories_.find(
                data.categories, category.name,
                [](const VaultCategory& c) -> const std::string& { return c.name; })) {
            // Given "a", "b", "a" again, the result is "a", "b", with "a" holding the entries of
            // its second appearance; entries are not merged.
            data.categories[*seen].entries = std::move(category.entries);
            return;
        }
        // The append must come before added(), which reads the name from the list because
        // `category` has been moved from.
        data.categories.push_back(std::move(category));
        seenCategories_.added(data.categories, data.categories.size() - 1,
                              [](const VaultCategory& c) -> const std::string& { return c.name; });
    }

    void readEntries(std::vector<VaultEntry>& entries) {
        if (!take('[')) {
            fail(looksLikeValue() ? "a category that is not an array" : nullptr);
        }
        skipSpace();
        if (take(']')) {
            return;
        }
        for (;;) {
            if (!take('{')) {
                fail(looksLikeValue() ? "an entry that is not an object" : nullptr);
            }
            // The entry is built in its final place and filled through the reference. That
            // reference stays valid because readFields does not touch the `entries` list.
            entries.emplace_back();
            readFields(entries.back());
            skipSpace();
            if (take(',')) {
                skipSpace();
                continue;
            }
            expect(']');
            return;
        }
    }

    void readFields(VaultEntry& entry) {
        // A fresh index for each entry, because keys have to be unique only within one entry.
        NameIndex fields;
        skipSpace();
        if (take('}')) {
            return;
        }
        for (;;) {
            std::string key = readString();
            skipSpace();
            expect(':');
            skipSpace();
            if (p_ >= end_ || *p_ != '"') {
                fail(looksLikeValue() ? "a value that is not text" : nullptr);
            }
            std::string value = readString();
            // A repeated key keeps its first place and its last value.
            const auto keyOf =
                [](const std::pair<std::string, std::string>& field) -> const std::string& {
                return field.first;
            };
            // `key` is moved only in the branch that appends it; added() then reads it from its
            // new place in the fields.
            if (const size_t* seen = fields.find(entry.fields, key, keyOf)) {
                entry.fields[*seen].second = std::move(value);
            } else {
                entry.fields.emplace_back(std::move(key), std::move(value));
                fields.added(entry.fields, entry.fields.size() - 1, keyOf);
            }
            skipSpace();
            if (take(',')) {
                skipSpace();
                continue;
            }
            expect('}');
            return;
        }
    }

    static int Hex(char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    uint32_t readHex4() {
        // The length is checked before any digit is read, so a cut-off escape fails without
        // looking past the end. The cursor moves only once all four digits are good, so a bad
        // digit is reported at the start of the group.
        if (end_ - p_ < 4) {
            fail(nullptr);
        }
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = Hex(p_[i]);
            if (h < 0) {
                fail(nullptr);
            }
            // Each digit shifts the earlier ones up by four bits: "00e9" goes 0, 0, 14, 233.
            v = (v << 4) | static_cast<uint32_t>(h);
        }
        p_ += 4;
        return v;
    }

    // Writes a code point in one to four bytes by its size. For example 233 takes two: 0xC0 | 3
    // gives C3 and 0x80 | 0x29 gives A9. Surrogates must be dealt with before the call, since they
    // would be encoded here without complaint.
    static void AppendUtf8(std::string& out, uint32_t cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    std::string readString() {
        if (!take('"')) {
            fail(nullptr);
        }
        std::string out;
        // `run` marks the start of plain text not yet copied. Such text is appended in one piece
        // at an escape or at the closing quote, not byte by byte.
        const char* run = p_;
        for (;;) {
            if (p_ >= end_) {
                fail(nullptr);
            }
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                out.append(run, p_);
                ++p_;
                return out;
            }
            if (c < 0x20) {
                fail(nullptr);  // control characters must be escaped
            }
            if (c != '\\') {
                ++p_;
                continue;
            }
            // Saves the plain text before the backslash; the backslash itself is left out and the
            // decoded character follows.
            out.append(run, p_);
            ++p_;
            if (p_ >= end_) {
                fail(nullptr);
            }
            const char e = *p_++;
            switch (e) {
                case '"':
                    out.push_back('"');
                    break;
                case '\\':
                    out.push_back('\\');
                    break;
                case '/':
                    out.push_back('/');
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u': {
                    uint32_t cp = readHex4();
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        // A high surrogate must be followed by an escaped low one.
                        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
                            fail(nullptr);
                        }
                        p_ += 2;
                        const uint32_t low = readHex4();
                        if (low < 0xDC00 || low > 0xDFFF) {
                            fail(nullptr);
                        }
                        // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) +
                        // 0x200 = 0x1F600.
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        // A low surrogate with no high one before it stands for no character and
                        // has no valid UTF-8 form.
                        fail(nullptr);
                    }
                    AppendUtf8(out, cp);
                    break;
                }
                default:
                    fail(nullptr);
            }
            run = p_;
        }
    }

    const char* p_;
    const char* end_;
    const char* begin_;
    NameIndex seenCategories_;
};

}  // namespace

// The pointer leads into `fields`, so adding or removing a field can leave it dangling. The scan
// is linear and the first match wins.
const std::string* VaultEntry::find(std::string_view key) const {
    for (const auto& [k, v] : fields) {
        if (k == key) {
            return &v;
        }
    }
    return nullptr;
}

// The reference is either into this entry, with the same lifetime limits as find(), or to the
// shared empty text. Use find() where a missing key must be told from an empty value.
const std::string& VaultEntry::value(std::string_view key) const {
    const std::string* v = find(key);
    return v ? *v : Empty();
}

void VaultEntry::set(std::string_view key, std::string value) {
    // An existing key keeps its position, so changing a value does not alter the order in which
    // the entry is encoded.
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
            // Erasing invalidates the iterator, so the loop must end here; the fields after it
            // move up and keep their order.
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
    // Shares the search with the other overload. Casting const away is harmless because that
    // overload only reads, and the result is handed out as const again.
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
    return VaultReader(text).read();
}

std::string VaultData::encode() const {
    std::string out;
    // A guess at the size that saves repeated growth: 10 entries reserve 64 + 2560 = 2624 bytes. A
    // longer result still fits, as the string grows on demand.
    out.reserve(64 + entryCount() * 256);
    out.push_back('{');
    bool firstCategory = true;
    for (const auto& c : categories) {
        // Each level has its own "first" flag and writes the comma before an item, so empty lists
        // give "[]" or "{}" and no comma trails.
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
    // Each entry's time is looked up once, not in every comparison; a vault read back is
    // nearly always in this order already (it is saved so) and is then left as it is.
    std::vector<const std::string*> times;
    // The pointers lead into the entries themselves, so the entries must stay untouched until the
    // order has been worked out.
    times.reserve(entries.size());
    for (const VaultEntry& entry : entries) {
        times.push_back(&entry.value(vault_keys::kUpdatedTime));
    }
    // Compares the texts behind the pointers, larger first. It must be a strict comparison: equal
    // times then count as sorted, and the sort gets the ordering it requires.
    const auto newer = [](const std::string* a, const std::string* b) { return *a > *b; };
    if (std::is_sorted(times.begin(), times.end(), newer)) {
        return;
    }
    // Positions are sorted in place of the entries, so each entry moves only once. Times "a", "c",
    // "b" turn 0, 1, 2 into 1, 2, 0.
    std::vector<size_t> order(entries.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Stable, so entries with equal times keep the order they had.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return newer(times[a], times[b]); });
    std::vector<VaultEntry> sorted;
    sorted.reserve(entries.size());
    for (size_t index : order) {
        // Moving carries the memory-only `id` and `undecryptable` along with the fields. From here
        // on `times` must not be used, as the texts it points to are being moved away.
        sorted.push_back(std::move(entries[index]));
    }
    entries = std::move(sorted);
}

}  // namespace app
