// One stored authenticator account. The secret is held only as a token under the device key;
// the link names a vault entry by category and title.
#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace app {

struct TotpItem {
    QString id;  // random UUID, never changes
    QString label;
    QString issuer;
    QString encryptedSecret;  // token of the Base32 secret
    QString algorithm = QStringLiteral("SHA1");
    int digits = 6;
    int period = 30;
    std::optional<QString> linkedCategory;
    std::optional<QString> linkedTitle;
    QString updatedTime;  // Clock::localIsoTimestamp() form when written here

    // Fields to change in a copy; a field left unset keeps its value. `clearLink` drops both
    // link fields whatever link values are given.
    struct Changes {
        std::optional<QString> label = std::nullopt;
        std::optional<QString> issuer = std::nullopt;
        std::optional<QString> encryptedSecret = std::nullopt;
        std::optional<QString> algorithm = std::nullopt;
        std::optional<int> digits = std::nullopt;
        std::optional<int> period = std::nullopt;
        std::optional<QString> linkedCategory = std::nullopt;
        std::optional<QString> linkedTitle = std::nullopt;
        std::optional<QString> updatedTime = std::nullopt;
        bool clearLink = false;
    };
    TotpItem copyWith(const Changes& changes) const;

    // "issuer (label)", else whichever of the two is non-empty, else "TOTP".
    QString displayName() const;
    bool isLinked() const;

    // Every value is read as its text: a JSON string as it is, a number or boolean in its
    // written form. Missing and null values take the defaults; unreadable numbers too.
    static TotpItem fromMap(const nlohmann::ordered_json& map);
    // Texts only, in the stored key order; the link keys only when set.
    nlohmann::ordered_json toMap() const;

    // Upper case without "-" and "_": anything holding 256 is SHA256, 512 is SHA512, else SHA1.
    static QString normalizeAlgorithm(const QString& algorithm);

    bool operator==(const TotpItem&) const = default;
};

}  // namespace app
