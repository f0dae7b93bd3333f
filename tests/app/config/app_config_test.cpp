/*
 * Checks how AppConfig picks its values from environment variables, installation defaults and the
 * --server-url= argument, and how InstallationSettings reads its JSON. The configuration is
 * static, so the fixture resets it around each test, sets known defaults and diverts Qt's messages
 * into a list the tests can inspect. A test first installs an environment reader, then initialises
 * or lets a getter do so, and only then reads values; loops over cases repeat that sequence from
 * the reset on. The InstallationSettings tests at the end need no fixture, since they look only at
 * what parse and load return.
 */
#include <gtest/gtest.h>

#include <QMap>
#include <QStringList>
#include <stdexcept>

#include "config/app_config.h"
#include "config/installation_settings.h"

using app::AppConfig;
using app::InstallationSettings;

namespace {

// Qt takes a message handler as a plain function pointer, which can carry no object, so the
// captured lines have to live outside the fixture.
QStringList g_logLines;

void CaptureLog(QtMsgType, const QMessageLogContext&, const QString& message) {
    g_logLines.append(message);
}

class AppConfigTest : public ::testing::Test {
protected:
    // The defaults are recognisable values, so a test can tell a fallback from a value that came
    // out of the environment.
    void SetUp() override {
        AppConfig::resetForTesting();
        InstallationSettings defaults;
        defaults.googleClientId = "default-client";
        defaults.appSecret = "DefaultSecret0123456789abcdefXYZ";
        defaults.sentryDsn = "https://key@crash.example/1";
        InstallationSettings::setCurrent(defaults);
        g_logLines.clear();
        // Installing returns the handler that was active before. TearDown puts it back; otherwise
        // messages of later tests would still end up in g_logLines.
        previous_ = qInstallMessageHandler(CaptureLog);
    }
    void TearDown() override {
        qInstallMessageHandler(previous_);
        AppConfig::resetForTesting();
    }
    // Replaces the real environment with a map. A name listed in failing throws before the map is
    // looked at, so it is unreadable even if it also has a value. A name missing from the map
    // gives nullopt, which differs from a present empty string. Both arguments are captured by
    // copy because the reader is called after this method has returned.
    void useEnvironment(QMap<QString, QString> env, QStringList failing = {}) {
        AppConfig::setEnvironmentReader([env, failing](const char* name) -> std::optional<QString> {
            if (failing.contains(QString::fromLatin1(name))) {
                throw std::runtime_error("environment unreadable");
            }
            auto it = env.find(QString::fromLatin1(name));
            if (it == env.end()) {
                return std::nullopt;
            }
            return *it;
        });
    }
    QtMessageHandler previous_ = nullptr;
};

TEST_F(AppConfigTest, EmptyEnvironmentGivesTheDefaultsAndSevenLines) {
    useEnvironment({});
    AppConfig::initialize(QStringList{});
    EXPECT_EQ(AppConfig::serverBaseUrl(), "");
    EXPECT_EQ(AppConfig::feature(), "single");
    EXPECT_TRUE(AppConfig::isSingleEdition());
    EXPECT_EQ(AppConfig::googleClientId(), "default-client");
    EXPECT_EQ(AppConfig::appSecret(), "DefaultSecret0123456789abcdefXYZ");
    EXPECT_EQ(AppConfig::sentryDsn(), "https://key@crash.example/1");
    EXPECT_FALSE(AppConfig::sentrySendSample());
    // Comparing the whole list fixes the order and number of the lines as well as their wording.
    // The secret shows up only as asterisks and the DSN only as the word set.
    EXPECT_EQ(g_logLines, (QStringList{
                              "[AppConfig] SERVER_BASE_URL: ",
                              "[AppConfig] PLATFORM: LINUX",
                              "[AppConfig] GOOGLE_CLIENT_ID: default-client",
                              "[AppConfig] FEATURE: single",
                              "[AppConfig] APP_SECRET: ***",
                              "[AppConfig] SENTRY_DSN: set",
                              "[AppConfig] SENTRY_SEND_SAMPLE: false",
                          }));
}

TEST_F(AppConfigTest, EnvironmentValuesAreTakenAsTheyStand) {
    useEnvironment({{"SERVER_BASE_URL", " https://acct.example "},
                    {"GOOGLE_CLIENT_ID", ""},
                    {"FEATURE", "Single"},
                    {"APP_SECRET", "TopSecretValue"},
                    {"SENTRY_DSN", "  https://k@x.example/2  "}});
    AppConfig::initialize();
    EXPECT_EQ(AppConfig::serverBaseUrl(), " https://acct.example ");
    EXPECT_EQ(AppConfig::googleClientId(), "") << "present but empty is not the default";
    EXPECT_EQ(AppConfig::feature(), "Single");
    EXPECT_FALSE(AppConfig::isSingleEdition());
    EXPECT_EQ(AppConfig::sentryDsn(), "https://k@x.example/2") << "only the DSN is trimmed";
    // Each captured line is searched, not just the APP_SECRET one, so the value slipping into
    // another message would fail here too.
    for (const QString& line : g_logLines) {
        EXPECT_FALSE(line.contains("TopSecretValue")) << "the key string is never written";
    }
    EXPECT_TRUE(g_logLines.contains("[AppConfig] APP_SECRET: ***"));
}

// An unset FEATURE falls back to single and so counts as the single edition, but a present empty
// one does not. Case and trailing blanks matter: "Single" and "single " are both other editions.
TEST_F(AppConfigTest, EditionIsSingleOnlyForExactlySingle) {
    struct Case {
        std::optional<QString> feature;
        bool single;
    } cases[] = {{std::nullopt, true}, {"single", true},   {"", false},
                 {"Single", false},    {"single ", false}, {"account", false}};
    for (const auto& c : cases) {
        // Without the reset, a value left by the previous case could answer for this one.
        AppConfig::resetForTesting();
        QMap<QString, QString> env;
        if (c.feature) {
            env["FEATURE"] = *c.feature;
        }
        useEnvironment(env);
        AppConfig::initialize();
        EXPECT_EQ(AppConfig::isSingleEdition(), c.single)
            << c.feature.value_or("<unset>").toStdString();
    }
}

// Only the exact texts true and 1 switch the sample on. " 1" stays false, so this value is not
// trimmed, unlike the DSN.
TEST_F(AppConfigTest, SendSampleAndDsnRules) {
    struct Case {
        std::optional<QString> sample;
        bool expected;
    } cases[] = {{std::nullopt, false}, {"true", true}, {"1", true}, {"TRUE", false},
                 {"True", false},       {"yes", false}, {"", false}, {" 1", false}};
    for (const auto& c : cases) {
        AppConfig::resetForTesting();
        QMap<QString, QString> env;
        if (c.sample) {
            env["SENTRY_SEND_SAMPLE"] = *c.sample;
        }
        useEnvironment(env);
        AppConfig::initialize();
        EXPECT_EQ(AppConfig::sentrySendSample(), c.expected)
            << c.sample.value_or("<unset>").toStdString();
    }

    AppConfig::resetForTesting();
    // Three blanks trim to nothing, and the result is no DSN at all. It does not fall back to the
    // default DSN from SetUp, which applies only when the variable is absent or unreadable.
    useEnvironment({{"SENTRY_DSN", "   "}});
    AppConfig::initialize();
    EXPECT_EQ(AppConfig::sentryDsn(), std::nullopt) << "blanks mean no address";

    // Reading the crash-report values may fail: that counts as absent.
    AppConfig::resetForTesting();
    // The map does hold "1" for the sample, but the failing list wins and the reader throws. The
    // flag therefore ends up false, as if unset, and the exception does not escape from
    // initialize.
    useEnvironment({{"SENTRY_SEND_SAMPLE", "1"}}, {"SENTRY_DSN", "SENTRY_SEND_SAMPLE"});
    AppConfig::initialize();
    EXPECT_EQ(AppConfig::sentryDsn(), "https://key@crash.example/1");
    EXPECT_FALSE(AppConfig::sentrySendSample());

    // The setter follows the same rule as the environment: trim first, then treat an empty result
    // as no DSN.
    AppConfig::setSentryDsn("  https://a@b.example/3 ");
    EXPECT_EQ(AppConfig::sentryDsn(), "https://a@b.example/3");
    AppConfig::setSentryDsn("");
    EXPECT_EQ(AppConfig::sentryDsn(), std::nullopt);
}

// The argument must begin with exactly --server-url=, equals sign included, and the first match
// wins: "later" in the first case is ignored. When it applies, the other settings stay unset and
// nothing is logged; when it does not, the environment is read as usual.
TEST_F(AppConfigTest, ServerSwitchEndsInitialisation) {
    struct Case {
        QStringList args;
        std::optional<QString> server;  // nothing: the switch did not apply
    } cases[] = {
        {{"--server-url=https://s.example", "--other", "--server-url=later"}, "https://s.example"},
        {{"first", "--server-url="}, ""},
        {{"--SERVER-URL=https://s.example"}, std::nullopt},
        {{" --server-url=https://s.example"}, std::nullopt},
        {{"--server-url"}, std::nullopt},
    };
    for (const auto& c : cases) {
        AppConfig::resetForTesting();
        // Both branches below judge the log of this case alone, so lines from the previous one
        // must go first.
        g_logLines.clear();
        useEnvironment({{"SERVER_BASE_URL", "https://env.example"}, {"APP_SECRET", "S"}});
        AppConfig::initialize(c.args);
        const std::string what = c.args.join(' ').toStdString();
        // This asks whether a server is expected, not whether it is non-empty. "--server-url="
        // lands in this branch with an empty address, which still overrides the environment.
        if (c.server) {
            EXPECT_EQ(AppConfig::serverBaseUrl(), *c.server) << what;
            EXPECT_EQ(AppConfig::feature(), std::nullopt) << what << ": account edition";
            EXPECT_FALSE(AppConfig::isSingleEdition()) << what;
            EXPECT_EQ(AppConfig::appSecret(), std::nullopt) << what;
            EXPECT_EQ(AppConfig::googleClientId(), std::nullopt) << what;
            EXPECT_TRUE(g_logLines.isEmpty()) << what;
            // The lazy getters never replace the switch's address.
            EXPECT_EQ(AppConfig::serverBaseUrl(), *c.server) << what;
        } else {
            EXPECT_EQ(AppConfig::serverBaseUrl(), "https://env.example") << what;
            EXPECT_EQ(AppConfig::feature(), "single") << what;
            EXPECT_EQ(g_logLines.size(), 7) << what;
        }
    }
}

// No initialize call here: the first getter triggers it. Seven lines after two getters mean the
// second one reused the result; a second run would have made fourteen.
TEST_F(AppConfigTest, GettersInitialiseLazilyFromTheEnvironment) {
    useEnvironment({{"FEATURE", "pro"}, {"APP_SECRET", ""}});
    EXPECT_EQ(AppConfig::appSecret(), "") << "present but empty stays empty";
    EXPECT_EQ(AppConfig::feature(), "pro");
    EXPECT_EQ(g_logLines.size(), 7) << "one initialisation only";
}

// Strict about types, lenient about keys: an unknown key is ignored and a missing one leaves its
// field empty, while a known key with a number or null makes the parse fail.
TEST(InstallationSettingsTest, ParsesStrictly) {
    QString error;
    auto ok = InstallationSettings::parse(
        R"({"appSecret":"abc","webHost":"https://h.example","unknown":5})", &error);
    ASSERT_TRUE(ok) << error.toStdString();
    EXPECT_EQ(ok->appSecret, "abc");
    EXPECT_EQ(ok->webHost, "https://h.example");
    EXPECT_EQ(ok->supportEmail, "");

    // The last text holds the byte 0xff, which cannot occur in UTF-8. Each failure must also fill
    // in error, which is why it is cleared on every round.
    for (const char* bad : {"", "[]", "{\"appSecret\":5}", "{\"webHost\":null}", "{bad json",
                            "{\"appSecret\":\"\xff\"}"}) {
        error.clear();
        EXPECT_FALSE(InstallationSettings::parse(bad, &error)) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }
}

TEST(InstallationSettingsTest, TheShippedFileHoldsEveryValue) {
    QString error;
    auto shipped = InstallationSettings::load(SOURCE_DIR "/app/data/settings.json", &error);
    ASSERT_TRUE(shipped) << error.toStdString();
    EXPECT_EQ(shipped->appSecret.size(), 32);
    // The explicit ranges admit ASCII letters and digits only; QChar's own letter test would also
    // let other alphabets through.
    for (QChar c : shipped->appSecret) {
        EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    }
    EXPECT_FALSE(shipped->googleClientId.isEmpty());
    EXPECT_TRUE(shipped->webHost.startsWith("https://"));
    EXPECT_TRUE(shipped->supportEmail.contains('@'));
    EXPECT_TRUE(shipped->contactPage.startsWith("https://"));
}

}  // namespace
