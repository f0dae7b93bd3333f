// The local authentication plugin: its channel rules with a desktop in memory, the module's
// service speaking to the real handler over a hub and the codec, and the D-Bus backend against
// polkit and fprintd stand-ins (python3-dbusmock) on a private bus of its own.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channels/local_auth.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "local_auth/dbus_backend.h"
#include "local_auth/local_auth_handler.h"
#include "local_auth/local_auth_plugin.h"
#include "services/app_binding.h"
#include "services/local_authentication.h"
#include "services/lock_service.h"
#include "support/app/run_task.h"
#include "support/wait.h"

namespace {

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodResponse;
using local_auth::AnswerCallback;
using local_auth::AuthAnswer;
namespace channel = channels::local_auth;

// A desktop in memory; with `held` set, checks of the user wait for the test.
class MemoryDesktop : public local_auth::LocalAuthBackend {
public:
    // The defaults describe a desktop where everything works and the user passes; a test changes
    // just the answer it is about.
    AuthAnswer reader = AuthAnswer::Yes(true);
    AuthAnswer supported = AuthAnswer::Yes(true);
    AuthAnswer kinds = AuthAnswer::Kinds({channel::kKindFingerprint});
    AuthAnswer check = AuthAnswer::Yes(true);
    bool held = false;
    std::vector<AnswerCallback> pending;
    std::vector<std::string> reasons;

    void CanCheckBiometrics(AnswerCallback done) override { done(reader); }
    void IsDeviceSupported(AnswerCallback done) override { done(supported); }
    void GetEnrolledBiometrics(AnswerCallback done) override { done(kinds); }
    void Authenticate(const std::string& reason, AnswerCallback done) override {
        // Recorded before the choice below, so held checks show up in reasons too.
        reasons.push_back(reason);
        if (held) {
            // The callback is kept unanswered; the check stays open until the test calls it.
            pending.push_back(std::move(done));
        } else {
            done(check);
        }
    }
};

// The module's side over a hub, the plugin's handler on the other side.
class Hub {
public:
    // The backend is shared, so a test can keep its own pointer and change the answers while the
    // handler is using them. The binding is set for the whole application, which is how the static
    // service functions reach this hub; a second Hub would take it over.
    explicit Hub(std::shared_ptr<local_auth::LocalAuthBackend> backend) {
        local_auth::InstallLocalAuthChannel(&hub_.platform(), std::move(backend));
        app::AppBinding::setMessenger(&hub_.module());
    }
    // The body runs before hub_ is destroyed, so the binding never points to a messenger that is
    // gone.
    ~Hub() { app::AppBinding::setMessenger(nullptr); }

    // Sends one call from the module's side and runs the event loop until the answer is there. If
    // none comes, the test is marked as failed and NotImplemented is returned, so the caller still
    // has a value to compare.
    MethodResponse call(const std::string& method, EncodableValue arguments = {}) {
        std::optional<MethodResponse> answer;
        engine::MethodChannel channel(&hub_.module(), channel::kName);
        channel.InvokeMethod(method, arguments,
                             [&](const MethodResponse& response) { answer = response; });
        EXPECT_TRUE(testsupport::waitFor([&] { return answer.has_value(); }));
        return answer.value_or(MethodResponse::NotImplemented());
    }

private:
    // Queued delivery keeps an answer from arriving inside the call that asked for it, so both
    // sides meet only through the event loop.
    engine::MessageHub hub_{[](std::function<void()> task) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                  Qt::QueuedConnection);
    }};
};

// Builds the argument map for a check, with parts left out on request. A reason of nullopt omits
// the key, while an empty string keeps the key with an empty value; the handler must refuse both.
// Without flags all four are missing and biometricOnly has no effect.
EncodableValue AuthenticateArguments(std::optional<std::string> reason, bool biometricOnly = false,
                                     bool withFlags = true) {
    EncodableMap map;
    if (reason) {
        map.emplace(EncodableValue(channel::kLocalizedReason), *reason);
    }
    if (withFlags) {
        map.emplace(EncodableValue(channel::kUseErrorDialogs), true);
        map.emplace(EncodableValue(channel::kStickyAuth), true);
        map.emplace(EncodableValue(channel::kSensitiveTransaction), true);
        map.emplace(EncodableValue(channel::kBiometricOnly), biometricOnly);
    }
    return EncodableValue(map);
}

TEST(LocalAuthChannelTest, AnswersAndRefusals) {
    auto desktop = std::make_shared<MemoryDesktop>();
    Hub hub(desktop);
    const struct {
        const char* what;
        std::string method;
        EncodableValue arguments;
        std::function<void()> prepare;
        MethodResponse::Kind kind;
        std::string error;
    } cases[] = {
        {"a reader", channel::kCanCheckBiometrics, {}, nullptr, MethodResponse::Kind::kSuccess, ""},
        {"a check of the user",
         channel::kIsDeviceSupported,
         {},
         nullptr,
         MethodResponse::Kind::kSuccess,
         ""},
        {"the desktop has no check",
         channel::kIsDeviceSupported,
         {},
         [&] { desktop->supported = AuthAnswer::Fail(AuthAnswer::Status::kNotAvailable, "none"); },
         MethodResponse::Kind::kError,
         channel::kErrorNotAvailable},
        {"a check that passes", channel::kAuthenticate, AuthenticateArguments("Unlock"), nullptr,
         MethodResponse::Kind::kSuccess, ""},
        {"a check that times out", channel::kAuthenticate, AuthenticateArguments("Unlock"),
         [&] { desktop->check = AuthAnswer::Fail(AuthAnswer::Status::kTimedOut, "late"); },
         MethodResponse::Kind::kError, channel::kErrorTimedOut},
        {"a check that fails", channel::kAuthenticate, AuthenticateArguments("Unlock"),
         [&] { desktop->check = AuthAnswer::Fail(AuthAnswer::Status::kFailed, "broken"); },
         MethodResponse::Kind::kError, channel::kErrorAuthFailed},
        {"no reason", channel::kAuthenticate, AuthenticateArguments(std::nullopt), nullptr,
         MethodResponse::Kind::kError, channel::kErrorBadArguments},
        {"an empty reason", channel::kAuthenticate, AuthenticateArguments(""), nullptr,
         MethodResponse::Kind::kError, channel::kErrorBadArguments},
        {"no flags", channel::kAuthenticate, AuthenticateArguments("Unlock", false, false), nullptr,
         MethodResponse::Kind::kError, channel::kErrorBadArguments},
        {"no arguments at all", channel::kAuthenticate, EncodableValue(), nullptr,
         MethodResponse::Kind::kError, channel::kErrorBadArguments},
        {"biometrics only", channel::kAuthenticate, AuthenticateArguments("Unlock", true), nullptr,
         MethodResponse::Kind::kError, channel::kErrorNotSupported},
        {"an unknown method",
         "stopAuthentication",
         {},
         nullptr,
         MethodResponse::Kind::kNotImplemented,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        *desktop = MemoryDesktop();
        // Runs after the desktop was put back to its defaults, so what a case prepares is not lost
        // and nothing from the case before remains. The reset assigns into the same object, which
        // the handler goes on using.
        if (c.prepare) {
            c.prepare();
        }
        const MethodResponse response = hub.call(c.method, c.arguments);
        EXPECT_EQ(response.kind, c.kind);
        EXPECT_EQ(response.errorCode, c.error);
        if (c.kind == MethodResponse::Kind::kSuccess) {
            // getIf gives a null pointer when the value is not a bool, so the first half guards
            // the dereference and a wrong type fails the check.
            EXPECT_EQ(response.value.getIf<bool>() && *response.value.getIf<bool>(), true);
        }
    }
    EXPECT_EQ(desktop->reasons.size(), 0u) << "refused calls never reach the desktop";

    // One check at a time: a second one while the first is open is "busy", and the first still
    // gets its own answer.
    *desktop = MemoryDesktop();
    // From here on a check stays open, which is the only way to have a second one arrive during
    // the first.
    desktop->held = true;
    std::optional<MethodResponse> first;
    // hub.call would block until the answer comes, and this answer is held back, so the first
    // check goes out through a channel of its own on the messenger that Hub has bound.
    engine::MethodChannel channel(app::AppBinding::messenger(), channel::kName);
    channel.InvokeMethod(channel::kAuthenticate, AuthenticateArguments("Unlock"),
                         [&](const MethodResponse& r) { first = r; });
    // The call is delivered through the event loop. Only when the desktop holds the callback is
    // the first check really open; the second call must not be sent earlier.
    ASSERT_TRUE(testsupport::waitFor([&] { return desktop->pending.size() == 1; }));
    EXPECT_EQ(hub.call(channel::kAuthenticate, AuthenticateArguments("Unlock")).errorCode,
              channel::kErrorBusy);
    // Yes(false) means the check ran and the user did not pass. It has to arrive as a success
    // carrying false, not as an error.
    desktop->pending.front()(AuthAnswer::Yes(false));
    ASSERT_TRUE(testsupport::waitFor([&] { return first.has_value(); }));
    EXPECT_EQ(first->kind, MethodResponse::Kind::kSuccess);
    EXPECT_EQ(*first->value.getIf<bool>(), false);
    // Later checks are answered at once again, so the next call shows whether the busy state ended
    // with the first answer.
    desktop->held = false;
    EXPECT_EQ(hub.call(channel::kAuthenticate, AuthenticateArguments("Unlock")).kind,
              MethodResponse::Kind::kSuccess)
        << "free again once answered";
}

TEST(LocalAuthChannelTest, TheModulesServiceSpeaksTheSameChannel) {
    auto desktop = std::make_shared<MemoryDesktop>();
    // One kind the service has no value for and one it knows: from "palm" and face, only Face may
    // remain.
    desktop->kinds = AuthAnswer::Kinds({"palm", channel::kKindFace});
    Hub hub(desktop);
    // These static functions take no channel; they find the hub through the binding that Hub set,
    // so a live Hub must exist first.
    EXPECT_TRUE(testsupport::runTask(app::LocalAuthentication::canCheckBiometrics()));
    EXPECT_TRUE(testsupport::runTask(app::LocalAuthentication::isDeviceSupported()));
    EXPECT_EQ(testsupport::runTask(app::LocalAuthentication::getAvailableBiometrics()),
              std::vector<app::BiometricKind>{app::BiometricKind::Face})
        << "kinds the channel does not know are left out";
    EXPECT_TRUE(testsupport::runTask(app::LocalAuthentication::authenticate(
        QStringLiteral("Authenticate to access your vault"), {})));
    // The text given to the service must reach the desktop unchanged and exactly once.
    EXPECT_EQ(desktop->reasons, std::vector<std::string>{"Authenticate to access your vault"});
    desktop->check = AuthAnswer::Fail(AuthAnswer::Status::kNotAvailable, "no agent");
    try {
        // An error reply cannot be told from "not passed" by a bool, so the service throws and the
        // error keeps the channel's code.
        testsupport::runTask(app::LocalAuthentication::authenticate(QStringLiteral("x"), {}));
        ADD_FAILURE() << "an error reply is a LocalAuthError";
    } catch (const app::LocalAuthError& e) {
        EXPECT_EQ(e.code(), channel::kErrorNotAvailable);
    }
}

TEST(LocalAuthChannelTest, RegistrationNeedsAMessenger) {
    LocalAuthPluginRegister(nullptr);  // nothing to do, and no crash
}

// --- the D-Bus backend against stand-ins on a private bus ---

// A private bus with the stand-ins the test asks for; all of it ends with the object.
class PrivateSystemBus {
public:
    // The daemon prints its address on standard output, and that line is how the test learns where
    // to connect. With --nofork it stays the process started here, so the destructor can stop it.
    // If it fails to start or prints nothing, address_ stays empty, no connection is made and ok()
    // returns false.
    PrivateSystemBus() {
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        daemon_.setArguments({QStringLiteral("--config-file=") + QStringLiteral(BUS_CONFIG),
                              QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        daemon_.start();
        if (daemon_.waitForStarted(5000) && daemon_.waitForReadyRead(5000)) {
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        }
        // Qt keeps connections by name for the whole process, and a name already in use would give
        // back the old connection. The counter makes each one new: local-auth-test-1, then
        // local-auth-test-2.
        name_ = QStringLiteral("local-auth-test-%1").arg(++count_);
        if (!address_.isEmpty()) {
            bus_ =
                std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, name_));
        }
    }
    ~PrivateSystemBus() {
        for (auto& mock : mocks_) {
            mock->terminate();
            mock->waitForFinished(3000);
        }
        bus_.reset();
        QDBusConnection::disconnectFromBus(name_);
        daemon_.terminate();
        daemon_.waitForFinished(3000);
    }
    bool ok() const { return bus_ && bus_->isConnected(); }
    QDBusConnection& bus() { return *bus_; }

    // python3 -m dbusmock --system <arguments>, until `busName` is on the bus.
    bool startMock(const QString& busName, const QStringList& arguments) {
        auto mock = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address_);
        mock->setProcessEnvironment(env);
        mock->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mock->start(QStringLiteral("/usr/bin/python3"),
                    QStringList{QStringLiteral("-m"), QStringLiteral("dbusmock"),
                                QStringLiteral("--system")} +
                        arguments);
        // Stored before the wait, so the destructor stops the process even when its name never
        // appears.
        mocks_.push_back(std::move(mock));
        // A started process is not yet a service: it takes its bus name some time later, and calls
        // made before that would find nobody there.
        return testsupport::waitFor(
            [&] { return bus_->interface()->isServiceRegistered(busName).value(); }, 15000);
    }
    bool startPolkit() {
        return startMock(QStringLiteral("org.freedesktop.PolicyKit1"),
                         {QStringLiteral("--template"), QStringLiteral("polkitd")});
    }
    // Passes the readers and fingers to the template as JSON. One reader with left-thumb gives
    // {"readers": 1, "fingers": ["left-thumb"]}, and no fingers gives an empty array. Names are
    // put in quotes without escaping, so they must contain neither quotes nor backslashes.
    bool startFprintd(int readers, const QStringList& fingers) {
        QString list;
        for (const QString& finger : fingers) {
            list += (list.isEmpty() ? QString() : QStringLiteral(",")) + '"' + finger + '"';
        }
        return startMock(
            QStringLiteral("net.reactivated.Fprint"),
            {QStringLiteral("--template"), QStringLiteral(FPRINTD_TEMPLATE), QStringLiteral("-p"),
             QStringLiteral(R"({"readers": %1, "fingers": [%2]})").arg(readers).arg(list)});
    }
    // Calls a method of the polkit stand-in's control interface.
    void polkitControl(const QString& method, const QVariantList& arguments) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.PolicyKit1"),
                                           QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
                                           QStringLiteral("org.freedesktop.DBus.Mock"), method);
        call.setArguments(arguments);
        const QDBusMessage reply = bus_->call(call, QDBus::Block, 5000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

private:
    // Shared by all instances, since connection names must differ across the whole process and not
    // just within one object.
    static inline int count_ = 0;
    QProcess daemon_;
    QString address_;
    QString name_;
    std::unique_ptr<QDBusConnection> bus_;
    std::vector<std::unique_ptr<QProcess>> mocks_;
};

// What one round of questions to the backend gave. It also serves as the expected side of the
// table below, where the values stand in the order of these fields.
struct Answers {
    bool reader = false;
    bool supported = false;
    std::vector<std::string> kinds;
    AuthAnswer::Status checkStatus = AuthAnswer::Status::kOk;
    bool checkPassed = false;
};

// Puts all four questions before waiting for any answer. Each callback stores its part and counts
// down, so the answers may come in any order. For the first two only the value is kept: a backend
// that cannot answer must leave it false.
Answers Ask(local_auth::DBusBackend& backend) {
    Answers answers;
    int left = 4;
    backend.CanCheckBiometrics([&](AuthAnswer a) {
        answers.reader = a.value;
        --left;
    });
    backend.IsDeviceSupported([&](AuthAnswer a) {
        answers.supported = a.value;
        --left;
    });
    backend.GetEnrolledBiometrics([&](AuthAnswer a) {
        answers.kinds = a.kinds;
        --left;
    });
    backend.Authenticate("Authenticate to access your vault", [&](AuthAnswer a) {
        answers.checkStatus = a.status;
        answers.checkPassed = a.value;
        --left;
    });
    // The limit has to stay well above the backend's own timeouts, or a check meant to time out
    // would end as a failed wait.
    EXPECT_TRUE(testsupport::waitFor([&] { return left == 0; }, 15000));
    return answers;
}

TEST(LocalAuthDBusTest, PolkitAndFprintdAnswerWhatTheDesktopHas) {
    const std::vector<std::string> finger{channel::kKindFingerprint};
    const struct {
        const char* what;
        bool polkit;
        // Having no value and having 0 are different cases: without a value the service is absent
        // from the bus, with 0 it is there but reports no reader.
        std::optional<int> readers;  // none: no fprintd
        QStringList fingers;
        std::function<void(PrivateSystemBus&)> configure;
        Answers expected;
    } cases[] = {
        {"neither is running (these machines)",
         false,
         std::nullopt,
         {},
         nullptr,
         {false, false, {}, AuthAnswer::Status::kNotAvailable, false}},
        {"polkit lets the user through, a finger enrolled",
         true,
         1,
         {QStringLiteral("right-index-finger")},
         [](auto& bus) {
             // The outer braces are the list of call arguments, the inner list is the single
             // argument: an array of action ids, here with one entry.
             bus.polkitControl(QStringLiteral("SetAllowed"),
                               {QStringList{QString::fromLatin1(local_auth::kUnlockActionId)}});
         },
         {true, true, finger, AuthAnswer::Status::kOk, true}},
        {"polkit refuses, a reader with nothing enrolled",
         true,
         1,
         {},
         nullptr,
         {true, true, {}, AuthAnswer::Status::kOk, false}},
        {"fprintd without readers, no polkit",
         false,
         0,
         {},
         nullptr,
         {false, false, {}, AuthAnswer::Status::kNotAvailable, false}},
        {"the check gets no answer in time",
         true,
         std::nullopt,
         {},
         [](auto& bus) {
             bus.polkitControl(QStringLiteral("SimulateHangActions"),
                               {QStringList{QString::fromLatin1(local_auth::kUnlockActionId)}});
         },
         {false, false, {}, AuthAnswer::Status::kTimedOut, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new bus for each case, so a service or permission from the case before cannot
        // influence the answers.
        PrivateSystemBus bus;
        ASSERT_TRUE(bus.ok()) << "dbus-daemon did not start";
        if (c.polkit) {
            ASSERT_TRUE(bus.startPolkit()) << "python3-dbusmock is needed (scripts/setup)";
        }
        // Tests whether a number is given, not whether it is above zero, so the case with 0
        // readers does start the service.
        if (c.readers) {
            ASSERT_TRUE(bus.startFprintd(*c.readers, c.fingers));
        }
        if (c.configure) {
            c.configure(bus);
        }
        // Timeouts of 1500 ms keep the hanging case short and end well within the 15 seconds that
        // Ask allows.
        local_auth::DBusBackend backend(bus.bus(), QString::fromLatin1(local_auth::kUnlockActionId),
                                        1500, 1500);
        // With polkit running but no permission set, the check is expected to end as kOk and not
        // passed: a refusal is a valid answer, unlike a missing service. A reader with no finger
        // enrolled still counts as a reader, but gives no kinds.
        const Answers answers = Ask(backend);
        EXPECT_EQ(answers.reader, c.expected.reader);
        EXPECT_EQ(answers.supported, c.expected.supported);
        EXPECT_EQ(answers.kinds, c.expected.kinds);
        EXPECT_EQ(answers.checkStatus, c.expected.checkStatus);
        EXPECT_EQ(answers.checkPassed, c.expected.checkPassed);
    }
}

// Goes the whole way from the lock service through the channel and handler to the D-Bus backend,
// once with nothing on the bus and once with both services. No permission is set in polkit, so
// being available must not depend on the user having passed a check.
TEST(LocalAuthDBusTest, TheLockServiceSeesBiometricsOnlyWhenTheDesktopHasThem) {
    for (const bool desktopHasThem : {false, true}) {
        SCOPED_TRACE(desktopHasThem ? "polkit and an enrolled finger" : "nothing running");
        PrivateSystemBus bus;
        ASSERT_TRUE(bus.ok());
        if (desktopHasThem) {
            ASSERT_TRUE(bus.startPolkit());
            ASSERT_TRUE(bus.startFprintd(1, {QStringLiteral("left-thumb")}));
        }
        // The bus is declared first and so outlives the hub and the backend that use its
        // connection.
        Hub hub(std::make_shared<local_auth::DBusBackend>(bus.bus()));
        EXPECT_EQ(testsupport::runTask(app::LockService::isBiometricAvailable()), desktopHasThem);
        if (!desktopHasThem) {
            // LocalAuthentication throws on an error reply, but the lock service must turn the
            // missing desktop support into a plain false.
            EXPECT_FALSE(testsupport::runTask(app::LockService::authenticateWithBiometrics(
                QStringLiteral("Authenticate to access your vault"))))
                << "no dialog, no pass";
        }
    }
}

}  // namespace
