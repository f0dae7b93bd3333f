// Device sync over the local network. As receiver it runs a small HTTP server on TCP port
// 45892 of every IPv4 interface and announces a pairing payload (token, address, port) for the
// QR code; as sender it verifies the receiver's lock PIN, fetches and merges the receiver's
// vault, and pushes the merged result back. Another installation speaks the same protocol, so
// paths, header, statuses and bodies are fixed:
//
//   POST /sync/verify  {"token", "passcode"}  200 | 400 bad body | 401 | 403 receiver has no PIN
//   GET  /sync/data    x-sync-token           200 + the sync payload | 401 | 500
//   POST /sync/receive x-sync-token + payload 200 | 401 | 500 merge failed
//   anything else                             404
//
// Contract of the receiver, beyond the protocol:
// - A verify body may be at most kMaxVerifyBody bytes, a receive body kMaxReceiveBody, any
//   other body kMaxVerifyBody, a request head SyncHttpServer::kMaxHeadBytes; over a limit the
//   answer is 413 and the connection is closed. The server's caps on connections and time
//   (sync_http_server.h) apply.
// - A data or receive request without the verified token from the verified address is answered
//   401 from its head: a receive body is taken in only from the sender that verified.
// - A verified token admits requests for kVerifiedLifetime, measured on the monotonic clock,
//   only from the address that verified it, and dies after one successful receive.
// - After kMaxFailedPasscodeChecks wrong passcodes in one advertising the token is retired:
//   the pairing payload is cleared, every later verify is 401, and pairingRetired() is emitted
//   so the page can ask the user to show a new code.
// - Tokens are compared in constant time.
// - onReceived runs after the receive answer has gone out, from the event loop, never inside a
//   request's handling; stopAdvertising may be called from it.
// - stopAdvertising closes the port at once. A request already read is still answered, as one
//   of a stopped receiver (401; a receive whose merge was under way answers how it ended), and
//   nothing of the vault goes out after the stop.
//
// Contract of the sender: every request has a time-out (requestTimeout, on the Scheduler) and
// is sent once (sync_http_client.h); the receiver's data is merged only after a 200; the
// address is taken only as an IPv4 address other than 0.0.0.0 with a port of 1 to 65535, and
// dialled only when isLocalNetworkAddress holds (else the failure starts with kNotLocalMessage,
// followed by the address, and nothing is sent); every failure is a failed SyncResult with an
// English message.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <cstdint>
#include <optional>

#include "services/sync/device_sync_service.h"
#include "services/sync/sync_http_server.h"

namespace app {

class LocalNetworkSyncService : public QObject, public DeviceSyncService {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 45892;
    static constexpr std::chrono::seconds kVerifiedLifetime{300};
    static constexpr const char* kTokenHeader = "x-sync-token";
    static constexpr const char* kVerifyPath = "/sync/verify";
    static constexpr const char* kDataPath = "/sync/data";
    static constexpr const char* kReceivePath = "/sync/receive";
    static constexpr const char* kJsonContentType = "application/json; charset=utf-8";
    static constexpr qint64 kMaxVerifyBody = 4 * 1024;
    static constexpr qint64 kMaxReceiveBody = 32 * 1024 * 1024;
    static constexpr int kMaxFailedPasscodeChecks = 5;
    static constexpr std::chrono::milliseconds kRequestTimeout{30'000};
    static constexpr const char* kNotLocalMessage =
        "The pairing code names an address outside the local network, so nothing was sent: ";

    // `port` is where the receiver listens: kPort in the program; 0 lets the system pick one
    // (tests that run side by side), which the payload then carries.
    explicit LocalNetworkSyncService(quint16 port = kPort, QObject* parent = nullptr);
    ~LocalNetworkSyncService() override;

    QCoro::Task<bool> isSupported() override;
    // Throws std::runtime_error with the bind failure's text when the port cannot be had.
    QCoro::Task<> startAdvertising(Received onReceived) override;
    QCoro::Task<> stopAdvertising() override;
    QCoro::Task<> stopScanning() override;
    QCoro::Task<SyncResult> syncWithPairing(SyncPairingPayload payload, QString passcode) override;

    // The port the receiver listens on while advertising.
    quint16 listeningPort() const;
    // Connections the running receiver holds open.
    int openConnections() const;
    void setRequestTimeout(std::chrono::milliseconds timeout) { requestTimeout_ = timeout; }

    // The address put into the QR code: a Wi-Fi interface's IPv4 address, else the first IPv4
    // address of any interface that is up (not loopback, not link-local), else "0.0.0.0".
    static QString localIpv4Address();
    // Loopback (127/8), private (10/8, 172.16/12, 192.168/16), link-local (169.254/16) and
    // shared (100.64/10) IPv4 addresses: where another installation on this network can be.
    static bool isLocalNetworkAddress(const QHostAddress& address);

signals:
    // Too many wrong passcodes: the code on screen no longer admits anyone.
    void pairingRetired();

private:
    struct Verified {
        QString token;
        QHostAddress peer;
        std::chrono::nanoseconds expiry;
    };

    // Both for the server of one advertising, `session`: a stopped one's requests are refused.
    int admit(const HttpRequest& head, uint64_t session);
    QCoro::Task<HttpResponse> handleRequest(HttpRequest request, uint64_t session);
    QCoro::Task<HttpResponse> handleVerify(HttpRequest request);
    QCoro::Task<HttpResponse> handleData(HttpRequest request);
    QCoro::Task<HttpResponse> handleReceive(HttpRequest request);
    bool isTokenVerified(const HttpRequest& request);
    void retireToken();

    quint16 port_;
    std::chrono::milliseconds requestTimeout_ = kRequestTimeout;
    SyncHttpServer* server_ = nullptr;
    std::optional<QString> token_;
    std::optional<Verified> verified_;
    Received onReceived_;
    // Wrong passcodes so far, and checks still waiting for the lock service, in this advertising.
    int failedChecks_ = 0;
    int checksInFlight_ = 0;
    // Moves on at every start and stop, so a request that waited across one finds out.
    uint64_t session_ = 0;
};

// Categories and entries of the stored vault (an absent value is empty; a category that is
// not a list holds no entries). Throws when the store or the value cannot be read.
struct VaultCounts {
    int categories = 0;
    int entries = 0;
};
VaultCounts countStoredVault();

}  // namespace app
