// Google sign-in for the sign-in page. The page needs a silent sign-in, an interactive one, the
// current user, and for an account its e-mail address, display name and ID token; the ID token
// is only forwarded to the account server, which checks it.
//
// The desktop has no Google sign-in service of its own, so the program does what an installed
// application does with OAuth 2.0: it opens the user's browser on Google's consent page, with a
// redirect to a one-time listener on 127.0.0.1 and a PKCE challenge (S256), takes only the
// redirect that carries the state it sent (any other gets a refusal page while the listener
// waits on until its time-out), and exchanges the code for tokens. Nothing of the flow is
// stored: the account lives in memory for this run of the program.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

namespace app {

struct GoogleAccount {
    QString email;
    std::optional<QString> displayName;
    std::optional<QString> idToken;
    // When the ID token stops being good (seconds since the epoch); none when unknown.
    std::optional<qint64> idTokenExpiresAt;
};

// The sign-in could not be completed; the text says why (never a token or a code).
class GoogleSignInError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class GoogleSignInClient {
public:
    virtual ~GoogleSignInClient() = default;

    // An account without asking the user, or nothing. May throw.
    virtual QCoro::Task<std::optional<GoogleAccount>> signInSilently() = 0;
    // Asks the user: an account, nothing when the user declined, or GoogleSignInError.
    virtual QCoro::Task<std::optional<GoogleAccount>> signIn() = 0;
    virtual std::optional<GoogleAccount> currentUser() const = 0;

    // The one client of the program (made on first use from the configuration), or the one a
    // test installed; setInstance(nullptr) goes back to the program's own. UI thread only.
    static GoogleSignInClient& instance();
    static void setInstance(GoogleSignInClient* client);
};

class InstalledAppGoogleSignIn : public GoogleSignInClient {
public:
    static constexpr const char* kAuthorizationEndpoint =
        "https://accounts.google.com/o/oauth2/v2/auth";
    static constexpr const char* kTokenEndpoint = "https://oauth2.googleapis.com/token";
    static constexpr qint64 kMaxTokenReplySize = 64 * 1024;
    static constexpr qint64 kMaxRedirectRequestSize = 16 * 1024;

    // Hands an address to the user's browser; true when the platform took it.
    using BrowserOpener = std::function<bool(const QUrl& address)>;

    struct Config {
        std::optional<QString> clientId;
        QString clientSecret;  // sent only when not empty
        QUrl authorizationEndpoint = QUrl(QString::fromLatin1(kAuthorizationEndpoint));
        QUrl tokenEndpoint = QUrl(QString::fromLatin1(kTokenEndpoint));
        QStringList scopes = {QStringLiteral("openid"), QStringLiteral("email"),
                              QStringLiteral("profile")};
        BrowserOpener openBrowser;
        // How long the listener waits for the browser, and the token endpoint for its answer.
        std::chrono::milliseconds browserTimeout{5 * 60 * 1000};
        std::chrono::milliseconds tokenTimeout{30000};
        // What the browser shows once its answer has arrived, and what it shows for an answer
        // that does not belong to this sign-in (plain text).
        std::function<QString()> browserDoneText;
        std::function<QString()> browserRefusedText;
    };

    explicit InstalledAppGoogleSignIn(Config config);

    // The identifier and secret of the configuration; the browser opener installed below.
    static Config defaultConfig();
    // The screens install the platform's opener once; the program's own client uses it.
    static void setDefaultBrowserOpener(BrowserOpener opener);
    static void setDefaultBrowserDoneText(std::function<QString()> text);
    static void setDefaultBrowserRefusedText(std::function<QString()> text);

    // The account of this run while its ID token is good for another minute; else nothing.
    QCoro::Task<std::optional<GoogleAccount>> signInSilently() override;
    QCoro::Task<std::optional<GoogleAccount>> signIn() override;
    std::optional<GoogleAccount> currentUser() const override { return current_; }

    // "Sign-in" helpers, public for the tests of the flow.
    static QString codeChallenge(const QString& verifier);
    // The claims the program reads from an ID token: "email", "name", "exp". The signature is
    // the account server's to check; the token came straight from Google over TLS.
    static GoogleAccount accountFromIdToken(const QString& idToken);

private:
    Config config_;
    std::optional<GoogleAccount> current_;
};

}  // namespace app
