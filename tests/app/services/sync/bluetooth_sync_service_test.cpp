// The Bluetooth advertiser against an adapter of the test's own (these machines have none):
// the readiness wait in virtual time, what each adapter state tells the user, the layout of the
// advertisement, and that stopping always clears. Then the program's own adapter on this
// machine, which has no Bluetooth: the unavailable path; and that adapter's start over a
// stand-in for its module.
#include <gtest/gtest.h>

#include <QtTest/QtTest>
#include <stdexcept>

#include "services/sync/bluetooth_module.h"
#include "services/sync/bluetooth_sync_service.h"
#include "services/sync/module_bluetooth_le_adapter.h"
#include "support/app/run_task.h"
#include "support/app/virtual_time.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;
using app::BluetoothAdapterState;
using app::BluetoothSyncService;
using app::LeAdvertisement;

// The service reaches the adapter through these overrides alone, so a test scripts it by setting
// fields before the call and reads the counters afterwards. A null failure text means that the
// call works; a set one becomes the text of the exception thrown.
class FakeAdapter : public app::BluetoothLeAdapter {
public:
    BluetoothAdapterState current = BluetoothAdapterState::kUnknown;
    std::vector<LeAdvertisement> started;
    int stops = 0;
    int scanStops = 0;
    // Shared by isLeSupported() and state(), so that neither way of asking for the state works
    // once it is set.
    const char* failStateWith = nullptr;
    const char* failStartWith = nullptr;
    const char* failStopWith = nullptr;

    // Only kUnavailable counts as unsupported: an adapter that is off, unauthorized or still
    // unknown has the hardware and answers true.
    bool isLeSupported() override {
        if (failStateWith) {
            throw std::runtime_error(failStateWith);
        }
        return current != BluetoothAdapterState::kUnavailable;
    }
    BluetoothAdapterState state() const override {
        if (failStateWith) {
            throw std::runtime_error(failStateWith);
        }
        return current;
    }
    // Being a coroutine, it does not throw at the call: the exception is kept in the task and
    // comes out at the caller's co_await. The throw comes before the push_back, so a refused
    // advertisement never shows up in started.
    QCoro::Task<> startAdvertising(LeAdvertisement advertisement) override {
        if (failStartWith) {
            throw std::runtime_error(failStartWith);
        }
        started.push_back(std::move(advertisement));
        co_return;
    }
    void stopAdvertising() override {
        // Counted before the throw, so a stop that fails is still seen as asked for.
        ++stops;
        if (failStopWith) {
            throw std::runtime_error(failStopWith);
        }
    }
    void stopScan() override { ++scanStops; }

    void report(BluetoothAdapterState state) {
        // Stored before the signal goes out, so that a slot which calls state() again reads the
        // same value it was handed.
        current = state;
        emit stateChanged(state);
    }
};

// A start of advertising, watched from outside in virtual time.
struct Start {
    // done and error must stay declared above task. Members are initialised in order and a QCoro
    // task begins to run as soon as it is made, so with task first the initialisers of the other
    // two would run after the coroutine had begun and could wipe what it wrote.
    bool done = false;
    std::optional<QString> error;
    QCoro::Task<> task;

    // On return the service has already run up to its first suspension. The coroutine writes
    // through this pointer, so a Start must neither move nor go away before done is set.
    explicit Start(BluetoothSyncService& service) : task(run(service)) {}

private:
    // Turns the outcome into plain fields: an exception becomes error, and done is set on both
    // ways out. An empty error means success only once done is true, which is why the tests assert
    // done first.
    QCoro::Task<> run(BluetoothSyncService& service) {
        try {
            // A local of the coroutine lives in its frame, so it is still there when the service
            // resumes after a wait.
            const app::DeviceSyncService::Received unused;
            co_await service.startAdvertising(unused);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        done = true;
    }
};

TEST(BluetoothSyncServiceTest, EveryStateButOnFailsAfterTheFourSecondWaitWithItsMessage) {
    struct Case {
        BluetoothAdapterState state;
        const char* message;  // none: ready
    };
    // One row for each known state; kUnknown is left out because it takes a longer wait and has
    // its own test below.
    const std::vector<Case> cases = {
        {BluetoothAdapterState::kOn, nullptr},
        {BluetoothAdapterState::kOff,
         "Bluetooth is turned off. Please turn it on in system settings."},
        {BluetoothAdapterState::kUnauthorized, "Bluetooth access was denied."},
        {BluetoothAdapterState::kUnavailable,
         "Bluetooth is not supported (e.g. on simulator). Use Local Ethernet sync instead."},
        {BluetoothAdapterState::kTurningOn,
         "Bluetooth is turning on. Please wait a moment and try again."},
        {BluetoothAdapterState::kTurningOff,
         "Bluetooth is turning off. Please turn it on and try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message ? c.message : "on");
        // Declared first in each round, so the virtual clock is in place before the service asks
        // for a delay and is taken down after it. A fresh clock, adapter and service keep one case
        // from touching the next.
        testsupport::VirtualTime time;
        FakeAdapter adapter;
        // Set before the Start, whose constructor already runs the service's first steps.
        adapter.current = c.state;
        BluetoothSyncService service(&adapter);
        Start start(service);
        // The wait is always the same, whatever the adapter says meanwhile.
        time.advance(4000ms - 1ms);
        // At 3999 ms nothing may have ended, not even the case that is ready from the beginning;
        // the next millisecond has to end them all.
        EXPECT_FALSE(start.done);
        time.advance(1ms);
        ASSERT_TRUE(start.done);
        if (c.message) {
            EXPECT_EQ(start.error.value_or(QString()), QString::fromLatin1(c.message));
            EXPECT_FALSE(service.pairingPayload()) << "no token drawn";
            // The state is judged before the adapter is asked to advertise, so a failed case must
            // not reach startAdvertising.
            EXPECT_TRUE(adapter.started.empty());
        } else {
            EXPECT_FALSE(start.error);
            EXPECT_EQ(adapter.started.size(), 1u);
        }
    }
}

TEST(BluetoothSyncServiceTest, AnUnknownStateWaitsFiveSecondsForAKnownOne) {
    {
        SCOPED_TRACE("the adapter never says: unknown after about nine seconds");
        testsupport::VirtualTime time;
        FakeAdapter adapter;
        // The fake's state is kUnknown unless set, which is the case wanted here.
        BluetoothSyncService service(&adapter);
        Start start(service);
        // The two waits follow each other: 4000 ms that every start takes, then 5000 ms for a
        // known state, 9000 ms in all. One millisecond earlier the start must still be pending.
        time.advance(9000ms - 1ms);
        EXPECT_FALSE(start.done);
        time.advance(1ms);
        ASSERT_TRUE(start.done);
        EXPECT_EQ(start.error.value_or(QString()),
                  QStringLiteral("Bluetooth state is unknown. Please wait and try again."));
    }
    {
        SCOPED_TRACE("a state reported within the five seconds decides; another unknown does not");
        testsupport::VirtualTime time;
        FakeAdapter adapter;
        BluetoothSyncService service(&adapter);
        const auto began = time.elapsed();
        Start start(service);
        // This uses up the first 4000 ms and one second of the five. The kUnknown reported now
        // must neither end the wait nor fail the start, so a second later, at 6000 ms, it is still
        // pending.
        time.advance(5000ms);
        adapter.report(BluetoothAdapterState::kUnknown);
        time.advance(1000ms);
        EXPECT_FALSE(start.done);
        adapter.report(BluetoothAdapterState::kOff);
        // Lets the resumed coroutine run on without moving the clock; the elapsed time checked
        // below is therefore still 6000 ms, well short of the 9000 ms of a full wait.
        testsupport::VirtualTime::drain();
        ASSERT_TRUE(start.done);
        EXPECT_EQ(time.elapsed() - began, 6000ms);
        EXPECT_EQ(start.error.value_or(QString()),
                  QStringLiteral("Bluetooth is turned off. Please turn it on in system settings."));
        EXPECT_TRUE(time.pendingDelays().empty()) << "the five-second wait is over";
    }
}

TEST(BluetoothSyncServiceTest, TheAdvertisementCarriesTheTokenAndStoppingClearsIt) {
    testsupport::VirtualTime time;
    FakeAdapter adapter;
    adapter.current = BluetoothAdapterState::kOn;
    BluetoothSyncService service(&adapter);
    Start start(service);
    time.advance(4000ms);
    ASSERT_TRUE(start.done);
    ASSERT_FALSE(start.error) << start.error->toStdString();

    // Asserted, not just expected, because the lines below dereference the payload.
    ASSERT_TRUE(service.pairingPayload());
    const QString token = service.pairingPayload()->token;
    EXPECT_EQ(token.size(), 6);
    EXPECT_TRUE(service.pairingPayload()->isBluetooth());
    // Compared as a whole string, so the order of the keys and the absence of further fields count
    // too: the token abc123 would give {"t":"abc123","m":"bluetooth"}.
    EXPECT_EQ(service.pairingPayload()->toJsonString(),
              QStringLiteral(R"({"t":"%1","m":"bluetooth"})").arg(token));

    ASSERT_EQ(adapter.started.size(), 1u);
    // A reference into the vector. The second start appends to it and may move its elements, so
    // sent must not be read after that.
    const LeAdvertisement& sent = adapter.started[0];
    EXPECT_EQ(sent.serviceUuid, QUuid(QStringLiteral("{4fafc201-1fb5-459e-8fcc-c5c9c331914b}")));
    EXPECT_EQ(sent.manufacturerId, 0x4B4F);
    EXPECT_EQ(sent.manufacturerData, token.toUtf8()) << "exactly the six characters";
    EXPECT_EQ(sent.manufacturerData.size(), 6);
    EXPECT_EQ(sent.localName, QStringLiteral("Korvane-") + token);
    EXPECT_FALSE(sent.includeDeviceName);
    EXPECT_FALSE(sent.includeTxPowerLevel);

    // A second start stops the first and draws its own token.
    Start again(service);
    // No time has passed since the second start was made, so the old advertisement is stopped at
    // once, before the new four-second wait and not after it.
    EXPECT_EQ(adapter.stops, 1);
    time.advance(4000ms);
    ASSERT_TRUE(again.done);
    ASSERT_EQ(adapter.started.size(), 2u);
    // Held against the payload the service shows now, which ties the code on the screen to the
    // advertisement on the air. The two tokens are not compared with each other.
    EXPECT_EQ(adapter.started[1].localName,
              QStringLiteral("Korvane-") + service.pairingPayload()->token);

    // A stop that fails is ignored; the state is cleared all the same, and a second stop has
    // nothing left to stop.
    adapter.failStopWith = "org.bluez.Error.Failed";
    testsupport::runTask(service.stopAdvertising());
    EXPECT_FALSE(service.pairingPayload());
    // One stop came from the second start and one from this call; the fake counts a stop even when
    // it then throws.
    EXPECT_EQ(adapter.stops, 2);
    testsupport::runTask(service.stopAdvertising());
    EXPECT_EQ(adapter.stops, 2);

    // Passed on to the adapter although no scan was started, unlike stopAdvertising, which skips
    // the adapter when there is nothing to stop.
    testsupport::runTask(service.stopScanning());
    EXPECT_EQ(adapter.scanStops, 1);
}

TEST(BluetoothSyncServiceTest, ErrorsOfTheAdapterReachTheUser) {
    {
        SCOPED_TRACE("the state cannot be read");
        testsupport::VirtualTime time;
        FakeAdapter adapter;
        adapter.failStateWith = "no system bus";
        BluetoothSyncService service(&adapter);
        // An adapter that throws when asked counts as unsupported; the exception must not escape
        // from isSupported().
        EXPECT_FALSE(testsupport::runTask(service.isSupported()));
        Start start(service);
        time.advance(4000ms);
        ASSERT_TRUE(start.done);
        // An error while reading the state gets the prefix, whereas the refusal of an
        // advertisement in the next block is passed on word for word.
        EXPECT_EQ(start.error.value_or(QString()),
                  QStringLiteral("Bluetooth error: no system bus"));
    }
    {
        SCOPED_TRACE("the advertisement is refused: no code is left to show");
        testsupport::VirtualTime time;
        FakeAdapter adapter;
        adapter.current = BluetoothAdapterState::kOn;
        adapter.failStartWith = "Operation not permitted";
        BluetoothSyncService service(&adapter);
        Start start(service);
        time.advance(4000ms);
        ASSERT_TRUE(start.done);
        EXPECT_EQ(start.error.value_or(QString()), QStringLiteral("Operation not permitted"));
        // The advertisement carries the token, so one existed by the time the adapter refused; it
        // has to be dropped again, or the user would be shown a code that nobody can find.
        EXPECT_FALSE(service.pairingPayload());
    }
    {
        SCOPED_TRACE("stopping before any start");
        FakeAdapter adapter;
        BluetoothSyncService service(&adapter);
        testsupport::runTask(service.stopAdvertising());
        EXPECT_EQ(adapter.stops, 0);
    }
}

TEST(BluetoothSyncServiceTest, AsSenderItContactsNothing) {
    FakeAdapter adapter;
    // A trap: asking for the state would throw this text, and the messages expected below would
    // not come back.
    adapter.failStateWith = "not to be asked";
    BluetoothSyncService service(&adapter);
    // The fields go by position: token, address, port, mode. This one has the mode and no address,
    // the next an address and no mode, and each is turned down with a message of its own.
    const app::SyncPairingPayload bluetooth{
        QStringLiteral("abc123"), {}, {}, QStringLiteral("bluetooth")};
    const app::SyncPairingPayload local{
        QStringLiteral("abc123"), QStringLiteral("10.0.0.2"), 45892, {}};
    const QString pin = QStringLiteral("123456");
    // A refusal comes back as a result with succeeded false, not as an exception, so runTask can
    // be used without a catch.
    const app::SyncResult viaBluetooth =
        testsupport::runTask(service.syncWithPairing(bluetooth, pin));
    EXPECT_FALSE(viaBluetooth.succeeded);
    EXPECT_EQ(viaBluetooth.errorMessage.value_or(QString()),
              QStringLiteral("Bluetooth sync with QR pairing is available on Android. Please use "
                             "Local Ethernet on this device."));
    const app::SyncResult viaLocal = testsupport::runTask(service.syncWithPairing(local, pin));
    EXPECT_EQ(viaLocal.errorMessage.value_or(QString()),
              QStringLiteral("Invalid Bluetooth pairing payload"));
}

TEST(BluetoothSyncServiceTest, ThisMachineHasNoBluetooth) {
    // The program's adapter over the build's Bluetooth module, as start-up installs it; these
    // machines have no adapter (and no BlueZ), so the unavailable path is what runs here.
#ifdef BLUETOOTH_MODULE_PATH
    app::ModuleBluetoothLeAdapter::install(QStringLiteral(BLUETOOTH_MODULE_PATH));
#endif
    // Has to come after install(), since the cast below expects the instance to be the adapter
    // that was put in place there.
    app::BluetoothLeAdapter& adapter = app::BluetoothLeAdapter::instance();
#ifdef BLUETOOTH_MODULE_PATH
    EXPECT_NE(qobject_cast<app::ModuleBluetoothLeAdapter*>(&adapter), nullptr)
        << "the module did not load";
#endif
    EXPECT_EQ(adapter.state(), BluetoothAdapterState::kUnavailable);
    testsupport::VirtualTime time;
    // No adapter is handed over, unlike in the other tests: the service has to find the program's
    // own.
    BluetoothSyncService service;
    EXPECT_FALSE(testsupport::runTask(service.isSupported()));
    Start start(service);
    time.advance(4000ms);
    ASSERT_TRUE(start.done);
    EXPECT_EQ(
        start.error.value_or(QString()),
        QStringLiteral(
            "Bluetooth is not supported (e.g. on simulator). Use Local Ethernet sync instead."));
    // The factory is shared by the whole process; clearing it keeps the module's adapter from
    // being installed for later tests.
    app::BluetoothLeAdapter::setFactory({});
}

// A stand-in for the Bluetooth module: it records what the adapter asks, and the test answers
// for the stack.
struct FakeModule {
    // The module's functions are lambdas without captures, so whatever they record has to be
    // static. Nothing resets these fields: the counts run on through all the blocks of the test
    // below, and another test using them would start from what it left.
    static inline app::BluetoothModuleEvents events;
    static inline std::vector<app::BluetoothModuleAdvertisement> started;
    static inline int stops = 0;
    static inline int closed = 0;
    static inline app::BluetoothModuleState state = app::BluetoothModuleState::kOff;

    static const app::BluetoothModule& module() {
        // Filled by position, so the order of the functions matters: open, supported, state,
        // start, stop, close. Opening keeps the adapter's callbacks, through which the test later
        // speaks as the stack, and returns a non-null handle that the other functions ignore.
        static const app::BluetoothModule fake{
            app::BluetoothModule::kVersion,
            [](app::BluetoothModuleEvents e) -> void* {
                events = e;
                return &events;
            },
            [](void*) { return true; },
            [](void*) { return state; },
            [](void*, const app::BluetoothModuleAdvertisement& a) { started.push_back(a); },
            [](void*) { ++stops; },
            [](void*) { ++closed; }};
        return fake;
    }
};

// A start of the adapter's advertising, watched from outside.
struct AdapterStart {
    // As in Start, the order of the members matters: task comes last because the coroutine begins
    // while it is being initialised.
    bool done = false;
    std::optional<QString> error;
    QCoro::Task<> task;

    AdapterStart(app::BluetoothLeAdapter& adapter, LeAdvertisement advertisement)
        : task(run(adapter, std::move(advertisement))) {}

private:
    // The advertisement is taken by value and so lives in the coroutine's frame; the adapter is
    // only referred to and must outlive the start.
    QCoro::Task<> run(app::BluetoothLeAdapter& adapter, LeAdvertisement advertisement) {
        try {
            co_await adapter.startAdvertising(std::move(advertisement));
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        done = true;
    }
};

TEST(BluetoothSyncServiceTest, TheModulesAdapterWaitsForTheStackAndStopsWhatFailed) {
    testsupport::VirtualTime time;
    {
        // In a scope of its own, so that the adapter is destroyed before the closing count is
        // checked at the end.
        app::ModuleBluetoothLeAdapter adapter(FakeModule::module());
        QSignalSpy changed(&adapter, &app::BluetoothLeAdapter::stateChanged);
        EXPECT_EQ(adapter.state(), BluetoothAdapterState::kOff);
        // The callback carries only its context and no state, so the module has to hold the new
        // value before the call: the adapter must ask for it.
        FakeModule::state = app::BluetoothModuleState::kOn;
        FakeModule::events.stateChanged(FakeModule::events.context);
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed.at(0).at(0).value<BluetoothAdapterState>(), BluetoothAdapterState::kOn);

        const LeAdvertisement sent = BluetoothSyncService::advertisementFor("ABC123");
        {
            SCOPED_TRACE("the stack says it advertises: the start ends, with what was sent");
            AdapterStart start(adapter, sent);
            QCoreApplication::processEvents();
            // Handing the advertisement to the module is not enough. Even after pending events
            // have run, the start stays open until the stack confirms it.
            EXPECT_FALSE(start.done);
            ASSERT_EQ(FakeModule::started.size(), 1u);
            EXPECT_EQ(FakeModule::started[0].serviceUuid, sent.serviceUuid);
            EXPECT_EQ(FakeModule::started[0].manufacturerId, sent.manufacturerId);
            EXPECT_EQ(FakeModule::started[0].manufacturerData, sent.manufacturerData);
            EXPECT_EQ(FakeModule::started[0].localName, sent.localName);
            FakeModule::events.advertising(FakeModule::events.context);
            // Waited for rather than checked at once, so the test does not demand that the start
            // end inside the callback itself.
            ASSERT_TRUE(testsupport::waitFor([&] { return start.done; }));
            EXPECT_EQ(start.error, std::nullopt);
            EXPECT_EQ(FakeModule::stops, 0);
        }
        {
            SCOPED_TRACE("the stack fails: its reason, and the advertisement is stopped");
            AdapterStart start(adapter, sent);
            // The constructor above has already taken the start to its wait, so the failure meets
            // a start that is listening for it.
            FakeModule::events.failed(FakeModule::events.context, QStringLiteral("busy"));
            ASSERT_TRUE(testsupport::waitFor([&] { return start.done; }));
            EXPECT_EQ(start.error, QStringLiteral("busy"));
            // The first stop of the whole test, since the successful start before it left the
            // count at 0.
            EXPECT_EQ(FakeModule::stops, 1);
        }
        {
            SCOPED_TRACE("the stack never answers: the start gives up after its time");
            AdapterStart start(adapter, sent);
            // No callback is fired here; only the virtual clock moves, so the timeout costs no
            // real time.
            time.advance(app::ModuleBluetoothLeAdapter::kStartTimeout);
            ASSERT_TRUE(testsupport::waitFor([&] { return start.done; }));
            EXPECT_EQ(start.error,
                      QStringLiteral("the Bluetooth stack did not start the advertisement"));
        }
    }
    EXPECT_EQ(FakeModule::closed, 1) << "the adapter lets go of the module's";
}

}  // namespace
