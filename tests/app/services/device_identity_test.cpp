/*
 * Checks how an installation gets its identifier and how the device describes itself. Fake device
 * facts and an in-memory secure store go in through process-wide setters; MobileUuidService then
 * derives the identifier from the machine id, or falls back on a stored or random one, and
 * DeviceInfoService builds the label and card on top. The identifier is also cached in the
 * process, so a test that needs a fresh lookup must reset the service first. A separate test
 * covers the format of local timestamps.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "services/device_info_service.h"
#include "services/mobile_uuid_service.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"
#include "utils/clock.h"

using app::DeviceFacts;
using app::MobileUuidService;
using testsupport::runTask;

namespace {

// Each function owns a copy of its string, so the facts may outlive the arguments and can be asked
// repeatedly.
DeviceFacts Facts(QString computer, QString product, QString machineId) {
    return DeviceFacts{[computer] { return computer; }, [product] { return product; },
                       [machineId] { return machineId; }};
}

// Builds without an error; the exception comes only when a fact is asked for, as with a system
// query that fails at run time.
DeviceFacts Failing() {
    auto fail = []() -> QString { throw std::runtime_error("no device information"); };
    return DeviceFacts{fail, fail, fail};
}

class DeviceIdentityTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::SecureStorage::setInstance(&secure);
        MobileUuidService::resetForTesting();
    }
    // The cached identifier is dropped along with the facts, so neither reaches the next test, and
    // the store pointer is cleared before `secure` is destroyed.
    void TearDown() override {
        DeviceFacts::setCurrent(std::nullopt);
        MobileUuidService::resetForTesting();
        app::SecureStorage::setInstance(nullptr);
    }
    // A new start of the program on the same machine and store.
    QString startAndGetUuid(const DeviceFacts& facts) {
        // Only the cache in the process is dropped. `secure` keeps its values, which is what makes
        // this a restart and not a new installation.
        MobileUuidService::resetForTesting();
        DeviceFacts::setCurrent(facts);
        return runTask(MobileUuidService::getUuid());
    }
    testsupport::MemorySecureStorage secure;
};

TEST_F(DeviceIdentityTest, DerivedFromTheMachineIdentifier) {
    // A fixed value pins the derivation itself: a change to it would give existing installations a
    // new identity. The third group starts with 5, the mark of a name-based UUID, where a random
    // one has 4.
    const QString expected = "43714320-975a-599d-ac85-db6ce5be5b80";
    EXPECT_EQ(startAndGetUuid(Facts("h", "p", "4c4c4544004d3510804cb4c04f4b3332")), expected);
    EXPECT_EQ(secure.values.value("mobile_app_uuid"), expected);
    const int writesBefore = secure.writes;
    EXPECT_EQ(startAndGetUuid(Facts("h", "p", "  4c4c4544004d3510804cb4c04f4b3332\n")), expected)
        << "surrounding white space does not count";
    EXPECT_EQ(secure.writes, writesBefore)
        << "a later start finds the identifier stored and does not write it again";
    EXPECT_EQ(MobileUuidService::uuidFromStableDeviceId("{E4F2A1B0-1234-5678-9ABC-DEF012345678}"),
              "18a2f144-59e4-53ce-88c8-9bb2a6cec497");
    // Blank text counts as having no machine identifier, so machines that report only white space
    // do not end up sharing one derived value.
    EXPECT_EQ(MobileUuidService::uuidFromStableDeviceId("   "), std::nullopt);
}

TEST_F(DeviceIdentityTest, RandomOnlyWithoutAMachineIdentifier) {
    const QString random = startAndGetUuid(Facts("h", "p", ""));
    // Demands the version digit 4 and a variant digit of 8, 9, a or b, which a derived identifier
    // does not meet because of its version 5.
    EXPECT_TRUE(
        QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
            .match(random)
            .hasMatch())
        << random.toStdString();
    // Facts that throw are treated like an empty machine identifier, so the lookup goes on to the
    // store and does not fail.
    EXPECT_EQ(startAndGetUuid(Failing()), random) << "the stored one comes back";
    const QString derived = startAndGetUuid(Facts("h", "p", "machine-1"));
    EXPECT_NE(derived, random) << "a machine identifier replaces the stored random one";
    EXPECT_EQ(secure.values.value("mobile_app_uuid"), derived);
}

TEST_F(DeviceIdentityTest, StoreFailuresReachTheCaller) {
    secure.failWith = "unavailable";
    DeviceFacts::setCurrent(Facts("h", "p", ""));
    // Without a machine identifier the store is the only source, and its error is passed on; no
    // unsaved random identifier is handed out.
    EXPECT_THROW(runTask(MobileUuidService::getUuid()), app::SecureStorageError);
    // Derived: cached before the write, so later requests in the process succeed.
    DeviceFacts::setCurrent(Facts("h", "p", "machine-2"));
    // The first request still reports the failed write; the next one succeeds although the store
    // goes on failing.
    EXPECT_THROW(runTask(MobileUuidService::getUuid()), app::SecureStorageError);
    EXPECT_EQ(runTask(MobileUuidService::getUuid()),
              *MobileUuidService::uuidFromStableDeviceId("machine-2"));
}

TEST_F(DeviceIdentityTest, PlatformLabelAndCard) {
    // White space around both parts is cut before they are joined as "name (product)", and a part
    // left empty drops out with its brackets. Empty facts give "Linux" while throwing facts give
    // "LINUX", so the two fallbacks can be told apart.
    struct Case {
        DeviceFacts facts;
        QString label;
    } cases[] = {
        {Facts(" desk ", " Debian GNU/Linux 12 (bookworm) ", "m"),
         "desk (Debian GNU/Linux 12 (bookworm))"},
        {Facts("", "Debian", "m"), "Debian"},
        {Facts("desk", "  ", "m"), "desk"},
        {Facts("", "", "m"), "Linux"},
        {Failing(), "LINUX"},
    };
    for (const auto& c : cases) {
        DeviceFacts::setCurrent(c.facts);
        EXPECT_EQ(runTask(app::DeviceInfoService::resolvePlatformLabel()), c.label);
    }
    DeviceFacts::setCurrent(Facts("desk", "Debian", "machine-3"));
    const app::DeviceCardVO card = runTask(app::DeviceInfoService::getCurrentDeviceCard());
    EXPECT_EQ(card.platform, "desk (Debian)");
    EXPECT_TRUE(card.currentDevice);
    // The loop above used the machine id "m" and nothing was reset since, so asking for labels
    // must not have fixed an identifier already.
    EXPECT_EQ(card.deviceUuid, MobileUuidService::uuidFromStableDeviceId("machine-3"));
    ASSERT_TRUE(card.lastActivityDate);
    // Local time without a zone suffix, with three fraction digits or six.
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?$)")
                    .match(*card.lastActivityDate)
                    .hasMatch())
        << card.lastActivityDate->toStdString();

    // Without this reset the identifier cached for "machine-3" would be returned and the failing
    // store never reached.
    MobileUuidService::resetForTesting();
    secure.failWith = "store_failed";
    DeviceFacts::setCurrent(Facts("desk", "Debian", ""));
    // The card is still built when the identifier cannot be had; unlike getUuid, it leaves the
    // field empty and does not throw.
    EXPECT_EQ(runTask(app::DeviceInfoService::getCurrentDeviceCard()).deviceUuid, std::nullopt);
}

TEST(ClockTest, LocalTimestampsCarryMicrosecondsOnlyWhenThereAreSome) {
    using namespace std::chrono;
    // 1,800,000,000 is a multiple of 60, so the seconds read 00 in a time zone whose offset is in
    // whole minutes, as the checks below expect.
    const auto base = system_clock::time_point(seconds(1'800'000'000));
    const QString ms = app::Clock::localIsoTimestamp(base + milliseconds(120));
    const QString us = app::Clock::localIsoTimestamp(base + microseconds(120'045));
    EXPECT_TRUE(ms.endsWith(":00.120")) << ms.toStdString();
    EXPECT_TRUE(us.endsWith(":00.120045")) << us.toStdString();
    // The first 19 characters are the date and time down to the second, so the two texts differ
    // only in their fraction.
    EXPECT_EQ(ms.left(19), us.left(19));
}

}  // namespace
