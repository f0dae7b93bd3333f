/*
 * The signal handler writes one byte into a socket pair, and a notifier on the other end runs the
 * callback from the event loop, outside signal context.
 */
#include "runner/linux/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace runner {

namespace {

int g_signalFds[2] = {-1, -1};

void OnSignal(int) {
    // Only async-signal-safe work here: wake the event loop.
    const char byte = 1;
    // When the buffer is full the byte is dropped, but the unread ones still wake the loop.
    [[maybe_unused]] ssize_t written = ::write(g_signalFds[0], &byte, 1);
}

}  // namespace

void InstallQuitSignals(std::function<void()> onQuit) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFds) != 0) {
        return;
    }
    ::fcntl(g_signalFds[0], F_SETFL, O_NONBLOCK);
    auto* notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read);
    QObject::connect(
        notifier, &QSocketNotifier::activated, notifier, [onQuit = std::move(onQuit)]() {
            char buffer[16];
            // Three signals waiting here are read together and give one callback.
            [[maybe_unused]] ssize_t n = ::read(g_signalFds[1], buffer, sizeof(buffer));
            if (onQuit) {
                onQuit();
            }
        });
    // Installed last, so the handler finds the descriptors open.
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace runner
