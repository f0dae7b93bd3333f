// The sender against a receiver of our own making: each answer the protocol allows, silence, and
// addresses that must not be dialled. The merge and the stores are real (in memory).
#include <gtest/gtest.h>

#include <QTest>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "services/merge_password_service.h"
#include "services/preference_store.h"
#include "services/secure_storage.h"
#include "services/sync/local_network_sync_service.h"
#include "services/sync/sync_http_client.h"
#include "support/app/fake_http_server.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"
#include "support/app/stored_vault.h"
#include "support/app/virtual_time.h"

namespace {

using app::LocalNetworkSyncService;
using app::SyncHttpClient;
using app::SyncPairingPayload;
using app::SyncResult;
using testsupport::FakeHttpServer;
using testsupport::runTask;
using namespace std::chrono_literals;

// One installation with its own preferences and secure storage. The stores are reached through
// process-wide pointers, so only one device is current at a time, and a Device must outlive its
// time as the current one.
struct Device {
    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
    void use() {
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secure);
    }
};

// Reads the vault of whichever device was last put to use, in stored order; the tests rely on that
// order to see which side's categories came first.
std::vector<std::string> categoryNames() {
    std::vector<std::string> names;
    for (const auto& category : testsupport::storedVault().categories) {
        names.push_back(category.name);
    }
    return names;
}

// Each test starts with two installations of one category each, Mail on the sender and Bank on the
// receiver, and with the sender current. The receiver takes part only as a payload prepared in
// advance, which the fake server hands out.
class SyncSenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::AppConfig::resetForTesting();
        // Both devices read the same application secret, so a payload made on one can be opened on
        // the other; every other variable appears unset.
        app::AppConfig::setEnvironmentReader([](const char* name) -> std::optional<QString> {
            if (std::string(name) == "APP_SECRET") {
                return QStringLiteral("shared");
            }
            return std::nullopt;
        });
        // The receiver's vault, under a device key of its own.
        receiver.use();
        // Vault and payload have to be made while the receiver is current, for both use the stores
        // in place at that moment. Switching to the sender earlier would put the Bank entry into
        // the wrong vault.
        testsupport::storeVault({{"Bank", {{"acct", "pw-b"}}}});
        receiverPayload = runTask(app::MergePasswordService::createSyncPayload()).value().toUtf8();
        sender.use();
        testsupport::storeVault({{"Mail", {{"inbox", "pw-a"}}}});
        // The raw stored text, which the table-driven tests write back before each case to undo an
        // earlier merge.
        storedBefore = sender.prefs.getString(QStringLiteral("vault_categories")).value();
    }
    void TearDown() override {
        // The pointers lead into members of this fixture, which are destroyed after TearDown, so
        // they must be cleared here.
        app::PreferenceStore::setInstance(nullptr);
        app::SecureStorage::setInstance(nullptr);
        app::AppConfig::resetForTesting();
    }

    SyncPairingPayload payloadFor(const FakeHttpServer& fake) const {
        return SyncPairingPayload{
            QStringLiteral("abc123"), QStringLiteral("127.0.0.1"), fake.url().port(), {}};
    }
    // Scripts the three steps of the exchange. A Response is filled by position: status, body,
    // headers, whether to stay silent, whether to give a content length. A call replaces all three
    // answers, so a special answer for one path must be set after it.
    void answer(int verify, int data, QByteArray dataBody, int receive) {
        fake.setResponse("/sync/verify", {verify, {}, {}, false, true});
        fake.setResponse("/sync/data", {data, std::move(dataBody), {}, false, true});
        fake.setResponse("/sync/receive", {receive, {}, {}, false, true});
    }
    // Runs a whole exchange to its end with a new service, so nothing carries over between cases
    // except the stores and the fake's record.
    SyncResult sync() {
        LocalNetworkSyncService service;
        return runTask(service.syncWithPairing(payloadFor(fake), QStringLiteral("123456")));
    }
    int requestsFor(const QByteArray& path) const {
        int count = 0;
        for (const auto& request : fake.requests()) {
            count += request.path == path ? 1 : 0;
        }
        return count;
    }

    Device receiver;
    Device sender;
    QByteArray receiverPayload;
    QString storedBefore;
    FakeHttpServer fake;
};

TEST_F(SyncSenderTest, AnExchangeLeavesBothSidesWithTheMergedVault) {
    answer(200, 200, receiverPayload, 200);
    const SyncResult result = sync();
    ASSERT_TRUE(result.succeeded) << result.errorMessage.value_or(QString()).toStdString();
    EXPECT_FALSE(result.errorMessage);

    // Asserted before the requests are taken by index. Their order is part of the protocol:
    // verify, fetch, push.
    ASSERT_EQ(fake.requests().size(), 3);
    const auto& verify = fake.requests()[0];
    EXPECT_EQ(verify.method, "POST");
    EXPECT_EQ(verify.path, "/sync/verify");
    EXPECT_TRUE(verify.headers.value("content-type").startsWith("application/json"));
    // Compared as parsed JSON, so spacing and the order of the keys do not matter. The token
    // travels in the body here and in a header in the two later requests.
    EXPECT_EQ(nlohmann::json::parse(verify.body.toStdString()),
              nlohmann::json({{"token", "abc123"}, {"passcode", "123456"}}));
    EXPECT_EQ(fake.requests()[1].method, "GET");
    EXPECT_EQ(fake.requests()[1].path, "/sync/data");
    EXPECT_EQ(fake.requests()[1].headers.value("x-sync-token"), "abc123");
    const auto& push = fake.requests()[2];
    EXPECT_EQ(push.path, "/sync/receive");
    EXPECT_EQ(push.headers.value("x-sync-token"), "abc123");

    // The device's own category stays in front and the received one is appended; on the receiver,
    // further down, the same merge gives Bank before Mail.
    EXPECT_EQ(categoryNames(), (std::vector<std::string>{"Mail", "Bank"}));
    EXPECT_EQ(testsupport::plainPassword(testsupport::storedVault().categories[1].entries[0]),
              QStringLiteral("pw-b"))
        << "moved to this installation's key";
    EXPECT_EQ(result.categoryCount, 2);
    EXPECT_EQ(result.entryCount, 2);
    // The length is that of the decoded text in UTF-16 units, not of the bytes sent: an é would
    // count once here but takes two bytes in UTF-8.
    EXPECT_EQ(result.dataLength, QString::fromUtf8(push.body).size());

    // What was pushed merges on the receiver into the same categories.
    receiver.use();
    EXPECT_EQ(
        runTask(app::MergePasswordService::mergeImportedPasswords(QString::fromUtf8(push.body))),
        QStringLiteral("success"));
    EXPECT_EQ(categoryNames(), (std::vector<std::string>{"Bank", "Mail"}));
}

TEST_F(SyncSenderTest, EachRefusalOfTheReceiverHasItsMessage) {
    struct Case {
        const char* behaviour;
        int verify, data;
        QByteArray dataBody;
        int receive;
        const char* message;
        int requests;
        // Whether the sender's own vault already holds the merged data when the failure comes.
        bool mergedHere;
    };
    // Steps after the refusal are set to succeed, so that only the sender's own check can stop the
    // exchange. The error page even carries a valid payload under status 401: judged by its body,
    // it would be merged. The byte ff never occurs in UTF-8. The count of requests is 1, 2 or 3 as
    // the verify, the fetch or the push fails.
    const std::vector<Case> cases = {
        {"wrong PIN", 401, 200, receiverPayload, 200, "Invalid passcode", 1, false},
        {"receiver without PIN", 403, 200, receiverPayload, 200,
         "Target device has no lock passcode", 1, false},
        {"another verify status", 418, 200, receiverPayload, 200, "Verification failed (418)", 1,
         false},
        {"the receiver cannot build its payload",
         200,
         500,
         {},
         200,
         "Failed to read data from target device (500)",
         2,
         false},
        {"an error page is not merged", 200, 401, receiverPayload, 200,
         "Failed to read data from target device (401)", 2, false},
        {"data that is not JSON", 200, 200, "<html>", 200, "Invalid JSON file format", 2, false},
        {"data that is not UTF-8", 200, 200, "{\"Bank\":\xff}", 200,
         "The target device sent data that is not UTF-8", 2, false},
        {"the receiver's merge fails", 200, 200, receiverPayload, 500,
         "Failed to save merged data on target device", 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // Without this, Bank would stay in the vault after a case that merges, and the count of
        // categories in the next would be wrong.
        sender.prefs.setString(QStringLiteral("vault_categories"), storedBefore);
        fake.clearRequests();
        answer(c.verify, c.data, c.dataBody, c.receive);
        const SyncResult result = sync();
        EXPECT_FALSE(result.succeeded);
        EXPECT_EQ(result.errorMessage.value_or(QString()), QString::fromUtf8(c.message));
        // None of the three can be negative, so a sum of 0 means each is 0. This holds for the
        // failed push too, although the merge has been stored here by then.
        EXPECT_EQ(result.categoryCount + result.entryCount + result.dataLength, 0);
        EXPECT_EQ(fake.requests().size(), c.requests) << "nothing is asked after a refusal";
        // The merge is stored before the push, so a receiver that fails to save leaves the sender
        // with both categories: 2 there, 1 in the other cases.
        EXPECT_EQ(categoryNames().size(), c.mergedHere ? 2u : 1u);
    }
}

TEST_F(SyncSenderTest, ASilentReceiverEndsInATimeOut) {
    testsupport::VirtualTime time;
    for (const char* silentPath : {"/sync/verify", "/sync/data", "/sync/receive"}) {
        SCOPED_TRACE(silentPath);
        // All three paths answer first and then one is silenced; the other way round, this call
        // would undo the silence.
        answer(200, 200, receiverPayload, 200);
        fake.setResponse(silentPath, {200, {}, {}, true, true});
        fake.clearRequests();
        bool asked = false;
        // Gathers with |= because the observer sees every request, and a later one on another path
        // must not reset the flag.
        fake.setObserver([&](const FakeHttpServer::Request& r) { asked |= r.path == silentPath; });
        LocalNetworkSyncService service;
        std::optional<SyncResult> result;
        // The coroutine reaches its captures through the lambda object, not through its own frame,
        // so run has to be a named variable that lives until the task has ended.
        auto run = [&]() -> QCoro::Task<> {
            // Named arguments: g++ 12 mishandles temporaries inside a co_await.
            SyncPairingPayload payload = payloadFor(fake);
            QString pin = QStringLiteral("123456");
            result = co_await service.syncWithPairing(std::move(payload), std::move(pin));
        };
        auto task = run();
        // The request crosses a real socket, in real time. The virtual clock may move only once
        // the fake has received it, or the time-out could strike before the request under test was
        // made. The 5000 ms are merely a limit for this wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return asked; }, 5000));
        // The clock stands still while the earlier requests are answered, so the silent one has
        // its full time whichever of the three it is. One millisecond short of it there is no
        // result, and the next brings it.
        time.advance(LocalNetworkSyncService::kRequestTimeout - 1ms);
        EXPECT_FALSE(result);
        time.advance(1ms);
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
        EXPECT_FALSE(result->succeeded);
        EXPECT_EQ(result->errorMessage.value_or(QString()),
                  QStringLiteral("The target device did not answer within 30 seconds"));
    }
}

TEST_F(SyncSenderTest, OnlyAnIpv4AddressAndAPortAreDialled) {
    // The port of a server that is listening, so a dial to the loopback address would be recorded
    // and spoil the check after the loop.
    const int port = fake.url().port();
    struct Case {
        const char* host;
        std::optional<int> port;
    };
    const std::vector<Case> refused = {
        {"0.0.0.0", port},           {"", port},       {"receiver.example", port},
        {"127.0.0.1/sync?", port},   {"127.0.0.1", 0}, {"127.0.0.1", 70000},
        {"127.0.0.1", std::nullopt}, {"::1", port},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.host);
        LocalNetworkSyncService service;
        const SyncResult result = runTask(service.syncWithPairing(
            SyncPairingPayload{QStringLiteral("abc123"), QString::fromUtf8(c.host), c.port, {}},
            QStringLiteral("123456")));
        EXPECT_FALSE(result.succeeded);
        EXPECT_EQ(result.errorMessage.value_or(QString()),
                  QStringLiteral("The pairing code carries no address of the target device"));
    }
    EXPECT_TRUE(fake.requests().isEmpty());

    // A receiver that has gone: the connection's own error.
    std::optional<int> gone;
    {
        FakeHttpServer closed;
        // The number is taken from a server that is destroyed at the end of this block, which
        // leaves a port where nobody listens and the connection is refused.
        gone = closed.url().port();
    }
    LocalNetworkSyncService service;
    const SyncResult result = runTask(service.syncWithPairing(
        SyncPairingPayload{QStringLiteral("abc123"), QStringLiteral("127.0.0.1"), gone, {}},
        QStringLiteral("123456")));
    EXPECT_FALSE(result.succeeded);
    // Only one word is looked for, as the rest of the text belongs to the connection's error and
    // not to the service.
    EXPECT_TRUE(result.errorMessage.value_or(QString()).contains(QStringLiteral("refused")))
        << result.errorMessage.value_or(QString()).toStdString();
}

}  // namespace

namespace {

TEST_F(SyncSenderTest, ARequestIsSentOnceAndADroppedConnectionIsSaidSo) {
    struct Case {
        const char* behaviour;
        QByteArray path;
        // How much the fake sends before it closes the connection: 0 is no answer at all, 100 an
        // answer that has begun and breaks off. The sender tells the two apart in its message.
        qsizetype cutAfter;
        const char* message;
        bool mergedHere;
    };
    const std::vector<Case> cases = {
        {"the verify's connection closes unanswered", "/sync/verify", 0,
         SyncHttpClient::kClosedBeforeAnswer, false},
        {"the data's answer breaks off", "/sync/data", 100, SyncHttpClient::kBrokeOffDuringAnswer,
         false},
        {"the push's connection closes unanswered", "/sync/receive", 0,
         SyncHttpClient::kClosedBeforeAnswer, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        sender.prefs.setString(QStringLiteral("vault_categories"), storedBefore);
        fake.clearRequests();
        answer(200, 200, receiverPayload, 200);
        FakeHttpServer::Response cut;
        // Only the fetch needs a body, so that there is something left to cut; the other two close
        // before sending anything.
        cut.body = c.path == "/sync/data" ? receiverPayload : QByteArray();
        cut.cutAfter = c.cutAfter;
        fake.setResponse(c.path, cut);
        const SyncResult result = sync();
        EXPECT_FALSE(result.succeeded);
        EXPECT_EQ(result.errorMessage.value_or(QString()), QString::fromLatin1(c.message));
        // A repeat made by a lower layer would show up here as 2. For the push it would mean
        // handing the receiver the same data twice.
        EXPECT_EQ(requestsFor(c.path), 1) << "sent once, never again";
        // As with a push that is refused, a dropped push comes after the merge here has been
        // stored.
        EXPECT_EQ(categoryNames().size(), c.mergedHere ? 2u : 1u);
    }
}

// Encodes a body in HTTP chunks of at most 64 bytes, each led by its size in hexadecimal. A body
// of 150 bytes gives 64, 64 and 22, so the size lines are 40;name=value, 40 and 16. Only the first
// carries an extension, which a reader has to skip when it takes the size.
QByteArray Chunked(const QByteArray& body) {
    QByteArray out;
    for (qsizetype at = 0; at < body.size(); at += 64) {
        const QByteArray chunk = body.mid(at, 64);
        out += QByteArray::number(chunk.size(), 16) + (at == 0 ? ";name=value" : "") + "\r\n" +
               chunk + "\r\n";
    }
    // The chunk of size 0 ends the body. A trailer field and an empty line follow, and they must
    // not end up in the data.
    return out + "0\r\nx-trailer: 1\r\n\r\n";
}

TEST_F(SyncSenderTest, TheReceiversDataIsReadHoweverItsLengthIsGiven) {
    // More than 128 bytes make at least three chunks of 64, so both full chunks and a following
    // one are read.
    ASSERT_GT(receiverPayload.size(), 128) << "several chunks";
    struct Case {
        const char* behaviour;
        FakeHttpServer::Response data;
    };
    // Chunks and a content length exclude each other, so the second case turns the length off. The
    // third gives neither, and only the closing of the connection tells where the body ends.
    const std::vector<Case> cases = {
        {"a content length", {200, receiverPayload, {}, false, true}},
        {"chunks",
         {200, Chunked(receiverPayload), {{"Transfer-Encoding", "chunked"}}, false, false}},
        {"until the connection closes", {200, receiverPayload, {}, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        sender.prefs.setString(QStringLiteral("vault_categories"), storedBefore);
        // The empty body is just a placeholder; the next line replaces the answer for the data.
        answer(200, 200, {}, 200);
        fake.setResponse("/sync/data", c.data);
        const SyncResult result = sync();
        EXPECT_TRUE(result.succeeded) << result.errorMessage.value_or(QString()).toStdString();
        // The same result in each case shows that the payload arrived whole and without any of the
        // framing.
        EXPECT_EQ(categoryNames(), (std::vector<std::string>{"Mail", "Bank"}));
    }
}

TEST_F(SyncSenderTest, AnAddressOutsideTheLocalNetworkIsNeverDialled) {
    for (const char* host :
         {"8.8.8.8", "203.0.113.5", "172.32.0.1", "100.128.0.1", "224.0.0.1", "255.255.255.255"}) {
        SCOPED_TRACE(host);
        LocalNetworkSyncService service;
        const SyncResult result = runTask(service.syncWithPairing(
            SyncPairingPayload{
                QStringLiteral("abc123"), QString::fromLatin1(host), fake.url().port(), {}},
            QStringLiteral("123456")));
        EXPECT_FALSE(result.succeeded);
        // The refused address is appended to the message, so the user can see which one the code
        // carried.
        EXPECT_EQ(result.errorMessage.value_or(QString()),
                  QString::fromLatin1(LocalNetworkSyncService::kNotLocalMessage) +
                      QString::fromLatin1(host));
    }
    // The raw text is compared, so even a rewrite of the vault with the same categories would be
    // noticed if it changed the text.
    EXPECT_EQ(sender.prefs.getString(QStringLiteral("vault_categories")), storedBefore);
}

// Needs no fixture, since the check depends on nothing but the address.
TEST(SyncAddressTest, TheLocalNetworkIsLoopbackPrivateLinkLocalAndShared) {
    struct Case {
        const char* address;
        bool local;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", true},        {"127.255.255.254", true},
        {"126.255.255.255", false}, {"10.0.0.1", true},
        {"10.255.255.255", true},   {"9.255.255.255", false},
        {"11.0.0.0", false},        {"172.16.0.0", true},
        {"172.31.255.255", true},   {"172.15.255.255", false},
        {"172.32.0.0", false},      {"192.168.0.1", true},
        {"192.168.255.255", true},  {"192.169.0.0", false},
        {"192.167.255.255", false}, {"169.254.1.1", true},
        {"169.253.255.255", false}, {"169.255.0.0", false},
        {"100.64.0.0", true},       {"100.127.255.255", true},
        {"100.63.255.255", false},  {"100.128.0.0", false},
        {"8.8.8.8", false},         {"0.0.0.0", false},
        {"255.255.255.255", false}, {"::1", false},
        {"fe80::1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(LocalNetworkSyncService::isLocalNetworkAddress(
                      QHostAddress(QString::fromLatin1(c.address))),
                  c.local);
    }
}

}  // namespace
