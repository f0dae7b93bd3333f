// The reader of incoming vault transfers: never crashes or throws, accepts only valid JSON, and
// the categories it reads survive a write and a read unchanged.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "models/vault_data.h"
#include "services/merge_password_service.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const app::IncomingTransfer in = app::MergePasswordService::readEnvelope(text);
    if (in.fault == app::IncomingTransfer::Fault::kInvalidJson) {
        return 0;
    }
    if (!nlohmann::json::accept(text)) {
        std::abort();  // read something that is not JSON
    }
    if (in.fault == app::IncomingTransfer::Fault::kNone &&
        !(app::VaultData::decode(in.data.encode()) == in.data)) {
        std::abort();
    }
    if (in.totp && (!in.totp->is_array() || in.totp->empty())) {
        std::abort();
    }
    return 0;
}
