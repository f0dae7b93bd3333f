// The fake account server on its own, for the end-to-end test of the account edition:
//
//   fake_account_server [--user email:password:name[:code]]...
//
// Listens on 127.0.0.1 on a port the system picks and prints "listening <address>" first; then
// one line per request ("request <method> <path>"), and "code <email> <code>" for every code it
// "mails". A user marked ":code" must give the e-mailed code after the password.
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "support/app/fake_account_server.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testsupport::FakeAccountServer server;
    const QStringList args = QCoreApplication::arguments();
    int users = 0;
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] != QLatin1String("--user")) {
            continue;
        }
        const QStringList parts = args[i + 1].split(QLatin1Char(':'));
        if (parts.size() < 3) {
            std::fprintf(stderr, "a user is email:password:name[:code]\n");
            return 2;
        }
        server.addUser({QStringLiteral("user-%1").arg(++users), parts[0], parts[1], parts[2],
                        parts.size() > 3 && parts[3] == QLatin1String("code")});
    }
    server.onCodeMailed = [](const QString& email, const QString& code) {
        std::printf("code %s %s\n", qPrintable(email), qPrintable(code));
        std::fflush(stdout);
    };
    server.http().setObserver([](const testsupport::FakeHttpServer::Request& request) {
        std::printf("request %s %s\n", request.method.constData(), request.pathOnly().constData());
        std::fflush(stdout);
    });
    std::printf("listening %s\n", qPrintable(server.url().toString()));
    std::fflush(stdout);
    return app.exec();
}
