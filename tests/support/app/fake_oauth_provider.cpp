/*
 * Plays both the person at the browser and the token endpoint of an OAuth sign-in with PKCE. The
 * function from browser() takes the authorization address and, on a later turn of the event loop,
 * sends the redirect to the client's own listener. The redirect address, challenge, state and code
 * are kept in the pending members, and token() checks the client's POST against them before it
 * issues tokens. The authorization step therefore has to come before the token request.
 */
#include "support/app/fake_oauth_provider.h"

#include <QCryptographicHash>
#include <QNetworkReply>
#include <QTimer>
#include <QUrlQuery>
#include <nlohmann/json.hpp>

namespace testsupport {

namespace {

using Json = nlohmann::ordered_json;

// The unpadded URL-safe form that PKCE challenges and JWT parts use; a 32-byte SHA-256 hash
// becomes 43 characters.
QByteArray UrlBase64(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Plus signs turn into spaces before percent-decoding, so "%2B" still yields a plus. Names stay
// undecoded, and a repeated name keeps its last value.
QMap<QByteArray, QByteArray> Form(const QByteArray& body) {
    QMap<QByteArray, QByteArray> form;
    for (const QByteArray& item : body.split('&')) {
        const qsizetype eq = item.indexOf('=');
        if (eq > 0) {
            form.insert(item.left(eq), QByteArray::fromPercentEncoding(
                                           QByteArray(item.mid(eq + 1)).replace('+', ' ')));
        }
    }
    return form;
}

FakeHttpServer::Response JsonReply(int status, const Json& json) {
    FakeHttpServer::Response response;
    response.status = status;
    response.body = QByteArray::fromStdString(json.dump());
    response.headers = {{"Content-Type", "application/json"}};
    return response;
}

}  // namespace

FakeOAuthProvider::FakeOAuthProvider() {
    http_.setHandler([this](const FakeHttpServer::Request& request) { return token(request); });
}

// Nothing is served at this path: the fake browser reads the query straight from the address, and
// an actual request to it gets token()'s 404.
QUrl FakeOAuthProvider::authorizationEndpoint() const {
    return QUrl(http_.url().toString() + QStringLiteral("/auth"));
}

QUrl FakeOAuthProvider::tokenEndpoint() const {
    return QUrl(http_.url().toString() + QStringLiteral("/token"));
}

// The returned function captures this provider, which must outlive it. It reports success before
// any redirect happens, so the caller has time to start waiting.
std::function<bool(const QUrl&)> FakeOAuthProvider::browser() {
    return [this](const QUrl& address) {
        ++browserOpens;
        lastAuthorization = address;
        // The browser answers later, as a person would.
        QTimer::singleShot(0, &browserNetwork_, [this, address] { consentAndRedirect(address); });
        return true;
    };
}

void FakeOAuthProvider::consentAndRedirect(const QUrl& authorization) {
    const QUrlQuery query(authorization);
    // A wrong client id or a challenge method other than S256 ends like kNoAnswer: no redirect is
    // sent, and the client sees only silence.
    if (consent == Consent::kNoAnswer ||
        query.queryItemValue(QStringLiteral("client_id")) != clientId ||
        query.queryItemValue(QStringLiteral("code_challenge_method")) != QLatin1String("S256")) {
        return;
    }
    // Fully decoded because it serves as the redirect's address and is later compared with the
    // decoded redirect_uri of the token form.
    pendingRedirect_ = query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
    pendingChallenge_ = query.queryItemValue(QStringLiteral("code_challenge"));
    pendingState_ = query.queryItemValue(QStringLiteral("state"));
    if (consent == Consent::kWrongState || consent == Consent::kWrongStateThenGrant) {
        // The forged state goes out first; with kWrongStateThenGrant the genuine one follows once
        // the client has answered, which shows whether the client kept listening.
        redirect(QStringLiteral("forged"), consent == Consent::kWrongStateThenGrant);
    } else {
        redirect(pendingState_, false);
    }
}

void FakeOAuthProvider::redirect(const QString& state, bool thenGrant) {
    QUrlQuery back;
    if (consent == Consent::kDeny) {
        back.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
    } else {
        // Each redirect that grants replaces the pending code. After a forged redirect with
        // "4/code-1", the genuine one carries "4/code-2", and just that one can be redeemed.
        pendingCode_ = QStringLiteral("4/code-%1").arg(nextCode_++);
        // The slash in the code is sent as "%2F", so the client has to decode it and encode the
        // form properly for the comparison in token() to succeed.
        back.addQueryItem(QStringLiteral("code"),
                          QString::fromLatin1(QUrl::toPercentEncoding(pendingCode_)));
    }
    back.addQueryItem(QStringLiteral("state"), state);
    QUrl address(pendingRedirect_);
    address.setQuery(back);
    QNetworkReply* reply = browserNetwork_.get(QNetworkRequest(address));
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, thenGrant] {
        // What a person would see in the tab.
        browserPages.append(Page{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                                 reply->readAll()});
        reply->deleteLater();
        // The second redirect waits for the first reply, which fixes their order; it passes false,
        // so the chain ends there.
        if (thenGrant) {
            redirect(pendingState_, false);
        }
    });
}

FakeHttpServer::Response FakeOAuthProvider::token(const FakeHttpServer::Request& request) {
    if (request.pathOnly() != "/token" || request.method != "POST") {
        return JsonReply(404, {{"error", "not_found"}});
    }
    // The form and the verifier result are stored before any refusal below, so a test can inspect
    // them even when the exchange fails.
    lastTokenForm = Form(request.body);
    const QByteArray verifier = lastTokenForm.value("code_verifier");
    // PKCE check: the hash of the verifier sent now must equal the challenge from the
    // authorization address. An empty challenge never matches.
    verifierMatched = !pendingChallenge_.isEmpty() &&
                      UrlBase64(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)) ==
                          pendingChallenge_.toLatin1();
    if (tokenError) {
        return JsonReply(400, {{"error", tokenError->toStdString()},
                               {"error_description", "refused by the test"}});
    }
    // The test for an empty pending code matters: before a grant, or after the code was spent, a
    // form without a code would otherwise compare equal.
    if (lastTokenForm.value("grant_type") != "authorization_code" ||
        QString::fromUtf8(lastTokenForm.value("code")) != pendingCode_ || pendingCode_.isEmpty() ||
        QString::fromUtf8(lastTokenForm.value("redirect_uri")) != pendingRedirect_ ||
        QString::fromUtf8(lastTokenForm.value("client_id")) != clientId ||
        QString::fromUtf8(lastTokenForm.value("client_secret")) != clientSecret ||
        !verifierMatched) {
        return JsonReply(400, {{"error", "invalid_grant"}});
    }
    // A code buys one set of tokens; sending it again gets invalid_grant.
    pendingCode_.clear();
    Json claims = {{"iss", "https://accounts.google.com"},
                   {"aud", clientId.toStdString()},
                   {"sub", "10769150350006150715113082367"},
                   {"email", email.toStdString()},
                   {"exp", idTokenExpiresAt}};
    // Without a name the claim is left out altogether rather than sent empty.
    if (name) {
        claims["name"] = name->toStdString();
    }
    // Header, claims and signature joined by dots, as in a JWT. The last part is fixed text, not a
    // computed RS256 signature, so the token serves for reading claims and would fail signature
    // verification.
    const QByteArray idToken = UrlBase64(R"({"alg":"RS256","typ":"JWT"})") + '.' +
                               UrlBase64(QByteArray::fromStdString(claims.dump())) + '.' +
                               UrlBase64("signature");
    lastIdToken = QString::fromLatin1(idToken);
    return JsonReply(200, {{"access_token", "ya29.access"},
                           {"expires_in", 3599},
                           {"id_token", idToken.toStdString()},
                           {"token_type", "Bearer"}});
}

}  // namespace testsupport
