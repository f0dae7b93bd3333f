/*
 * Syncs the vault between two devices over HTTP, in either role. The receiver listens and shows a
 * token; a sender posts that token with the lock PIN, which earns a timed grant tied to the token
 * and its address, and with the grant it reads the receiver's data and pushes the merged vault
 * back. The sender's side runs the same steps in order: verify, read, merge, push. Each stop
 * raises session_, and a start begins with a stop, so a handler that waited compares its session
 * to learn whether the advertising it served is still the current one.
 */
#include "services/sync/local_network_sync_service.h"

#include <QNetworkInterface>
#include <QStringDecoder>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "services/lock_service.h"
#include "services/merge_password_service.h"
#include "services/preference_store.h"
#include "services/sync/sync_http_client.h"
#include "utils/clock.h"
#include "utils/log.h"
#include "utils/secure_bytes.h"

namespace app {

namespace {

using Json = nlohmann::ordered_json;

const QString kVaultKey = QStringLiteral("vault_categories");

HttpResponse Status(int status) {
    return HttpResponse{status, {}, {}, {}};
}

// Strict UTF-8: none for any malformed sequence.
std::optional<QString> DecodeUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder does its work when the result is turned into a QString, so hasError() means
    // something only after this line. Stateless makes a sequence cut off at the end an error
    // instead of leaving it for a next call.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

// Same text, in time that does not depend on where the two differ.
bool SameToken(const QString& a, const QString& b) {
    return SecureBytes::equals(SecureBytes::fromUtf8(a), SecureBytes::fromUtf8(b));
}

// The receiver of a QR code as something to dial: an IPv4 address other than 0.0.0.0 and a
// port of 1 to 65535.
struct Target {
    QHostAddress host;
    quint16 port = 0;
};

std::optional<Target> TargetOf(const SyncPairingPayload& payload) {
    QHostAddress address;
    // The order counts: the address is parsed before its protocol is read, and the port is known
    // to be there before its value is used. The range is tested before the cast, where 65536 would
    // become 0.
    if (!payload.host || !address.setAddress(*payload.host) ||
        address.protocol() != QAbstractSocket::IPv4Protocol ||
        address == QHostAddress(QHostAddress::AnyIPv4) || !payload.port || *payload.port < 1 ||
        *payload.port > 65535) {
        return std::nullopt;
    }
    return Target{address, static_cast<quint16>(*payload.port)};
}

// One request, sent once; throws std::runtime_error when no whole answer came.
QCoro::Task<SyncHttpReply> Send(Target target, QByteArray method, QByteArray path, QByteArray body,
                                QString token, std::chrono::milliseconds timeout) {
    SyncHttpRequest request;
    request.host = target.host;
    request.port = target.port;
    request.method = std::move(method);
    request.path = std::move(path);
    if (request.method == "POST") {
        request.headers.append(
            {QByteArray("content-type"), QByteArray(LocalNetworkSyncService::kJsonContentType)});
    }
    // The verify request comes with an empty token here, as it carries the token in its body.
    if (!token.isEmpty()) {
        request.headers.append({QByteArray(LocalNetworkSyncService::kTokenHeader), token.toUtf8()});
    }
    request.body = std::move(body);
    request.maxBody = LocalNetworkSyncService::kMaxReceiveBody;
    request.timeout = timeout;
    co_return co_await SyncHttpClient::send(std::move(request));
}

}  // namespace

// No stored text counts as an empty vault, 0 and 0. Text that is not JSON, or not an object,
// throws, and both callers turn that into a failure of the exchange.
VaultCounts countStoredVault() {
    const std::optional<QString> text = PreferenceStore::instance().getString(kVaultKey);
    const Json vault = text ? Json::parse(text->toStdString()) : Json::object();
    if (!vault.is_object()) {
        throw std::runtime_error("the stored vault is not an object");
    }
    VaultCounts counts;
    for (const auto& [name, entries] : vault.items()) {
        ++counts.categories;
        // A value that is not an array still counts as a category but adds no entries:
        // {"a":[1,2],"b":[3],"c":null} gives 3 categories and 3 entries.
        if (entries.is_array()) {
            counts.entries += static_cast<int>(entries.size());
        }
    }
    return counts;
}

LocalNetworkSyncService::LocalNetworkSyncService(quint16 port, QObject* parent)
    : QObject(parent), port_(port) {}

LocalNetworkSyncService::~LocalNetworkSyncService() {
    // Drops what is left; servers still finishing their last answers go with this object.
    delete server_;
}

QCoro::Task<bool> LocalNetworkSyncService::isSupported() {
    co_return true;
}

QCoro::Task<> LocalNetworkSyncService::startAdvertising(Received onReceived) {
    // Must come before session_ is copied below: the stop raises it, and a copy taken earlier
    // would make this server refuse each request as belonging to a stopped session.
    co_await stopAdvertising();
    onReceived_ = std::move(onReceived);
    token_ = generateToken();
    const QString host = localIpv4Address();
    const uint64_t session = session_;
    auto* server = new SyncHttpServer(
        // The server is this object's child, so it never calls in after this object is gone.
        [this, session](HttpRequest request) { return handleRequest(std::move(request), session); },
        [](const QByteArray& method, const QByteArray& path) {
            // Only a push carries a whole vault; other requests get the small limit.
            return method == "POST" && path == kReceivePath ? kMaxReceiveBody : kMaxVerifyBody;
        },
        [this, session](const HttpRequest& head) { return admit(head, session); }, this);
    // On failure the token and callback are taken back and no payload was set yet, so the service
    // looks as it does after a stop. The error text is read before the server that holds it is
    // deleted.
    if (!server->listen(QHostAddress::AnyIPv4, port_)) {
        const QString error = server->errorString();
        delete server;
        token_.reset();
        onReceived_ = nullptr;
        throw std::runtime_error(error.toStdString());
    }
    server_ = server;
    pairingPayload_ = SyncPairingPayload{*token_, host, static_cast<int>(server_->port()), {}};
    logLine(QStringLiteral("[LocalNetworkSyncService] receiving on port %1").arg(server_->port()));
}

QCoro::Task<> LocalNetworkSyncService::stopAdvertising() {
    // Handlers suspended in a wait see the new number when they resume and answer 401 without
    // touching the state cleared here.
    ++session_;
    pairingPayload_.reset();
    token_.reset();
    verified_.reset();
    onReceived_ = nullptr;
    failedChecks_ = 0;
    // Can be zeroed with checks still running, since those return on the session test before they
    // would count themselves off.
    checksInFlight_ = 0;
    if (server_) {
        // The port closes now; what was already read is answered, then the server goes.
        server_->shutDown();
        server_ = nullptr;
    }
    co_return;
}

QCoro::Task<> LocalNetworkSyncService::stopScanning() {
    co_return;
}

quint16 LocalNetworkSyncService::listeningPort() const {
    return server_ ? server_->port() : 0;
}

int LocalNetworkSyncService::openConnections() const {
    return server_ ? server_->openConnections() : 0;
}

QString LocalNetworkSyncService::localIpv4Address() {
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    const auto firstAddress = [&interfaces](bool wifiOnly) -> QString {
        for (const QNetworkInterface& interface : interfaces) {
            const auto flags = interface.flags();
            // Interfaces that are down or loopback are passed over in both rounds; the first round
            // also passes over those not reported as Wi-Fi.
            if (!flags.testFlag(QNetworkInterface::IsUp) ||
                flags.testFlag(QNetworkInterface::IsLoopBack) ||
                (wifiOnly && interface.type() != QNetworkInterface::Wifi)) {
                continue;
            }
            for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
                const QHostAddress ip = entry.ip();
                // Link-local addresses are left out here, though isLocalNetworkAddress accepts
                // them as a target.
                if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback() &&
                    !ip.isLinkLocal() && ip != QHostAddress(QHostAddress::AnyIPv4)) {
                    return ip.toString();
                }
            }
        }
        return {};
    };
    // Wi-Fi first, then whatever interface has an address, in the order the system lists them.
    QString address = firstAddress(true);
    if (address.isEmpty()) {
        address = firstAddress(false);
    }
    return address.isEmpty() ? QStringLiteral("0.0.0.0") : address;
}

bool LocalNetworkSyncService::isLocalNetworkAddress(const QHostAddress& address) {
    if (address.protocol() != QAbstractSocket::IPv4Protocol) {
        return false;
    }
    static const char* const kRanges[] = {"127.0.0.0/8",    "10.0.0.0/8",     "172.16.0.0/12",
                                          "192.168.0.0/16", "169.254.0.0/16", "100.64.0.0/10"};
    for (const char* range : kRanges) {
        if (address.isInSubnet(QHostAddress::parseSubnet(QString::fromLatin1(range)))) {
            return true;
        }
    }
    return false;
}

// Judges a request by method, path and headers: 0 means no objection, another value is the status
// to refuse it with. A verify request passes, as it is what earns the grant, and an unknown path
// passes to get its 404 from handleRequest.
int LocalNetworkSyncService::admit(const HttpRequest& head, uint64_t session) {
    if (session != session_) {
        return 401;  // this advertising has stopped
    }
    const bool data = head.method == "GET" && head.path == kDataPath;
    const bool receive = head.method == "POST" && head.path == kReceivePath;
    if ((data || receive) && !isTokenVerified(head)) {
        return 401;
    }
    return 0;
}

QCoro::Task<HttpResponse> LocalNetworkSyncService::handleRequest(HttpRequest request,
                                                                 uint64_t session) {
    // Tested again because a stop may have come after admit() let the request through.
    if (session != session_) {
        co_return Status(401);
    }
    if (request.method == "POST" && request.path == kVerifyPath) {
        co_return co_await handleVerify(std::move(request));
    }
    if (request.method == "GET" && request.path == kDataPath) {
        co_return co_await handleData(std::move(request));
    }
    if (request.method == "POST" && request.path == kReceivePath) {
        co_return co_await handleReceive(std::move(request));
    }
    co_return Status(404);
}

// Trades token and passcode for a grant. Malformed input gets 400, a missing lock passcode 403,
// and a missing field, a wrong token, a wrong passcode or a reached limit all get 401. The token
// is compared before any counting, so a peer that does not know it cannot use up the guesses.
QCoro::Task<HttpResponse> LocalNetworkSyncService::handleVerify(HttpRequest request) {
    const QPointer<LocalNetworkSyncService> self(this);
    const uint64_t session = session_;
    const std::optional<QString> text = DecodeUtf8(request.body);
    if (!text) {
        co_return Status(400);
    }
    std::optional<QString> token;
    std::optional<QString> passcode;
    try {
        const Json body = Json::parse(text->toStdString());
        if (!body.is_object()) {
            co_return Status(400);
        }
        for (const auto& [name, target] :
             {std::pair{"token", &token}, std::pair{"passcode", &passcode}}) {
            const auto field = body.find(name);
            // A missing or null field leaves its optional empty and ends as 401 below, while a
            // field of another type is 400.
            if (field == body.end() || field->is_null()) {
                continue;
            }
            if (!field->is_string()) {
                co_return Status(400);
            }
            *target = QString::fromStdString(field->get<std::string>());
        }
    } catch (const Json::exception&) {
        co_return Status(400);
    }
    if (!token || !passcode || !token_ || !SameToken(*token, *token_)) {
        co_return Status(401);
    }
    // Checks still waiting count against the limit, so parallel guesses cannot pass it.
    if (failedChecks_ + checksInFlight_ >= kMaxFailedPasscodeChecks) {
        co_return Status(401);
    }
    const bool hasPin = co_await LockService::hasPassword();
    // The guard must be read first: after the wait this object may be gone, and session_ with it.
    if (!self || session != session_) {
        co_return Status(401);
    }
    if (!hasPin) {
        co_return Status(403);
    }
    // Again: other guesses may have started their checks while this one waited.
    if (!token_ || failedChecks_ + checksInFlight_ >= kMaxFailedPasscodeChecks) {
        co_return Status(401);
    }
    // No co_await lies between the limit test and this count, so no other guess on this thread can
    // slip in between. With a limit of 5, 3 failures and 2 running checks would turn the next
    // guess away.
    ++checksInFlight_;
    const bool correct = co_await LockService::verifyPassword(*passcode);
    if (!self || session != session_) {
        co_return Status(401);
    }
    // Only after the session test: a stop has already set the count to 0, and a late check would
    // take it below.
    --checksInFlight_;
    if (!correct) {
        // Failures add up until the next stop; a right passcode does not clear them.
        ++failedChecks_;
        if (failedChecks_ >= kMaxFailedPasscodeChecks) {
            retireToken();
        }
        co_return Status(401);
    }
    // There is one grant at a time, so a new verify replaces the last one. The monotonic clock
    // keeps changes to the system time from stretching or cutting its life.
    verified_ = Verified{*token, request.peer, Clock::monotonicNow() + kVerifiedLifetime};
    co_return Status(200);
}

// The server keeps listening and the session stays the same, but with token_ empty further verify
// requests get 401. The signal comes last, so its receivers already find the payload gone.
void LocalNetworkSyncService::retireToken() {
    logLine(QStringLiteral("[LocalNetworkSyncService] too many wrong passcodes; code retired"));
    token_.reset();
    verified_.reset();
    pairingPayload_.reset();
    emit pairingRetired();
}

bool LocalNetworkSyncService::isTokenVerified(const HttpRequest& request) {
    const QList<QByteArray> values = request.headerValues(kTokenHeader);
    // Exactly one token header is accepted; with two, there would be a choice of which to believe.
    if (values.size() != 1 || !verified_) {
        return false;
    }
    // An expired grant is dropped when it is next asked for, as no timer does it. The moment of
    // expiry itself still counts as valid.
    if (Clock::monotonicNow() > verified_->expiry) {
        verified_.reset();
        return false;
    }
    const std::optional<QString> token = DecodeUtf8(values.front());
    return token && SameToken(*token, verified_->token) &&
           request.peer.isEqual(verified_->peer, QHostAddress::TolerantConversion);
}

QCoro::Task<HttpResponse> LocalNetworkSyncService::handleData(HttpRequest request) {
    // admit() asked the same, but the grant may have expired or been used up since. Reading leaves
    // the grant in place, because the push that follows needs it.
    if (!isTokenVerified(request)) {
        co_return Status(401);
    }
    const QPointer<LocalNetworkSyncService> self(this);
    const uint64_t session = session_;
    const std::optional<QString> payload = co_await MergePasswordService::createSyncPayload();
    if (!self || session != session_) {
        co_return Status(401);
    }
    if (!MergePasswordService::isUsableSyncPayload(payload)) {
        co_return Status(500);
    }
    co_return HttpResponse{200, payload->toUtf8(), kJsonContentType, {}};
}

QCoro::Task<HttpResponse> LocalNetworkSyncService::handleReceive(HttpRequest request) {
    if (!isTokenVerified(request)) {
        co_return Status(401);
    }
    const QPointer<LocalNetworkSyncService> self(this);
    const uint64_t session = session_;
    const std::optional<QString> text = DecodeUtf8(request.body);
    if (!text) {
        co_return Status(500);
    }
    // Everything after this line reports on a merge that is already done, so a 500 from the count
    // does not mean the vault is unchanged.
    const QString result = co_await MergePasswordService::mergeImportedPasswords(*text);
    if (result != QLatin1String(MergePasswordService::kSuccess)) {
        co_return Status(500);
    }
    SyncResult record;
    try {
        const VaultCounts counts = countStoredVault();
        record.succeeded = true;
        record.categoryCount = counts.categories;
        record.entryCount = counts.entries;
        // Counts UTF-16 units, not bytes: "é" is 1 here though it took 2 bytes in the body.
        record.dataLength = text->size();
    } catch (const std::exception&) {
        co_return Status(500);
    }
    if (!self || session != session_) {
        // Merged and saved all the same; nobody is waiting for the record any more.
        co_return Status(200);
    }
    // One push per verify: the next sender must show the passcode again.
    verified_.reset();
    HttpResponse response = Status(200);
    // Holds the guarded pointer and the session by value, since the service may be stopped or gone
    // when this runs.
    response.afterClose = [self, session, record] {
        if (!self) {
            return;
        }
        // From the event loop, so the callback may stop the receiver and its connections.
        QMetaObject::invokeMethod(
            self.data(),
            [self, session, record] {
                // Asked once more, as a stop can come while the queued call waits its turn. The
                // callback is copied because it may stop the receiver, which empties onReceived_
                // while the callback is still running.
                if (self && session == self->session_ && self->onReceived_) {
                    Received callback = self->onReceived_;
                    callback(record);
                }
            },
            Qt::QueuedConnection);
    };
    co_return response;
}

// Each step needs the one before it, and the first that fails ends the exchange with a message.
// Nothing is sent before the address has been parsed and found local.
QCoro::Task<SyncResult> LocalNetworkSyncService::syncWithPairing(SyncPairingPayload payload,
                                                                 QString passcode) {
    try {
        const std::optional<Target> target = TargetOf(payload);
        if (!target) {
            co_return SyncResult::failure(
                QStringLiteral("The pairing code carries no address of the target device"));
        }
        if (!isLocalNetworkAddress(target->host)) {
            // Local-network sync: the vault is never sent to an address outside it, whatever
            // a code says.
            co_return SyncResult::failure(QString::fromLatin1(kNotLocalMessage) +
                                          target->host.toString());
        }
        // Every argument of a co_await is a named value: g++ 12 mishandles temporaries there.
        Json verifyJson = Json::object();
        verifyJson["token"] = payload.token.toStdString();
        verifyJson["passcode"] = passcode.toStdString();
        const QByteArray post = "POST";
        const QByteArray get = "GET";
        const QString noToken;
        const QByteArray noBody;
        const QByteArray verifyPath = kVerifyPath;
        const QByteArray dataPath = kDataPath;
        const QByteArray receivePath = kReceivePath;
        const QByteArray verifyBody = QByteArray::fromStdString(verifyJson.dump());
        const SyncHttpReply verified =
            co_await Send(*target, post, verifyPath, verifyBody, noToken, requestTimeout_);
        // The receiver answers 401 alike for a wrong passcode, a wrong token and a reached limit.
        if (verified.status == 401) {
            co_return SyncResult::failure(QStringLiteral("Invalid passcode"));
        }
        if (verified.status == 403) {
            co_return SyncResult::failure(QStringLiteral("Target device has no lock passcode"));
        }
        if (verified.status != 200) {
            co_return SyncResult::failure(
                QStringLiteral("Verification failed (%1)").arg(verified.status));
        }

        // From here the token goes in the header, where the receiver matches it with the grant
        // just earned.
        const SyncHttpReply data =
            co_await Send(*target, get, dataPath, noBody, payload.token, requestTimeout_);
        // Only a real answer is merged: an error page would be read as an empty vault at best.
        if (data.status != 200) {
            co_return SyncResult::failure(
                QStringLiteral("Failed to read data from target device (%1)").arg(data.status));
        }
        const std::optional<QString> text = DecodeUtf8(data.body);
        if (!text) {
            co_return SyncResult::failure(
                QStringLiteral("The target device sent data that is not UTF-8"));
        }
        const QString merged = co_await MergePasswordService::mergeImportedPasswords(*text);
        if (merged != QLatin1String(MergePasswordService::kSuccess)) {
            co_return SyncResult::failure(MergePasswordService::resultText(merged));
        }

        // Made after the merge, so the push holds the entries of both devices. Should the push
        // fail, this device keeps what it merged.
        const std::optional<QString> ours = co_await MergePasswordService::createSyncPayload();
        if (!MergePasswordService::isUsableSyncPayload(ours)) {
            co_return SyncResult::failure(QStringLiteral("Failed to create sync payload"));
        }
        const QByteArray pushBody = ours->toUtf8();
        const SyncHttpReply pushed =
            co_await Send(*target, post, receivePath, pushBody, payload.token, requestTimeout_);
        if (pushed.status != 200) {
            co_return SyncResult::failure(
                QStringLiteral("Failed to save merged data on target device"));
        }
        // Counted from the store after the merge, so the numbers describe this device's vault as
        // it now stands.
        const VaultCounts counts = countStoredVault();
        SyncResult result;
        result.succeeded = true;
        result.categoryCount = counts.categories;
        result.entryCount = counts.entries;
        result.dataLength = ours->size();
        co_return result;
    } catch (const std::exception& error) {
        // A request without a whole answer and an unreadable stored vault both end here, so the
        // caller gets a failed result and no exception.
        co_return SyncResult::failure(QString::fromUtf8(error.what()));
    }
}

}  // namespace app
