// Process-wide configuration, read once at start from the command line and the environment.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace app {

class AppConfig {
public:
    // Reads one variable: nothing when it is absent. May throw when the environment cannot be
    // read; the crash-report values treat that as absent.
    using EnvironmentReader = std::function<std::optional<QString>(const char* name)>;

    AppConfig() = delete;

    // With `args`, the first "--server-url=" argument sets the server address and ends the
    // initialisation there; the other values keep what they held.
    static void initialize(const std::optional<QStringList>& args = std::nullopt);

    static QString serverBaseUrl();
    static std::optional<QString> googleClientId();
    // GOOGLE_CLIENT_SECRET, else the installation's; unset with the "--server-url=" switch, like
    // the client identifier. Never written to the log.
    static std::optional<QString> googleClientSecret();
    static std::optional<QString> feature();
    static std::optional<QString> appSecret();
    static std::optional<QString> sentryDsn();
    static bool sentrySendSample();
    static void setSentryDsn(const QString& dsn);

    // The local edition: `feature` is exactly "single".
    static bool isSingleEdition();

    static constexpr const char* kSingleEdition = "single";
    static constexpr const char* kServerUrlSwitch = "--server-url=";

    // For tests: a different environment, and everything back to unset.
    static void setEnvironmentReader(EnvironmentReader reader);
    static void resetForTesting();
};

}  // namespace app
