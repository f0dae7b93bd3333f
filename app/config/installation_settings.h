// Values that differ per installation rather than per user: read from the settings file the
// program installs in its data folder.
#pragma once

#include <QString>
#include <optional>

namespace app {

struct InstallationSettings {
    QString googleClientId;
    // The installed-app client's secret; Google does not treat it as confidential.
    QString googleClientSecret;
    QString appSecret;
    QString sentryDsn;
    QString webHost;
    QString supportEmail;
    QString contactPage;
    QString accountServer;

    static constexpr const char* kFileName = "settings.json";
    static constexpr qint64 kMaxFileSize = 64 * 1024;

    // Strict: the file must be a JSON object whose known members are texts. On failure `error`
    // says why and nothing is returned.
    static std::optional<InstallationSettings> parse(const QByteArray& json, QString* error);
    static std::optional<InstallationSettings> load(const QString& path, QString* error);

    // The settings in force: those installed with setCurrent, or else the file in the data
    // folder beside the running program, or else empty values.
    static const InstallationSettings& current();
    static void setCurrent(const InstallationSettings& settings);
};

}  // namespace app
