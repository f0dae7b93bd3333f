#include "services/account_store.h"

#include <stdexcept>

#include "services/preference_store.h"
#include "services/secure_storage.h"
#include "utils/clock.h"
#include "utils/log.h"

namespace app {

namespace {

using Json = nlohmann::ordered_json;

}  // namespace

QCoro::Task<std::optional<Account>> AccountStore::load() {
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
        co_return Account::fromJson(json);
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

AccountEvents& AccountStore::events() {
    static AccountEvents events;
    return events;
}

QCoro::Task<> AccountStore::save(const Account& account) {
    try {
        co_await SecureStorage::instance().write(QString::fromLatin1(kStorageKey),
                                                 QString::fromStdString(account.toJson().dump()));
    } catch (...) {
        emit events().changed();
        throw;
    }
    emit events().changed();
}

QCoro::Task<> AccountStore::clear() {
    try {
        co_await SecureStorage::instance().remove(QString::fromLatin1(kStorageKey));
        // Nothing of the record may linger in the preference store either.
        PreferenceStore::instance().remove(QString::fromLatin1(kStorageKey));
    } catch (...) {
        emit events().changed();
        throw;
    }
    emit events().changed();
}

QCoro::Task<bool> AccountStore::isLoggedIn() {
    const std::optional<Account> account = co_await load();
    if (!account || account->accessToken().isEmpty()) {
        co_return false;
    }
    co_return Clock::nowMs() < account->expiredAt();
}

}  // namespace app
