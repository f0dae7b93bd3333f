// The client of the account server, the REST service behind the optional online account. Each
// operation sends one JSON request to AppConfig::serverBaseUrl() followed by its path and hands
// back the server's reply envelope. None throws: a local check of the arguments answers status
// 400 with a fixed English text and sends nothing; any failure on the way answers status 500
// with the operation's English prefix followed by what went wrong. The HTTP status of a reply
// is not looked at (except by the Google validation): a JSON envelope is answered as it came.
//
// On the wire every request carries "Content-Type: application/json" (no character set), goes
// out on a connection of its own and is given kTimeout to be answered. Plain http is refused
// except to a loopback address, TLS peers are verified and redirects are not followed. A reply
// must arrive whole: one cut short or broken off part-way is a failure on the way, like a
// refused connection, and one whose body passes kMaxReplySize, on the wire or once decoded from
// gzip or deflate, is refused as too large as soon as it does. No reply body, session key,
// token, password or code is ever written to the log.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <optional>

#include "models/account.h"
#include "models/base_response.h"
#include "models/user_login_result.h"
#include "models/vo/profile/user_info_po.h"

namespace app {

// What a sign-in sends beside the e-mail: the password, the e-mailed code, or both.
struct LoginCredentials {
    std::optional<QString> password = std::nullopt;
    std::optional<QString> verifyCode = std::nullopt;
};

class AccountService {
public:
    AccountService() = delete;

    static constexpr std::chrono::milliseconds kTimeout{30000};
    static constexpr qint64 kMaxReplySize = 1024 * 1024;

    static constexpr const char* kLoginPath = "/user/v1/node/login";
    static constexpr const char* kSendVerifyCodePath = "/user/v1/node/send-verify-code";
    static constexpr const char* kRegisterPath = "/user/v1/node/register";
    static constexpr const char* kSendRegisterVerifyCodePath =
        "/user/v1/node/register/send-verify-code";
    static constexpr const char* kUserInfoPath = "/user/v1/node/get-user-info";
    static constexpr const char* kLogoutPath = "/user/v1/node/logout";
    static constexpr const char* kThirdPartyLoginPath = "/user/v1/node/third-party-login";

    // {"email", "password" when given, "verifyCode" when given}. A data-less 200 and a session
    // key of any value are answered as they came; the callers decide.
    static QCoro::Task<BaseResponse<UserLoginResult>> login(QString email,
                                                            LoginCredentials credentials = {});
    // {"email"}; data true when the sign-in code was sent.
    static QCoro::Task<BaseResponse<bool>> sendVerifyCode(QString email);
    // {"email", "passwordInput1", "passwordInput2", "verifyCode"}; data true when the account
    // was created.
    static QCoro::Task<BaseResponse<bool>> registerAccount(QString email, QString password,
                                                           QString confirmation, QString code);
    // {"email"}; data true when the registration code was sent.
    static QCoro::Task<BaseResponse<bool>> sendRegisterVerifyCode(QString email);
    // GET with the header "AuthorizationV2" holding the session key itself.
    static QCoro::Task<BaseResponse<UserInfoPO>> getUserInfo(QString sessionKey);
    // No body and no session key: the server only hears that a sign-out happened.
    static QCoro::Task<BaseResponse<bool>> logout();

    // The Google sign-in validation: {"idToken", "code" (the e-mail address), "clientPlatform",
    // "platform": "GOOGLE"}. Only a reply of HTTP status 200 is read, with an Account as its
    // data; every other status and every failure answer nothing.
    static QCoro::Task<std::optional<BaseResponse<Account>>> validateGoogleSignIn(QString idToken,
                                                                                  QString email);
};

}  // namespace app
