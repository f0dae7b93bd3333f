/*
 * Holds one process-wide set of configuration values. initialize() takes them from the
 * environment, falling back to the installation settings or a built-in default, and a server
 * switch on the command line ends it early. The getters outside crash reporting run initialize()
 * without arguments when nothing is set yet, and a present server address tells them that it has
 * run. The crash-report getters never trigger it, so they need an earlier call.
 */
#include "config/app_config.h"

#include "config/installation_settings.h"
#include "config/platform_profile.h"
#include "utils/log.h"

namespace app {

namespace {

struct State {
    std::optional<QString> serverBaseUrl;
    std::optional<QString> googleClientId;
    std::optional<QString> googleClientSecret;
    std::optional<QString> feature;
    std::optional<QString> appSecret;
    std::optional<QString> sentryDsn;
    bool sentrySendSample = false;
    AppConfig::EnvironmentReader reader;
};

State& state() {
    static State s;
    return s;
}

// A variable that exists but is empty comes back as an empty string, not as absent, so it
// overrides the default: an empty FEATURE gives "" and not "single".
std::optional<QString> processEnvironment(const char* name) {
    if (!qEnvironmentVariableIsSet(name)) {
        return std::nullopt;
    }
    return qEnvironmentVariable(name);
}

std::optional<QString> readEnv(const char* name) {
    const auto& reader = state().reader;
    return reader ? reader(name) : processEnvironment(name);
}

// Reading may fail; for the crash-report values a failure is an absent variable.
std::optional<QString> readEnvGuarded(const char* name) {
    try {
        return readEnv(name);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

void AppConfig::initialize(const std::optional<QStringList>& args) {
    State& s = state();
    const InstallationSettings& defaults = InstallationSettings::current();

    // Handled before the switch below can return, so the crash-report values are set on both
    // paths.
    setSentryDsn(readEnvGuarded("SENTRY_DSN").value_or(defaults.sentryDsn));

    const QString sample = readEnvGuarded("SENTRY_SEND_SAMPLE").value_or(QStringLiteral("false"));
    // Exact match: "TRUE" or "yes" leaves it false.
    s.sentrySendSample = (sample == QLatin1String("true") || sample == QLatin1String("1"));

    if (args) {
        const QString prefix = QString::fromLatin1(kServerUrlSwitch);
        for (const QString& arg : *args) {
            if (arg.startsWith(prefix, Qt::CaseSensitive)) {
                // The prefix has 13 characters, so "--server-url=abc" stores "abc". A bare switch
                // stores an empty but set address, which still counts as initialised.
                s.serverBaseUrl = arg.mid(prefix.size());
                return;
            }
        }
    }

    s.serverBaseUrl = readEnv("SERVER_BASE_URL").value_or(defaults.accountServer);
    s.googleClientId = readEnv("GOOGLE_CLIENT_ID").value_or(defaults.googleClientId);
    s.googleClientSecret = readEnv("GOOGLE_CLIENT_SECRET").value_or(defaults.googleClientSecret);
    s.feature = readEnv("FEATURE").value_or(QString::fromLatin1(kSingleEdition));
    s.appSecret = readEnv("APP_SECRET").value_or(defaults.appSecret);

    logLine(QStringLiteral("[AppConfig] SERVER_BASE_URL: ") + *s.serverBaseUrl);
    logLine(QStringLiteral("[AppConfig] PLATFORM: ") + QString::fromLatin1(platform::kUpperName));
    logLine(QStringLiteral("[AppConfig] GOOGLE_CLIENT_ID: ") + *s.googleClientId);
    logLine(QStringLiteral("[AppConfig] FEATURE: ") + *s.feature);
    logLine(QStringLiteral("[AppConfig] APP_SECRET: ***"));
    logLine(QStringLiteral("[AppConfig] SENTRY_DSN: ") +
            (s.sentryDsn ? QStringLiteral("set") : QStringLiteral("unset")));
    logLine(QStringLiteral("[AppConfig] SENTRY_SEND_SAMPLE: ") +
            (s.sentrySendSample ? QStringLiteral("true") : QStringLiteral("false")));
}

QString AppConfig::serverBaseUrl() {
    if (!state().serverBaseUrl) {
        initialize();
    }
    return state().serverBaseUrl.value_or(QString());
}

// After a start with the switch the address is set, so this returns the unset value instead of
// running initialize(), which would replace the address from the command line.
std::optional<QString> AppConfig::googleClientId() {
    if (!state().googleClientId && !state().serverBaseUrl) {
        initialize();
    }
    return state().googleClientId;
}

std::optional<QString> AppConfig::googleClientSecret() {
    if (!state().googleClientSecret && !state().serverBaseUrl) {
        initialize();
    }
    return state().googleClientSecret;
}

std::optional<QString> AppConfig::feature() {
    if (!state().feature && !state().serverBaseUrl) {
        initialize();
    }
    return state().feature;
}

std::optional<QString> AppConfig::appSecret() {
    if (!state().appSecret && !state().serverBaseUrl) {
        initialize();
    }
    return state().appSecret;
}

std::optional<QString> AppConfig::sentryDsn() {
    return state().sentryDsn;
}

bool AppConfig::sentrySendSample() {
    return state().sentrySendSample;
}

void AppConfig::setSentryDsn(const QString& dsn) {
    const QString trimmed = dsn.trimmed();
    // Blank text counts as unset, so an empty SENTRY_DSN hides the installation's value.
    state().sentryDsn = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

bool AppConfig::isSingleEdition() {
    const auto value = feature();
    return value && *value == QLatin1String(kSingleEdition);
}

// Affects later reads only; values already held stay until initialize() runs again. An empty
// function brings back the process environment.
void AppConfig::setEnvironmentReader(EnvironmentReader reader) {
    state().reader = std::move(reader);
}

void AppConfig::resetForTesting() {
    State& s = state();
    // Drops the environment reader too, so a test installs its reader after this call.
    s = State{};
}

}  // namespace app
