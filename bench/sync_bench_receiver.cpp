// The receiving installation of sync_bench, in a process of its own: fills its vault for the
// layout named by its argument, receives on a port the system picks, and speaks on its standard
// streams:
//   out "ready <port> <token>"  advertising with a new token
//   out "received <entries>"    a sender's push merged and saved; the count is of its vault now
//   in  "again"                 the vault as it was filled, and a new advertising
// It ends when its standard input closes.
#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <iostream>
#include <string>

#include "services/sync/local_network_sync_service.h"
#include "sync_installation.h"

namespace {

void Advertise(app::LocalNetworkSyncService& service) {
    const app::DeviceSyncService::Received received = [](const app::SyncResult& result) {
        std::printf("received %d\n", result.entryCount);
        std::fflush(stdout);
    };
    testsupport::runTask(service.startAdvertising(received));
    std::printf("ready %u %s\n", unsigned(service.listeningPort()),
                service.pairingPayload()->token.toStdString().c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: sync_bench_receiver <layout 0|1|2>\n");
        return 2;
    }
    bench::ConfigureSharedSecret();
    bench::SyncInstallation installation;
    installation.fill(static_cast<bench::SyncLayout>(std::stoi(argv[1])), true);
    app::LocalNetworkSyncService service(0);
    Advertise(service);

    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            application.quit();
            return;
        }
        if (line == "again") {
            installation.restore();
            Advertise(service);
        }
    });
    return application.exec();
}
