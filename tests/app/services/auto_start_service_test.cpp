#include "services/auto_start_service.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channels/startup_task.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "services/app_binding.h"
#include "support/app/memory_preference_store.h"
#include "support/app/run_task.h"
#include "support/app/virtual_time.h"
#include "utils/detached_task.h"

namespace {

using app::AutoStartService;
using testsupport::runTask;

// The desktop's autostart entry, in memory.
class FakeLauncher : public app::SignInLauncher {
public:
    // Kept apart from the launcher because the service owns that through a unique_ptr. The fixture
    // holds the other reference, so a test can script the launcher and still read what happened to
    // it.
    struct Shared {
        bool entry = false;
        bool refuse = false;  // enable and disable answer false
        bool throwOnRead = false;
        // Lets a test see that repeated switches do not set the launcher up again.
        int setups = 0;
        std::vector<std::string> calls;
        QString appName;
        QString path;
    };
    explicit FakeLauncher(std::shared_ptr<Shared> shared) : s_(std::move(shared)) {}
    // Records the name and the path; the arguments and the last string are not looked at by these
    // tests.
    void setup(const QString& appName, const QString& path, const QStringList&,
               const QString&) override {
        ++s_->setups;
        s_->appName = appName;
        s_->path = path;
    }
    bool isEnabled() override {
        if (s_->throwOnRead) {
            throw std::runtime_error("unreadable entry");
        }
        return s_->entry;
    }
    bool enable() override { return change(true, "enable"); }
    bool disable() override { return change(false, "disable"); }

private:
    // Notes the call before it may refuse, so a refused attempt still shows in calls while the
    // entry stays as it was.
    bool change(bool to, const char* name) {
        s_->calls.push_back(name);
        if (s_->refuse) {
            return false;
        }
        s_->entry = to;
        return true;
    }
    std::shared_ptr<Shared> s_;
};

// How the program's side of the startup-task channel behaves.
enum class Task { kNoHandler, kNotPackaged, kOn, kOff, kRefuses, kFails, kSilent };

class AutoStartTest : public ::testing::Test {
public:
    void SetUp() override {
        // The service speaks from the module side of the hub and channel_ listens on the platform
        // side, so each call crosses the hub as a message. Messenger and store are in place before
        // the service is created.
        app::AppBinding::setMessenger(&hub_.module());
        app::PreferenceStore::setInstance(&store_);
        service_ = std::make_unique<AutoStartService>(std::make_unique<FakeLauncher>(launcher_));
        // A fixed path keeps the expected launcher path independent of where the test program
        // lies.
        service_->setExecutablePathSource([] { return QStringLiteral("/opt/b/Brantholm"); });
    }
    void TearDown() override {
        // The service goes first, while the store and the messenger it was given are still in
        // place.
        service_.reset();
        app::PreferenceStore::setInstance(nullptr);
        app::AppBinding::setMessenger(nullptr);
    }

    // May be called again in the middle of a test to change how the task behaves. It also resets
    // the task's state: on for kOn, off for the rest.
    void installTask(Task task) {
        task_ = task;
        if (task == Task::kNoHandler) {
            // Takes the handler away, so nobody answers the channel and taskCalls stays empty.
            channel_.SetMethodCallHandler(nullptr);
            return;
        }
        channel_.SetMethodCallHandler(
            [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
                // Recorded before the behaviour is chosen, so calls that are refused, fail or hang
                // are listed too.
                taskCalls.push_back(call.method);
                namespace st = channels::startup_task;
                switch (task_) {
                    case Task::kNotPackaged:
                        result->Error(st::kErrorNotPackaged, st::kErrorNotPackagedMessage);
                        return;
                    case Task::kOn:
                    case Task::kOff:
                        // kOn and kOff share this branch and differ only in the state they start
                        // from. A set request stores the flag and answers true for "done"; a query
                        // answers with the state itself.
                        if (call.method == st::kSetEnabled) {
                            const auto& map = call.arguments.get<engine::EncodableMap>();
                            taskState_ = map.at(engine::EncodableValue(st::kEnabled)).get<bool>();
                            result->Success(engine::EncodableValue(true));
                        } else {
                            result->Success(engine::EncodableValue(taskState_));
                        }
                        return;
                    case Task::kRefuses:
                        // The same false serves both methods: as a query it means "off", as a set
                        // request it means "not done".
                        result->Success(engine::EncodableValue(false));
                        return;
                    case Task::kFails:
                        result->Error(st::kErrorFailed, "the portal is gone");
                        return;
                    case Task::kSilent:
                        // Holding the result without answering leaves the caller waiting, so the
                        // service's own timeout has to end the call.
                        held_.push_back(std::move(result));
                        return;
                    case Task::kNoHandler:
                        return;
                }
            });
        taskState_ = (task == Task::kOn);
    }

    // Deliveries are queued on the application's event loop, so an answer arrives only once the
    // loop runs, not inside the call. This field stands before channel_, whose initializer takes
    // the hub's platform side.
    engine::MessageHub hub_{[](std::function<void()> task) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                  Qt::QueuedConnection);
    }};
    engine::MethodChannel channel_{&hub_.platform(), channels::startup_task::kName};
    testsupport::MemoryPreferenceStore store_;
    // SetUp hands this to the new launcher, so a replacement has to be assigned before SetUp runs.
    std::shared_ptr<FakeLauncher::Shared> launcher_ = std::make_shared<FakeLauncher::Shared>();
    std::unique_ptr<AutoStartService> service_;
    std::vector<std::string> taskCalls;
    std::vector<std::unique_ptr<engine::MethodResult>> held_;
    Task task_ = Task::kNoHandler;
    bool taskState_ = false;
};

TEST_F(AutoStartTest, StartBringsTheDesktopInLineWithTheWish) {
    struct Case {
        const char* behaviour;
        Task task;
        std::optional<bool> wish;
        bool entry;
        bool refuse;
        // expectEnabled is what the service reports, expectEntry what the launcher holds. They
        // part ways for a package: with its task on, the service is enabled while no entry exists.
        bool expectEnabled;
        bool expectEntry;
        std::vector<std::string> expectLauncherCalls;
        std::vector<std::string> expectTaskCalls;
    };
    // Read a row as a trace. With kOff and a stored wish of true, isEnabled answers false, that
    // differs from the wish, setEnabled follows and the service ends up enabled, all without a
    // launcher call. With kFails the query already errors, so no setEnabled is sent and the
    // launcher is not used as a substitute.
    const std::vector<Case> cases = {
        {"no wish stored removes an entry left behind",
         Task::kNotPackaged,
         std::nullopt,
         true,
         false,
         false,
         false,
         {"disable"},
         {"isEnabled"}},
        {"a wish for it writes the entry",
         Task::kNotPackaged,
         true,
         false,
         false,
         true,
         true,
         {"enable"},
         {"isEnabled"}},
        {"an entry already there is left alone",
         Task::kNotPackaged,
         true,
         true,
         false,
         true,
         true,
         {},
         {"isEnabled"}},
        {"a refused entry keeps the desktop's state",
         Task::kNotPackaged,
         true,
         false,
         true,
         false,
         false,
         {"enable"},
         {"isEnabled"}},
        {"no one serving the channel means the entry",
         Task::kNoHandler,
         true,
         false,
         false,
         true,
         true,
         {"enable"},
         {}},
        {"a package's task is switched to the wish",
         Task::kOff,
         true,
         false,
         false,
         true,
         false,
         {},
         {"isEnabled", "setEnabled"}},
        {"a package's task already in line is only asked",
         Task::kOn,
         true,
         false,
         false,
         true,
         false,
         {},
         {"isEnabled"}},
        {"a task that refuses keeps its state",
         Task::kRefuses,
         true,
         false,
         false,
         false,
         false,
         {},
         {"isEnabled", "setEnabled"}},
        {"a failing task counts as not enabled",
         Task::kFails,
         true,
         false,
         false,
         false,
         false,
         {},
         {"isEnabled"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // GoogleTest has already run SetUp once, so each round first takes that service down and
        // then builds a fresh one. The last SetUp is matched by the TearDown that GoogleTest runs
        // itself.
        TearDown();
        launcher_ = std::make_shared<FakeLauncher::Shared>();
        store_.clear();
        taskCalls.clear();
        SetUp();
        launcher_->entry = c.entry;
        launcher_->refuse = c.refuse;
        // An empty wish leaves the key out of the store, which is a different case from a stored
        // false.
        if (c.wish) {
            store_.setBool(AutoStartService::kEnabledKey, *c.wish);
        }
        installTask(c.task);
        // Attached to this round's service, and before initialize(), so a signal sent during the
        // start is counted.
        QSignalSpy changed(service_.get(), &AutoStartService::enabledChanged);

        runTask(service_->initialize());

        EXPECT_TRUE(service_->initialized());
        EXPECT_EQ(service_->enabled(), c.expectEnabled);
        // The state begins as false, so a start that ends disabled changes nothing and sends no
        // signal, even where it removed an old entry.
        EXPECT_EQ(changed.count(), c.expectEnabled ? 1 : 0);
        EXPECT_EQ(launcher_->entry, c.expectEntry);
        EXPECT_EQ(launcher_->calls, c.expectLauncherCalls);
        EXPECT_EQ(taskCalls, c.expectTaskCalls);
        // The wish is never rewritten at start, so a refused one is tried again next time.
        EXPECT_EQ(store_.getBool(AutoStartService::kEnabledKey), c.wish);
    }
}

TEST_F(AutoStartTest, StartDoesNotWaitForeverForAStartupTaskThatNeverAnswers) {
    // Created before the start, so the timeout begun by initialize() is driven by advance() and
    // the test need not wait in real time.
    testsupport::VirtualTime time;
    store_.setBool(AutoStartService::kEnabledKey, true);
    installTask(Task::kSilent);
    bool finished = false;
    // A lambda without captures; service and flag come in as references and both outlive the
    // detached task.
    auto start = [](AutoStartService& s, bool& done) -> QCoro::Task<> {
        co_await s.initialize();
        done = true;
    };
    app::startDetached(start(*service_, finished), QStringLiteral("initialize"));
    // Stops one millisecond short, so the two steps together pin the timeout to its exact value.
    time.advance(AutoStartService::kStartupTaskTimeout - std::chrono::milliseconds(1));
    EXPECT_FALSE(finished);
    time.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(finished);
    EXPECT_TRUE(service_->initialized());
    // The stored wish is true, but a task that gave no answer counts as not enabled.
    EXPECT_FALSE(service_->enabled());
}

TEST_F(AutoStartTest, ASwitchChangesTheStateOnlyWhenTheDesktopFollows) {
    installTask(Task::kNotPackaged);
    EXPECT_FALSE(runTask(service_->setEnabled(true))) << "before start nothing is done";
    EXPECT_TRUE(launcher_->calls.empty());
    EXPECT_TRUE(taskCalls.empty());

    runTask(service_->initialize());
    // Attached after initialize(), so the counts below belong to the switches alone.
    QSignalSpy changed(service_.get(), &AutoStartService::enabledChanged);

    EXPECT_TRUE(runTask(service_->setEnabled(true)));
    EXPECT_TRUE(service_->enabled());
    EXPECT_TRUE(launcher_->entry);
    EXPECT_EQ(store_.getBool(AutoStartService::kEnabledKey), true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(launcher_->appName, QStringLiteral("Murelin Local"));
    EXPECT_EQ(launcher_->path, QStringLiteral("/opt/b/Brantholm"));

    // The same state again: asked again and stored again, but nobody is told of a change.
    store_.resetWriteCount();
    EXPECT_TRUE(runTask(service_->setEnabled(true)));
    EXPECT_EQ(launcher_->calls, (std::vector<std::string>{"enable", "enable"}));
    EXPECT_EQ(store_.writeCount(), 1);
    EXPECT_EQ(changed.count(), 1);
    // One setup served both switches.
    EXPECT_EQ(launcher_->setups, 1);

    // Refused: nothing changes.
    launcher_->refuse = true;
    // The launcher's refusal comes back as false, and the stored wish keeps its old value as well.
    EXPECT_FALSE(runTask(service_->setEnabled(false)));
    EXPECT_TRUE(service_->enabled());
    EXPECT_EQ(store_.getBool(AutoStartService::kEnabledKey), true);
    EXPECT_EQ(changed.count(), 1);

    // The wish cannot be stored: false, and the state in memory stays.
    launcher_->refuse = false;
    // Here the launcher agrees and the store refuses, so the false result stems from the failed
    // write.
    store_.failWrites(true);
    EXPECT_FALSE(runTask(service_->setEnabled(false)));
    EXPECT_TRUE(service_->enabled());
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(AutoStartTest, APackagesTaskAnswersTheSwitch) {
    installTask(Task::kOff);
    runTask(service_->initialize());
    EXPECT_TRUE(runTask(service_->setEnabled(true)));
    EXPECT_TRUE(taskState_);
    EXPECT_TRUE(service_->enabled());
    EXPECT_TRUE(launcher_->calls.empty()) << "the package's task, not an entry of our own";

    // Changing the behaviour sets the fake's own state to off, yet the service still reports
    // enabled: a refused switch leaves its last known state alone.
    installTask(Task::kRefuses);
    EXPECT_FALSE(runTask(service_->setEnabled(false)));
    EXPECT_TRUE(service_->enabled());

    installTask(Task::kFails);
    EXPECT_FALSE(runTask(service_->setEnabled(false)));
    EXPECT_TRUE(service_->enabled());
}

// --- the desktop's autostart entry ---

TEST(XdgAutostartLauncher, TheEntryNamesTheProgramAndGoesWithTheSwitch) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The subfolder does not exist yet, so enable() has to create it.
    app::XdgAutostartLauncher launcher(dir.path() + QStringLiteral("/autostart"));
    launcher.setup(QStringLiteral("Murelin Local"),
                   QStringLiteral("/usr/local/lib/brantholm/Brantholm"), {}, QString());
    EXPECT_FALSE(launcher.isEnabled());

    ASSERT_TRUE(launcher.enable()) << "the folder is made when missing";
    QFile file(launcher.entryPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    // The line breaks on both sides make this match a whole line, not a piece of a longer one.
    EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nName=Murelin Local\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"/usr/local/lib/brantholm/Brantholm\"\n")));
    EXPECT_TRUE(launcher.isEnabled());

    // The user turned it off in the desktop's settings.
    ASSERT_TRUE(file.open(QIODevice::Append));
    // In a desktop entry Hidden=true means "treat as deleted". The file is still there, so
    // isEnabled() has to read its content and not just test for existence.
    file.write("Hidden=true\n");
    file.close();
    EXPECT_FALSE(launcher.isEnabled());

    EXPECT_TRUE(launcher.disable());
    EXPECT_FALSE(QFile::exists(launcher.entryPath()));
    EXPECT_TRUE(launcher.disable()) << "nothing to remove is no failure";
}

TEST(XdgAutostartLauncher, ThePathIsQuotedSoTheDesktopStartsThatVeryProgram) {
    struct Case {
        const char* behaviour;
        QString path;
        QString exec;
    };
    // Two layers of escaping meet here, on top of the C++ literals. Inside quotes a dollar, a
    // quote or a backslash gets a backslash in front, and the desktop file's string rules then
    // double each backslash. So $ becomes two backslashes and a dollar, and a single backslash
    // becomes first two, then four. A percent sign is doubled because a single one starts a field
    // code.
    const std::vector<Case> cases = {
        {"a space stays inside the quotes", QStringLiteral("/opt/my apps/Brantholm"),
         QStringLiteral("\"/opt/my apps/Brantholm\"")},
        {"a dollar is not expanded", QStringLiteral("/opt/$HOME/B"),
         QStringLiteral("\"/opt/\\\\$HOME/B\"")},
        {"a quote does not end the argument", QStringLiteral("/opt/a\"b/B"),
         QStringLiteral("\"/opt/a\\\\\"b/B\"")},
        {"a backslash is kept as one", QStringLiteral("/opt/a\\b/B"),
         QStringLiteral("\"/opt/a\\\\\\\\b/B\"")},
        {"a percent sign is no field code", QStringLiteral("/opt/100%/B"),
         QStringLiteral("\"/opt/100%%/B\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        EXPECT_EQ(app::XdgAutostartLauncher::execLine(c.path, {}), c.exec);
    }

    QTemporaryDir dir;
    app::XdgAutostartLauncher launcher(dir.path());
    launcher.setup(QStringLiteral("Murelin Local"), QStringLiteral("/opt/x\nExec=/bin/evil"), {},
                   QString());
    EXPECT_FALSE(launcher.enable()) << "a line break would add a line of its own";
    // The refusal leaves no file behind, not even a partial one.
    EXPECT_FALSE(QFile::exists(launcher.entryPath()));
}

}  // namespace
