#include "models/base_response.h"

#include <limits>

namespace app::detail {

void requireObject(const nlohmann::ordered_json& json) {
    if (!json.is_object()) {
        throw ResponseFormatError(std::string("reply is not a JSON object but ") +
                                  json.type_name());
    }
}

std::int64_t readStatus(const nlohmann::ordered_json& json) {
    const auto it = json.find("status");
    if (it == json.end()) {
        throw ResponseFormatError("reply has no status");
    }
    // A number with a fraction or an exponent is parsed as floating point and is not a status,
    // even when it has an integral value such as 200.0.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw ResponseFormatError("reply status " + std::to_string(value) + " is out of range");
        }
        return static_cast<std::int64_t>(value);
    }
    if (it->is_number_integer()) {
        return it->get<std::int64_t>();
    }
    throw ResponseFormatError(std::string("reply status is not an integer but ") + it->type_name());
}

QString readMessage(const nlohmann::ordered_json& json) {
    const auto it = json.find("message");
    if (it == json.end() || it->is_null()) {
        return QString();
    }
    if (!it->is_string()) {
        throw ResponseFormatError(std::string("reply message is not a text but ") +
                                  it->type_name());
    }
    return QString::fromStdString(it->get_ref<const std::string&>());
}

}  // namespace app::detail
