#include "models/account.h"

#include <stdexcept>

#include "services/preference_store.h"
#include "services/secure_storage.h"
#include "utils/clock.h"
#include "utils/log.h"

namespace app {

namespace {

using Json = nlohmann::ordered_json;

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

QString Compact(const Json& json) {
    return QString::fromStdString(json.dump());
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
    if (!expired->is_number_integer() ||
        (expired->is_number_unsigned() &&
         expired->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))) {
        throw std::invalid_argument("\"expiredAt\" is not an integer");
    }
    return Account(RequiredText(json, "userId"), RequiredText(json, "email"), freshToken,
                   RequiredText(json, "accessToken"), expired->get<qint64>());
}

QCoro::Task<std::optional<Account>> Account::load() {
    const QString key = QString::fromLatin1(kStorageKey);
    std::optional<QString> text;
    try {
        text = co_await SecureStorage::instance().read(key);
        if (!text) {
            // A record from an earlier version: move it, then forget the plain copy.
            PreferenceStore& prefs = PreferenceStore::instance();
            if (std::optional<QString> legacy = prefs.getString(key)) {
                co_await SecureStorage::instance().write(key, *legacy);
                prefs.remove(key);
                text = legacy;
            }
        }
    } catch (const std::exception& e) {
        // Reading never fails for the callers: an unreadable store reads as no account. A record
        // still waiting in the preference store stays there until it can be moved.
        logLine(QStringLiteral("Error loading account: ") + QString::fromUtf8(e.what()));
        try {
            text = PreferenceStore::instance().getString(key);
        } catch (const std::exception&) {
            text.reset();
        }
    }
    if (!text) {
        co_return std::nullopt;
    }
    try {
        const Json json = Json::parse(text->toStdString());
        co_return fromJson(json);
    } catch (const Json::parse_error& e) {
        // The parser's own message quotes the text it read, which holds the tokens.
        logLine(QStringLiteral("Error loading account: the stored record is not valid JSON "
                               "(at byte %1)")
                    .arg(e.byte));
        co_return std::nullopt;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Error loading account: ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

QCoro::Task<> Account::save(const Account& account) {
    co_await SecureStorage::instance().write(QString::fromLatin1(kStorageKey),
                                             Compact(account.toJson()));
}

QCoro::Task<> Account::clear() {
    co_await SecureStorage::instance().remove(QString::fromLatin1(kStorageKey));
    // Nothing of the record may linger in the preference store either.
    PreferenceStore::instance().remove(QString::fromLatin1(kStorageKey));
}

QCoro::Task<bool> Account::isLoggedIn() {
    const std::optional<Account> account = co_await load();
    if (!account || account->accessToken().isEmpty()) {
        co_return false;
    }
    co_return Clock::nowMs() < account->expiredAt();
}

}  // namespace app
