/*
 * Holds the reading, writing and copying of the settings groups. A stored text is parsed, split
 * into its four group objects by Group, and each group is read field by field through Flag and
 * Text, which take their fallbacks from a default-constructed group. The readers throw on a wrong
 * type, and fromStoredText is the one place here that catches this and turns it into defaults. The
 * copyWith methods leave their object unchanged and return a new value.
 */
#include "models/vo/settings/settings_vo.h"

#include <stdexcept>

namespace app {

namespace {

using Json = nlohmann::ordered_json;

// A group's object: null and absent count as an empty object.
const Json& Group(const Json& json, const char* key) {
    // The function returns a reference, so the empty object must outlive the call; a plain local
    // would leave the caller with a dangling reference.
    static const Json empty = Json::object();
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) {
        return empty;
    }
    if (!it->is_object()) {
        throw std::invalid_argument(std::string("\"") + key + "\" is not an object");
    }
    return *it;
}

// Only real JSON booleans pass: 0, 1 and "true" throw instead of being converted.
bool Flag(const Json& json, const char* key, bool fallback) {
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) {
        return fallback;
    }
    if (!it->is_boolean()) {
        throw std::invalid_argument(std::string("\"") + key + "\" is not a boolean");
    }
    return it->get<bool>();
}

// The fallback covers absent and null only, so a stored "" is returned as an empty text.
QString Text(const Json& json, const char* key, const QString& fallback) {
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) {
        return fallback;
    }
    if (!it->is_string()) {
        throw std::invalid_argument(std::string("\"") + key + "\" is not a text");
    }
    return QString::fromStdString(it->get<std::string>());
}

// The library's find gives end() on anything but an object, so without this check an input such as
// [] would quietly read as all defaults.
void RequireObject(const Json& json) {
    if (!json.is_object()) {
        throw std::invalid_argument("the settings are not a JSON object");
    }
}

}  // namespace

// An argument left out keeps the current value, and a given false is a real value: copyWith(false)
// turns twoFA off and keeps the other two. The braces fill the members by position, so the order
// here must follow the struct's declaration; two swapped flags would still compile. The other
// groups' copyWith and fromJson methods depend on the same rule.
SecuritySettings SecuritySettings::copyWith(std::optional<bool> twoFA_,
                                            std::optional<bool> biometricUnlock_,
                                            std::optional<bool> autoLock_) const {
    return {twoFA_.value_or(twoFA), biometricUnlock_.value_or(biometricUnlock),
            autoLock_.value_or(autoLock)};
}

Json SecuritySettings::toJson() const {
    Json json = Json::object();
    json["twoFA"] = twoFA;
    json["biometricUnlock"] = biometricUnlock;
    json["autoLock"] = autoLock;
    return json;
}

SecuritySettings SecuritySettings::fromJson(const Json& json) {
    RequireObject(json);
    // A default-constructed group supplies the fallbacks, so the defaults live only in the member
    // initialisers of the header.
    const SecuritySettings d;
    return {Flag(json, "twoFA", d.twoFA), Flag(json, "biometricUnlock", d.biometricUnlock),
            Flag(json, "autoLock", d.autoLock)};
}

// An empty text passed for the date replaces it, since only an unset optional keeps the old one.
SyncAndBackupSettings SyncAndBackupSettings::copyWith(std::optional<bool> autoSync_,
                                                      std::optional<bool> wifiOnly_,
                                                      std::optional<QString> lastSyncDate_) const {
    return {autoSync_.value_or(autoSync), wifiOnly_.value_or(wifiOnly),
            lastSyncDate_.value_or(lastSyncDate)};
}

Json SyncAndBackupSettings::toJson() const {
    Json json = Json::object();
    json["autoSync"] = autoSync;
    json["wifiOnly"] = wifiOnly;
    json["lastSyncDate"] = lastSyncDate.toStdString();
    return json;
}

SyncAndBackupSettings SyncAndBackupSettings::fromJson(const Json& json) {
    RequireObject(json);
    const SyncAndBackupSettings d;
    return {Flag(json, "autoSync", d.autoSync), Flag(json, "wifiOnly", d.wifiOnly),
            Text(json, "lastSyncDate", d.lastSyncDate)};
}

NotificationSettings NotificationSettings::copyWith(std::optional<bool> securityAlert_,
                                                    std::optional<bool> passwordExpiryReminder_,
                                                    std::optional<bool> loginNotification_) const {
    return {securityAlert_.value_or(securityAlert),
            passwordExpiryReminder_.value_or(passwordExpiryReminder),
            loginNotification_.value_or(loginNotification)};
}

Json NotificationSettings::toJson() const {
    Json json = Json::object();
    json["securityAlert"] = securityAlert;
    json["passwordExpiryReminder"] = passwordExpiryReminder;
    json["loginNotification"] = loginNotification;
    return json;
}

NotificationSettings NotificationSettings::fromJson(const Json& json) {
    RequireObject(json);
    const NotificationSettings d;
    return {Flag(json, "securityAlert", d.securityAlert),
            Flag(json, "passwordExpiryReminder", d.passwordExpiryReminder),
            Flag(json, "loginNotification", d.loginNotification)};
}

PrivacySettings PrivacySettings::copyWith(std::optional<bool> hidePasswordByDefault_,
                                          std::optional<bool> autoClearClipboard_,
                                          std::optional<bool> analyticsEnabled_) const {
    return {hidePasswordByDefault_.value_or(hidePasswordByDefault),
            autoClearClipboard_.value_or(autoClearClipboard),
            analyticsEnabled_.value_or(analyticsEnabled)};
}

Json PrivacySettings::toJson() const {
    Json json = Json::object();
    json["hidePasswordByDefault"] = hidePasswordByDefault;
    json["autoClearClipboard"] = autoClearClipboard;
    json["analyticsEnabled"] = analyticsEnabled;
    return json;
}

PrivacySettings PrivacySettings::fromJson(const Json& json) {
    RequireObject(json);
    const PrivacySettings d;
    return {Flag(json, "hidePasswordByDefault", d.hidePasswordByDefault),
            Flag(json, "autoClearClipboard", d.autoClearClipboard),
            Flag(json, "analyticsEnabled", d.analyticsEnabled)};
}

// Groups are replaced whole. To change one flag, call copyWith on the group first and pass the
// result here.
SettingsVO SettingsVO::copyWith(std::optional<SecuritySettings> security_,
                                std::optional<SyncAndBackupSettings> syncAndBackup_,
                                std::optional<NotificationSettings> notifications_,
                                std::optional<PrivacySettings> privacy_) const {
    return {security_.value_or(security), syncAndBackup_.value_or(syncAndBackup),
            notifications_.value_or(notifications), privacy_.value_or(privacy)};
}

// The key names must match those fromJson looks up, because a key it does not find takes its
// default without an error.
Json SettingsVO::toJson() const {
    Json json = Json::object();
    json["security"] = security.toJson();
    json["syncAndBackup"] = syncAndBackup.toJson();
    json["notifications"] = notifications.toJson();
    json["privacy"] = privacy.toJson();
    return json;
}

// An absent group becomes an empty object and so takes its own defaults: {} gives the same value
// as defaults().
SettingsVO SettingsVO::fromJson(const Json& json) {
    RequireObject(json);
    return {SecuritySettings::fromJson(Group(json, "security")),
            SyncAndBackupSettings::fromJson(Group(json, "syncAndBackup")),
            NotificationSettings::fromJson(Group(json, "notifications")),
            PrivacySettings::fromJson(Group(json, "privacy"))};
}

// Never passes on a parse or type error. One bad field discards the whole record:
// {"privacy":{"autoClearClipboard":1}} throws in Flag and all four groups come back as defaults,
// including groups that were readable. An empty text fails to parse and ends the same way.
SettingsVO SettingsVO::fromStoredText(const std::optional<QString>& text) {
    if (!text) {
        return defaults();
    }
    try {
        return fromJson(Json::parse(text->toStdString()));
    } catch (const std::exception&) {
        return defaults();
    }
}

// dump without an indent gives compact text on one line, which fromStoredText can parse again.
QString SettingsVO::toStoredText() const {
    return QString::fromStdString(toJson().dump());
}

}  // namespace app
