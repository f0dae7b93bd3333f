// The fake account server on its own, for the end-to-end test of the account edition:
//
//   fake_account_server [--user email:password:name[:code]]... [--silent <path>]...
//
// Listens on 127.0.0.1 on a port the system picks and prints "listening <address>" first; then
// one line per request ("request <method> <path>"), and "code <email> <code>" for every code it
// "mails". A user marked ":code" must give the e-mailed code after the password. A request for
// a path given with --silent is read and never answered (a server that hangs). The line
// "end-sessions" on its standard input ends every session: the user record then answers 20000.
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStringList>
#include <cstdio>

#include "support/app/fake_account_server.h"

using testsupport::FakeHttpServer;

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
    FakeHttpServer::Response silent;
    silent.silent = true;
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--silent")) {
            server.http().setResponse(args[i + 1].toUtf8(), silent);
        }
    }
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, &commands, [&server, &commands] {
        char line[256];
        if (!std::fgets(line, sizeof line, stdin)) {
            commands.setEnabled(false);  // the other end closed
            return;
        }
        if (QByteArray(line).trimmed() == "end-sessions") {
            server.endSessions();
            std::printf("sessions ended\n");
            std::fflush(stdout);
        }
    });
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
