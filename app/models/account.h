// The sign-in record of the optional online account.
#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace app {

class Account {
public:
    Account(QString userId, QString email, std::optional<QString> freshToken, QString accessToken,
            qint64 expiredAt);

    const QString& userId() const { return userId_; }
    const QString& email() const { return email_; }
    const std::optional<QString>& freshToken() const { return freshToken_; }
    const QString& accessToken() const { return accessToken_; }
    qint64 expiredAt() const { return expiredAt_; }

    // Keys in the order userId, email, freshToken (null when absent), accessToken, expiredAt.
    nlohmann::ordered_json toJson() const;
    // Strict: throws std::invalid_argument for a missing key or a value of another type.
    static Account fromJson(const nlohmann::ordered_json& json);

    bool operator==(const Account&) const = default;

private:
    QString userId_;
    QString email_;
    std::optional<QString> freshToken_;
    QString accessToken_;
    qint64 expiredAt_;
};

}  // namespace app
