// The receiver as another installation sees it: raw HTTP on loopback against the real server,
// with the real merge and lock services over in-memory stores.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/app_config.h"
#include "services/merge_password_service.h"
#include "services/preference_store.h"
#include "services/secure_storage.h"
#include "services/sync/local_network_sync_service.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/raw_http.h"
#include "support/app/run_task.h"
#include "support/app/stored_vault.h"
#include "support/app/virtual_time.h"
#include "utils/detached_task.h"
#include "utils/one_shot.h"

namespace {

using app::LocalNetworkSyncService;
using app::SyncHttpServer;
using testsupport::RawConnection;
using testsupport::rawExchange;
using testsupport::RawReply;
using testsupport::rawRequest;
using testsupport::runTask;
using namespace std::chrono_literals;

// SetUp stores this PIN under app_lock_password, and verify() sends it by default; tests that need
// a wrong passcode send other six-digit texts.
const QString kPin = QStringLiteral("123456");

// Puts a fake environment in place of the real one: APP_SECRET gives the passed value and other
// names read as unset, so the machine's own variables cannot change a result. Passing nullopt
// stands for a receiver with no shared secret.
void setSecret(const std::optional<QString>& secret) {
    app::AppConfig::resetForTesting();
    app::AppConfig::setEnvironmentReader([secret](const char* name) -> std::optional<QString> {
        // The name comes as a C string; wrapping it in std::string compares the text, not the
        // pointers.
        if (std::string(name) == "APP_SECRET") {
            return secret;
        }
        return std::nullopt;
    });
}

// Runs one advertising receiver per test. The stores are declared before the service, so they are
// destroyed after it and outlive whatever the service still does with them.
class SyncServerTest : public ::testing::Test {
protected:
    // The order matters: storeVault writes through the installed PreferenceStore, and the PIN and
    // secret must be there before start() opens the port to requests.
    void SetUp() override {
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secure);
        setSecret(QStringLiteral("shared"));
        secure.values.insert(QStringLiteral("app_lock_password"), kPin);
        testsupport::storeVault({{"Mail", {{"inbox", "pw-a"}}}});
        start();
    }
    // Stops the receiver while its stores are still installed, then clears the global pointers,
    // which would otherwise point into a destroyed fixture when the next test begins.
    void TearDown() override {
        runTask(service.stopAdvertising());
        app::PreferenceStore::setInstance(nullptr);
        app::SecureStorage::setInstance(nullptr);
        app::AppConfig::resetForTesting();
    }

    // Also called by tests in mid-run to show a new code. It reads port and token again because
    // both belong to one advertising: the service asks for port 0, so the system may choose
    // another port, and the token changes.
    void start() {
        runTask(
            service.startAdvertising([this](const app::SyncResult& r) { received.push_back(r); }));
        // Guards the dereference of the payload below. A failed ASSERT leaves only this helper,
        // not the test that called it.
        ASSERT_TRUE(service.pairingPayload());
        port = service.listeningPort();
        token = service.pairingPayload()->token.toUtf8();
    }
    RawReply send(const QByteArray& bytes, const QHostAddress& from = QHostAddress::LocalHost) {
        return rawExchange(port, bytes, from);
    }
    // Joins the values without JSON escaping, so neither may hold a quote or a backslash.
    static QByteArray verifyBody(const QByteArray& token, const QByteArray& passcode) {
        return "{\"token\":\"" + token + "\",\"passcode\":\"" + passcode + "\"}";
    }
    // Uses the token of the latest start(). A 200 admits that token for the address in from, which
    // the data and receive routes then check.
    int verify(const QByteArray& passcode = kPin.toUtf8(),
               const QHostAddress& from = QHostAddress::LocalHost) {
        return send(rawRequest("POST", "/sync/verify", verifyBody(token, passcode)), from).status;
    }
    RawReply data(const QHostAddress& from = QHostAddress::LocalHost) {
        return send(rawRequest("GET", "/sync/data", {}, {"x-sync-token: " + token}), from);
    }
    RawReply receive(const QByteArray& body) {
        return send(rawRequest("POST", "/sync/receive", body,
                               {"content-type: application/json", "x-sync-token: " + token}));
    }

    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
    // Port 0 lets the system pick a free port, so test runs side by side do not collide; start()
    // asks for the actual number.
    LocalNetworkSyncService service{0};
    // Filled by the callback given in start(). The callback comes after the HTTP answer, so a test
    // must let the event loop run before it reads this.
    std::vector<app::SyncResult> received;
    quint16 port = 0;
    QByteArray token;
};

// A body of the wrong shape gets 400; a well-formed one whose token or passcode is absent or does
// not match gets 401. Four cases end in 401, one below the five failures that retire a code, so
// the last case can still be verified. Keep that margin when adding refusals before it.
TEST_F(SyncServerTest, VerifyAnswersByBodyTokenAndPasscode) {
    struct Case {
        const char* behaviour;
        QByteArray body;
        int status;
    };
    const std::vector<Case> cases = {
        {"a JSON array is a bad body", "[\"" + token + "\",\"123456\"]", 400},
        {"a number as passcode is a bad body", "{\"token\":\"" + token + "\",\"passcode\":123456}",
         400},
        {"text that is not JSON is a bad body", "token=" + token, 400},
        {"malformed UTF-8 is a bad body", "{\"token\":\"" + token + "\",\"passcode\":\"\xff\"}",
         400},
        {"a missing passcode is refused", "{\"token\":\"" + token + "\"}", 401},
        {"a null token is refused", "{\"token\":null,\"passcode\":\"123456\"}", 401},
        {"another token is refused", verifyBody("zzzzzz", "123456"), 401},
        {"a wrong PIN is refused", verifyBody(token, "654321"), 401},
        {"the current token with the PIN is verified", verifyBody(token, "123456"), 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const RawReply reply = send(rawRequest("POST", "/sync/verify", c.body));
        EXPECT_EQ(reply.status, c.status);
        // A refusal says nothing beyond its status, so the sender cannot learn from the body which
        // of token and passcode was wrong.
        EXPECT_TRUE(reply.body.isEmpty());
        EXPECT_EQ(reply.headers.value("content-length"), "0");
        EXPECT_TRUE(reply.closedByServer);
    }
    // Without a PIN on the receiver the answer is 403, whatever passcode comes.
    secure.values.remove(QStringLiteral("app_lock_password"));
    // The PIN was removed while the receiver was running, so this also shows that it is looked up
    // for each request and not kept from the start.
    EXPECT_EQ(verify("123456"), 403);
    EXPECT_EQ(verify("000000"), 403);
}

// Method and path must match exactly, including letter case and a trailing slash. Several requests
// carry a correct body or token, so the 404 can come only from the route.
TEST_F(SyncServerTest, OnlyTheThreeRoutesExist) {
    const std::vector<QByteArray> requests = {
        rawRequest("GET", "/sync/verify"),
        rawRequest("POST", "/sync/data", "{}"),
        rawRequest("POST", "/sync/verify/", verifyBody(token, "123456")),
        rawRequest("post", "/sync/verify", verifyBody(token, "123456")),
        rawRequest("GET", "/"),
        rawRequest("PUT", "/sync/receive", "{}", {"x-sync-token: " + token}),
    };
    for (const QByteArray& request : requests) {
        // Labels a failure with the request line, the text before the first carriage return.
        SCOPED_TRACE(request.left(request.indexOf('\r')).toStdString());
        const RawReply reply = send(request);
        EXPECT_EQ(reply.status, 404);
        EXPECT_TRUE(reply.body.isEmpty());
    }
    // A query string is not part of the path.
    EXPECT_EQ(send(rawRequest("POST", "/sync/verify?from=qr", verifyBody(token, "123456"))).status,
              200);
}

// Follows one token through its states: refused before verify, accepted repeatedly afterwards, and
// still bound to the address that verified it.
TEST_F(SyncServerTest, DataNeedsTheVerifiedTokenFromTheAddressThatVerified) {
    EXPECT_EQ(data().status, 401) << "no verify yet";
    EXPECT_EQ(receive("{}").status, 401) << "no verify yet";
    ASSERT_EQ(verify(), 200);

    const RawReply reply = data();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.headers.value("content-type"), "application/json; charset=utf-8");
    // The envelope keeps the vault under data, by category name and then as an array of entries;
    // Mail and inbox come from SetUp.
    const auto envelope = nlohmann::ordered_json::parse(reply.body.toStdString());
    EXPECT_TRUE(envelope.contains("app"));
    EXPECT_EQ(envelope["data"]["Mail"][0]["title"], "inbox");
    EXPECT_EQ(data().status, 200) << "data may be fetched again";

    struct Case {
        const char* behaviour;
        QList<QByteArray> headers;
        QHostAddress from;
    };
    const std::vector<Case> refused = {
        {"no token header", {}, QHostAddress::LocalHost},
        {"another token", {"x-sync-token: abc123"}, QHostAddress::LocalHost},
        {"the token given twice",
         {"x-sync-token: " + token, "X-Sync-Token: " + token},
         QHostAddress::LocalHost},
        {"the right token from another address",
         {"x-sync-token: " + token},
         QHostAddress(QStringLiteral("127.0.0.2"))},
    };
    // Both token routes must refuse alike. The valid request after the loop shows that these
    // refusals did not cost the verified sender its token.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.behaviour);
        EXPECT_EQ(send(rawRequest("GET", "/sync/data", {}, c.headers), c.from).status, 401);
        EXPECT_EQ(send(rawRequest("POST", "/sync/receive", "{}", c.headers), c.from).status, 401);
    }
    // Header names compare without regard to case.
    EXPECT_EQ(send(rawRequest("GET", "/sync/data", {}, {"X-SYNC-TOKEN: " + token})).status, 200);

    // Without the shared secret no payload can be built.
    setSecret(std::nullopt);
    // The token is still good, so the request passes the 401 check and fails while the payload is
    // built. The answer is a bare 500 with no reason in it.
    const RawReply failed = data();
    EXPECT_EQ(failed.status, 500);
    EXPECT_TRUE(failed.body.isEmpty());
}

// Virtual time must be in place before verify(), so that the token's age is counted on the clock
// that the test moves.
TEST_F(SyncServerTest, AVerifiedTokenLivesThreeHundredSecondsOnTheMonotonicClock) {
    testsupport::VirtualTime time;
    ASSERT_EQ(verify(), 200);
    // Setting the wall clock back an hour does not lengthen the token's life.
    time.setWallClock(time.wallMs() - 3'600'000);
    // The limit is inclusive: an age of 300 s passes and 301 s does not. By the wall clock, set
    // back 3600 s, the age at the second check would be 301 - 3600 = -3299 s and the token would
    // still be admitted.
    time.advance(300s);
    EXPECT_EQ(data().status, 200) << "at exactly 300 s";
    time.advance(1s);
    EXPECT_EQ(data().status, 401) << "after 300 s";
    EXPECT_EQ(data().status, 401) << "and stays gone";
    ASSERT_EQ(verify(), 200) << "a new verify admits again";
    EXPECT_EQ(data().status, 200);
}

TEST_F(SyncServerTest, OneSuccessfulReceiveMergesAnswersThenTellsThePageAndEndsTheToken) {
    // The sender's envelope: the same device key here, so its passwords open directly.
    testsupport::MemoryPreferenceStore senderPrefs;
    // The payload is built from whichever store is installed, so the sender's store is swapped in
    // for a moment. It must be swapped back before the push, or the merge would work on the
    // sender's vault. SecureStorage stays the same, which gives both sides one device key.
    app::PreferenceStore::setInstance(&senderPrefs);
    testsupport::storeVault({{"Bank", {{"acct", "pw-b"}, {"card", "pw-c"}}}, {"Empty", {}}});
    const QString payload = runTask(app::MergePasswordService::createSyncPayload()).value();
    app::PreferenceStore::setInstance(&prefs);

    ASSERT_EQ(verify(), 200);
    // Here data is an array where categories by name are expected, so the merge fails. Failed
    // pushes leave the token alive: the valid push below needs no new verify().
    const RawReply bad = receive("{\"app\":{},\"data\":[]}");
    EXPECT_EQ(bad.status, 500) << "a failed merge";
    EXPECT_EQ(receive("{\"Mail\":\xff}").status, 500) << "malformed UTF-8";
    // Gives a wrongly queued callback the chance to run; without this the empty check could pass
    // merely because nothing had been delivered yet.
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.empty());

    const RawReply ok = receive(payload.toUtf8());
    EXPECT_EQ(ok.status, 200);
    EXPECT_TRUE(ok.body.isEmpty());
    // Mail was there already, and Bank and Empty are added: three categories. The entries below
    // are 1 + 2 + 0 = 3, so a category without entries still counts as a category.
    EXPECT_EQ(testsupport::storedVault().categories.size(), 3u);
    // The answer goes out before the page is told, so having the reply does not mean the callback
    // has run.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !received.empty(); }, 2000));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].succeeded);
    EXPECT_EQ(received[0].categoryCount, 3);
    EXPECT_EQ(received[0].entryCount, 3);
    // Compared with QString's size, which counts UTF-16 units rather than bytes sent; the two
    // agree as long as the payload is ASCII.
    EXPECT_EQ(received[0].dataLength, payload.size());

    EXPECT_EQ(data().status, 401) << "the token dies with its successful push";
    EXPECT_EQ(receive(payload.toUtf8()).status, 401);
}

TEST_F(SyncServerTest, APushOfOneLargeCategoryIsMergedWhileTheSenderWaits) {
    // 100,000 entries of one category: merged and answered well within the wait of the client
    // here (5 s), where a sender gives up after 30 s.
    std::string body = R"({"Large":[)";
    // An entry takes about 78 bytes, so the body comes to some 7.8 MB, well below the 32 MiB
    // limit. The comma goes before each entry but the first. The body maps category names
    // directly, without the app and data envelope.
    for (int i = 0; i < 100'000; ++i) {
        body += (i ? "," : "") + (R"({"title":"entry )" + std::to_string(i)) +
                R"(","password":"","updatedTime":"2025-01-01T00:00:00.000"})";
    }
    body += "]}";
    ASSERT_EQ(verify(), 200);
    // The sender is another process: its wait runs on a clock of its own, not on this thread.
    const QByteArray request =
        rawRequest("POST", "/sync/receive", QByteArray::fromStdString(body),
                   {"content-type: application/json", "x-sync-token: " + token});
    // Tells the waiting loop that the sender is done. The text in head needs no lock: it is
    // written before the flag is set and read after the join.
    std::atomic<bool> answered{false};
    std::string head;
    std::thread sender([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Limits the blocking recv below to five seconds, so a merge that takes too long leaves
        // head empty and does not hang the thread.
        timeval wait{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // MSG_NOSIGNAL turns a connection closed by the server into a send error; without it
        // SIGPIPE would end the whole test process.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
            ::send(fd, request.constData(), request.size(), MSG_NOSIGNAL) == request.size()) {
            // The first piece of the answer is enough, as only the status line is examined.
            char buffer[256];
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got > 0) {
                head.assign(buffer, static_cast<size_t>(got));
            }
        }
        ::close(fd);
        // Set on the failing paths too, so a refused connection ends the wait quickly and shows up
        // as an empty head.
        answered = true;
    });
    // Waits by running the event loop, which the receiver needs to read and answer. Joining the
    // thread first would block that loop until the sender gave up. The 20 s bound leaves room
    // beyond the sender's own 5 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered.load(); }, 20000));
    sender.join();
    // The expected text is 12 characters long. With no answer, substr on the empty string gives an
    // empty string, so the check fails without throwing.
    EXPECT_EQ(head.substr(0, 12), "HTTP/1.1 200") << "no answer within the sender's wait";
    const app::VaultData stored = testsupport::storedVault();
    // The pointer leads into stored, which is why the vault is held in a named variable and not a
    // temporary.
    const app::VaultCategory* large = stored.find("Large");
    ASSERT_TRUE(large);
    EXPECT_EQ(large->entries.size(), 100'000u);
}

// Sizes are judged by the declared length: the oversized cases announce a body and send none, yet
// are answered. No verify() has run, so the 413 for /sync/receive also shows that its size check
// comes before its token check.
TEST_F(SyncServerTest, RequestsOverTheLimitsAre413AndClosed) {
    struct Case {
        const char* behaviour;
        QByteArray bytes;
        int status;
    };
    // The value alone is 8192 bytes, so the header name and the request line push the head over 8
    // KiB. The body cases sit at the edges: 4096 is read and 4097 refused, and 33554433 is 32 *
    // 1024 * 1024 + 1.
    const QByteArray longHeader = "x-filler: " + QByteArray(8 * 1024, 'a');
    const std::vector<Case> cases = {
        {"a head over 8 KiB", rawRequest("GET", "/sync/data", {}, {longHeader}), 413},
        {"a head over 8 KiB never ended", "GET /sync/data HTTP/1.1\r\n" + longHeader, 413},
        {"a verify body over 4 KiB", "POST /sync/verify HTTP/1.1\r\ncontent-length: 4097\r\n\r\n",
         413},
        {"a verify body of 4 KiB is read",
         rawRequest("POST", "/sync/verify", QByteArray(4096, ' ')), 400},
        {"a receive body over 32 MiB",
         "POST /sync/receive HTTP/1.1\r\nx-sync-token: " + token +
             "\r\ncontent-length: 33554433\r\n\r\n",
         413},
        {"a body on another route over 4 KiB",
         "GET /sync/data HTTP/1.1\r\ncontent-length: 5000\r\n\r\n", 413},
        {"a chunked body", "POST /sync/verify HTTP/1.1\r\ntransfer-encoding: chunked\r\n\r\n", 501},
        {"two different lengths",
         "POST /sync/verify HTTP/1.1\r\ncontent-length: 2\r\ncontent-length: 3\r\n\r\n{}", 400},
        {"a malformed request line", "POST  /sync/verify HTTP/1.1\r\n\r\n", 400},
        {"a header line without a colon", "GET /sync/data HTTP/1.1\r\nnonsense\r\n\r\n", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const RawReply reply = send(c.bytes);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_TRUE(reply.closedByServer);
        EXPECT_EQ(reply.headers.value("connection"), "close");
    }
    EXPECT_EQ(verify(), 200) << "the receiver goes on after refusing";
}

TEST_F(SyncServerTest, ATokenRouteWithoutTheVerifiedTokenIsRefusedFromItsHead) {
    ASSERT_EQ(verify(), 200);
    // Only heads: a server that waited for the body before deciding would answer nothing.
    const QByteArray length = "content-length: " + QByteArray::number(32 * 1024 * 1024 - 1);
    struct Case {
        const char* behaviour;
        QByteArray head;
        QHostAddress from;
    };
    const std::vector<Case> cases = {
        {"no token header", "POST /sync/receive HTTP/1.1\r\n" + length + "\r\n\r\n",
         QHostAddress::LocalHost},
        {"another token",
         "POST /sync/receive HTTP/1.1\r\nx-sync-token: zzzzzz\r\n" + length + "\r\n\r\n",
         QHostAddress::LocalHost},
        {"the right token from another address",
         "POST /sync/receive HTTP/1.1\r\nx-sync-token: " + token + "\r\n" + length + "\r\n\r\n",
         QHostAddress(QStringLiteral("127.0.0.2"))},
        {"data with a body and another token",
         "GET /sync/data HTTP/1.1\r\nx-sync-token: zzzzzz\r\ncontent-length: 4000\r\n\r\n",
         QHostAddress::LocalHost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // Opened by hand rather than through send(), so the promised body can be held back while
        // the test watches whether the server closes.
        RawConnection connection(port, c.from);
        connection.send(c.head);
        EXPECT_TRUE(connection.waitClosed());
        EXPECT_EQ(connection.status(), 401);
    }
    // The verified sender's head waits for its body.
    RawConnection verified(port);
    verified.send("POST /sync/receive HTTP/1.1\r\nx-sync-token: " + token + "\r\n" + length +
                  "\r\n\r\n{");
    // There is no event to wait for when nothing should happen, so a fixed time passes before the
    // connection is checked.
    QTest::qWait(200);
    EXPECT_FALSE(verified.closed());
}

TEST_F(SyncServerTest, NoMoreThanSixteenConnectionsAreHeld) {
    std::vector<std::unique_ptr<RawConnection>> held;
    // These connections send nothing. An idle one takes a place just as a busy one does.
    for (int i = 0; i < SyncHttpServer::kMaxConnections; ++i) {
        held.push_back(std::make_unique<RawConnection>(port));
    }
    // A client's connect can succeed before the server has taken the connection from the system's
    // queue. Waiting for the server's own count ensures that the next connection is the one over
    // the cap.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return service.openConnections() == SyncHttpServer::kMaxConnections; }, 3000));
    RawConnection over(port);
    EXPECT_TRUE(over.waitClosed()) << "one over the cap is closed at once";
    // The extra connection gets no HTTP answer, not even an error status.
    EXPECT_TRUE(over.received().isEmpty());
    for (const auto& connection : held) {
        EXPECT_FALSE(connection->closed()) << "the ones held stay open";
    }
    EXPECT_EQ(service.openConnections(), SyncHttpServer::kMaxConnections);

    // A place that comes free is taken again.
    held.pop_back();
    // The client's close reaches the server through the event loop, so verify() must wait until
    // the count has dropped or it could be turned away too.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return service.openConnections() < SyncHttpServer::kMaxConnections; }, 3000));
    EXPECT_EQ(verify(), 200);
}

// Each case stops one millisecond short of its deadline, expects the connection open, then takes
// the last step and expects 408. VirtualTime makes this exact without real waiting.
TEST_F(SyncServerTest, AHeadOrBodyThatDoesNotComeInTimeIs408AndClosed) {
    testsupport::VirtualTime time;
    ASSERT_EQ(verify(), 200);
    const qint64 bodyLength = 1024 * 1024;
    struct Case {
        const char* behaviour;
        QByteArray bytes;
        std::chrono::milliseconds allowed;
    };
    const std::vector<Case> cases = {
        {"a head that never ends", "GET /sync/data HTTP/1.1\r\nhost: 127.0.0.1\r\n",
         SyncHttpServer::kHeadTimeout},
        {"a body slower than the minimum rate",
         "POST /sync/receive HTTP/1.1\r\nx-sync-token: " + token + "\r\ncontent-length: " +
             QByteArray::number(bodyLength) + "\r\n\r\n" + QByteArray(1000, ' '),
         SyncHttpServer::transferTime(bodyLength)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        RawConnection connection(port);
        connection.send(c.bytes);
        // The deadline counts from the server's side, so the connection must be accepted before
        // time moves. Exactly one is expected because each round ends by waiting for zero.
        ASSERT_TRUE(QTest::qWaitFor([this] { return service.openConnections() == 1; }, 3000));
        QTest::qWait(100);  // read by the server
        time.advance(c.allowed - 1ms);
        // Real time, not virtual: it lets the server act on a deadline that fired too early, which
        // the next check would then catch.
        QTest::qWait(100);
        EXPECT_FALSE(connection.closed());
        time.advance(1ms);
        EXPECT_TRUE(connection.waitClosed());
        EXPECT_EQ(connection.status(), 408);
        ASSERT_TRUE(QTest::qWaitFor([this] { return service.openConnections() == 0; }, 3000));
    }

    // A head dripped a byte a second ends at the same time: progress does not buy time.
    const std::chrono::milliseconds start = time.elapsed();
    RawConnection dripping(port);
    ASSERT_TRUE(QTest::qWaitFor([this] { return service.openConnections() == 1; }, 3000));
    const QByteArray head = "GET /sync/data HTTP/1.1\r\nhost: 127.0.0.1\r\n";
    // Sends one byte per virtual second and stops once the server closes. Ten bytes do not even
    // complete the request line, so the head stays unfinished. The final comparison needs
    // kHeadTimeout to be a whole number of seconds and no more than the ten steps here.
    for (int second = 0; second < 10 && !dripping.closed(); ++second) {
        dripping.send(head.mid(second, 1));
        QTest::qWait(20);
        time.advance(1s);
        QTest::qWait(20);
    }
    EXPECT_TRUE(dripping.waitClosed());
    EXPECT_EQ(dripping.status(), 408);
    EXPECT_EQ(time.elapsed() - start, SyncHttpServer::kHeadTimeout);
}

// Covers a bare line feed after the request line and after a header. The second input has no blank
// line to end its head, so a 400 there shows the line itself is refused without waiting for the
// rest.
TEST_F(SyncServerTest, ALineEndingInABareLineFeedIsRefusedAtOnce) {
    for (const QByteArray& bytes : {QByteArray("GET /sync/data HTTP/1.1\nhost: 127.0.0.1\n\n"),
                                    QByteArray("GET /sync/data HTTP/1.1\r\nhost: x\n")}) {
        SCOPED_TRACE(bytes.toStdString());
        const RawReply reply = send(bytes);
        EXPECT_EQ(reply.status, 400);
        EXPECT_TRUE(reply.closedByServer);
    }
    // A body may hold bare line feeds.
    EXPECT_EQ(send(rawRequest("POST", "/sync/verify", verifyBody(token, "123456") + "\n")).status,
              200);
}

// A keyring that answers when the test lets it, as the desktop's answers in its own time: the
// requests waiting on it are in flight together.
class GatedSecureStorage : public testsupport::MemorySecureStorage {
public:
    QCoro::Task<std::optional<QString>> read(const QString& key) override {
        // The copy placed in gates shares its state with this one, so finishing the copy wakes the
        // coroutine waiting here. The stored value is read after that, not when the request
        // arrived.
        const app::OneShot<bool> gate;
        gates.push_back(gate);
        co_await gate;
        co_return co_await MemorySecureStorage::read(key);
    }
    // Lets the oldest (or the newest) `count` waiting reads go on.
    void release(size_t count, bool newest = false) {
        // Stops early when no reads are left, so a count above the number waiting releases what
        // there is.
        for (size_t i = 0; i < count && !gates.empty(); ++i) {
            if (newest) {
                gates.back().finish(true);
                gates.pop_back();
            } else {
                gates.front().finish(true);
                gates.pop_front();
            }
        }
    }
    // Runs the event loop for up to 3 s until exactly this many reads wait; more than count fails
    // as well as fewer.
    bool waiting(size_t count) {
        return QTest::qWaitFor([this, count] { return gates.size() == count; }, 3000);
    }
    std::deque<app::OneShot<bool>> gates;
};

class SyncServerGuessTest : public SyncServerTest {
protected:
    // The gated store goes in after the base SetUp, so the start is not held at a gate that nobody
    // opens. It takes over the values already stored, the PIN among them.
    void SetUp() override {
        SyncServerTest::SetUp();
        gated.values = secure.values;
        app::SecureStorage::setInstance(&gated);
    }
    // Sends the guesses without waiting for answers, one connection each. The caller must keep the
    // returned vector, since dropping it closes the connections.
    std::vector<std::unique_ptr<RawConnection>> guess(int count) {
        std::vector<std::unique_ptr<RawConnection>> guesses;
        for (int i = 0; i < count; ++i) {
            guesses.push_back(std::make_unique<RawConnection>(port));
            guesses.back()->send(rawRequest("POST", "/sync/verify", verifyBody(token, "000000")));
        }
        return guesses;
    }
    // Each guess reads the PIN once to see that there is one; a check reads it again.
    int checks(int guesses) const {
        // With 10 guesses and 15 reads in all, 10 reads only looked for a PIN and 5 compared a
        // passcode.
        return gated.readsOf.value(QStringLiteral("app_lock_password")) - guesses;
    }
    // Waits for each connection to close before it looks at the status, so a guess left without an
    // answer fails here.
    static int answered401(const std::vector<std::unique_ptr<RawConnection>>& guesses) {
        int answered = 0;
        for (const auto& guess : guesses) {
            EXPECT_TRUE(guess->waitClosed());
            answered += guess->status() == 401 ? 1 : 0;
        }
        return answered;
    }

    GatedSecureStorage gated;
};

TEST_F(SyncServerGuessTest, ParallelGuessesGetNoMoreThanFiveChecks) {
    const auto guesses = guess(10);
    ASSERT_TRUE(gated.waiting(10));
    gated.release(10);
    // Waits for the first checks to reach the keyring without assuming how many there will be; the
    // read count at the end settles that. Asking to release ten would free surplus checks too, so
    // a missing limit would show up as more than five.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !gated.gates.empty(); }, 3000));
    gated.release(10);
    EXPECT_EQ(answered401(guesses), 10);
    EXPECT_EQ(checks(10), LocalNetworkSyncService::kMaxFailedPasscodeChecks);
    EXPECT_FALSE(service.pairingPayload()) << "the code is retired";
}

TEST_F(SyncServerGuessTest, GuessesInFlightWhenTheCodeIsRetiredAreAnswered) {
    // As the sync page does: the retired code stops the receiver.
    QObject::connect(
        &service, &LocalNetworkSyncService::pairingRetired, &service,
        [this] { app::startDetached(service.stopAdvertising(), QStringLiteral("test stop")); },
        Qt::QueuedConnection);
    // The two groups are sent apart, each waited for, so that the first five hold the front of the
    // queue.
    const auto first = guess(5);
    ASSERT_TRUE(gated.waiting(5));
    const auto second = guess(5);
    ASSERT_TRUE(gated.waiting(10));
    gated.release(5);  // the first five learn there is a PIN and check their passcodes
    ASSERT_TRUE(gated.waiting(10));
    // The second five now stand at the front and the first five's checks at the back, so releasing
    // the newest lets just the checks go on.
    gated.release(5, true);  // five wrong passcodes: the code is retired, the receiver stops
    ASSERT_TRUE(QTest::qWaitFor([this] { return service.listeningPort() == 0; }, 3000));
    EXPECT_EQ(send(rawRequest("POST", "/sync/verify", verifyBody(token, "123456"))).status, 0)
        << "the port is closed";
    EXPECT_EQ(answered401(first), 5);
    gated.release(5);  // the second five were still waiting on the keyring
    // These five find the code retired and are refused without a second read: 5 + 5 + 5 = 15
    // reads, less 10 guesses, gives the 5 checks below.
    EXPECT_EQ(answered401(second), 5) << "every guess that was read gets its answer";
    EXPECT_EQ(checks(10), LocalNetworkSyncService::kMaxFailedPasscodeChecks);
}

// The limit falls on the fifth failure itself: after four the code still works, and the fifth is
// answered 401 like the others while the signal goes out once.
TEST_F(SyncServerTest, FiveWrongPasscodesRetireTheCode) {
    QSignalSpy retired(&service, &LocalNetworkSyncService::pairingRetired);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(verify("000000"), 401);
    }
    EXPECT_EQ(retired.count(), 0);
    EXPECT_TRUE(service.pairingPayload());
    EXPECT_EQ(verify("000000"), 401);
    EXPECT_EQ(retired.count(), 1);
    EXPECT_FALSE(service.pairingPayload()) << "the code on screen is dead";
    EXPECT_EQ(verify(), 401) << "even the right PIN no longer gets in";

    // Showing a new code starts over with a new token; the old one stays refused.
    const QByteArray old = token;
    // Called without a stop in between: retiring the code leaves the port open, as the 401 just
    // above shows. Only the pairing is renewed.
    start();
    EXPECT_NE(token, old);
    EXPECT_EQ(send(rawRequest("POST", "/sync/verify", verifyBody(old, kPin.toUtf8()))).status, 401);
    EXPECT_EQ(verify(), 200);
}

TEST_F(SyncServerTest, StoppingClosesTheServerAndForgetsTheToken) {
    ASSERT_EQ(verify(), 200);
    runTask(service.stopAdvertising());
    EXPECT_FALSE(service.pairingPayload());
    EXPECT_EQ(send(rawRequest("GET", "/sync/data", {}, {"x-sync-token: " + token})).status, 0)
        << "nobody listens";
    runTask(service.stopAdvertising());  // twice is harmless

    const QByteArray old = token;
    start();
    // This token was verified from this same address before the stop, so the refusal can come only
    // from the service having forgotten it.
    EXPECT_EQ(send(rawRequest("GET", "/sync/data", {}, {"x-sync-token: " + old})).status, 401)
        << "a restart drops every verified token";
}

// The second service is given the port the first already holds. The failure arises inside the
// start task and reaches the test through runTask; no pairing code may be shown for a receiver
// that is not listening.
TEST(SyncServerBindTest, APortInUseFailsTheStartWithTheReason) {
    LocalNetworkSyncService first(0);
    runTask(first.startAdvertising({}));
    LocalNetworkSyncService second(first.listeningPort());
    EXPECT_THROW(runTask(second.startAdvertising({})), std::runtime_error);
    EXPECT_FALSE(second.pairingPayload());
    runTask(first.stopAdvertising());
}

}  // namespace
