// Device sync of a 10,000-entry vault between two installations on loopback, end to end: this
// process is the sender with its own database, key and vault; the receiver is a second process
// (sync_bench_receiver) with its own. One iteration is what the user waits for after typing the
// receiver's PIN: the PIN check, the receiver's payload, the merge here, the push, and the
// receiver's merge and save (it answers only after it has saved). Between iterations both vaults
// go back to their first state.
//
// Layouts (argument): 0 into a new installation (the receiver holds all 10,000), 1 halves (each
// holds every second entry), 2 in step (both hold all 10,000 under their own keys).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include "services/sync/local_network_sync_service.h"
#include "sync_installation.h"

using testsupport::runTask;

namespace {

// The receiver's next line, without the event loop of this process running the sender.
QByteArray ReadLine(QProcess& process) {
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(30'000)) {
            return {};
        }
    }
    return process.readLine().trimmed();
}

struct Advertised {
    int port = 0;
    QString token;
};

std::optional<Advertised> ReadReady(QProcess& process) {
    const QList<QByteArray> words = ReadLine(process).split(' ');
    if (words.size() != 3 || words[0] != "ready") {
        return std::nullopt;
    }
    return Advertised{words[1].toInt(), QString::fromLatin1(words[2])};
}

void BM_Sync10kOnLoopback(benchmark::State& state) {
    const auto layout = static_cast<bench::SyncLayout>(state.range(0));
    bench::ConfigureSharedSecret();
    bench::SyncInstallation sender;
    sender.fill(layout, false);

    QProcess receiver;
    receiver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    receiver.start(QCoreApplication::applicationDirPath() + QStringLiteral("/sync_bench_receiver"),
                   {QString::number(state.range(0))});
    std::optional<Advertised> advertised = ReadReady(receiver);
    if (!advertised) {
        state.SkipWithError("the receiver did not start");
        return;
    }
    int64_t sent = 0;
    for (auto _ : state) {
        // The page makes a transport of its own for each exchange.
        app::LocalNetworkSyncService transport;
        const app::SyncPairingPayload payload{
            advertised->token, QStringLiteral("127.0.0.1"), advertised->port, {}};
        const app::SyncResult result =
            runTask(transport.syncWithPairing(payload, QString::fromLatin1(bench::kSyncPin)));
        state.PauseTiming();
        const QByteArray received = ReadLine(receiver);
        if (!result.succeeded || result.entryCount != bench::kSyncEntries ||
            received != "received " + QByteArray::number(bench::kSyncEntries)) {
            state.SkipWithError(
                ("the sync failed: " + result.errorMessage.value_or(QString()).toStdString() +
                 " / receiver: " + received.toStdString())
                    .c_str());
            break;
        }
        sent = result.dataLength;
        sender.restore();
        receiver.write("again\n");
        advertised = ReadReady(receiver);
        if (!advertised) {
            state.SkipWithError("the receiver did not advertise again");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["pushed_bytes"] = benchmark::Counter(double(sent), benchmark::Counter::kDefaults,
                                                        benchmark::Counter::kIs1000);
    receiver.closeWriteChannel();
    receiver.waitForFinished(10'000);
}
BENCHMARK(BM_Sync10kOnLoopback)
    ->Arg(int(bench::SyncLayout::kIntoNewInstallation))
    ->Arg(int(bench::SyncLayout::kHalves))
    ->Arg(int(bench::SyncLayout::kInStep))
    ->ArgName("layout")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
