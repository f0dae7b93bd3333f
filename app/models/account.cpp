/*
 * Converts the sign-in record to a JSON object and back, so that what toJson writes, fromJson can
 * read again. The optional token is the only lenient member: null and a missing key both read as
 * absent. A wrong shape in any other member ends the reading with an exception, so no half-filled
 * Account is ever returned.
 */
#include "models/account.h"

#include <stdexcept>

namespace app {

namespace {

using Json = nlohmann::ordered_json;

// A null counts as present but is not a text, so it throws the second error. An empty text is
// accepted.
QString RequiredText(const Json& json, const char* key) {
    auto it = json.find(key);
    if (it == json.end()) {
        throw std::invalid_argument(std::string("missing \"") + key + "\"");
    }
    if (!it->is_string()) {
        throw std::invalid_argument(std::string("\"") + key + "\" is not a text");
    }
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace

Account::Account(QString userId, QString email, std::optional<QString> freshToken,
                 QString accessToken, qint64 expiredAt)
    : userId_(std::move(userId)),
      email_(std::move(email)),
      freshToken_(std::move(freshToken)),
      accessToken_(std::move(accessToken)),
      expiredAt_(expiredAt) {}

nlohmann::ordered_json Account::toJson() const {
    Json json = Json::object();
    json["userId"] = userId_.toStdString();
    json["email"] = email_.toStdString();
    // Both branches are wrapped in Json because the conditional needs one common type.
    json["freshToken"] = freshToken_ ? Json(freshToken_->toStdString()) : Json(nullptr);
    json["accessToken"] = accessToken_.toStdString();
    json["expiredAt"] = expiredAt_;
    return json;
}

Account Account::fromJson(const nlohmann::ordered_json& json) {
    if (!json.is_object()) {
        throw std::invalid_argument("the account is not a JSON object");
    }
    std::optional<QString> freshToken;
    // An empty text is kept as a present token, distinct from an absent one.
    if (auto it = json.find("freshToken"); it != json.end() && !it->is_null()) {
        if (!it->is_string()) {
            throw std::invalid_argument("\"freshToken\" is not a text");
        }
        freshToken = QString::fromStdString(it->get<std::string>());
    }
    auto expired = json.find("expiredAt");
    if (expired == json.end()) {
        throw std::invalid_argument("missing \"expiredAt\"");
    }
    // The library calls unsigned values integers too, so the upper bound needs its own test:
    // 9223372036854775808 would otherwise turn negative in the conversion to qint64. A value such
    // as 1.0 is stored as floating point and fails the first test.
    if (!expired->is_number_integer() ||
        (expired->is_number_unsigned() &&
         expired->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))) {
        throw std::invalid_argument("\"expiredAt\" is not an integer");
    }
    // C++ leaves the order of argument evaluation open, so with several faulty texts it is not
    // fixed which one the error names.
    return Account(RequiredText(json, "userId"), RequiredText(json, "email"), freshToken,
                   RequiredText(json, "accessToken"), expired->get<qint64>());
}

}  // namespace app
