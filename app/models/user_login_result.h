// The data of the account server's reply to a sign-in.
#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace app {

struct UserLoginResult {
    QString userId;
    // The empty text: the server wants an e-mailed code before it opens a session.
    QString sessionKey;
    std::optional<qint64> sex;  // carried, not used
    bool success = false;       // carried, not used

    // Strict: a required key that is missing or of another type throws std::invalid_argument.
    static UserLoginResult fromJson(const nlohmann::ordered_json& json);
    // "userId", "sessionKey", "sex" (only when present), "success".
    nlohmann::ordered_json toJson() const;

    bool operator==(const UserLoginResult&) const = default;
};

}  // namespace app
