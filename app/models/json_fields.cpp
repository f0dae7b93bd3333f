/*
 * Reads typed members out of a JSON object for code that builds models from it. Each reader first
 * finds the member, then checks its type and converts it. Null is treated like a missing key: the
 * required readers throw for it, the optional ones return no value. A member of the wrong type
 * throws std::invalid_argument naming the key in both kinds, so optional never means that a bad
 * value is ignored.
 */
#include "models/json_fields.h"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace app::json_fields {

namespace {

using Json = nlohmann::ordered_json;

// Being marked as never returning lets AsInteger end with this call instead of a return value.
[[noreturn]] void Wrong(const char* key, const char* type) {
    throw std::invalid_argument(std::string("\"") + key + "\" is not " + type);
}

// The pointer leads into the caller's JSON value, so it must not outlive that value or a change to
// it.
const Json* Find(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

const Json& Required(const Json& json, const char* key) {
    const Json* value = Find(json, key);
    if (!value) {
        throw std::invalid_argument(std::string("missing \"") + key + "\"");
    }
    return *value;
}

// Integers only: a number with a fraction or an exponent is another type, and so is one that
// does not fit in 64 bits.
qint64 AsInteger(const Json& value, const char* key) {
    // Tested first because is_number_integer is true for unsigned values as well.
    // 9223372036854775808 is one above the largest qint64 and would come out negative without the
    // range check.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            Wrong(key, "a 64-bit integer");
        }
        return static_cast<qint64>(n);
    }
    if (value.is_number_integer()) {
        return value.get<qint64>();
    }
    Wrong(key, "an integer");
}

QString AsText(const Json& value, const char* key) {
    if (!value.is_string()) {
        Wrong(key, "a text");
    }
    // The size is passed along, so a zero character inside the text does not cut it short.
    const std::string& s = value.get_ref<const std::string&>();
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The numbers 0 and 1 and the text "true" are refused.
bool AsBoolean(const Json& value, const char* key) {
    if (!value.is_boolean()) {
        Wrong(key, "a boolean");
    }
    return value.get<bool>();
}

}  // namespace

// To be called before the readers: a lookup in an array or a number finds nothing, so the error
// would wrongly speak of a missing key.
void requireObject(const Json& json, const char* what) {
    if (!json.is_object()) {
        throw std::invalid_argument(std::string(what) + " is not a JSON object");
    }
}

QString text(const Json& json, const char* key) {
    return AsText(Required(json, key), key);
}

qint64 integer(const Json& json, const char* key) {
    return AsInteger(Required(json, key), key);
}

bool boolean(const Json& json, const char* key) {
    return AsBoolean(Required(json, key), key);
}

std::optional<QString> optionalText(const Json& json, const char* key) {
    const Json* value = Find(json, key);
    return value ? std::optional<QString>(AsText(*value, key)) : std::nullopt;
}

std::optional<qint64> optionalInteger(const Json& json, const char* key) {
    const Json* value = Find(json, key);
    return value ? std::optional<qint64>(AsInteger(*value, key)) : std::nullopt;
}

// A stored false comes back as a value holding false, so callers must test for presence
// separately.
std::optional<bool> optionalBoolean(const Json& json, const char* key) {
    const Json* value = Find(json, key);
    return value ? std::optional<bool>(AsBoolean(*value, key)) : std::nullopt;
}

// Takes whole numbers too, so 3 reads as 3.0; integers beyond 2^53 may lose their last digits.
std::optional<double> optionalNumber(const Json& json, const char* key) {
    const Json* value = Find(json, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_number()) {
        Wrong(key, "a number");
    }
    return value->get<double>();
}

std::string utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace app::json_fields
