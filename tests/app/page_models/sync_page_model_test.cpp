/*
 * Exercises the page that passes the vault from one device to another, both as receiver and as
 * sender. Receiving opens a real listener on this machine and shows its port and token as QR text,
 * which a second service in the same process can use to push data. Sending mostly goes through a
 * scripted service, so every possible result can be produced. Whatever happens reaches the user as
 * a notice, and the fixture collects these in order. Both ends share the stores, the PIN and the
 * configured secret that SetUp prepares.
 */
#include "page_models/sync_page_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "services/lock_service.h"
#include "services/preference_store.h"
#include "services/secure_storage.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"
#include "support/app/stored_vault.h"

namespace {

using app::SyncPageModel;
using app::SyncPageNotice;
using app::SyncPairingPayload;
using app::SyncResult;
using testsupport::runTask;
using Kind = SyncPageNotice::Kind;

// Place of the PIN in the secure store. Tests remove or insert this entry to play a device without
// or with a lock.
const QString kPinKey = QStringLiteral("app_lock_password");

// A sender that answers what the test says, or throws it.
class ScriptedSender : public app::DeviceSyncService {
public:
    explicit ScriptedSender(SyncResult result, bool throws = false)
        : result_(std::move(result)), throws_(throws) {}
    QCoro::Task<bool> isSupported() override { co_return true; }
    QCoro::Task<> startAdvertising(Received) override { co_return; }
    QCoro::Task<> stopAdvertising() override { co_return; }
    QCoro::Task<> stopScanning() override { co_return; }
    QCoro::Task<SyncResult> syncWithPairing(SyncPairingPayload, QString) override {
        if (throws_) {
            // Thrown inside a coroutine, so it surfaces where the model awaits the task and not at
            // the call itself.
            throw std::runtime_error("sender broke");
        }
        co_return result_;
    }

private:
    SyncResult result_;
    bool throws_;
};

class SyncPageModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secure);
        app::AppConfig::resetForTesting();
        // Only the secret gets a value, and any other setting looks unset whatever the machine's
        // environment holds. Sender and receiver both read it here, so they agree.
        app::AppConfig::setEnvironmentReader([](const char* name) -> std::optional<QString> {
            if (std::string(name) == "APP_SECRET") {
                return QStringLiteral("shared");
            }
            return std::nullopt;
        });
        secure.values.insert(kPinKey, QStringLiteral("123456"));
        // One group with one entry, which is the count the success notice reports later. It comes
        // after the stores are installed, because the helper is not told where to write.
        testsupport::storeVault({{"Mail", {{"inbox", "pw-a"}}}});
    }
    void TearDown() override {
        // The model goes first and pending events run next, so that work still queued finds the
        // stores in place. Only then are the global pointers cleared.
        model.reset();
        QCoreApplication::processEvents();
        app::PreferenceStore::setInstance(nullptr);
        app::SecureStorage::setInstance(nullptr);
        app::AppConfig::resetForTesting();
    }
    void make(SyncPageModel::SenderFactory senders = {}) {
        // Port 0 lets the system choose a free port, so tests do not collide with each other or
        // with a running program.
        auto receiver = std::make_unique<app::LocalNetworkSyncService>(0);
        // Taken before ownership moves into the model. The pointer is only good while that model
        // lives, and a further call to make replaces both.
        receiverService = receiver.get();
        model = std::make_unique<SyncPageModel>(std::move(receiver), std::move(senders));
        QObject::connect(model.get(), &SyncPageModel::notice,
                         [this](const SyncPageNotice& n) { notices.push_back(n); });
    }
    // Needs a receiving model. Without QR text, or with text that does not parse, value() throws
    // and the test fails.
    SyncPairingPayload shown() const {
        return SyncPairingPayload::fromJsonString(model->qrText().value()).value();
    }

    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
    app::LocalNetworkSyncService* receiverService = nullptr;
    std::unique_ptr<SyncPageModel> model;
    std::vector<SyncPageNotice> notices;
};

// The PIN is required on the way in only. If stopping asked for it too, a user who removed the PIN
// could not close the listener.
TEST_F(SyncPageModelTest, ReceivingNeedsAPinToStartButStopAlwaysStops) {
    make();
    secure.values.remove(kPinKey);
    runTask(model->toggleAdvertising());
    EXPECT_FALSE(model->isReceiving());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, Kind::kNoLockSetup);
    EXPECT_FALSE(model->qrText());

    secure.values.insert(kPinKey, QStringLiteral("123456"));
    runTask(model->toggleAdvertising());
    EXPECT_TRUE(model->isReceiving());
    const SyncPairingPayload payload = shown();
    // The system chose the port, so the code must carry the one really in use and not the 0 that
    // was asked for.
    EXPECT_EQ(payload.port, receiverService->listeningPort());
    EXPECT_EQ(payload.token.size(), 6);

    // The PIN goes while receiving: Stop still stops.
    secure.values.remove(kPinKey);
    runTask(model->toggleAdvertising());
    EXPECT_FALSE(model->isReceiving());
    EXPECT_EQ(receiverService->listeningPort(), 0) << "nobody listens any more";
    EXPECT_EQ(notices.size(), 1u) << "no error for stopping";
}

// A second service already holds the port, so the model's listener cannot open.
TEST_F(SyncPageModelTest, AReceiverThatCannotBindTurnsTheSwitchBackWithTheReason) {
    app::LocalNetworkSyncService holder(0);
    runTask(holder.startAdvertising({}));
    // Built by hand because make asks for any free port, which would not fail.
    model = std::make_unique<SyncPageModel>(
        std::make_unique<app::LocalNetworkSyncService>(holder.listeningPort()));
    QObject::connect(model.get(), &SyncPageModel::notice,
                     [this](const SyncPageNotice& n) { notices.push_back(n); });
    runTask(model->toggleAdvertising());
    EXPECT_FALSE(model->isReceiving());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, Kind::kMessage);
    // The reason comes from the system and differs between platforms, so only its presence is
    // checked.
    EXPECT_FALSE(notices[0].text.isEmpty());
    runTask(holder.stopAdvertising());
}

TEST_F(SyncPageModelTest, APushFromASenderEndsReceivingWithTheSuccess) {
    make();
    runTask(model->toggleAdvertising());
    // Token and port come from the code on show, but the host is the loopback address. The
    // exchange then does not depend on the machine's network.
    const SyncPairingPayload payload{
        shown().token, QStringLiteral("127.0.0.1"), receiverService->listeningPort(), {}};
    // The sender runs in this process on the same stores: it merges the vault with itself.
    app::LocalNetworkSyncService sender;
    const SyncResult sent = runTask(sender.syncWithPairing(payload, QStringLiteral("123456")));
    ASSERT_TRUE(sent.succeeded) << sent.errorMessage.value_or(QString()).toStdString();
    // The sender's result and the receiver's notice arrive separately, so the event loop has to
    // run until the second is there.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !notices.empty(); }, 3000));
    EXPECT_EQ(notices[0].kind, Kind::kSuccess);
    // Merging the vault with itself must not double the entry.
    EXPECT_EQ(notices[0].result.entryCount, 1);
    EXPECT_EQ(notices[0].result.dataLength, sent.dataLength);
    EXPECT_FALSE(model->isReceiving());
    // The listener may close just after the notice, so pending events get a turn before the port
    // is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(receiverService->listeningPort(), 0);
}

// Wrong passcodes are limited per displayed code. After the fifth the receiver gives the code up
// and the page asks for a new one.
TEST_F(SyncPageModelTest, FiveWrongPasscodesAskForANewCode) {
    make();
    runTask(model->toggleAdvertising());
    const SyncPairingPayload payload{
        shown().token, QStringLiteral("127.0.0.1"), receiverService->listeningPort(), {}};
    for (int i = 0; i < 5; ++i) {
        // A new sender for each attempt shows that the receiving side does the counting. The fifth
        // attempt still gets the ordinary answer.
        app::LocalNetworkSyncService sender;
        EXPECT_EQ(runTask(sender.syncWithPairing(payload, QStringLiteral("000000"))).errorMessage,
                  QStringLiteral("Invalid passcode"));
    }
    ASSERT_TRUE(QTest::qWaitFor([this] { return !notices.empty(); }, 3000));
    EXPECT_EQ(notices[0].kind, Kind::kCodeRetired);
    EXPECT_FALSE(model->isReceiving());
}

// The start has to look at the lock again after its wait. Otherwise a listener would open behind
// the lock screen.
TEST_F(SyncPageModelTest, ALockWhileTheStartWaitsOnThePinCheckStartsNothing) {
    make();
    bool done = false;
    // Wraps the call to record when it has finished. The lambda must outlive the task, since a
    // coroutine uses the captures stored in the lambda object.
    auto toggle = [&]() -> QCoro::Task<> {
        co_await model->toggleAdvertising();
        done = true;
    };
    // The task begins at once and runs to its first real wait, the PIN lookup, which is why done
    // is still false on the next line.
    auto running = toggle();
    ASSERT_FALSE(done) << "waits on the secure store";
    app::LockService::lockApp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 3000));
    EXPECT_FALSE(model->isReceiving());
    EXPECT_EQ(receiverService->listeningPort(), 0);
    // A start given up because of the lock is not an error, so the user is told nothing.
    EXPECT_TRUE(notices.empty());
}

// Known failure messages turn into kinds of their own, and the others are shown as they came.
TEST_F(SyncPageModelTest, AnExchangesOutcomeBecomesItsDialog) {
    struct Case {
        const char* behaviour;
        SyncResult result;
        bool throws;
        Kind kind;
        QString text;
    };
    SyncResult done;
    done.succeeded = true;
    done.dataLength = 2048;
    // For an address outside the local network the fixed prefix is cut off and only the address
    // remains as text. A result with neither success nor message becomes the unknown error. In the
    // last row the result is ignored because the sender throws.
    const std::vector<Case> cases = {
        {"success", done, false, Kind::kSuccess, {}},
        {"receiver without PIN",
         SyncResult::failure("Target device has no lock passcode"),
         false,
         Kind::kNoLockSetup,
         {}},
        {"wrong PIN", SyncResult::failure("Invalid passcode"), false, Kind::kInvalidPasscode, {}},
        {"no message", SyncResult{}, false, Kind::kUnknownError, {}},
        {"other messages as they are", SyncResult::failure("Connection refused"), false,
         Kind::kMessage, "Connection refused"},
        {"an address outside the local network",
         SyncResult::failure(QString::fromLatin1(app::LocalNetworkSyncService::kNotLocalMessage) +
                             "8.8.8.8"),
         false, Kind::kAddressNotLocal, "8.8.8.8"},
        {"an exception's text", SyncResult{}, true, Kind::kMessage, "sender broke"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        notices.clear();
        make([&c] { return std::make_unique<ScriptedSender>(c.result, c.throws); });
        QSignalSpy changed(model.get(), &SyncPageModel::changed);
        // The syncing state is over when the call returns, so it is sampled on each change signal
        // and kept once seen.
        bool syncingSeen = false;
        QObject::connect(model.get(), &SyncPageModel::changed,
                         [this, &syncingSeen] { syncingSeen |= model->isSyncing(); });
        runTask(model->syncWithPairing({"abc123", "127.0.0.1", 45892, {}}, "123456"));
        EXPECT_TRUE(syncingSeen);
        EXPECT_FALSE(model->isSyncing());
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].kind, c.kind);
        EXPECT_EQ(notices[0].text, c.text);
    }
    // A Bluetooth code asks nobody.
    notices.clear();
    // Fails the test when called, which proves that the Bluetooth code is turned away before a
    // sender is created.
    make([]() -> std::unique_ptr<app::DeviceSyncService> {
        ADD_FAILURE() << "no sender";
        return nullptr;
    });
    runTask(model->syncWithPairing({"abc123", {}, {}, "bluetooth"}, "123456"));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, QString::fromLatin1(SyncPageModel::kBluetoothSyncMessage));
}

TEST(SyncPageModelRulesTest, PasscodeKeysAndKilobytes) {
    // The OK button checks for six digits, while the Enter key checks only the length. That is why
    // 12345a passes one and not the other.
    EXPECT_TRUE(SyncPageModel::passcodeOkAccepts("123456"));
    EXPECT_FALSE(SyncPageModel::passcodeOkAccepts("12345a")) << "OK needs six digits";
    EXPECT_FALSE(SyncPageModel::passcodeOkAccepts("12345"));
    EXPECT_TRUE(SyncPageModel::passcodeEnterAccepts("12345a")) << "Enter takes any six";
    EXPECT_FALSE(SyncPageModel::passcodeEnterAccepts("1234567"));
    // Rounds to the nearest kilobyte, with halves going up. 511 bytes are just under half and give
    // 0, 512 give 1. In the same way 1535 stay at 1 and 1536, exactly one and a half, become 2.
    for (const auto& [length, kb] : std::vector<std::pair<qint64, qint64>>{
             {0, 0}, {511, 0}, {512, 1}, {1535, 1}, {1536, 2}, {10 * 1024, 10}}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(SyncPageModel::kilobytes(length), kb);
    }
}

}  // namespace
