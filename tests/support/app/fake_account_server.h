// A fake account server on 127.0.0.1 that behaves like the real one for the sign-in screens:
// accounts with passwords, e-mailed codes (the last one per address is kept for the test to
// "read its mail"), sessions, the user record and sign-out. Every request is recorded by the
// underlying FakeHttpServer; a canned answer for a path (setResponse) wins over the behaviour.
#pragma once

#include <QMap>
#include <QString>

#include "support/app/fake_http_server.h"

namespace testsupport {

class FakeAccountServer {
public:
    struct User {
        QString userId;
        QString email;
        QString password;
        QString name;
        // The server answers a password sign-in with an empty session key and wants the code.
        bool needsCode = false;
    };

    explicit FakeAccountServer(quint16 port = 0);

    void addUser(const User& user);
    FakeHttpServer& http() { return http_; }
    QUrl url() const { return http_.url(); }

    // The last code mailed to `email` (sign-in or registration); empty when none was.
    QString lastCode(const QString& email) const { return codes_.value(email); }
    // Sessions end: every user-info request answers 20000 "not signed in".
    void endSessions() { sessions_.clear(); }
    int sessionCount() const { return static_cast<int>(sessions_.size()); }
    // Called with each mailed code (the e2e server prints them).
    std::function<void(const QString& email, const QString& code)> onCodeMailed;

private:
    FakeHttpServer::Response handle(const FakeHttpServer::Request& request);
    QString mailCode(const QString& email);

    FakeHttpServer http_;
    QMap<QString, User> users_;        // by e-mail
    QMap<QString, QString> codes_;     // e-mail -> last code
    QMap<QString, QString> sessions_;  // session key -> e-mail
    int nextCode_ = 100000;
    int nextSession_ = 1;
    int nextUser_ = 1;
};

}  // namespace testsupport
