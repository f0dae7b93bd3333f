// The vault value: categories of entries in one JSON object under "vault_categories".
// Member order is the display order of the categories; every entry is a map of texts whose
// key order is kept, and keys the program does not know are carried along.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app {

// The stored text is not a vault: not JSON, not an object, a category that is not an array,
// an entry that is not an object, or a value that is not text.
class VaultFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct VaultEntry {
    std::vector<std::pair<std::string, std::string>> fields;
    // Held in memory only: the password token did not decrypt under this installation's key.
    // The token itself is kept, so a later save writes it back unchanged.
    bool undecryptable = false;
    // Held in memory only: the vault page's handle on this entry, so that a row reaches the
    // entry it shows even when another entry looks the same. Never stored and not compared.
    std::uint64_t id = 0;

    const std::string* find(std::string_view key) const;
    // A missing key reads as the empty text.
    const std::string& value(std::string_view key) const;
    // Replaces the value in place, or adds the key at the end.
    void set(std::string_view key, std::string value);
    bool remove(std::string_view key);
    bool operator==(const VaultEntry& other) const { return fields == other.fields; }
};

struct VaultCategory {
    std::string name;
    std::vector<VaultEntry> entries;
    bool operator==(const VaultCategory&) const = default;
};

struct VaultData {
    std::vector<VaultCategory> categories;

    VaultCategory* find(std::string_view name);
    const VaultCategory* find(std::string_view name) const;
    size_t entryCount() const;
    bool operator==(const VaultData&) const = default;

    // Strict: throws VaultFormatError for anything but a vault.
    static VaultData decode(std::string_view text);
    // Compact standard JSON, non-ASCII characters written as themselves.
    std::string encode() const;
};

// Newest first by `updatedTime` compared as text (a missing time is the oldest).
void sortEntriesNewestFirst(std::vector<VaultEntry>& entries);

// Vault keys.
namespace vault_keys {
inline constexpr const char* kTitle = "title";
inline constexpr const char* kPassword = "password";
inline constexpr const char* kDescription = "description";
inline constexpr const char* kUpdatedTime = "updatedTime";
inline constexpr const char* kTotpId = "totpId";
inline constexpr const char* kLegacyTotpKeys[] = {"totpSecret", "totpAlgorithm", "totpDigits",
                                                  "totpPeriod"};
}  // namespace vault_keys

}  // namespace app
