/*
 * Exercises the update check at three depths: whole HTTP exchanges against a local fake server,
 * the reading of a schema that is already JSON, and the version comparison below both. The
 * fixture's check() points an Endpoint at its own server and runs the coroutine to its end, so a
 * test first sets a response, then calls check(), then looks at the offer and at the recorded
 * requests. The schema helpers write linux entries, so the expected offers hold for a build whose
 * platform name is linux. An answer that is rejected, late or not newer ends in nullopt, without a
 * separate error value.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <string>
#include <vector>

#include "config/installation_settings.h"
#include "services/app_update_service.h"
#include "support/app/fake_http_server.h"
#include "support/app/run_task.h"
#include "support/wait.h"
#include "utils/detached_task.h"

namespace app {
// Has to live in namespace app, because GoogleTest finds a printer through the argument's own
// namespace. With it a failed comparison shows version and address instead of raw bytes.
static void PrintTo(const AppUpdateOffer& offer, std::ostream* out) {
    *out << "{" << offer.version.toStdString() << ", " << offer.url.toStdString() << "}";
}
}  // namespace app

using app::AppUpdateOffer;
using app::AppUpdateService;
using testsupport::FakeHttpServer;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// Puts both arguments into the text unescaped, so they must not contain quotes or backslashes.
// There is no top-level version, which leaves the entry's own version as the one to be judged.
QByteArray linuxSchema(const QByteArray& version, const QByteArray& url = "https://dl.example/l") {
    return R"({"platforms":[{"name":"linux","url":")" + url + R"(","version":")" + version +
           R"("}]})";
}

// A schema offering 9.0.0 whose text is padded to `size` bytes with spaces.
QByteArray paddedOffer(qsizetype size) {
    // Whitespace after a JSON value is legal, so the padded body parses just like the short one
    // and differs in size alone. The size asked for must not be below the length of the schema
    // itself, since the difference is used as the repeat count.
    QByteArray body = linuxSchema("9.0.0");
    return body + QByteArray(size - body.size(), ' ');
}

// What linuxSchema("9.0.0") has to turn into. The address must stay equal to that helper's default
// argument.
const AppUpdateOffer kNineOffer{QStringLiteral("9.0.0"), QStringLiteral("https://dl.example/l")};

class AppUpdateCheckTest : public ::testing::Test {
protected:
    std::optional<AppUpdateOffer> check(std::chrono::milliseconds deadline = 5s) {
        // The last Endpoint field is true here. With false, ProductionPathRequiresHttps expects
        // the same server address to be turned down before a request goes out.
        return testsupport::runTask(
            AppUpdateService::check(AppUpdateService::Endpoint{server_.url(), deadline, true}));
    }

    // GoogleTest builds a new fixture for each test, so the recorded requests are those of the
    // running test.
    FakeHttpServer server_;
};

TEST_F(AppUpdateCheckTest, OffersNewerVersionForThisPlatformWithTheFixedRequest) {
    // Each field has a decoy: the top level says 1.0 and the windows entry says 9.9, so 2.2.7 can
    // come from the linux entry alone. The capital in "Linux" and the spaces around address and
    // version show that case is ignored and both values are trimmed.
    server_.setResponse("/schema.json", {200,
                                         R"({"version":"1.0","platforms":[
                                             {"name":"windows","url":"https://dl.example/w","version":"9.9"},
                                             {"name":"Linux","url":" https://dl.example/l ","version":" 2.2.7 "}]})",
                                         {{"Content-Type", "application/json"}}});

    EXPECT_EQ(check(),
              (AppUpdateOffer{QStringLiteral("2.2.7"), QStringLiteral("https://dl.example/l")}));

    // An assertion rather than an expectation, because front() on an empty list below would be
    // undefined.
    ASSERT_EQ(server_.requests().size(), 1);
    const FakeHttpServer::Request& request = server_.requests().front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/schema.json");
    EXPECT_EQ(request.headers.value("accept"), "application/json");
    EXPECT_EQ(request.headers.value("cache-control"), "no-cache");
}

TEST_F(AppUpdateCheckTest, JudgesTheAnswer) {
    struct Case {
        const char* name;
        FakeHttpServer::Response response;
        std::optional<AppUpdateOffer> expected;
    };
    // Without a length header the size shows only as the bytes arrive, so an early look at the
    // header cannot be what rejects this one.
    FakeHttpServer::Response unsized{200, paddedOffer(70 * 1024), {}};
    unsized.sendLength = false;
    // Most rejected rows carry 9.0.0, which would be offered if the named flaw were overlooked.
    // The two sized rows enclose the limit: 60 * 1024 = 61440 bytes pass and 70 * 1024 = 71680 do
    // not.
    const std::vector<Case> cases = {
        {"same version", {200, linuxSchema("2.2.6"), {}}, std::nullopt},
        {"older version", {200, linuxSchema("2.1.99"), {}}, std::nullopt},
        {"no entry for this platform",
         {200,
          R"({"platforms":[{"name":"windows","url":"https://dl.example/w","version":"9"}]})",
          {}},
         std::nullopt},
        {"304", {304, linuxSchema("9.0.0"), {}}, std::nullopt},
        {"500 with a schema body", {500, linuxSchema("9.0.0"), {}}, std::nullopt},
        {"redirect to a schema", {302, {}, {{"Location", "/moved.json"}}}, std::nullopt},
        {"not JSON", {200, "<html>offline</html>", {}}, std::nullopt},
        {"JSON followed by text", {200, linuxSchema("9.0.0") + "x", {}}, std::nullopt},
        {"plain http download address",
         {200, linuxSchema("9.0.0", "http://dl.example/l"), {}},
         std::nullopt},
        {"just under the size limit", {200, paddedOffer(60 * 1024), {}}, kNineOffer},
        {"over the size limit", {200, paddedOffer(70 * 1024), {}}, std::nullopt},
        {"over the size limit without a length", unsized, std::nullopt},
    };
    // The redirect target holds a valid offer, so following it would show twice: as an unexpected
    // offer and as a request for another path in the loop at the end.
    server_.setResponse("/moved.json", {200, linuxSchema("9.0.0"), {}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.setResponse("/schema.json", c.response);
        EXPECT_EQ(check(), c.expected);
    }
    // The redirect was not followed.
    for (const FakeHttpServer::Request& request : server_.requests()) {
        EXPECT_EQ(request.path, "/schema.json");
    }
}

TEST_F(AppUpdateCheckTest, GivesUpAtTheDeadline) {
    FakeHttpServer::Response silent;
    // The request is taken and recorded but gets no answer, which leaves the deadline as the one
    // thing that can end this check.
    silent.silent = true;
    server_.setResponse("/schema.json", silent);

    // The deadline runs in the test's time: it expires once the request has gone out.
    std::chrono::milliseconds asked{0};
    std::function<void()> expire;
    // Uses the service's own deadline instead of the fixture's five seconds, so the value seen by
    // the hook below is the one a real check asks for.
    AppUpdateService::Endpoint endpoint{server_.url(), AppUpdateService::kDeadline, true};
    // Stands in for a real timer: it notes the duration and keeps the callback, and the test
    // decides when time is up. Both locals are captured by reference and must outlive the check.
    endpoint.startDeadline = [&](std::chrono::milliseconds deadline, std::function<void()> fire) {
        asked = deadline;
        expire = std::move(fire);
    };
    // The outer optional says whether the check has returned at all, the inner one is its result.
    // A single optional could not tell "still running" from "finished without an offer".
    std::optional<std::optional<AppUpdateOffer>> result;
    // Takes everything as parameters because a coroutine's frame keeps its parameters, while
    // captures would stay in the lambda object.
    auto run = [](AppUpdateService::Endpoint e,
                  std::optional<std::optional<AppUpdateOffer>>* out) -> QCoro::Task<> {
        *out = co_await AppUpdateService::check(std::move(e));
    };
    app::startDetached(run(endpoint, &result), QStringLiteral("Update check in the test"));
    ASSERT_TRUE(testsupport::waitFor([&] { return server_.requests().size() == 1; }));
    EXPECT_EQ(asked, std::chrono::milliseconds(10000)) << "ten seconds for the whole answer";
    // The condition is never met, so this just lets events run for the whole wait and gives a
    // check that ends too early the chance to show it.
    testsupport::waitFor([] { return false; }, 100);
    EXPECT_FALSE(result.has_value()) << "still waiting for the answer";
    ASSERT_TRUE(expire);
    expire();
    ASSERT_TRUE(testsupport::waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(*result, std::nullopt);
}

TEST_F(AppUpdateCheckTest, OnlyTheInjectedTestSwitchTurnsTheCheckOff) {
    server_.setResponse("/schema.json", {200, linuxSchema("9.0.0"), {}});

    // The switch is static and outlasts the fixture, so it has to be turned back before the second
    // half and before the next test. The expectations in between do not leave the function when
    // they fail, so the reset is reached.
    AppUpdateService::setCheckDisabledForTesting(true);
    EXPECT_EQ(check(), std::nullopt);
    EXPECT_TRUE(server_.requests().isEmpty());
    AppUpdateService::setCheckDisabledForTesting(false);

    qputenv("BRANTHOLM_TEST", "true");  // the environment variable of earlier builds
    EXPECT_EQ(check(), kNineOffer);
    qunsetenv("BRANTHOLM_TEST");
    // The single request belongs to the second check; the disabled one sent nothing.
    EXPECT_EQ(server_.requests().size(), 1);
}

TEST_F(AppUpdateCheckTest, ProductionPathRequiresHttps) {
    server_.setResponse("/schema.json", {200, linuxSchema("9.0.0"), {}});
    // The settings are shared by the whole process, so the old ones are kept and put back for the
    // tests that follow.
    const app::InstallationSettings previous = app::InstallationSettings::current();
    app::InstallationSettings settings = previous;
    settings.webHost = server_.url().toString();
    app::InstallationSettings::setCurrent(settings);

    // Covers both ways to the address: taken from the stored web host, and passed in with the last
    // field false. The server would serve a valid offer, so the empty request list shows that the
    // address alone stopped both.
    EXPECT_EQ(testsupport::runTask(AppUpdateService::check()), std::nullopt);
    EXPECT_EQ(testsupport::runTask(
                  AppUpdateService::check(AppUpdateService::Endpoint{server_.url(), 5s, false})),
              std::nullopt);
    app::InstallationSettings::setCurrent(previous);
    EXPECT_TRUE(server_.requests().isEmpty());
}

TEST(AppUpdateOfferFor, ReadsTheSchema) {
    struct Case {
        const char* schema;
        std::optional<AppUpdateOffer> expected;
    };
    const auto offer = [](const char* version, const char* url) {
        return std::optional<AppUpdateOffer>(
            AppUpdateOffer{QString::fromLatin1(version), QString::fromLatin1(url)});
    };
    // An entry's own version comes first; a missing or blank one falls back to the top level, and
    // a number such as 3 is read as "3". List items that are not objects are skipped, yet the
    // first linux entry decides: an empty address there gives nullopt although a good entry
    // follows. "v3.0" is refused because its first position counts as 0, which is below 2.
    const std::vector<Case> cases = {
        {R"({"platforms":[{"name":"LINUX","url":"https://a.example/d","version":"2.2.10"}]})",
         offer("2.2.10", "https://a.example/d")},
        {R"({"version":" 3.0 ","platforms":[{"name":"linux","url":"https://a.example/d"}]})",
         offer("3.0", "https://a.example/d")},
        {R"({"version":"3.0","platforms":[{"name":"linux","url":"https://a.example/d","version":" "}]})",
         offer("3.0", "https://a.example/d")},
        {R"({"platforms":[{"name":"linux","url":"https://a.example/d","version":3}]})",
         offer("3", "https://a.example/d")},
        {R"({"platforms":[7,"linux",{"name":"linux","url":"https://a.example/d","version":"3"}]})",
         offer("3", "https://a.example/d")},
        {R"({"platforms":[{"name":"linux","url":"https://a.example/d"}]})", std::nullopt},
        {R"({"version":"3","platforms":[{"name":"linux","url":""},
            {"name":"linux","url":"https://a.example/d"}]})",
         std::nullopt},
        {R"({"version":"3","platforms":[{"name":"linux"}]})", std::nullopt},
        {R"({"version":"3","platforms":[{"url":"https://a.example/d"}]})", std::nullopt},
        {R"({"version":"3","platforms":{"name":"linux","url":"https://a.example/d"}})",
         std::nullopt},
        {R"({"version":"3"})", std::nullopt},
        {R"([{"name":"linux","url":"https://a.example/d","version":"3"}])", std::nullopt},
        {R"({"platforms":[{"name":"linux","url":"https://a.example/d","version":"v3.0"}]})",
         std::nullopt},
        // Only an absolute https address with a host is offered.
        {R"({"version":"3","platforms":[{"name":"linux","url":"http://a.example/d"}]})",
         std::nullopt},
        {R"({"version":"3","platforms":[{"name":"linux","url":"ftp://a.example/d"}]})",
         std::nullopt},
        {R"({"version":"3","platforms":[{"name":"linux","url":"/download"}]})", std::nullopt},
        {R"({"version":"3","platforms":[{"name":"linux","url":"https:///d"}]})", std::nullopt},
        {R"({"version":"3","platforms":[{"name":"linux","url":"javascript:alert"}]})",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.schema);
        // 2.2.6 plays the installed version. Json::parse throws on malformed text, so each row
        // must be valid JSON; broken text is covered by JudgesTheAnswer.
        EXPECT_EQ(AppUpdateService::offerFor(QStringLiteral("2.2.6"), QStringLiteral("linux"),
                                             Json::parse(c.schema)),
                  c.expected);
    }
}

TEST(AppUpdateOfferFor, UsesThisBuildsPlatformName) {
    EXPECT_EQ(AppUpdateService::currentPlatformName(), QStringLiteral("linux"));
}

TEST(AppUpdateIsVersionLower, ComparesNumbersPositionByPosition) {
    struct Case {
        const char* a;
        const char* b;
        bool lower;
    };
    // Missing positions count as 0, so "1.2" equals "1.2.0", and what follows a "-" or "+" is
    // ignored. A position that is no number counts as 0 too: "2.x.9" is read as 2.0.9 and lies
    // below 2.0.10, and "v2.0" is read as 0.0 and lies below 1.0.
    const std::vector<Case> cases = {
        {"1.2.3", "1.2.10", true},  {"1.2.10", "1.2.3", false},    {"1.2", "1.2.0", false},
        {"1.2.0", "1.2", false},    {"1.2", "1.2.1", true},        {"1.2.3", "1.2.3-beta", false},
        {"1.2.3+5", "1.2.4", true}, {"1.2.4+1", "1.2.4+9", false}, {"1.0", "v2.0", false},
        {"v2.0", "1.0", true},      {"", "0.0.1", true},           {"", "0", false},
        {" 2.2.6 ", "2.2.7", true}, {"2.x.9", "2.0.10", true},     {"1.0-rc+7", "1.0.1", true},
        {"3", "2.9.9", false},      {"2.2.6", "2.2.6", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " < " + c.b);
        EXPECT_EQ(
            AppUpdateService::isVersionLower(QString::fromLatin1(c.a), QString::fromLatin1(c.b)),
            c.lower);
    }
}

}  // namespace
