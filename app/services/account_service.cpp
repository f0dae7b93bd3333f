/*
 * Carries out the account operations as single HTTP exchanges and turns the outcome into a reply
 * envelope. An operation checks its arguments, builds a JSON body and passes it to Exchange, which
 * resolves the address, sends, parses the text and lets a reader function convert the data. The
 * helpers report trouble by throwing, and the catch block in Exchange makes that a status 500
 * envelope. The Google validation calls Send itself because it needs the HTTP status, which
 * Exchange drops.
 */
#include "services/account_service.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QUrl>
#include <memory>
#include <stdexcept>
#include <string>

#include "config/app_config.h"
#include "config/platform_profile.h"
#include "models/json_fields.h"
#include "utils/bounded_reply.h"
#include "utils/log.h"

namespace app {

namespace {

using Json = nlohmann::ordered_json;

// A failure on the way to or from the server; its text follows the operation's prefix.
class TransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct HttpReply {
    int status = 0;
    QString text;
};

bool IsLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// The base address and the path joined as they stand: no separator is added or removed.
QUrl Address(const char* path) {
    const QString text = AppConfig::serverBaseUrl() + QString::fromLatin1(path);
    const QUrl url(text, QUrl::StrictMode);
    // An empty base leaves only the path, which parses as a relative URL and stops here.
    // StrictMode makes malformed text invalid instead of letting QUrl repair it.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        throw TransportError("no usable account server address is configured");
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) {
        return url;
    }
    if (scheme == QLatin1String("http") && IsLoopbackHost(url.host())) {
        return url;
    }
    throw TransportError(
        "the account server address must use https (plain http only to this machine)");
}

// The reply body as text, by the character set its content type names: UTF-8 for JSON that
// names none, Latin-1 for anything else that names none or names one we do not know.
QString Decode(const QByteArray& body, const QByteArray& contentType) {
    QByteArray media = contentType;
    QByteArray charset;
    const QList<QByteArray> parts = contentType.split(';');
    media = parts.value(0).trimmed().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        if (part.toLower().startsWith("charset=")) {
            charset = part.mid(8).trimmed();
            // A lone quote mark both starts and ends with a quote, so the size test keeps it from
            // passing as a pair. A quoted utf-8 is 7 characters long, and mid(1, 5) leaves the
            // bare name.
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"')) {
                charset = charset.mid(1, charset.size() - 2);
            }
        }
    }
    if (charset.isEmpty()) {
        return media == "application/json" ? QString::fromUtf8(body) : QString::fromLatin1(body);
    }
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid()) {
        return QString::fromLatin1(body);
    }
    return decoder.decode(body);
}

// One request on a connection of its own; throws TransportError unless a whole reply came.
QCoro::Task<HttpReply> Send(QByteArray method, QUrl url, std::optional<QByteArray> body,
                            QByteArray authorization = {}) {
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/json");
    if (!authorization.isEmpty()) {
        request.setRawHeader("AuthorizationV2", authorization);
    }
    // A redirect comes back as an ordinary reply, so the body and the session key are not sent on
    // to a target that Address has not checked.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);

    acceptDecodableCodings(request);

    // The manager owns the reply, and the coroutine frame owns the manager. It has to outlive the
    // wait, because the reply's Content-Type header is still read after it.
    auto manager = std::make_unique<QNetworkAccessManager>();
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = manager->sendCustomRequest(request, method, body.value_or(QByteArray()));

    const BoundedReply read =
        co_await readBoundedReply(reply, AccountService::kMaxReplySize, AccountService::kTimeout);
    // Only a whole reply gets past this switch. The limits are told in larger units by integer
    // division: 30000 / 1000 gives 30 seconds and 1048576 / 1024 gives 1024 KiB.
    switch (read.end) {
        case BoundedReply::End::kWhole:
            break;
        case BoundedReply::End::kTimedOut:
            throw TransportError("the account server did not answer within " +
                                 std::to_string(AccountService::kTimeout.count() / 1000) +
                                 " seconds");
        case BoundedReply::End::kTooLarge:
            throw TransportError("the reply is larger than " +
                                 std::to_string(AccountService::kMaxReplySize / 1024) + " KiB");
        case BoundedReply::End::kBroken:
            throw TransportError(read.error.toStdString());
    }
    co_return HttpReply{read.status, Decode(read.body, reply->rawHeader("Content-Type"))};
}

// The reply text as a JSON value. The parser's own message quotes what it read, which may be
// anything the server sent, so only the place is told.
Json ParseReply(const QString& text) {
    // The byte position in the error counts in this UTF-8 copy, not in the body received: a
    // Latin-1 character above 127 grows from one byte to two.
    const std::string utf8 = json_fields::utf8(text);
    try {
        return Json::parse(utf8);
    } catch (const Json::parse_error& e) {
        throw TransportError("the reply is not JSON (at byte " + std::to_string(e.byte) + ")");
    }
}

// The reader for operations whose data is a plain yes or no. It converts nothing: 1 or "true"
// throws, and the message names only the JSON type, not the value.
bool ReadBoolean(const Json& data) {
    if (!data.is_boolean()) {
        throw std::invalid_argument(std::string("\"data\" is not a boolean but ") +
                                    data.type_name());
    }
    return data.get<bool>();
}

template <typename T>
BaseResponse<T> LocalFailure(const char* message) {
    BaseResponse<T> response;
    response.status = 400;
    response.message = QString::fromLatin1(message);
    return response;
}

// The error text is read as UTF-8 because Send stores the network error that way through
// toStdString. A login answered with "<html>" yields "Error during login: the reply is not JSON
// (at byte 1)".
template <typename T>
BaseResponse<T> Failure(const char* prefix, const std::exception& error) {
    BaseResponse<T> response;
    response.status = 500;
    response.message = QString::fromLatin1(prefix) + QString::fromUtf8(error.what());
    return response;
}

QByteArray Body(const Json& json) {
    return QByteArray::fromStdString(json.dump());
}

// Steps 2 to 6 of every operation; every failure becomes a 500 with `prefix`.
template <typename T, typename Reader>
QCoro::Task<BaseResponse<T>> Exchange(const char* prefix, QByteArray method, const char* path,
                                      std::optional<QByteArray> body, Reader reader,
                                      QByteArray authorization = {}, bool logAddress = false) {
    // prefix and path are bare pointers, and prefix is read again after the wait, so callers must
    // pass literals or constants that outlive the coroutine. The helpers and the reader run inside
    // this block so that what they throw reaches the catch below.
    try {
        const QUrl url = Address(path);
        if (logAddress) {
            logLine(QStringLiteral("begin to login url: ") + url.toString(QUrl::RemoveUserInfo));
        }
        const HttpReply reply = co_await Send(method, url, std::move(body), authorization);
        co_return BaseResponse<T>::fromJson(ParseReply(reply.text), reader);
    } catch (const std::exception& e) {
        co_return Failure<T>(prefix, e);
    }
}

}  // namespace

// Presence, not content, decides what is sent: a password that is set but empty still goes into
// the body, and with neither credential the body holds the e-mail alone.
QCoro::Task<BaseResponse<UserLoginResult>> AccountService::login(QString email,
                                                                 LoginCredentials credentials) {
    if (email.isEmpty()) {
        co_return LocalFailure<UserLoginResult>("Email should not be empty");
    }
    Json body = Json::object();
    body["email"] = json_fields::utf8(email);
    if (credentials.password) {
        body["password"] = json_fields::utf8(*credentials.password);
    }
    if (credentials.verifyCode) {
        body["verifyCode"] = json_fields::utf8(*credentials.verifyCode);
    }
    co_return co_await Exchange<UserLoginResult>("Error during login: ", "POST", kLoginPath,
                                                 Body(body), &UserLoginResult::fromJson,
                                                 QByteArray(), true);
}

QCoro::Task<BaseResponse<bool>> AccountService::sendVerifyCode(QString email) {
    if (email.isEmpty()) {
        co_return LocalFailure<bool>("Email should not be empty");
    }
    Json body = Json::object();
    body["email"] = json_fields::utf8(email);
    co_return co_await Exchange<bool>("Error sending verification code: ", "POST",
                                      kSendVerifyCodePath, Body(body), &ReadBoolean);
}

// The checks run in a fixed order and the first that fails gives the message: with a password and
// an empty confirmation the answer is that the confirmation is missing, not that the two differ.
QCoro::Task<BaseResponse<bool>> AccountService::registerAccount(QString email, QString password,
                                                                QString confirmation,
                                                                QString code) {
    if (email.isEmpty()) {
        co_return LocalFailure<bool>("Email should not be empty");
    }
    if (password.isEmpty()) {
        co_return LocalFailure<bool>("Password should not be empty");
    }
    if (confirmation.isEmpty()) {
        co_return LocalFailure<bool>("Password confirmation should not be empty");
    }
    if (password != confirmation) {
        co_return LocalFailure<bool>("Passwords do not match");
    }
    if (code.isEmpty()) {
        co_return LocalFailure<bool>("Verification code should not be empty");
    }
    Json body = Json::object();
    body["email"] = json_fields::utf8(email);
    body["passwordInput1"] = json_fields::utf8(password);
    body["passwordInput2"] = json_fields::utf8(confirmation);
    body["verifyCode"] = json_fields::utf8(code);
    co_return co_await Exchange<bool>("Error during registration: ", "POST", kRegisterPath,
                                      Body(body), &ReadBoolean);
}

QCoro::Task<BaseResponse<bool>> AccountService::sendRegisterVerifyCode(QString email) {
    if (email.isEmpty()) {
        co_return LocalFailure<bool>("Email should not be empty");
    }
    Json body = Json::object();
    body["email"] = json_fields::utf8(email);
    co_return co_await Exchange<bool>("Error sending registration verification code: ", "POST",
                                      kSendRegisterVerifyCodePath, Body(body), &ReadBoolean);
}

// An empty key has to be stopped here, since Send would otherwise leave the header out and ask
// without a session.
QCoro::Task<BaseResponse<UserInfoPO>> AccountService::getUserInfo(QString sessionKey) {
    if (sessionKey.isEmpty()) {
        co_return LocalFailure<UserInfoPO>("Session key should not be empty");
    }
    co_return co_await Exchange<UserInfoPO>("Error getting user info: ", "GET", kUserInfoPath,
                                            std::nullopt, &UserInfoPO::fromJson,
                                            sessionKey.toUtf8());
}

// There is no argument to check. The empty body and the std::nullopt of getUserInfo are the same
// to Send, which turns both into no bytes.
QCoro::Task<BaseResponse<bool>> AccountService::logout() {
    co_return co_await Exchange<bool>("Error during logout: ", "POST", kLogoutPath, QByteArray(),
                                      &ReadBoolean);
}

// Goes to Send directly, because a failure must come back as std::nullopt and not as a status 500
// envelope. Building the body and the address inside the try block brings their exceptions to the
// same result.
QCoro::Task<std::optional<BaseResponse<Account>>> AccountService::validateGoogleSignIn(
    QString idToken, QString email) {
    try {
        Json body = Json::object();
        body["idToken"] = json_fields::utf8(idToken);
        body["code"] = json_fields::utf8(email);
        body["clientPlatform"] = platform::kUpperName;
        body["platform"] = "GOOGLE";
        const HttpReply reply = co_await Send("POST", Address(kThirdPartyLoginPath), Body(body));
        if (reply.status != 200) {
            logLine(QStringLiteral("Server validation failed: ") + QString::number(reply.status));
            co_return std::nullopt;
        }
        // HTTP 200 does not mean the sign-in was accepted: an envelope with another status of its
        // own is still returned, so the caller has to look at it.
        BaseResponse<Account> envelope =
            BaseResponse<Account>::fromJson(ParseReply(reply.text), &Account::fromJson);
        logLine(QStringLiteral("Server response: status=") + QString::number(envelope.status) +
                QStringLiteral(", message=") + envelope.message);
        co_return envelope;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Error validating with server: ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

}  // namespace app
