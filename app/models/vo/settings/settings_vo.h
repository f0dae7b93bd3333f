// The user's settings in four groups, one record per account and one for the anonymous user.
#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace app {

// fromJson of every group: a missing or null field takes its default; a field of another type
// throws std::invalid_argument, and readers then fall back to the defaults as a whole.

struct SecuritySettings {
    bool twoFA = false;
    bool biometricUnlock = true;
    bool autoLock = true;

    SecuritySettings copyWith(std::optional<bool> twoFA = {},
                              std::optional<bool> biometricUnlock = {},
                              std::optional<bool> autoLock = {}) const;
    nlohmann::ordered_json toJson() const;
    static SecuritySettings fromJson(const nlohmann::ordered_json& json);
    bool operator==(const SecuritySettings&) const = default;
};

struct SyncAndBackupSettings {
    bool autoSync = true;
    bool wifiOnly = true;
    QString lastSyncDate = QStringLiteral("2025-11-11T00:00:00Z");

    SyncAndBackupSettings copyWith(std::optional<bool> autoSync = {},
                                   std::optional<bool> wifiOnly = {},
                                   std::optional<QString> lastSyncDate = {}) const;
    nlohmann::ordered_json toJson() const;
    static SyncAndBackupSettings fromJson(const nlohmann::ordered_json& json);
    bool operator==(const SyncAndBackupSettings&) const = default;
};

struct NotificationSettings {
    bool securityAlert = true;
    bool passwordExpiryReminder = true;
    bool loginNotification = false;

    NotificationSettings copyWith(std::optional<bool> securityAlert = {},
                                  std::optional<bool> passwordExpiryReminder = {},
                                  std::optional<bool> loginNotification = {}) const;
    nlohmann::ordered_json toJson() const;
    static NotificationSettings fromJson(const nlohmann::ordered_json& json);
    bool operator==(const NotificationSettings&) const = default;
};

struct PrivacySettings {
    bool hidePasswordByDefault = true;
    bool autoClearClipboard = true;
    bool analyticsEnabled = true;

    PrivacySettings copyWith(std::optional<bool> hidePasswordByDefault = {},
                             std::optional<bool> autoClearClipboard = {},
                             std::optional<bool> analyticsEnabled = {}) const;
    nlohmann::ordered_json toJson() const;
    static PrivacySettings fromJson(const nlohmann::ordered_json& json);
    bool operator==(const PrivacySettings&) const = default;
};

struct SettingsVO {
    SecuritySettings security;
    SyncAndBackupSettings syncAndBackup;
    NotificationSettings notifications;
    PrivacySettings privacy;

    static SettingsVO defaults() { return SettingsVO{}; }
    SettingsVO copyWith(std::optional<SecuritySettings> security = {},
                        std::optional<SyncAndBackupSettings> syncAndBackup = {},
                        std::optional<NotificationSettings> notifications = {},
                        std::optional<PrivacySettings> privacy = {}) const;
    // Groups in the order security, syncAndBackup, notifications, privacy; every field written.
    nlohmann::ordered_json toJson() const;
    static SettingsVO fromJson(const nlohmann::ordered_json& json);
    bool operator==(const SettingsVO&) const = default;

    // Decodes a stored text the same way (defaults for anything unreadable).
    static SettingsVO fromStoredText(const std::optional<QString>& text);
    QString toStoredText() const;
};

}  // namespace app
