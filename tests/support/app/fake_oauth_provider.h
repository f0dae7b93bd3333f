// A fake Google for the installed-app sign-in: a token endpoint on 127.0.0.1 that checks the
// code, the redirect address, the client and the PKCE verifier against the challenge it was
// shown, and a fake browser that plays the consent page: it reads the authorization address the
// program opened and calls the program's loopback listener back, as Google's redirect would.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "support/app/fake_http_server.h"

namespace testsupport {

class FakeOAuthProvider {
public:
    enum class Consent {
        kGrant,       // the user agrees: a code and the state sent
        kDeny,        // error=access_denied
        kWrongState,  // a code with another state (a forged redirect)
        kNoAnswer,    // the browser never comes back
        // A forged redirect first; once its page has come back, the user's own.
        kWrongStateThenGrant,
    };
    // A page the browser was shown by the program's listener.
    struct Page {
        int status = 0;  // 0: the connection ended without an HTTP reply
        QByteArray body;
    };

    FakeOAuthProvider();

    QUrl authorizationEndpoint() const;
    QUrl tokenEndpoint() const;
    // What the program hands its browser.
    std::function<bool(const QUrl&)> browser();

    QString clientId = QStringLiteral("test-client.apps.example");
    QString clientSecret = QStringLiteral("test-secret");
    QString email = QStringLiteral("ada.lovelace@gmail.example");
    std::optional<QString> name = QStringLiteral("Ada Lovelace");
    qint64 idTokenExpiresAt = 4'000'000'000;  // seconds since the epoch
    Consent consent = Consent::kGrant;
    // The token endpoint refuses with this error code (HTTP 400).
    std::optional<QByteArray> tokenError;

    // What happened.
    int browserOpens = 0;
    QUrl lastAuthorization;
    QMap<QByteArray, QByteArray> lastTokenForm;
    bool verifierMatched = false;
    QString lastIdToken;
    QList<Page> browserPages;

    FakeHttpServer& http() { return http_; }

private:
    FakeHttpServer::Response token(const FakeHttpServer::Request& request);
    void consentAndRedirect(const QUrl& authorization);
    void redirect(const QString& state, bool thenGrant);

    FakeHttpServer http_;
    QNetworkAccessManager browserNetwork_;
    QString pendingCode_;
    QString pendingChallenge_;
    QString pendingRedirect_;
    QString pendingState_;
    int nextCode_ = 1;
};

}  // namespace testsupport
