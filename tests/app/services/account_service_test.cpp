#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>

#include "config/app_config.h"
#include "services/account_service.h"
#include "support/app/compressed_body.h"
#include "support/app/fake_http_server.h"
#include "support/app/log_capture.h"
#include "support/app/run_task.h"
#include "support/app/virtual_time.h"
#include "support/wait.h"

using app::AccountService;
using app::AppConfig;
using app::BaseResponse;
using app::LoginCredentials;
using testsupport::FakeHttpServer;
using testsupport::runTask;
using namespace std::chrono_literals;

namespace {

FakeHttpServer::Response Json(const QByteArray& body, int http = 200,
                              const QByteArray& type = "application/json") {
    return FakeHttpServer::Response{http, body, {{"Content-Type", type}}};
}

class AccountServiceTest : public ::testing::Test {
protected:
    void SetUp() override { useServer(server.url().toString()); }
    void TearDown() override { AppConfig::resetForTesting(); }

    static void useServer(const QString& base) {
        AppConfig::resetForTesting();
        AppConfig::initialize(QStringList{QStringLiteral("--server-url=") + base});
    }

    // Every path answers the same envelope.
    void answerEverywhere(const FakeHttpServer::Response& response) {
        for (const char* path :
             {AccountService::kLoginPath, AccountService::kSendVerifyCodePath,
              AccountService::kRegisterPath, AccountService::kSendRegisterVerifyCodePath,
              AccountService::kUserInfoPath, AccountService::kLogoutPath,
              AccountService::kThirdPartyLoginPath}) {
            server.setResponse(path, response);
        }
    }

    FakeHttpServer server;
};

// One line per operation: what it sends.
TEST_F(AccountServiceTest, EachOperationSendsItsMethodPathHeadersAndBodyInKeyOrder) {
    answerEverywhere(Json(R"({"status":200,"data":true})"));
    struct Case {
        const char* what;
        std::function<void()> call;
        QByteArray method;
        QByteArray path;
        QByteArray body;
        QByteArray authorization;
    };
    const Case cases[] = {
        {"login with a password",
         [] { runTask(AccountService::login("ada@example.com", {.password = " pw "})); }, "POST",
         "/user/v1/node/login", R"({"email":"ada@example.com","password":" pw "})", ""},
        {"login with the code alone",
         [] { runTask(AccountService::login("ada@example.com", {.verifyCode = "123456"})); },
         "POST", "/user/v1/node/login", R"({"email":"ada@example.com","verifyCode":"123456"})", ""},
        {"login with both, password first",
         [] { runTask(AccountService::login("a@b", {.password = "p", .verifyCode = "1"})); },
         "POST", "/user/v1/node/login", R"({"email":"a@b","password":"p","verifyCode":"1"})", ""},
        {"login with neither sends the e-mail alone", [] { runTask(AccountService::login(" ")); },
         "POST", "/user/v1/node/login", R"({"email":" "})", ""},
        {"sign-in code", [] { runTask(AccountService::sendVerifyCode("é@b")); }, "POST",
         "/user/v1/node/send-verify-code", "{\"email\":\"\xc3\xa9@b\"}", ""},
        {"registration",
         [] { runTask(AccountService::registerAccount("a@b", "pw1", "pw1", "42")); }, "POST",
         "/user/v1/node/register",
         R"({"email":"a@b","passwordInput1":"pw1","passwordInput2":"pw1","verifyCode":"42"})", ""},
        {"registration code", [] { runTask(AccountService::sendRegisterVerifyCode("a@b")); },
         "POST", "/user/v1/node/register/send-verify-code", R"({"email":"a@b"})", ""},
        {"user record", [] { runTask(AccountService::getUserInfo("session-7")); }, "GET",
         "/user/v1/node/get-user-info", "", "session-7"},
        {"sign-out", [] { runTask(AccountService::logout()); }, "POST", "/user/v1/node/logout", "",
         ""},
        {"Google validation",
         [] { runTask(AccountService::validateGoogleSignIn("id.token.sig", "ada@gmail.com")); },
         "POST", "/user/v1/node/third-party-login",
         R"({"idToken":"id.token.sig","code":"ada@gmail.com","clientPlatform":"LINUX","platform":"GOOGLE"})",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.clearRequests();
        c.call();
        ASSERT_EQ(server.requests().size(), 1);
        const FakeHttpServer::Request& request = server.requests().front();
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.path, c.path);
        EXPECT_EQ(request.body, c.body);
        EXPECT_EQ(request.headers.value("content-type"), "application/json");
        EXPECT_EQ(request.headers.value("authorizationv2"), c.authorization);
        EXPECT_EQ(request.headers.contains("authorizationv2"), !c.authorization.isEmpty());
    }
}

TEST_F(AccountServiceTest, LocalChecksAnswer400InOrderAndSendNothing) {
    struct Case {
        const char* what;
        std::function<BaseResponse<bool>()> call;
        const char* message;
    };
    const Case cases[] = {
        {"login without e-mail",
         [] {
             const auto r = runTask(AccountService::login("", {.password = "p"}));
             return BaseResponse<bool>{std::nullopt, r.status, r.message};
         },
         "Email should not be empty"},
        {"sign-in code without e-mail", [] { return runTask(AccountService::sendVerifyCode("")); },
         "Email should not be empty"},
        {"registration code without e-mail",
         [] { return runTask(AccountService::sendRegisterVerifyCode("")); },
         "Email should not be empty"},
        {"registration without e-mail",
         [] { return runTask(AccountService::registerAccount("", "", "", "")); },
         "Email should not be empty"},
        {"registration without password",
         [] { return runTask(AccountService::registerAccount("a", "", "x", "1")); },
         "Password should not be empty"},
        {"registration without confirmation (the code is not looked at)",
         [] { return runTask(AccountService::registerAccount("a", "pw", "", "")); },
         "Password confirmation should not be empty"},
        {"confirmation one character off",
         [] { return runTask(AccountService::registerAccount("a", "pw1", "pw2", "")); },
         "Passwords do not match"},
        {"registration without code",
         [] { return runTask(AccountService::registerAccount("a", "pw", "pw", "")); },
         "Verification code should not be empty"},
        {"user record without session key",
         [] {
             const auto r = runTask(AccountService::getUserInfo(""));
             return BaseResponse<bool>{std::nullopt, r.status, r.message};
         },
         "Session key should not be empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BaseResponse<bool> reply = c.call();
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.message, QString::fromLatin1(c.message));
        EXPECT_FALSE(reply.data);
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AccountServiceTest, RepliesAreEnvelopesWhateverTheHttpStatusAndEverythingElseIs500) {
    struct Case {
        const char* what;
        FakeHttpServer::Response response;
        std::int64_t status;
        const char* message;  // exact, or the prefix when `prefixOnly`
        bool prefixOnly;
        bool hasData;
    };
    const Case cases[] = {
        {"an error envelope under HTTP 401", Json(R"({"status":401,"message":"expired"})", 401),
         401, "expired", false, false},
        {"success without data", Json(R"({"status":200})"), 200, "", false, false},
        {"a null message reads as empty", Json(R"({"status":20017,"message":null,"data":null})"),
         20017, "", false, false},
        {"sign-in data without its required keys", Json(R"({"status":200,"data":{"userId":"u1"}})"),
         500, "Error during login: ", true, false},
        {"sign-in data of the right shape",
         Json(R"({"status":200,"data":{"userId":"u1","sessionKey":"","success":true}})"), 200, "",
         false, true},
        {"an HTML error page", Json("<html><body>Bad gateway</body></html>", 502, "text/html"), 500,
         "Error during login: the reply is not JSON", true, false},
        {"a status written as text", Json(R"({"status":"200"})"), 500, "Error during login: ", true,
         false},
        {"a JSON array", Json("[1,2]"), 500, "Error during login: ", true, false},
        {"a redirect is not followed",
         FakeHttpServer::Response{302, "", {{"Location", "/elsewhere"}}}, 500,
         "Error during login: the reply is not JSON", true, false},
        {"a reply over the size limit",
         Json(R"({"status":200,"message":")" + QByteArray(AccountService::kMaxReplySize, 'x') +
              "\"}"),
         500, "Error during login: the reply is larger than", true, false},
    };
    server.setResponse("/elsewhere", Json(R"({"status":200})"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.clearRequests();
        server.setResponse(AccountService::kLoginPath, c.response);
        const auto reply = runTask(AccountService::login("a@b", {.password = "p"}));
        EXPECT_EQ(reply.status, c.status);
        if (c.prefixOnly) {
            EXPECT_TRUE(reply.message.startsWith(QString::fromLatin1(c.message)))
                << reply.message.left(200).toStdString();
        } else {
            EXPECT_EQ(reply.message, QString::fromLatin1(c.message));
        }
        EXPECT_EQ(reply.data.has_value(), c.hasData);
        EXPECT_EQ(server.requests().size(), 1) << "one request, no retry, no redirect followed";
    }
}

// A reply must arrive whole and within the limit, however it is framed or coded: a server that
// breaks off after a complete-looking envelope, or compresses a huge one, is a failure on the
// way, never an answer.
TEST_F(AccountServiceTest, RepliesCutShortOrOverTheLimitFailWhateverTheirFraming) {
    using testsupport::Coding;
    using testsupport::compressed;
    const QByteArray envelope = R"({"status":200,"data":true,"message":"ok"})";
    // The envelope is whole before the cut; only the padding after it is missing.
    const QByteArray padded = envelope + QByteArray(3000, ' ');
    const auto cut = [](FakeHttpServer::Response response, qint64 at) {
        response.bodyCutAfter = at;
        return response;
    };
    const auto coded = [](const QByteArray& body, const QByteArray& coding) {
        return FakeHttpServer::Response{
            200, body, {{"Content-Type", "application/json"}, {"Content-Encoding", coding}}};
    };
    const QByteArray gzipped = compressed(envelope, Coding::kGzip);
    struct Case {
        const char* what;
        FakeHttpServer::Response response;
        const char* message;  // the start of the message; "" for the envelope itself
    };
    const auto chunked = [&] {
        FakeHttpServer::Response response = Json(padded);
        response.chunked = true;
        return response;
    };
    const auto reset = [&] {
        FakeHttpServer::Response response = Json(padded);
        response.reset = true;
        return response;
    };
    const Case cases[] = {
        {"a body shorter than its Content-Length", cut(Json(padded), envelope.size()),
         "Error during logout: the reply did not arrive whole"},
        {"an error status whose body is cut short", cut(Json(padded, 500), envelope.size()),
         "Error during logout: the reply did not arrive whole"},
        {"chunks without the last one", cut(chunked(), envelope.size()),
         "Error during logout: the reply did not arrive whole"},
        {"a connection reset part-way", cut(reset(), envelope.size()),
         "Error during logout: the reply did not arrive whole"},
        {"gzip broken off before its trailer", cut(coded(gzipped, "gzip"), gzipped.size() - 8),
         "Error during logout: the reply did not arrive whole"},
        {"gzip whose coding stops short of its end",
         coded(gzipped.left(gzipped.size() - 8), "gzip"),
         "Error during logout: the reply's compressed body ended before its end"},
        {"gzip that is not gzip", coded("not gzip at all", "gzip"),
         "Error during logout: the reply's compressed body is damaged"},
        {"a coding that was not offered", coded(envelope, "br"),
         "Error during logout: the reply uses a content coding that was not offered"},
        {"a gzip bomb of 64 MiB", coded(testsupport::gzipBomb(64 * 1024 * 1024), "gzip"),
         "Error during logout: the reply is larger than 1024 KiB"},
        {"deflate over the limit by a little",
         coded(compressed(R"({"status":200,"message":")" +
                              QByteArray(AccountService::kMaxReplySize, 'a') + "\"}",
                          Coding::kDeflate),
               "deflate"),
         "Error during logout: the reply is larger than 1024 KiB"},
        {"a whole reply in gzip", coded(gzipped, "gzip"), ""},
        {"a whole reply in zlib's deflate",
         coded(compressed(envelope, Coding::kDeflate), "deflate"), ""},
        {"a whole reply in gzip, chunked",
         [&] {
             FakeHttpServer::Response response = coded(gzipped, "gzip");
             response.chunked = true;
             return response;
         }(),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.setResponse(AccountService::kLogoutPath, c.response);
        const BaseResponse<bool> reply = runTask(AccountService::logout());
        if (*c.message == '\0') {
            EXPECT_EQ(reply.status, 200);
            EXPECT_EQ(reply.data, true);
            EXPECT_EQ(reply.message, "ok");
        } else {
            EXPECT_EQ(reply.status, 500);
            EXPECT_FALSE(reply.data);
            EXPECT_TRUE(reply.message.startsWith(QString::fromLatin1(c.message)))
                << reply.message.left(200).toStdString();
        }
    }
}

TEST_F(AccountServiceTest, EachOperationHasItsOwnPrefixAndBooleanData) {
    answerEverywhere(Json(R"({"status":200,"data":"yes"})"));
    EXPECT_TRUE(runTask(AccountService::sendVerifyCode("a"))
                    .message.startsWith("Error sending verification code: "));
    EXPECT_TRUE(runTask(AccountService::sendRegisterVerifyCode("a"))
                    .message.startsWith("Error sending registration verification code: "));
    EXPECT_TRUE(runTask(AccountService::registerAccount("a", "p", "p", "1"))
                    .message.startsWith("Error during registration: "));
    EXPECT_TRUE(runTask(AccountService::logout()).message.startsWith("Error during logout: "));
    EXPECT_TRUE(
        runTask(AccountService::getUserInfo("s")).message.startsWith("Error getting user info: "));

    answerEverywhere(Json(R"({"status":200,"data":false,"message":"not sent"})"));
    const BaseResponse<bool> refused = runTask(AccountService::sendVerifyCode("a"));
    EXPECT_EQ(refused.status, 200);
    EXPECT_EQ(refused.data, false);
    EXPECT_EQ(refused.message, "not sent");
}

TEST_F(AccountServiceTest, TheReplyIsDecodedByTheCharacterSetItsTypeNames) {
    const QByteArray utf8 = "{\"status\":1,\"message\":\"\xc3\xa9\"}";
    const QByteArray latin1 = "{\"status\":1,\"message\":\"\xe9\"}";
    struct Case {
        const char* what;
        QByteArray body;
        QByteArray type;
    };
    const Case cases[] = {
        {"JSON without a character set is UTF-8", utf8, "application/json"},
        {"a named character set", latin1, "application/json; charset=ISO-8859-1"},
        {"anything else without one is Latin-1", latin1, "text/plain"},
        {"an unknown character set falls back to Latin-1", latin1,
         "application/json; charset=x-unknown"},
        {"a quoted UTF-8", utf8, "application/json; charset=\"utf-8\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.setResponse(AccountService::kLogoutPath, Json(c.body, 200, c.type));
        EXPECT_EQ(runTask(AccountService::logout()).message, QStringLiteral("é"));
    }
}

TEST_F(AccountServiceTest, UnusableAddressesFailWithoutSending) {
    struct Case {
        const char* what;
        QString base;
        const char* message;
    };
    const Case cases[] = {
        {"no address", QString(), "Error during logout: no usable account server address"},
        {"plain http to another host", QStringLiteral("http://accounts.example"),
         "Error during logout: the account server address must use https"},
        {"a path without a host", QStringLiteral("/user"),
         "Error during logout: no usable account server address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useServer(c.base);
        const BaseResponse<bool> reply = runTask(AccountService::logout());
        EXPECT_EQ(reply.status, 500);
        EXPECT_TRUE(reply.message.startsWith(QString::fromLatin1(c.message)))
            << reply.message.toStdString();
    }
    EXPECT_TRUE(server.requests().isEmpty());

    // A refused connection on this machine.
    quint16 closedPort = 0;
    {
        FakeHttpServer gone;
        closedPort = static_cast<quint16>(gone.url().port());
    }
    useServer(QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
    const BaseResponse<bool> refused = runTask(AccountService::logout());
    EXPECT_EQ(refused.status, 500);
    EXPECT_TRUE(refused.message.startsWith("Error during logout: "))
        << refused.message.toStdString();
}

TEST_F(AccountServiceTest, ARequestWithoutAnswerEndsAfterItsTimeOut) {
    testsupport::VirtualTime time;
    FakeHttpServer::Response silent;
    silent.silent = true;
    server.setResponse(AccountService::kLoginPath, silent);
    std::optional<BaseResponse<app::UserLoginResult>> reply;
    auto body = [&]() -> QCoro::Task<> {
        const LoginCredentials credentials{.password = "p"};
        reply = co_await AccountService::login("a@b", credentials);
    };
    auto task = body();
    ASSERT_TRUE(testsupport::waitFor([&] { return server.requests().size() == 1; }));
    time.advance(AccountService::kTimeout - 1ms);
    EXPECT_FALSE(reply);
    time.advance(1ms);
    ASSERT_TRUE(testsupport::waitFor([&] { return reply.has_value(); }));
    EXPECT_EQ(reply->status, 500);
    EXPECT_EQ(reply->message,
              "Error during login: the account server did not answer within 30 seconds");
}

TEST_F(AccountServiceTest, GoogleValidationReadsOnlyHttp200) {
    const QByteArray account =
        R"({"userId":"g1","email":"ada@gmail.com","freshToken":null,"accessToken":"t","expiredAt":1900000000000})";
    struct Case {
        const char* what;
        FakeHttpServer::Response response;
        bool answered;
        std::int64_t status;
        bool hasData;
    };
    const Case cases[] = {
        {"a well-formed envelope under HTTP 500",
         Json(R"({"status":200,"data":)" + account + "}", 500), false, 0, false},
        {"a refusal under HTTP 200", Json(R"({"status":20017,"message":"no user"})"), true, 20017,
         false},
        {"the record under HTTP 200", Json(R"({"status":200,"data":)" + account + "}"), true, 200,
         true},
        {"a record of the wrong shape", Json(R"({"status":200,"data":{"userId":"g1"}})"), false, 0,
         false},
        {"HTTP 502 with a page", Json("<html/>", 502, "text/html"), false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.setResponse(AccountService::kThirdPartyLoginPath, c.response);
        const auto reply = runTask(AccountService::validateGoogleSignIn("id", "ada@gmail.com"));
        ASSERT_EQ(reply.has_value(), c.answered);
        if (reply) {
            EXPECT_EQ(reply->status, c.status);
            EXPECT_EQ(reply->data.has_value(), c.hasData);
        }
    }
}

TEST_F(AccountServiceTest, NoBodyTokenPasswordOrCodeReachesTheLog) {
    testsupport::LogCapture log;
    server.setResponse(
        AccountService::kLoginPath,
        Json(R"({"status":200,"data":{"userId":"u1","sessionKey":"sk-SECRET-1","success":true}})"));
    server.setResponse(AccountService::kUserInfoPath,
                       Json("<html>sk-SECRET-2</html>", 500, "text/html"));
    server.setResponse(
        AccountService::kThirdPartyLoginPath,
        Json(
            R"({"status":200,"message":"ok","data":{"userId":"g","email":"e","freshToken":"rt-SECRET","accessToken":"at-SECRET","expiredAt":1}})"));
    useServer(QStringLiteral("http://user:pw-SECRET@127.0.0.1:%1").arg(server.url().port()));
    runTask(AccountService::login("a@b", {.password = "pw-SECRET-3", .verifyCode = "code-SECRET"}));
    runTask(AccountService::getUserInfo("sk-SECRET-4"));
    runTask(AccountService::validateGoogleSignIn("idtoken-SECRET", "a@b"));
    EXPECT_TRUE(log.contains("begin to login url: http://127.0.0.1:"));
    EXPECT_TRUE(log.contains("Server response: status=200, message=ok"));
    EXPECT_EQ(log.leaking({"SECRET"}), QStringList());
}

}  // namespace
