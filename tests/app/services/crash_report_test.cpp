#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "config/app_config.h"
#include "models/account.h"
#include "models/vo/settings/settings_vo.h"
#include "services/account_store.h"
#include "services/crash_record.h"
#include "services/crash_report_policy.h"
#include "services/crash_report_service.h"
#include "services/package_info.h"
#include "services/preference_store.h"
#include "services/program_module.h"
#include "services/secure_storage.h"
#include "services/sentry_client.h"
#include "support/app/fake_http_server.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"
#include "support/wait.h"
#include "utils/clock.h"

using app::CrashReportPolicy;
using app::CrashReportService;
using app::SentryDsn;
using nlohmann::ordered_json;
using testsupport::FakeHttpServer;
using testsupport::runTask;

namespace {

const QString kAnonymous = QStringLiteral("settings_vo_anonymous");
const char* kOff = "{\"privacy\":{\"analyticsEnabled\":false}}";

class CrashReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secure);
        CrashReportService::resetForTesting();
        app::PackageInfo::setReaderForTesting([]() {
            return app::PackageInfo{QStringLiteral("Murelin Local"), QStringLiteral("2.2.6"),
                                    QStringLiteral("34")};
        });
        configure(dsnOf(server), QStringLiteral("single"));
    }
    void TearDown() override {
        CrashReportService::resetForTesting();
        app::PreferenceStore::setInstance(nullptr);
        app::SecureStorage::setInstance(nullptr);
        app::PackageInfo::setReaderForTesting({});
        app::AppConfig::resetForTesting();
    }
    static QString dsnOf(const FakeHttpServer& server) {
        return QStringLiteral("http://publickey@127.0.0.1:%1/42").arg(server.url().port());
    }
    static void configure(std::optional<QString> dsn, std::optional<QString> feature) {
        app::AppConfig::resetForTesting();
        app::AppConfig::setEnvironmentReader(
            [dsn, feature](const char* name) -> std::optional<QString> {
                if (std::string(name) == "SENTRY_DSN") {
                    return dsn;
                }
                if (std::string(name) == "FEATURE") {
                    return feature;
                }
                return std::nullopt;
            });
        app::AppConfig::initialize(QStringList{});
    }
    ordered_json eventWith(const QString& value) {
        ordered_json event = ordered_json::object();
        event["user"] = {{"email", "me@example.com"}};
        event["request"] = {{"url", "https://x"}};
        event["transaction"] = "VaultPage";
        event["breadcrumbs"] = ordered_json::array({{{"message", "clicked"}}});
        event["extra"] = {{"k", "v"}};
        event["message"] = {{"formatted", value.toStdString()}};
        event["exception"] = {
            {"values",
             ordered_json::array(
                 {{{"type", "Error"},
                   {"value", value.toStdString()},
                   {"stacktrace",
                    {{"frames", ordered_json::array({{{"function", "f"},
                                                      {"context_line", "pin = 123456"}}})}}}}})}};
        return event;
    }

    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
    FakeHttpServer server;
};

TEST_F(CrashReportTest, RedactionTable) {
    const struct {
        const char* text;
        const char* redacted;
    } cases[] = {
        {"failed for Jane.Doe+x@Mail.example.org today", "failed for [redacted-email] today"},
        {"token: abc123 rest", "[redacted-secret] rest"},
        {"TOKEN=abc123", "[redacted-secret]"},
        {"password = hunter2, then", "[redacted-secret] then"},
        {"the secret is swordfish", "the [redacted-secret]"},
        {"api_key:XYZ apikey=1 api-key = 2",
         "[redacted-secret] [redacted-secret] [redacted-secret]"},
        // A keyword inside a longer word is not a keyword.
        {"monkey: banana and tokens: 3", "monkey: banana and tokens: 3"},
        {"keyboard=us", "keyboard=us"},
        // Mends: a credential after its scheme, also in the header form.
        {"sent Bearer eyJhbGciOi.payload.sig", "sent [redacted-secret]"},
        {"Authorization: Basic dXNlcjpwYXNz end", "[redacted-secret] end"},
        {"authorization=Bearer abc", "[redacted-secret]"},
        {"no secrets here", "no secrets here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CrashReportPolicy::redact(QString::fromUtf8(c.text)),
                  QString::fromUtf8(c.redacted));
    }
}

TEST_F(CrashReportTest, ScrubRemovesPersonalDataAndRedactsTheMessage) {
    const ordered_json scrubbed = CrashReportService::scrubEvent(
        eventWith(QStringLiteral("sync failed for a@b.io with token=s3cr3t")));
    for (const char* gone : {"user", "request", "transaction", "extra"}) {
        EXPECT_FALSE(scrubbed.contains(gone)) << gone;
    }
    EXPECT_EQ(scrubbed["breadcrumbs"], ordered_json::array());
    const std::string expected = "sync failed for [redacted-email] with [redacted-secret]";
    EXPECT_EQ(scrubbed["exception"]["values"][0]["value"], expected);
    EXPECT_EQ(scrubbed["message"]["formatted"], expected);
    const ordered_json& frame = scrubbed["exception"]["values"][0]["stacktrace"]["frames"][0];
    EXPECT_FALSE(frame.contains("context_line"));
    EXPECT_EQ(frame["function"], "f");
    // The plain message form too.
    ordered_json plain = {{"message", "mail me@x.org"}};
    EXPECT_EQ(CrashReportService::scrubEvent(plain)["message"], "mail [redacted-email]");
}

TEST_F(CrashReportTest, ShouldEnableAndDsnTable) {
    EXPECT_TRUE(CrashReportPolicy::shouldEnable(true, QStringLiteral(" https://k@h/1 ")));
    EXPECT_FALSE(CrashReportPolicy::shouldEnable(false, QStringLiteral("https://k@h/1")));
    EXPECT_FALSE(CrashReportPolicy::shouldEnable(true, QStringLiteral("   ")));
    EXPECT_FALSE(CrashReportPolicy::shouldEnable(true, std::nullopt));

    const struct {
        const char* dsn;
        const char* envelope;  // "" when refused
    } cases[] = {
        {"https://pub@o1.ingest.example.io/123", "https://o1.ingest.example.io/api/123/envelope/"},
        {"https://pub:old-secret@h.example:8443/base/path/7",
         "https://h.example:8443/base/path/api/7/envelope/"},
        {"http://pub@127.0.0.1:9000/5", "http://127.0.0.1:9000/api/5/envelope/"},
        {"http://pub@reports.example/5", ""},  // plain http only to this machine
        {"https://h.example/5", ""},           // no key
        {"https://pub@h.example/", ""},        // no project
        {"https://pub@h.example/abc", ""},
        {"not a dsn", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dsn);
        const std::optional<SentryDsn> dsn = SentryDsn::parse(QString::fromUtf8(c.dsn));
        EXPECT_EQ(dsn ? dsn->envelopeUrl().toString() : QString(), QString::fromUtf8(c.envelope));
        if (dsn) {
            EXPECT_FALSE(dsn->publicText().contains(QStringLiteral("secret")));
        }
    }
}

TEST_F(CrashReportTest, EnvelopeReachesTheServerScrubbedWithReleaseDistributionEnvironment) {
    server.setResponse("/api/42/envelope/", {200, "{\"id\":\"x\"}", {}});
    configure(dsnOf(server), QStringLiteral("team"));
    runTask(CrashReportService::instance().start());
    ASSERT_TRUE(CrashReportService::instance().enabled());
    EXPECT_TRUE(runTask(CrashReportService::instance().capture(
        QStringLiteral("std::runtime_error"), QStringLiteral("copy failed: password=hunter2"))));
    ASSERT_EQ(server.requests().size(), 1);
    const FakeHttpServer::Request& request = server.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/42/envelope/");
    EXPECT_EQ(request.headers.value("content-type"), "application/x-sentry-envelope");
    EXPECT_TRUE(request.headers.value("x-sentry-auth").contains("sentry_key=publickey"));
    const QList<QByteArray> lines = request.body.split('\n');
    ASSERT_GE(lines.size(), 3);
    const ordered_json header = ordered_json::parse(lines[0].toStdString());
    const ordered_json item = ordered_json::parse(lines[1].toStdString());
    const ordered_json event = ordered_json::parse(lines[2].toStdString());
    EXPECT_EQ(item["type"], "event");
    EXPECT_EQ(item["length"], lines[2].size());
    EXPECT_EQ(header["event_id"], event["event_id"]);
    EXPECT_EQ(event["release"], "korvane@2.2.6+34");
    EXPECT_EQ(event["dist"], "34");
    EXPECT_EQ(event["environment"], "team");
    EXPECT_EQ(event["exception"]["values"][0]["value"], "copy failed: [redacted-secret]");
    EXPECT_EQ(event["breadcrumbs"], ordered_json::array());
    for (const char* never : {"server_name", "user", "extra", "request"}) {
        EXPECT_FALSE(event.contains(never)) << never;
    }
    const std::string body = request.body.toStdString();
    EXPECT_EQ(body.find("hunter2"), std::string::npos);

    // Off at run time: nothing more is sent; on again: sent, without a second initialisation.
    const app::SentryOptions* options = CrashReportService::instance().options();
    runTask(CrashReportService::instance().setEnabled(false));
    EXPECT_FALSE(runTask(
        CrashReportService::instance().capture(QStringLiteral("E"), QStringLiteral("dropped"))));
    EXPECT_EQ(server.requests().size(), 1);
    runTask(CrashReportService::instance().setEnabled(true));
    EXPECT_EQ(CrashReportService::instance().options(), options);
    EXPECT_TRUE(runTask(
        CrashReportService::instance().capture(QStringLiteral("E"), QStringLiteral("sent"))));
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(CrashReportTest, StartConditions) {
    const struct {
        const char* behaviour;
        std::optional<QString> dsn;
        std::optional<QString> stored;
        bool versionFails;
        bool enabled;
        const char* release;
        const char* environment;
    } cases[] = {
        {"defaults: on", QStringLiteral("http://k@127.0.0.1:1/1"), std::nullopt, false, true,
         "korvane@2.2.6+34", "single"},
        {"switched off", QStringLiteral("http://k@127.0.0.1:1/1"), QString::fromLatin1(kOff), false,
         false, "", ""},
        {"unreadable settings count as on", QStringLiteral("http://k@127.0.0.1:1/1"),
         QStringLiteral("{broken"), false, true, "korvane@2.2.6+34", "single"},
        {"a DSN of blanks", QStringLiteral("   "), std::nullopt, false, false, "", ""},
        {"no DSN", std::nullopt, std::nullopt, false, false, "", ""},
        {"a DSN the client refuses", QStringLiteral("ftp://k@h/1"), std::nullopt, false, false, "",
         ""},
        {"no version information", QStringLiteral("http://k@127.0.0.1:1/1"), std::nullopt, true,
         true, "korvane", "single"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        CrashReportService::resetForTesting();
        prefs.clear();
        if (c.stored) {
            prefs.setString(kAnonymous, *c.stored);
        }
        configure(c.dsn, QStringLiteral("single"));
        if (c.versionFails) {
            app::PackageInfo::setReaderForTesting(
                []() -> app::PackageInfo { throw std::runtime_error("no version"); });
        }
        runTask(CrashReportService::instance().start());
        EXPECT_EQ(CrashReportService::instance().enabled(), c.enabled);
        const app::SentryOptions* options = CrashReportService::instance().options();
        EXPECT_EQ(options ? options->release : QString(), QString::fromLatin1(c.release));
        EXPECT_EQ(options ? options->environment : QString(), QString::fromLatin1(c.environment));
        if (options) {
            EXPECT_EQ(options->distribution.has_value(), !c.versionFails);
            EXPECT_EQ(options->replaysSessionSampleRate, 0.0);
            EXPECT_EQ(options->replaysOnErrorSampleRate, 0.0);
        }
    }
    // The "--server-url=" switch leaves the edition unset.
    CrashReportService::resetForTesting();
    prefs.clear();
    app::AppConfig::resetForTesting();
    app::AppConfig::setEnvironmentReader([](const char* name) -> std::optional<QString> {
        if (std::string(name) == "SENTRY_DSN") {
            return QStringLiteral("http://k@127.0.0.1:1/1");
        }
        return QStringLiteral("set but never read");
    });
    app::AppConfig::initialize(QStringList{QStringLiteral("--server-url=https://a.example")});
    app::PackageInfo::setReaderForTesting({});
    runTask(CrashReportService::instance().start());
    ASSERT_TRUE(CrashReportService::instance().options());
    EXPECT_EQ(CrashReportService::instance().options()->environment, QStringLiteral("unknown"));
}

TEST_F(CrashReportTest, MigrationSwitchesStoredRecordsOnOnce) {
    const QString user = QStringLiteral("settings_vo_user-7");
    runTask(app::AccountStore::save(app::Account(QStringLiteral("user-7"), QStringLiteral("e"),
                                                 std::nullopt, QStringLiteral("t"),
                                                 app::Clock::nowMs() + 60000)));
    prefs.setString(kAnonymous, QString::fromLatin1(kOff));
    prefs.setString(user, QStringLiteral("{\"security\":{\"autoLock\":false},"
                                         "\"privacy\":{\"analyticsEnabled\":false}}"));
    runTask(CrashReportService::migrateLegacyDefaultOn());
    for (const QString& key : {kAnonymous, user}) {
        const app::SettingsVO settings = app::SettingsVO::fromStoredText(prefs.getString(key));
        EXPECT_TRUE(settings.privacy.analyticsEnabled) << key.toStdString();
    }
    EXPECT_FALSE(app::SettingsVO::fromStoredText(prefs.getString(user)).security.autoLock);
    EXPECT_EQ(prefs.getBool(QString::fromLatin1(CrashReportService::kMigrationKey)), true);
    // With the marker set, a user who switched reports off keeps them off.
    prefs.setString(kAnonymous, QString::fromLatin1(kOff));
    runTask(CrashReportService::migrateLegacyDefaultOn());
    EXPECT_FALSE(
        app::SettingsVO::fromStoredText(prefs.getString(kAnonymous)).privacy.analyticsEnabled);
    runTask(app::AccountStore::clear());
    runTask(CrashReportService::instance().start());
    EXPECT_FALSE(CrashReportService::instance().enabled());
}

TEST_F(CrashReportTest, MigrationEdges) {
    SCOPED_TRACE("an unreadable record is skipped and the marker still set; none is created");
    prefs.setString(kAnonymous, QStringLiteral("{\"privacy\":{\"analyticsEnabled\":\"no\"}}"));
    runTask(CrashReportService::migrateLegacyDefaultOn());
    EXPECT_EQ(prefs.getString(kAnonymous),
              QStringLiteral("{\"privacy\":{\"analyticsEnabled\":\"no\"}}"));
    EXPECT_EQ(prefs.getBool(QString::fromLatin1(CrashReportService::kMigrationKey)), true);
    prefs.clear();
    runTask(CrashReportService::migrateLegacyDefaultOn());
    EXPECT_FALSE(prefs.getString(kAnonymous));

    SCOPED_TRACE("a failed write leaves the marker unset, and the next start tries again");
    prefs.clear();
    prefs.setString(kAnonymous, QString::fromLatin1(kOff));
    prefs.failWrites(true);
    runTask(CrashReportService::migrateLegacyDefaultOn());
    prefs.failWrites(false);
    EXPECT_FALSE(prefs.getBool(QString::fromLatin1(CrashReportService::kMigrationKey)));
    runTask(CrashReportService::migrateLegacyDefaultOn());
    EXPECT_TRUE(
        app::SettingsVO::fromStoredText(prefs.getString(kAnonymous)).privacy.analyticsEnabled);
}

// Crashes of the process itself. Each crash happens in a child process (a death test: a fork
// at the crash's statement, which runs the start and crashes); the parent then plays the next
// start.
class CrashRecordTest : public CrashReportTest {
protected:
    void SetUp() override {
        CrashReportTest::SetUp();
        // One place for each case, beside the test program.
        const QString dir =
            QCoreApplication::applicationDirPath() + QStringLiteral("/crash-records");
        QDir().mkpath(dir);
        path = dir + QLatin1Char('/') +
               QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QFile::remove(path);
        CrashReportService::setCrashRecordPath(path);
        server.setResponse("/api/42/envelope/", {200, "{\"id\":\"x\"}", {}});
    }
    void TearDown() override {
        QFile::remove(path);
        CrashReportService::setCrashRecordPath({});
        CrashReportTest::TearDown();
    }
    // The next start of the program: a new service that reads the stored settings again.
    void nextStart() {
        CrashReportService::resetForTesting();
        runTask(CrashReportService::instance().start());
    }

    QString path;
};

// A fault of its own, so the stack's innermost frame can be checked against it.
__attribute__((noinline)) void FaultHere() {
    // A page that may not be touched: a real fault, and no undefined behaviour for the
    // compiler or the sanitizers to catch first.
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
}

// The build id of the test program, read from its file: the bytes after the note's header
// (name size 4, a 20-byte id, type NT_GNU_BUILD_ID, "GNU").
QByteArray ProgramBuildId() {
    QFile file(QCoreApplication::applicationFilePath());
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray data = file.readAll();
    const QByteArray header("\x04\0\0\0\x14\0\0\0\x03\0\0\0GNU\0", 16);
    const qsizetype at = data.indexOf(header);
    return at < 0 ? QByteArray() : data.mid(at + 16, 20);
}

uint64_t AddressOf(const ordered_json& hex) {
    return hex.is_string()
               ? QByteArray::fromStdString(hex.get<std::string>()).toULongLong(nullptr, 16)
               : 0;
}

// The event's debug image with this code file, or null.
const ordered_json* ImageNamed(const ordered_json& event, const std::string& name) {
    for (const ordered_json& image : event["debug_meta"]["images"]) {
        if (image.value("code_file", std::string()) == name) {
            return &image;
        }
    }
    return nullptr;
}

// What every crash's event holds of the stack: frames caller first, each at an address in one
// of the images named; images by file name alone, each with its build id as the service reads
// it. `inProgram` is true when the crash happened in the test program's own code.
void ExpectStack(const ordered_json& event, const std::string& body) {
    const ordered_json& frames = event["exception"]["values"][0]["stacktrace"]["frames"];
    ASSERT_TRUE(frames.is_array());
    EXPECT_GE(frames.size(), 2u) << "the crashing frame and its callers";
    EXPECT_LE(frames.size(), app::CrashRecorder::kMaxFrames);
    const ordered_json& images = event["debug_meta"]["images"];
    ASSERT_TRUE(images.is_array());
    for (const ordered_json& image : images) {
        EXPECT_EQ(image["type"], "elf");
        const std::string file = image.value("code_file", std::string());
        EXPECT_FALSE(file.empty());
        EXPECT_EQ(file.find('/'), std::string::npos) << "a file name, never a folder: " << file;
        if (image.contains("code_id")) {
            const QByteArray id =
                QByteArray::fromHex(QByteArray::fromStdString(image["code_id"].get<std::string>()));
            EXPECT_EQ(image["debug_id"], app::SentryClient::elfDebugId(id).toStdString());
        }
    }
    for (const ordered_json& frame : frames) {
        const uint64_t address = AddressOf(frame["instruction_addr"]);
        EXPECT_NE(address, 0u);
        bool inImage = false;
        for (const ordered_json& image : images) {
            const uint64_t start = AddressOf(image["image_addr"]);
            inImage = inImage ||
                      (address >= start && address - start <= image["image_size"].get<uint64_t>());
        }
        EXPECT_TRUE(inImage) << "a frame in no image named";
    }
    // The program's own image, with the build id its file carries.
    const ordered_json* program = ImageNamed(
        event, QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString());
    ASSERT_NE(program, nullptr);
    EXPECT_EQ((*program)["code_id"], ProgramBuildId().toHex().toStdString());
    // No path of this machine's: not the program's folder, not the home.
    EXPECT_EQ(body.find(QCoreApplication::applicationDirPath().toStdString()), std::string::npos);
    EXPECT_EQ(body.find(QDir::homePath().toStdString() + "/"), std::string::npos);
}

void Throws() {
    throw std::runtime_error("copy failed: password=hunter2\nsecond line");
}
// Called through a pointer the compiler cannot follow, so it cannot see the end coming.
void (*volatile throwing)() = &Throws;

void Terminates() noexcept {
    throwing();
}

TEST_F(CrashRecordTest, ACrashLeavesARecordThatTheNextStartSendsOnce) {
    const struct {
        const char* behaviour;
        std::function<void()> crash;
        int signal;
        const char* type;
        const char* value;
        const char* mechanism;
    } cases[] = {
        {"a fault", [] { FaultHere(); }, SIGSEGV, "SIGSEGV", "fatal signal SIGSEGV",
         "signalhandler"},
        {"abort", [] { std::abort(); }, SIGABRT, "SIGABRT", "fatal signal SIGABRT",
         "signalhandler"},
        {"an illegal instruction", [] { __builtin_trap(); }, SIGILL, "SIGILL",
         "fatal signal SIGILL", "signalhandler"},
        {"a bus error", [] { raise(SIGBUS); }, SIGBUS, "SIGBUS", "fatal signal SIGBUS",
         "signalhandler"},
        {"an arithmetic error", [] { raise(SIGFPE); }, SIGFPE, "SIGFPE", "fatal signal SIGFPE",
         "signalhandler"},
        {"an exception nothing caught (scrubbed, its second line kept)", [] { Terminates(); },
         SIGABRT, "std::runtime_error", "copy failed: [redacted-secret]\nsecond line", "terminate"},
        {"terminate without an exception", [] { std::terminate(); }, SIGABRT, "std::terminate",
         "terminate called without an active exception", "terminate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const qsizetype sentBefore = server.requests().size();
        EXPECT_EXIT(
            {
                runTask(CrashReportService::instance().start());
                c.crash();
            },
            ::testing::KilledBySignal(c.signal), "");
        ASSERT_TRUE(QFile::exists(path));
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u) << "readable by its owner only";
        EXPECT_EQ(server.requests().size(), sentBefore) << "a crash sends nothing itself";

        nextStart();
        EXPECT_FALSE(QFile::exists(path)) << "taken at the start";
        ASSERT_TRUE(testsupport::waitFor([&] { return server.requests().size() > sentBefore; }));
        const QList<QByteArray> lines = server.requests().back().body.split('\n');
        ASSERT_GE(lines.size(), 3);
        const ordered_json event = ordered_json::parse(lines[2].toStdString());
        const ordered_json& exception = event["exception"]["values"][0];
        EXPECT_EQ(event["level"], "fatal");
        EXPECT_EQ(event["release"], "korvane@2.2.6+34");
        EXPECT_EQ(exception["type"], c.type);
        EXPECT_EQ(exception["value"], c.value);
        EXPECT_EQ(exception["mechanism"]["type"], c.mechanism);
        EXPECT_EQ(exception["mechanism"]["handled"], false);
        if (std::string(c.mechanism) == "signalhandler") {
            EXPECT_EQ(exception["mechanism"]["meta"]["signal"]["number"], c.signal);
        }
        EXPECT_EQ(lines[2].indexOf("hunter2"), -1);
        ExpectStack(event, lines[2].toStdString());
        if (std::string(c.behaviour) == "a fault") {
            // The crashing frame, the last, is the faulting instruction inside FaultHere.
            const ordered_json* program = ImageNamed(
                event, QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString());
            ASSERT_NE(program, nullptr);
            Dl_info info{};
            ASSERT_NE(dladdr(reinterpret_cast<void*>(&FaultHere), &info), 0);
            const uint64_t function = reinterpret_cast<uintptr_t>(&FaultHere) -
                                      reinterpret_cast<uintptr_t>(info.dli_fbase);
            const uint64_t crashed =
                AddressOf(exception["stacktrace"]["frames"].back()["instruction_addr"]) -
                AddressOf((*program)["image_addr"]);
            EXPECT_GE(crashed, function);
            EXPECT_LT(crashed, function + 256) << "inside FaultHere";
        }

        nextStart();
        testsupport::drainPendingWork();
        EXPECT_EQ(server.requests().size(), sentBefore + 1) << "never sent twice";
    }
}

TEST_F(CrashRecordTest, WhileReportsAreOffNothingIsRecordedOrSent) {
    {
        SCOPED_TRACE("off in the stored settings: a crash leaves no record");
        prefs.setString(kAnonymous, QString::fromLatin1(kOff));
        EXPECT_EXIT(
            {
                runTask(CrashReportService::instance().start());
                std::abort();
            },
            ::testing::KilledBySignal(SIGABRT), "");
        EXPECT_FALSE(QFile::exists(path));
    }
    {
        SCOPED_TRACE("switched off at run time: none either, the signal's own end is kept");
        prefs.clear();
        EXPECT_EXIT(
            {
                runTask(CrashReportService::instance().start());
                runTask(CrashReportService::instance().setEnabled(false));
                std::abort();
            },
            ::testing::KilledBySignal(SIGABRT), "");
        EXPECT_FALSE(QFile::exists(path));
    }
    {
        SCOPED_TRACE("a record of an earlier run while reports are now off: removed, not sent");
        EXPECT_EXIT(
            {
                runTask(CrashReportService::instance().start());
                std::abort();
            },
            ::testing::KilledBySignal(SIGABRT), "");
        ASSERT_TRUE(QFile::exists(path));
        prefs.setString(kAnonymous, QString::fromLatin1(kOff));
        nextStart();
        EXPECT_FALSE(QFile::exists(path));
    }
    {
        SCOPED_TRACE("an unreadable record while reports are on: removed, not sent");
        prefs.clear();
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("brantholm crash record 1\ntime soon\nvalue\nx");
        }
        nextStart();
        EXPECT_FALSE(QFile::exists(path));
    }
    testsupport::drainPendingWork();
    EXPECT_TRUE(server.requests().isEmpty());
}

// The part of the compression library's stream this test fills in (an interface unchanged
// since the library began): its allocator is called back from inside the library.
struct CompressionStream {
    char* nextIn;
    unsigned availIn, totalInLo, totalInHi;
    char* nextOut;
    unsigned availOut, totalOutLo, totalOutHi;
    void* state;
    void* (*allocate)(void*, int, int);
    void (*release)(void*, void*);
    void* opaque;
};

void* FaultingAllocator(void*, int, int) {
    FaultHere();
    return nullptr;
}

// A module loaded after reports started (as the camera's and Bluetooth's are, when first
// needed): a crash whose stack passes through it names it, with its build id.
TEST_F(CrashRecordTest, AModuleLoadedLaterIsNamedInTheStack) {
    QString library;
    for (const char* candidate :
         {"/usr/lib/x86_64-linux-gnu/libbz2.so.1.0", "/usr/lib/aarch64-linux-gnu/libbz2.so.1.0",
          "/usr/lib64/libbz2.so.1", "/usr/lib/libbz2.so.1"}) {
        if (library.isEmpty() && QFile::exists(QString::fromLatin1(candidate))) {
            library = QString::fromLatin1(candidate);
        }
    }
    if (library.isEmpty()) {
        GTEST_SKIP() << "no compression library here";
    }
    const std::string name = QFileInfo(library).fileName().toStdString();
    EXPECT_EXIT(
        {
            runTask(CrashReportService::instance().start());
            QString error;
            using Init = int (*)(CompressionStream*, int, int, int);
            const auto init = reinterpret_cast<Init>(
                app::detail::programModuleEntry(library, "BZ2_bzCompressInit", &error));
            if (!init) {
                std::exit(2);
            }
            CompressionStream stream{};
            stream.allocate = &FaultingAllocator;
            init(&stream, 9, 0, 0);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    nextStart();
    ASSERT_TRUE(testsupport::waitFor([&] { return !server.requests().isEmpty(); }));
    const QList<QByteArray> lines = server.requests().back().body.split('\n');
    ASSERT_GE(lines.size(), 3);
    const ordered_json event = ordered_json::parse(lines[2].toStdString());
    ExpectStack(event, lines[2].toStdString());
    const ordered_json* module = ImageNamed(event, name);
    ASSERT_NE(module, nullptr) << lines[2].toStdString();
    EXPECT_TRUE(module->contains("code_id"));
    // Caller first: ..., the library's frame, then the allocator it called, then FaultHere.
    const ordered_json& frames = event["exception"]["values"][0]["stacktrace"]["frames"];
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[frames.size() - 3].value("package", std::string()), name);
}

// A record an earlier version left (no stack in it) is still sent, without a stack trace.
TEST_F(CrashRecordTest, ARecordWithoutAStackIsStillSent) {
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            "brantholm crash record 1\ntime 1700000000000\nkind signal\nsignal 11\n"
            "type SIGSEGV\nvalue\nfatal signal SIGSEGV");
    }
    nextStart();
    ASSERT_TRUE(testsupport::waitFor([&] { return !server.requests().isEmpty(); }));
    const QList<QByteArray> lines = server.requests().back().body.split('\n');
    ASSERT_GE(lines.size(), 3);
    const ordered_json event = ordered_json::parse(lines[2].toStdString());
    EXPECT_EQ(event["exception"]["values"][0]["value"], "fatal signal SIGSEGV");
    EXPECT_FALSE(event["exception"]["values"][0].contains("stacktrace"));
    EXPECT_FALSE(event.contains("debug_meta"));
}

}  // namespace
