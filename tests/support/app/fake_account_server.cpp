/*
 * Plays an account service on top of FakeHttpServer, whose handler passes requests without a
 * canned answer to handle(). That method matches path and method, then reads and changes the
 * in-memory users, codes and sessions. Mailing stores a code per address, a successful sign-in or
 * registration uses it up, and sign-in leaves a session key that the user-info request looks up.
 * Refusals mostly travel as HTTP 200 with an error number inside the JSON envelope.
 */
#include "support/app/fake_account_server.h"

#include <nlohmann/json.hpp>

namespace testsupport {

namespace {

using Json = nlohmann::ordered_json;

// The HTTP status is separate from the envelope's own status: a wrong password is HTTP 200
// carrying 20001, while a missing session is 401 carrying 20000.
FakeHttpServer::Response Reply(const Json& envelope, int http = 200) {
    FakeHttpServer::Response response;
    response.status = http;
    response.body = QByteArray::fromStdString(envelope.dump());
    response.headers = {{"Content-Type", "application/json"}};
    return response;
}

Json Envelope(int status, const char* message, Json data = nullptr) {
    Json json = Json::object();
    json["data"] = std::move(data);
    json["status"] = status;
    json["message"] = message;
    return json;
}

// Absent members and non-string values both come back as an empty string, so callers must rule out
// empty where it could match something.
QString Member(const Json& body, const char* key) {
    const auto it = body.find(key);
    return (it != body.end() && it->is_string()) ? QString::fromStdString(it->get<std::string>())
                                                 : QString();
}

bool Has(const Json& body, const char* key) {
    return body.contains(key);
}

}  // namespace

FakeAccountServer::FakeAccountServer(quint16 port) : http_(port) {
    http_.setHandler([this](const FakeHttpServer::Request& request) { return handle(request); });
}

void FakeAccountServer::addUser(const User& user) {
    users_.insert(user.email, user);
}

// Stores the code before calling onCodeMailed, so the callback can already read it through
// lastCode(). A second mail to the same address replaces the first code.
QString FakeAccountServer::mailCode(const QString& email) {
    const QString code = QString::number(nextCode_++);
    codes_.insert(email, code);
    if (onCodeMailed) {
        onCodeMailed(email, code);
    }
    return code;
}

FakeHttpServer::Response FakeAccountServer::handle(const FakeHttpServer::Request& request) {
    const QByteArray path = request.pathOnly();
    // With exceptions turned off, malformed JSON gives a discarded value that is not an object, so
    // email stays empty and the branches below answer normally.
    const Json body = Json::parse(request.body.constData(),
                                  request.body.constData() + request.body.size(), nullptr, false);
    const QString email = body.is_object() ? Member(body, "email") : QString();

    if (path == "/user/v1/node/login" && request.method == "POST") {
        const auto user = users_.find(email);
        if (user == users_.end()) {
            return Reply(Envelope(20017, "User does not exist"));
        }
        // The presence of a password member, not its content, selects password sign-in; without it
        // the mailed code alone must match.
        if (Has(body, "password")) {
            if (Member(body, "password") != user->password) {
                return Reply(Envelope(20001, "Wrong email or password"));
            }
            // Right password, but a code is wanted: the reply is a success with an empty session
            // key. No session is stored and no code is mailed here, so the client has to request
            // one itself.
            if (user->needsCode && !Has(body, "verifyCode")) {
                Json data = {
                    {"userId", user->userId.toStdString()}, {"sessionKey", ""}, {"success", true}};
                return Reply(Envelope(200, "success", data));
            }
        } else if (!Has(body, "verifyCode") || Member(body, "verifyCode").isEmpty() ||
                   Member(body, "verifyCode") != codes_.value(email)) {
            return Reply(Envelope(20006, "Wrong verification code"));
        }
        // A code works for one sign-in; the next needs a newly mailed one.
        codes_.remove(email);
        const QString session = QStringLiteral("session-%1").arg(nextSession_++);
        sessions_.insert(session, email);
        Json data = {{"userId", user->userId.toStdString()},
                     {"sessionKey", session.toStdString()},
                     {"success", true}};
        return Reply(Envelope(200, "success", data));
    }
    if ((path == "/user/v1/node/send-verify-code" ||
         path == "/user/v1/node/register/send-verify-code") &&
        request.method == "POST") {
        if (email.isEmpty()) {
            return Reply(Envelope(400, "email is required"));
        }
        mailCode(email);
        return Reply(Envelope(200, "success", true));
    }
    if (path == "/user/v1/node/register" && request.method == "POST") {
        if (users_.contains(email)) {
            return Reply(Envelope(20004, "Account already exists"));
        }
        // With no code mailed, value() is empty and would equal an absent verifyCode; the second
        // test refuses that case.
        if (Member(body, "verifyCode") != codes_.value(email) || codes_.value(email).isEmpty()) {
            return Reply(Envelope(20006, "Wrong verification code"));
        }
        codes_.remove(email);
        addUser(User{QStringLiteral("user-%1").arg(nextUser_++), email,
                     Member(body, "passwordInput1"), QString(), false});
        return Reply(Envelope(200, "success", true));
    }
    if (path == "/user/v1/node/get-user-info" && request.method == "GET") {
        // The lookup name is in lower case because FakeHttpServer lowers header names while
        // parsing.
        const QString session = QString::fromUtf8(request.headers.value("authorizationv2"));
        if (!sessions_.contains(session)) {
            return Reply(Envelope(20000, "not signed in"), 401);
        }
        // operator[] would insert a blank user for an unknown key, but sessions are created for
        // found users and users_ never loses entries.
        const User& user = users_[sessions_.value(session)];
        Json data = {{"userId", user.userId.toStdString()},
                     {"name", user.name.toStdString()},
                     {"email", user.email.toStdString()},
                     {"motherLang", 1}};
        return Reply(Envelope(200, "success", data));
    }
    if (path == "/user/v1/node/logout" && request.method == "POST") {
        return Reply(Envelope(200, "success", true));
    }
    return Reply(Envelope(404, "no such path"), 404);
}

}  // namespace testsupport
