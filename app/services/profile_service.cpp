/*
 * Derives usage figures from the stored vault text and keeps two JSON records per account in the
 * preference store. The figures are computed anew at each call, and a vault that fails at one
 * point gives zeros, not partial sums. The cached records share two helpers: reading turns a
 * failure into a log line and no record, while writing compares with the stored text first and
 * lets a store error reach the caller.
 */
#include "services/profile_service.h"

#include <stdexcept>

#include "models/json_fields.h"
#include "services/preference_store.h"
#include "services/vault_repository.h"
#include "utils/date_time_text.h"
#include "utils/log.h"

namespace app {

namespace {

using Json = nlohmann::ordered_json;

// The figures of a vault text; throws for a text of the wrong shape.
UsageCardVO UsageOf(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const Json vault = Json::parse(utf8.constData(), utf8.constData() + utf8.size());
    if (!vault.is_object()) {
        throw std::invalid_argument("the vault is not an object");
    }
    UsageCardVO usage;
    // Every top-level member counts as a category, also one whose value is null: {"a": null, "b":
    // [{}, {}]} gives 2 categories and 2 passwords.
    usage.totalCategories = static_cast<qint64>(vault.size());
    std::optional<DateTimeText> latest;
    for (const auto& [name, entries] : vault.items()) {
        (void)name;
        if (entries.is_null()) {
            continue;
        }
        if (!entries.is_array()) {
            throw std::invalid_argument("a category is not a list");
        }
        // Added before the entries are checked; a bad entry below throws, which discards the whole
        // record and this sum with it.
        usage.totalPasswords += static_cast<qint64>(entries.size());
        for (const Json& entry : entries) {
            if (!entry.is_object()) {
                throw std::invalid_argument("an entry is not an object");
            }
            const std::optional<QString> updated = json_fields::optionalText(entry, "updatedTime");
            if (!updated) {
                continue;
            }
            // An entry whose time does not parse still counts as a password; it only has no say in
            // the latest activity.
            const std::optional<DateTimeText> at = DateTimeText::parse(*updated);
            // Only a later instant replaces the latest so far: the first of equal ones stays.
            if (at && (!latest || at->epochMicros > latest->epochMicros)) {
                latest = at;
            }
        }
    }
    if (latest) {
        usage.lastActivityDate = latest->toText();
    }
    // Measured on the UTF-8 bytes, not on QString's UTF-16 units: 1536 bytes give 1.5.
    usage.storageUsed = static_cast<double>(utf8.size()) / 1024.0;
    return usage;
}

// `Record` needs a static fromJson taking the parsed object; what that throws is caught here too,
// so a record that parses as JSON but does not decode also reads as absent.
template <typename Record>
std::optional<Record> ReadCache(const QString& key, const char* failure) {
    try {
        const std::optional<QString> text = PreferenceStore::instance().getString(key);
        if (!text) {
            return std::nullopt;
        }
        const QByteArray utf8 = text->toUtf8();
        Json json;
        try {
            json = Json::parse(utf8.constData(), utf8.constData() + utf8.size());
        } catch (const Json::parse_error& e) {
            // The library's own message quotes the input it last read; the byte position alone
            // keeps pieces of the cached record out of the log.
            throw std::invalid_argument("not JSON (at byte " + std::to_string(e.byte) + ")");
        }
        if (!json.is_object()) {
            throw std::invalid_argument("not a JSON object");
        }
        return Record::fromJson(json);
    } catch (const std::exception& e) {
        logLine(QString::fromLatin1(failure) + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

// The comparison is on the exact text. It works because ordered_json dumps members in the order
// they were inserted, so equal records built the same way give equal texts.
bool WriteIfChanged(const QString& key, const Json& json) {
    const QString text = QString::fromStdString(json.dump());
    PreferenceStore& prefs = PreferenceStore::instance();
    const std::optional<QString> stored = prefs.getString(key);
    if (stored && *stored == text) {
        return false;
    }
    prefs.setString(key, text);
    return true;
}

}  // namespace

QCoro::Task<UsageCardVO> ProfileService::loadUsageFromPrefs() {
    try {
        const std::optional<QString> text = PreferenceStore::instance().getString(
            QString::fromLatin1(VaultRepository::kStorageKey));
        if (!text) {
            co_return UsageCardVO{};
        }
        co_return UsageOf(*text);
    } catch (const std::exception&) {
        co_return UsageCardVO{};
    }
}

// The user id is part of the key, so accounts do not overwrite each other's record: id 42 gives
// "user-info-42".
QString ProfileService::userInfoKey(const Account& account) {
    return QString::fromLatin1(kUserInfoPrefix) + account.userId();
}

QString ProfileService::pageViewKey(const Account& account) {
    return QString::fromLatin1(kPageViewPrefix) + account.userId();
}

std::optional<UserInfoPO> ProfileService::readUserInfo(const Account& account) {
    return ReadCache<UserInfoPO>(userInfoKey(account), "Failed to decode cached userInfo: ");
}

std::optional<PageViewVO> ProfileService::readPageView(const Account& account) {
    return ReadCache<PageViewVO>(pageViewKey(account), "Failed to decode page view cache: ");
}

bool ProfileService::writeUserInfo(const Account& account, const UserInfoPO& user) {
    return WriteIfChanged(userInfoKey(account), user.toJson());
}

bool ProfileService::writePageView(const Account& account, const PageViewVO& view) {
    return WriteIfChanged(pageViewKey(account), view.toJson());
}

}  // namespace app
