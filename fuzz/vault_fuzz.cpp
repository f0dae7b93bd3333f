// The stored vault value: decoding never crashes, accepts only valid JSON, and what it accepts
// survives a write and a read unchanged.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "models/vault_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    app::VaultData vault;
    try {
        vault = app::VaultData::decode(text);
    } catch (const app::VaultFormatError&) {
        return 0;
    }
    if (!nlohmann::json::accept(text)) {
        std::abort();  // accepted something that is not JSON
    }
    if (!(app::VaultData::decode(vault.encode()) == vault)) {
        std::abort();
    }
    return 0;
}
