// A module for the end-to-end test of the window functions: it calls the program's exports,
// found by name in the running program as the real module does, on commands read from a
// local socket ("present W H", "dismiss R", "show", "hide", "visible", "defer D").
#include <dlfcn.h>

#include <QByteArray>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <cstdint>
#include <cstdlib>

#include "engine/module_entry.h"

namespace {

// Gives null when no loaded global symbol has this name, which callers test before the call. The
// cast is unchecked, so Fn must match the export's real signature exactly.
template <typename Fn>
Fn Export(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

// Turns one command line into one reply. An unknown command and an export that was not found both
// fall through to "missing".
QByteArray Run(const QByteArray& line) {
    const QList<QByteArray> words = line.trimmed().split(' ');
    const QByteArray& command = words.value(0);
    // value() gives an empty word past the end and toInt() makes that 0, so "present 800" yields a
    // = 800 and b = 0.
    const int a = words.value(1).toInt();
    const int b = words.value(2).toInt();
    if (command == "present") {
        if (auto fn = Export<void (*)(int32_t, int32_t)>("KorvanePresentQuickSearch")) {
            fn(a, b);
            return "ok";
        }
    } else if (command == "dismiss") {
        if (auto fn = Export<void (*)(int32_t)>("KorvaneDismissQuickSearch")) {
            fn(a);
            return "ok";
        }
    } else if (command == "show") {
        if (auto fn = Export<void (*)()>("KorvaneShowMainWindow")) {
            fn();
            return "ok";
        }
    } else if (command == "hide") {
        if (auto fn = Export<void (*)()>("KorvaneHideMainWindow")) {
            fn();
            return "ok";
        }
    } else if (command == "visible") {
        if (auto fn = Export<int32_t (*)()>("KorvaneIsMainWindowVisible")) {
            // Answers with the export's own number instead of "ok", so the test can read the
            // state.
            return QByteArray::number(fn());
        }
    } else if (command == "defer") {
        if (auto fn = Export<void (*)(int32_t)>("KorvaneSetDeferCloseForTip")) {
            fn(a);
            return "ok";
        }
    }
    return "missing";
}

}  // namespace

// C linkage and default visibility keep this name unmangled and exported, so it can be looked up
// by name.
extern "C" __attribute__((visibility("default"))) bool BrantholmModuleMain(
    engine::ModuleContext* context) {
    auto* server = new QLocalServer();
    const QString path = qEnvironmentVariable("E2E_MODULE_SOCKET");
    // A socket file left by a crashed run would make listen fail with the address in use.
    QLocalServer::removeServer(path);
    server->listen(path);
    QObject::connect(server, &QLocalServer::newConnection, server, [server]() {
        // Takes every waiting connection, as several may have queued up before this handler runs.
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket]() {
                // Data may arrive as half a line or several lines at once. Complete lines are
                // answered in order, and a partial one stays buffered until the next readyRead.
                while (socket->canReadLine()) {
                    socket->write(Run(socket->readLine()) + "\n");
                    socket->flush();
                }
            });
            // Deletion waits for the event loop, because the socket is still emitting its own
            // signal here.
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    context->setRootView(new QLabel("window functions"));
    return true;
}
