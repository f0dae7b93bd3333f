// Strict readers of JSON members for the records the account server and the caches hand over.
// Each throws std::invalid_argument naming the key, never quoting the value (a value may be a
// token).
#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace app::json_fields {

void requireObject(const nlohmann::ordered_json& json, const char* what);

// Required: missing, null or another type throws.
QString text(const nlohmann::ordered_json& json, const char* key);
qint64 integer(const nlohmann::ordered_json& json, const char* key);
bool boolean(const nlohmann::ordered_json& json, const char* key);

// Optional: missing or null gives none; another type throws.
std::optional<QString> optionalText(const nlohmann::ordered_json& json, const char* key);
std::optional<qint64> optionalInteger(const nlohmann::ordered_json& json, const char* key);
std::optional<bool> optionalBoolean(const nlohmann::ordered_json& json, const char* key);
// Any JSON number; missing or null gives none; another type throws.
std::optional<double> optionalNumber(const nlohmann::ordered_json& json, const char* key);

std::string utf8(const QString& text);

}  // namespace app::json_fields
