/*
 * Signs a user in to Google through the system browser, with an authorization code and PKCE.
 * signIn() starts a one-time listener on the loopback address, opens the consent page with that
 * listener's port in the return address, waits for the code, trades it for an ID token and reads
 * the account from the token's claims. Both waits are a race between an answer and a timer. The
 * account is remembered for signInSilently(), and process-wide slots hold the replaceable client,
 * the browser opener and the page texts.
 */
#include "services/google_sign_in.h"

#include <openssl/rand.h>

#include <QCryptographicHash>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "config/app_config.h"
#include "config/installation_settings.h"
#include "utils/clock.h"
#include "utils/log.h"
#include "utils/one_shot.h"
#include "utils/scheduler.h"

namespace app {

namespace {

using Json = nlohmann::ordered_json;

GoogleSignInClient*& Installed() {
    static GoogleSignInClient* client = nullptr;
    return client;
}

// These slots are function statics, so they exist as soon as anyone asks, even while other static
// objects are still being set up.
InstalledAppGoogleSignIn::BrowserOpener& DefaultOpener() {
    static InstalledAppGoogleSignIn::BrowserOpener opener;
    return opener;
}

std::function<QString()>& DefaultDoneText() {
    static std::function<QString()> text;
    return text;
}

std::function<QString()>& DefaultRefusedText() {
    static std::function<QString()> text;
    return text;
}

// Base64 with the URL alphabet and no padding needs no escaping in an address. 32 bytes give 43
// characters, the shortest verifier PKCE allows, and 16 bytes give 22.
QString RandomUrlSafe(int bytes) {
    QByteArray raw(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), bytes) != 1) {
        throw GoogleSignInError("no random bytes for the sign-in request");
    }
    return QString::fromLatin1(
        raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool AllowedEndpoint(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    if (url.scheme() == QLatin1String("https")) {
        return true;
    }
    return url.scheme() == QLatin1String("http") && QHostAddress(url.host()).isLoopback();
}

// The little page the browser shows after it has brought an answer back.
QByteArray BrowserPage(const QString& text) {
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>Murelin Local</title></head>"
           "<body style=\"font-family:sans-serif;margin:3em\"><p>" +
           text.toHtmlEscaped().toUtf8() + "</p></body></html>";
}

// What the browser brought back to the listener.
struct Redirect {
    // An answer normally fills either the code or the error; a parameter that did not come is an
    // empty string.
    QString code;
    QString state;
    QString error;
};

// Returns the first parameter of that name; a missing one and an empty one both give an empty
// string. The query is split before decoding, so an escaped & stays inside its value. Plus signs
// become blanks before the percent decoding, so "a+b%2Bc" gives "a b+c" and the escaped plus
// survives.
QString QueryValue(const QByteArray& query, const QByteArray& name) {
    for (const QByteArray& item : query.split('&')) {
        const qsizetype eq = item.indexOf('=');
        if (eq > 0 && item.left(eq) == name) {
            QByteArray value = item.mid(eq + 1);
            value.replace('+', ' ');
            return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
        }
    }
    return {};
}

// The one-time listener for the browser's redirect, on 127.0.0.1 only. Requests for other
// paths (a browser asks for its icon) get 404, and an answer that carries another state than
// this sign-in's (a stray or forged request from anything on this machine) gets the refusal
// page; the wait goes on for the right one until the time-out. Every page is delivered whole:
// an answered connection closes itself once its page has gone out, even when the listener is
// gone by then.
class RedirectListener : public QObject {
public:
    // `arrived` is finished with the browser's answer to this sign-in.
    RedirectListener(QString state, QByteArray donePage, QByteArray refusedPage,
                     OneShot<std::optional<Redirect>> arrived)
        : state_(std::move(state)),
          donePage_(std::move(donePage)),
          refusedPage_(std::move(refusedPage)),
          arrived_(std::move(arrived)) {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                // The socket is its own context here, so it still deletes itself after the
                // listener is gone. The readyRead connection hangs on the listener and ends with
                // it.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    // Port 0 lets the system choose a free port, so port() means something only after this has
    // succeeded.
    bool listen() { return server_.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return server_.serverPort(); }

    // How long an answered connection may take to take its page.
    static constexpr std::chrono::milliseconds kLinger{10000};

private:
    void read(QTcpSocket* socket) {
        // A request may arrive in pieces. What has come so far is kept on the socket itself, so
        // several connections can be read side by side without mixing.
        QByteArray buffer = socket->property("head").toByteArray() + socket->readAll();
        if (buffer.size() > InstalledAppGoogleSignIn::kMaxRedirectRequestSize) {
            socket->abort();
            return;
        }
        socket->setProperty("head", buffer);
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        // The blank line that ends the headers is not here yet; the next readyRead continues.
        if (end < 0) {
            return;
        }
        // From "GET /?code=abc&state=xyz HTTP/1.1" the target is "/?code=abc&state=xyz", the path
        // "/" and the query "code=abc&state=xyz". value() gives an empty array for a missing part,
        // so a malformed line ends in the 404 below.
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        const QByteArray target = requestLine.value(1);
        const qsizetype mark = target.indexOf('?');
        const QByteArray path = mark < 0 ? target : target.left(mark);
        const QByteArray query = mark < 0 ? QByteArray() : target.mid(mark + 1);
        if (requestLine.value(0) != "GET" || path != "/" ||
            (QueryValue(query, "code").isEmpty() && QueryValue(query, "error").isEmpty())) {
            answer(socket, "404 Not Found", {});
            return;
        }
        Redirect redirect{QueryValue(query, "code"), QueryValue(query, "state"),
                          QueryValue(query, "error")};
        if (redirect.state != state_) {
            logLine(
                QStringLiteral("[GoogleSignIn] an answer with another state was refused; "
                               "still waiting for this sign-in's"));
            answer(socket, "400 Bad Request", refusedPage_);
            return;
        }
        // The page is queued first, which also detaches the socket from the server; then no
        // further connections are taken. finish() comes last because it lets signIn() go on and
        // destroy this listener, so no member is touched after it.
        answer(socket, "200 OK", donePage_);
        server_.close();
        arrived_.finish(std::move(redirect));
    }

    void answer(QTcpSocket* socket, const QByteArray& status, const QByteArray& body) {
        // One request per connection; the socket no longer belongs to the server, which the
        // sign-in closes as soon as it has its answer, so the page is not cut off with it.
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        socket->setParent(nullptr);
        // A browser that never takes the page would keep the socket alive for good. With the
        // socket as context, the timer is dropped if the socket is deleted sooner.
        QTimer::singleShot(kLinger, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        // The body is already UTF-8, so its size is the byte count that Content-Length needs.
        socket->write("HTTP/1.1 " + status +
                      "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                      "Connection: close\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // Closes only after the queued bytes have been written, unlike abort(), which would throw
        // them away.
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QString state_;
    QByteArray donePage_;
    QByteArray refusedPage_;
    // Shares its result with the race signIn() waits on, so finishing it here ends that wait.
    OneShot<std::optional<Redirect>> arrived_;
};

// Escapes everything but unreserved characters, so a value cannot break the form apart: "4/a+b"
// becomes "4%2Fa%2Bb".
QByteArray FormValue(const QString& value) {
    return QUrl::toPercentEncoding(value);
}

// The code for tokens, at the token endpoint: the ID token, or GoogleSignInError.
QCoro::Task<QString> ExchangeCode(InstalledAppGoogleSignIn::Config config, QString code,
                                  QString verifier, QString redirectUri) {
    // Checked before anything is sent, since the form carries the code, the verifier and perhaps
    // the client secret. The parameters are taken by value so that they live through the wait
    // below.
    if (!AllowedEndpoint(config.tokenEndpoint)) {
        throw GoogleSignInError("the token endpoint must use https");
    }
    // The redirect address must equal the one in the authorization request, port included. The
    // verifier shows that whoever redeems the code also started the sign-in.
    QByteArray form = "grant_type=authorization_code&code=" + FormValue(code) +
                      "&client_id=" + FormValue(config.clientId.value_or(QString())) +
                      "&redirect_uri=" + FormValue(redirectUri) +
                      "&code_verifier=" + FormValue(verifier);
    if (!config.clientSecret.isEmpty()) {
        form += "&client_secret=" + FormValue(config.clientSecret);
    }
    QNetworkRequest request(config.tokenEndpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    request.setRawHeader("Accept", "application/json");
    // A redirect is not followed, so the form is not posted to an address that AllowedEndpoint has
    // not seen. Such an answer fails like any other status than 200.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);
    // The manager owns the reply, so both go away on every exit, the exceptions included.
    auto manager = std::make_unique<QNetworkAccessManager>();
    QNetworkReply* reply = manager->post(request, form);
    form.fill('\0');

    OneShot<bool> race;
    QObject::connect(reply, &QNetworkReply::finished, reply, [race] { race.finish(true); });
    const std::unique_ptr<Scheduler::Pending> timer =
        Scheduler::instance().startOneShot(config.tokenTimeout, [race] { race.finish(false); });
    const bool finished = co_await race;
    if (!finished) {
        reply->abort();
        throw GoogleSignInError("the token endpoint did not answer in time");
    }
    // No status means that no HTTP answer came at all, for example after a refused connection or a
    // failed TLS handshake. An answer such as 400 has one and goes on, so that the error word in
    // its body can be read.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0) {
        throw GoogleSignInError("the token endpoint cannot be reached: " +
                                reply->errorString().toStdString());
    }
    // Reading one byte beyond the limit tells an answer of exactly the allowed size, which is
    // accepted, from a longer one.
    const QByteArray body = reply->read(InstalledAppGoogleSignIn::kMaxTokenReplySize + 1);
    if (body.size() > InstalledAppGoogleSignIn::kMaxTokenReplySize) {
        throw GoogleSignInError("the token endpoint's answer is too large");
    }
    // With the last argument false the parser reports bad input as a discarded value instead of
    // throwing its own exception type.
    const Json json = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        throw GoogleSignInError("the token endpoint's answer is not JSON (HTTP " +
                                std::to_string(status) + ")");
    }
    if (status != 200) {
        // Google's error codes are short words such as invalid_grant; nothing secret.
        const auto error = json.find("error");
        const std::string word =
            (error != json.end() && error->is_string()) ? error->get<std::string>() : "unknown";
        throw GoogleSignInError("the token request was refused (" + word + ")");
    }
    const auto idToken = json.find("id_token");
    // The type is tested before get_ref, which throws on a value that is not a string.
    if (idToken == json.end() || !idToken->is_string() ||
        idToken->get_ref<const std::string&>().empty()) {
        throw GoogleSignInError("the token endpoint gave no ID token");
    }
    co_return QString::fromStdString(idToken->get<std::string>());
}

}  // namespace

GoogleSignInClient& GoogleSignInClient::instance() {
    if (GoogleSignInClient* client = Installed()) {
        return *client;
    }
    // Built at the first call that finds no installed client, so the configuration is read at that
    // moment and kept from then on.
    static InstalledAppGoogleSignIn own(InstalledAppGoogleSignIn::defaultConfig());
    return own;
}

// The slot does not own the client: the caller keeps it alive while it is installed. Null brings
// the built-in client back.
void GoogleSignInClient::setInstance(GoogleSignInClient* client) {
    Installed() = client;
}

InstalledAppGoogleSignIn::InstalledAppGoogleSignIn(Config config) : config_(std::move(config)) {}

InstalledAppGoogleSignIn::Config InstalledAppGoogleSignIn::defaultConfig() {
    Config config;
    config.clientId = AppConfig::googleClientId();
    config.clientSecret = AppConfig::googleClientSecret().value_or(QString());
    // Looked up when the browser is needed, so an opener installed later still counts.
    config.openBrowser = [](const QUrl& address) {
        const BrowserOpener& opener = DefaultOpener();
        // With no opener installed this is false, and signIn() then reports that the browser could
        // not be opened.
        return opener && opener(address);
    };
    config.browserDoneText = [] {
        const std::function<QString()>& text = DefaultDoneText();
        return text ? text() : QString();
    };
    config.browserRefusedText = [] {
        const std::function<QString()>& text = DefaultRefusedText();
        return text ? text() : QString();
    };
    return config;
}

void InstalledAppGoogleSignIn::setDefaultBrowserOpener(BrowserOpener opener) {
    DefaultOpener() = std::move(opener);
}

void InstalledAppGoogleSignIn::setDefaultBrowserDoneText(std::function<QString()> text) {
    DefaultDoneText() = std::move(text);
}

void InstalledAppGoogleSignIn::setDefaultBrowserRefusedText(std::function<QString()> text) {
    DefaultRefusedText() = std::move(text);
}

// The S256 method of PKCE: the browser carries only this hash, and the verifier follows at the
// token endpoint. The 32-byte digest becomes 43 characters.
QString InstalledAppGoogleSignIn::codeChallenge(const QString& verifier) {
    return QString::fromLatin1(
        QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

GoogleAccount InstalledAppGoogleSignIn::accountFromIdToken(const QString& idToken) {
    // A signed token has the form header.claims.signature. Only the middle part is read here, and
    // the token goes into the account unchanged.
    const QStringList parts = idToken.split(QLatin1Char('.'));
    if (parts.size() != 3) {
        throw GoogleSignInError("the ID token is not a signed token");
    }
    // Without the abort flag, characters outside the alphabet would be skipped silently and
    // damaged claims could still decode to something.
    const auto decoded = QByteArray::fromBase64Encoding(
        parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals |
                                 QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        throw GoogleSignInError("the ID token's claims are not Base64");
    }
    const QByteArray& claims = *decoded;
    const Json json =
        Json::parse(claims.constData(), claims.constData() + claims.size(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        throw GoogleSignInError("the ID token's claims are not a JSON object");
    }
    GoogleAccount account;
    const auto email = json.find("email");
    // The address is the one claim that must be there. A name or an expiry time that is missing or
    // of the wrong type is just left out.
    if (email == json.end() || !email->is_string() ||
        email->get_ref<const std::string&>().empty()) {
        throw GoogleSignInError("the ID token carries no e-mail address");
    }
    account.email = QString::fromStdString(email->get<std::string>());
    if (const auto name = json.find("name"); name != json.end() && name->is_string()) {
        account.displayName = QString::fromStdString(name->get<std::string>());
    }
    if (const auto exp = json.find("exp"); exp != json.end() && exp->is_number_integer()) {
        // Kept in seconds, as the claim gives it. Without it signInSilently() never returns this
        // account.
        account.idTokenExpiresAt = exp->get<qint64>();
    }
    account.idToken = idToken;
    return account;
}

QCoro::Task<std::optional<GoogleAccount>> InstalledAppGoogleSignIn::signInSilently() {
    // Answers from memory alone. The token must be good for more than another 60 seconds: with an
    // expiry at second 1000 the account is returned at 939, but no longer at 940.
    if (current_ && current_->idTokenExpiresAt &&
        Clock::nowMs() / 1000 + 60 < *current_->idTokenExpiresAt) {
        co_return current_;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<GoogleAccount>> InstalledAppGoogleSignIn::signIn() {
    if (!config_.clientId || config_.clientId->isEmpty()) {
        throw GoogleSignInError("no Google client identifier is configured");
    }
    if (!AllowedEndpoint(config_.authorizationEndpoint)) {
        throw GoogleSignInError("the authorization endpoint must use https");
    }
    // Both are new for each sign-in. The verifier stays in the process until the exchange; the
    // state goes out with the address and has to come back unchanged.
    const QString verifier = RandomUrlSafe(32);
    const QString state = RandomUrlSafe(16);
    const QString doneText = config_.browserDoneText ? config_.browserDoneText() : QString();
    const QString refusedText =
        config_.browserRefusedText ? config_.browserRefusedText() : QString();
    // Whichever comes first: the browser's answer to this sign-in, or the time-out.
    OneShot<std::optional<Redirect>> race;
    auto listener = std::make_unique<RedirectListener>(state, BrowserPage(doneText),
                                                       BrowserPage(refusedText), race);
    // Must come before the address is built, because the port is known only from here on.
    if (!listener->listen()) {
        throw GoogleSignInError("no port on 127.0.0.1 is free for the browser's answer");
    }
    const QString redirectUri = QStringLiteral("http://127.0.0.1:%1/").arg(listener->port());

    QUrl address = config_.authorizationEndpoint;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("client_id"), *config_.clientId);
    query.addQueryItem(QStringLiteral("redirect_uri"), redirectUri);
    query.addQueryItem(QStringLiteral("scope"), config_.scopes.join(QLatin1Char(' ')));
    query.addQueryItem(QStringLiteral("code_challenge"), codeChallenge(verifier));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    query.addQueryItem(QStringLiteral("state"), state);
    // Lets the user pick an account even when the browser is already signed in to one.
    query.addQueryItem(QStringLiteral("prompt"), QStringLiteral("select_account"));
    // Replaces any query that the configured endpoint already had.
    address.setQuery(query);

    logLine(QStringLiteral("[GoogleSignIn] opening the browser for the consent page"));
    // An empty function is caught before the call, which would otherwise throw
    // std::bad_function_call. Leaving here also closes the listener.
    if (!config_.openBrowser || !config_.openBrowser(address)) {
        throw GoogleSignInError("the browser could not be opened");
    }

    const std::unique_ptr<Scheduler::Pending> timer = Scheduler::instance().startOneShot(
        config_.browserTimeout, [race] { race.finish(std::nullopt); });
    const std::optional<Redirect> redirect = co_await race;
    // Frees the port before the exchange starts. A page still on its way is not cut off, since its
    // socket was detached from the server.
    listener.reset();
    if (!redirect) {
        logLine(QStringLiteral("[GoogleSignIn] no answer from the browser in time"));
        throw GoogleSignInError("no answer from the browser in time");
    }
    // Declining is the user's choice and gives an empty result; the other failures throw.
    if (redirect->error == QLatin1String("access_denied")) {
        logLine(QStringLiteral("[GoogleSignIn] the user declined"));
        co_return std::nullopt;
    }
    // An error counts even when a code came with it. The word comes from outside, so at most 64
    // characters of it go into the exception.
    if (!redirect->error.isEmpty() || redirect->code.isEmpty()) {
        const QString word =
            redirect->error.isEmpty() ? QStringLiteral("no code") : redirect->error;
        logLine(QStringLiteral("[GoogleSignIn] Google answered with an error: ") + word);
        throw GoogleSignInError("Google answered " + word.left(64).toStdString());
    }
    const QString idToken = co_await ExchangeCode(config_, redirect->code, verifier, redirectUri);
    GoogleAccount account = accountFromIdToken(idToken);
    // Set only once the claims have been read, so a failed or declined sign-in leaves the earlier
    // account in place.
    current_ = account;
    logLine(QStringLiteral("[GoogleSignIn] signed in"));
    co_return account;
}

}  // namespace app
