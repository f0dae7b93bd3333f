// The desktop shell service against in-memory plugins and a recording stand-in for the
// program's exported window functions.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "channels/hot_key.h"
#include "channels/system_tray.h"
#include "channels/window_manager.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "services/app_binding.h"
#include "services/auto_start_service.h"
#include "services/desktop_shell_service.h"
#include "services/windows_window_restorer.h"
#include "support/app/memory_preference_store.h"
#include "support/app/run_task.h"
#include "support/app/virtual_time.h"
#include "support/wait.h"
#include "utils/detached_task.h"

namespace {

using app::DesktopShellService;
using engine::EncodableMap;
using engine::EncodableValue;
using testsupport::runTask;
using namespace std::chrono_literals;

// --- the program's exports, recorded ---
std::vector<std::string>& Exports() {
    // Kept in a function-local static because the exports are plain functions that cannot capture
    // the fixture. The list is handed out by reference and shared by all tests, so SetUp has to
    // empty it.
    static std::vector<std::string> calls;
    return calls;
}
// What IsVisible will answer: a test writes through the reference before running the service, and
// SetUp puts it back to 0 so no answer leaks into the next test.
int32_t& VisibleAnswer() {
    static int32_t answer = 0;
    return answer;
}
void Show() {
    Exports().push_back("show");
}
void Hide() {
    Exports().push_back("hide");
}
// Asking is recorded as well as answered, so a test can prove how often the service asked and not
// just how it used the reply.
int32_t IsVisible() {
    Exports().push_back("visible?");
    return VisibleAnswer();
}
void Present(int32_t w, int32_t h) {
    Exports().push_back("present " + std::to_string(w) + "x" + std::to_string(h));
}
void Dismiss(int32_t restore) {
    Exports().push_back("dismiss " + std::to_string(restore));
}
void Defer(int32_t defer) {
    Exports().push_back("defer " + std::to_string(defer));
}

// Matches names by their characters, since the table is keyed by std::string, and gives null for a
// name it doesn't hold. The void pointer drops the function's type, so each function above must
// keep the signature its caller casts back to.
void* RecordingLookup(const char* name) {
    static const std::map<std::string, void*> table = {
        {"KorvaneShowMainWindow", reinterpret_cast<void*>(&Show)},
        {"KorvaneHideMainWindow", reinterpret_cast<void*>(&Hide)},
        {"KorvaneIsMainWindowVisible", reinterpret_cast<void*>(&IsVisible)},
        {"KorvanePresentQuickSearch", reinterpret_cast<void*>(&Present)},
        {"KorvaneDismissQuickSearch", reinterpret_cast<void*>(&Dismiss)},
        {"KorvaneSetDeferCloseForTip", reinterpret_cast<void*>(&Defer)},
    };
    const auto it = table.find(name);
    return it == table.end() ? nullptr : it->second;
}

// Copies the recorded exports, leaving out those that start with the prefix. Searching backwards
// from position 0 can match only at the start, so with "defer" the entry "defer 1" goes and
// "dismiss 1" stays. Tests use it to compare the window calls without the deferral updates mixed
// in between them.
std::vector<std::string> ExportsWithout(const std::string& prefix) {
    std::vector<std::string> kept;
    for (const std::string& call : Exports()) {
        if (call.rfind(prefix, 0) != 0) {
            kept.push_back(call);
        }
    }
    return kept;
}

// Messages between module and plugins are queued on the application object, so a test that looks
// at results without draining first may look before they have been delivered.
void Drain() {
    testsupport::VirtualTime::drain();
}

// Plays the platform side for one service: four channels sit on the hub's platform end and the
// service under test talks from the module end. What the service sends lands in calls and
// arguments; failing, refusals and trayShown decide what it gets back, and tests change them
// between steps.
class DesktopShellTest : public ::testing::Test {
public:
    // Installs the process-wide hooks that the service reaches its surroundings through. All of
    // them point at members of this fixture, so TearDown must take them out again before those
    // members die.
    void SetUp() override {
        Exports().clear();
        VisibleAnswer() = 0;
        app::setExportLookup(&RecordingLookup);
        app::AppBinding::setMessenger(&hub_.module());
        app::PreferenceStore::setInstance(&store_);
        app::AutoStartService::setInstance(&autoStart_);
        // Records the exit code in place of ending the process, which would take the whole test
        // run with it. This covers service_ only; a test that builds its own service and quits it
        // must set its own.
        service_.setProcessExit([this](int code) { exitCodes.push_back(code); });
        // One handler serves all four channels. The channel pointer is captured by value because
        // the loop variable is gone by the time a call arrives.
        for (engine::MethodChannel* channel : {&hotkey_, &tray_, &window_, &shell_}) {
            channel->SetMethodCallHandler(
                [this, channel](const engine::MethodCall& call,
                                std::unique_ptr<engine::MethodResult> result) {
                    // Calls are known by channel and method joined with a space, for example
                    // "korvane/hot_key register". The keys in failing, refusals and arguments have
                    // to be written the same way.
                    const std::string name = channel->name() + " " + call.method;
                    // Recorded before the answer is chosen, so a refused call still shows up in
                    // calls. The quit test relies on that to see steps that failed.
                    calls.push_back(name);
                    // Just the latest arguments are kept for each name; a second call of the same
                    // method overwrites the first.
                    arguments[name] = call.arguments;
                    // The order of these branches matters: a specific error code wins over the
                    // general "refused", and both win over the normal answers, so even isAvailable
                    // can be made to fail.
                    if (const auto refusal = refusals.find(name); refusal != refusals.end()) {
                        result->Error(refusal->second, "refused by the test");
                    } else if (failing.count(name) || failing.count(channel->name())) {
                        result->Error("refused", "refused by the test");
                    } else if (call.method == channels::system_tray::kIsAvailable) {
                        // Read when the call comes in, not when the handler is set, so a test can
                        // make the tray appear or vanish halfway through.
                        result->Success(EncodableValue(trayShown));
                    } else if (call.method == channels::window_manager::kIsPreventClose) {
                        result->Success(EncodableValue(true));
                    } else {
                        result->Success();
                    }
                });
        }
    }
    // Undoes SetUp's hooks in reverse order. Members are destroyed after this runs, so a hook left
    // in place would point at a dead store, launcher or hub.
    void TearDown() override {
        app::AutoStartService::setInstance(nullptr);
        app::PreferenceStore::setInstance(nullptr);
        app::AppBinding::setMessenger(nullptr);
        app::setExportLookup(nullptr);
    }

    // Starts service_ and then forgets the start-up traffic, so a test sees only what it causes
    // itself. Tests that examine the start-up calls run the service's own initialize instead. The
    // recorded arguments are not cleared.
    void initialize() {
        runTask(service_.initialize());
        Drain();
        calls.clear();
        Exports().clear();
    }
    // A call from a plugin to the module.
    void fromPlugin(engine::MethodChannel& channel, const std::string& method,
                    EncodableValue args = EncodableValue()) {
        // Sent from the platform end, it travels through the hub's queue; draining here means the
        // message has been delivered when the helper returns. Work the service carries on with
        // afterwards may still need a waitFor.
        channel.InvokeMethod(method, args);
        Drain();
    }
    void closeFromRunner() {
        bool answered = false;
        shell_.InvokeMethod(channels::desktop_shell::kCloseToTray, EncodableValue(),
                            [&answered](const engine::MethodResponse&) { answered = true; });
        Drain();
    }
    // The local calendar date of a wall-clock time in milliseconds, in the form the service
    // stores. In UTC, 1'800'000'000'000 gives "2027-01-15" and a day's milliseconds less gives
    // "2027-01-14".
    static QString day(qint64 ms) {
        return QDateTime::fromMSecsSinceEpoch(ms).date().toString(QStringLiteral("yyyy-MM-dd"));
    }

    // Declared ahead of the channels because they take a pointer to its platform end; members are
    // destroyed in reverse, so the hub also outlives them. Each task is posted rather than run at
    // once, which keeps a reply from arriving inside the call that asked for it.
    engine::MessageHub hub_{[](std::function<void()> task) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                  Qt::QueuedConnection);
    }};
    engine::MethodChannel hotkey_{&hub_.platform(), channels::hot_key::kName};
    engine::MethodChannel tray_{&hub_.platform(), channels::system_tray::kName};
    engine::MethodChannel window_{&hub_.platform(), channels::window_manager::kName};
    engine::MethodChannel shell_{&hub_.platform(), channels::desktop_shell::kName};
    testsupport::MemoryPreferenceStore store_;
    // Has to come before autoStart_, whose initialiser reads its path. Start-up entries are
    // written to this temporary directory, which keeps the tests away from the user's real
    // autostart folder.
    QTemporaryDir autostartDir_;
    app::AutoStartService autoStart_{
        std::make_unique<app::XdgAutostartLauncher>(autostartDir_.path())};
    DesktopShellService service_;
    std::vector<std::string> calls;
    std::map<std::string, EncodableValue> arguments;
    // An entry is either a full call name, which refuses that one method, or a bare channel name,
    // which refuses everything sent on that channel.
    std::set<std::string> failing;
    std::map<std::string, std::string> refusals;  // call -> the error code it is answered with
    bool trayShown = true;
    std::vector<int> exitCodes;
};

// Runs each scripted sequence on a new service and compares the exports called, in order. A new
// service per case matters because whether quick search is open, and what the window was before,
// is remembered inside it.
TEST_F(DesktopShellTest, QuickSearchDrivesTheWindowFunctionsInOrder) {
    struct Case {
        const char* behaviour;
        int32_t visible;
        // The lambdas capture nothing and take the service by reference, so a suspended coroutine
        // depends on no closure; the service itself lives until runTask has returned.
        std::function<QCoro::Task<>(DesktopShellService&)> steps;
        std::vector<std::string> expected;
        int forceCloses;
    };
    const std::vector<Case> cases = {
        {"opened over a hidden window, closing hides it again",
         0,
         [](DesktopShellService& s) -> QCoro::Task<> {
             // The answer to "visible?" comes back as the dismiss argument: 0 here leads to
             // "dismiss 0", while the next case answers 1 and ends in "dismiss 1".
             co_await s.presentQuickSearchWindow();
             co_await s.dismissQuickSearchWindow();
         },
         {"visible?", "present 560x520", "dismiss 0"},
         0},
        {"opened over a visible window, closing restores it",
         1,
         [](DesktopShellService& s) -> QCoro::Task<> {
             co_await s.presentQuickSearchWindow();
             co_await s.dismissQuickSearchWindow();
         },
         {"visible?", "present 560x520", "dismiss 1"},
         0},
        {"presented again without asking the visibility again",
         1,
         [](DesktopShellService& s) -> QCoro::Task<> {
             // A second present while quick search is open repeats the present but keeps the first
             // answer. Asking again could take the quick-search window itself for the visible main
             // window, and the dismiss would then restore the wrong state.
             co_await s.presentQuickSearchWindow();
             co_await s.presentQuickSearchWindow();
             co_await s.dismissQuickSearchWindow();
         },
         {"visible?", "present 560x520", "present 560x520", "dismiss 1"},
         0},
        {"outside quick search a dismiss calls nothing",
         1,
         [](DesktopShellService& s) -> QCoro::Task<> { co_await s.dismissQuickSearchWindow(); },
         {},
         0},
        {"showing the main window leaves quick search through the show alone",
         0,
         [](DesktopShellService& s) -> QCoro::Task<> {
             // Showing the main window already ends quick search, so the dismiss that follows
             // finds nothing to close and adds no export. The one forced-close signal tells the
             // interface to drop its quick-search view.
             co_await s.presentQuickSearchWindow();
             co_await s.showMainWindow();
             co_await s.dismissQuickSearchWindow();
         },
         {"visible?", "present 560x520", "show"},
         1},
        {"hiding during quick search hides through the dismiss",
         1,
         [](DesktopShellService& s) -> QCoro::Task<> {
             // The window was visible before, yet the argument is 0: the user asked for it to be
             // hidden, so the earlier state must not come back. No separate "hide" is expected.
             co_await s.presentQuickSearchWindow();
             co_await s.hideMainWindow();
         },
         {"visible?", "present 560x520", "dismiss 0"},
         1},
        {"hiding outside quick search hides the window",
         1,
         [](DesktopShellService& s) -> QCoro::Task<> { co_await s.hideMainWindow(); },
         {"hide"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        DesktopShellService service;
        QSignalSpy forced(&service, &DesktopShellService::forceCloseQuickSearchRequested);
        Exports().clear();
        // Set before the steps run, since the export reads it at the moment the service asks.
        VisibleAnswer() = c.visible;
        runTask(c.steps(service));
        Drain();
        EXPECT_EQ(ExportsWithout("defer"), c.expected);
        EXPECT_EQ(forced.count(), c.forceCloses);
        // Holds for every case, including the ones that never opened quick search or left it by
        // showing or hiding the main window.
        EXPECT_FALSE(service.quickSearchWindowActive());
    }
}

TEST_F(DesktopShellTest, AMissingExportDoesNothingAndTheWindowCountsAsHidden) {
    // Replaces the lookup from SetUp so that every name is missing. The service's own state must
    // still move from active to inactive, even though no window function can be called.
    app::setExportLookup([](const char*) -> void* { return nullptr; });
    runTask(service_.presentQuickSearchWindow());
    EXPECT_TRUE(service_.quickSearchWindowActive());
    EXPECT_FALSE(service_.mainWindowWasVisible());
    runTask(service_.dismissQuickSearchWindow());
    EXPECT_FALSE(service_.quickSearchWindowActive());
}

TEST_F(DesktopShellTest, TheHotKeyIgnoresPressesWithinFourHundredMilliseconds) {
    struct Case {
        const char* behaviour;
        // Each gap is the time since the previous press, accepted or not, and not since the last
        // accepted one.
        std::vector<std::chrono::milliseconds> gaps;  // before each press
        int accepted;
    };
    // In the dropped-press case the presses fall at 0, 399 and 400 ms. The one at 399 is ignored
    // and leaves the reference at 0, so the one at 400 is a full 400 ms away and counts, giving 2.
    // The held key presses at 0, 30, 60, 90 and 120 ms, all but the first inside the guard.
    const std::vector<Case> cases = {
        {"the first press is always accepted", {0ms}, 1},
        {"399 ms apart opens once", {0ms, 399ms}, 1},
        {"exactly 400 ms apart opens twice", {0ms, 400ms}, 2},
        {"a dropped press does not move the guard", {0ms, 399ms, 1ms}, 2},
        {"a held key repeating every 30 ms", {0ms, 30ms, 30ms, 30ms, 30ms}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // Time moves only through advance, so the 399 and 400 ms edges are exact and don't depend
        // on how fast the machine is.
        testsupport::VirtualTime time;
        DesktopShellService service;
        QSignalSpy requests(&service, &DesktopShellService::quickSearchRequested);
        for (auto gap : c.gaps) {
            time.advance(gap);
            service.onHotkeyPressed();
        }
        // The request signal is delivered after the step that sent it, so counting before this
        // would find none.
        Drain();
        EXPECT_EQ(requests.count(), c.accepted);
    }
}

TEST_F(DesktopShellTest, ARequestNobodyHearsWaitsAsThePendingFlag) {
    service_.requestQuickSearch();  // during start-up: no host yet
    EXPECT_TRUE(service_.pendingQuickSearch());
    EXPECT_TRUE(service_.consumePendingQuickSearch());
    // Consuming hands the request over once: the first call returns true and resets the flag, so
    // one early press cannot open quick search twice.
    EXPECT_FALSE(service_.consumePendingQuickSearch());

    // Connecting the spy gives the signal a listener, so from here on a request goes out as a
    // signal.
    QSignalSpy requests(&service_, &DesktopShellService::quickSearchRequested);
    service_.requestQuickSearch();
    EXPECT_EQ(requests.count(), 0) << "delivered after the sending step";
    Drain();
    EXPECT_EQ(requests.count(), 1);
    service_.clearPendingQuickSearch();
    EXPECT_FALSE(service_.pendingQuickSearch());

    // The tray's item has no repeat guard.
    initialize();
    // Two clicks with no time between them both count, unlike two presses of the hot key; with the
    // one request above that makes 3.
    service_.onTrayMenuItemClick(QStringLiteral("quick_search"));
    service_.onTrayMenuItemClick(QStringLiteral("quick_search"));
    Drain();
    EXPECT_EQ(requests.count(), 3);
}

TEST_F(DesktopShellTest, StartRegistersCtrlAltPAndBuildsTheTrayMenu) {
    // Calls the service directly because the fixture's helper would clear the very calls checked
    // next. The list is compared whole, so an extra, missing or reordered start-up call fails the
    // test.
    runTask(service_.initialize());
    Drain();
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "korvane/window_manager ensureInitialized",
                         "korvane/window_manager setPreventClose", "korvane/hot_key unregisterAll",
                         "korvane/hot_key register", "korvane/system_tray isAvailable",
                         "korvane/system_tray setIcon", "korvane/system_tray setToolTip",
                         "korvane/system_tray setContextMenu"}));
    const auto& reg = arguments["korvane/hot_key register"].get<EncodableMap>();
    EXPECT_EQ(reg.at(EncodableValue("key")), EncodableValue("keyP"));
    EXPECT_EQ(
        reg.at(EncodableValue("modifiers")),
        EncodableValue(engine::EncodableList{EncodableValue("control"), EncodableValue("alt")}));
    EXPECT_EQ(reg.at(EncodableValue("scope")), EncodableValue("system"));
    // Copied out as a string because reg refers into the arguments map, where the registration at
    // the end of this test overwrites the entry.
    const std::string first = reg.at(EncodableValue("identifier")).get<std::string>();
    EXPECT_EQ(
        arguments["korvane/system_tray setToolTip"],
        EncodableValue(EncodableMap{{EncodableValue("toolTip"), EncodableValue("Murelin Local")}}));

    // The menu: six items, the quick-search label with its keys, launch at startup unticked.
    const auto menu = service_.trayMenu();
    // An assertion that stops the test, since the lines below index up to item 5.
    ASSERT_EQ(menu.size(), 6u);
    EXPECT_EQ(menu[0].key, QStringLiteral("show_window"));
    EXPECT_EQ(menu[1].label, QStringLiteral("Quick Search\tCtrl+Alt+P"));
    EXPECT_EQ(menu[2].kind, QStringLiteral("separator"));
    EXPECT_EQ(menu[3].key, QStringLiteral("auto_start"));
    EXPECT_FALSE(menu[3].checked);
    EXPECT_EQ(menu[5].key, QStringLiteral("quit_app"));

    // A press of the registered key opens quick search; another identifier is not ours.
    QSignalSpy requests(&service_, &DesktopShellService::quickSearchRequested);
    fromPlugin(
        hotkey_, "onKeyDown",
        EncodableValue(EncodableMap{{EncodableValue("identifier"), EncodableValue("other")}}));
    EXPECT_EQ(requests.count(), 0);
    fromPlugin(hotkey_, "onKeyDown",
               EncodableValue(EncodableMap{{EncodableValue("identifier"), EncodableValue(first)}}));
    EXPECT_EQ(requests.count(), 1);

    // Registering again gives a new identifier.
    runTask(service_.ensureHotkeyRegistered());
    EXPECT_NE(
        arguments["korvane/hot_key register"].get<EncodableMap>().at(EncodableValue("identifier")),
        EncodableValue(first));
}

TEST_F(DesktopShellTest, AHotKeyHeldByAnotherProgramOrNoTrayIsReportedAndStartGoesOn) {
    // Names just the one method, so unregisterAll on the same channel still succeeds. The handler
    // answers with the general code "refused".
    failing = {"korvane/hot_key register"};
    trayShown = false;
    // The fixture's helper would empty the recorded exports, and the last of them is needed below.
    runTask(service_.initialize());
    EXPECT_TRUE(service_.initialized());
    EXPECT_FALSE(service_.trayAvailable());
    // Without a tray every close must reach the module.
    EXPECT_EQ(Exports().back(), "defer 1");
}

TEST_F(DesktopShellTest, AHotKeyHeldByAnotherProgramIsSaidInTheTrayAndAskedForAgainOnFocus) {
    // Uses the specific error code for a taken key; a general refusal would not set hotkeyTaken,
    // as the end of this test shows.
    refusals = {{"korvane/hot_key register", channels::hot_key::kErrorKeyTaken}};
    // Connected before the start so that the first change, to taken, is counted too.
    QSignalSpy changes(&service_, &DesktopShellService::hotkeyTakenChanged);
    initialize();
    EXPECT_TRUE(service_.hotkeyTaken());
    EXPECT_EQ(service_.trayMenu()[1].label,
              QStringLiteral("Quick Search\tCtrl+Alt+P is taken by another program"));
    // The labels come in the order show window, quick search, quit, launch at startup, and then
    // the text for a taken key, which replaces the built-in English one after the tab.
    runTask(service_.updateTrayLabels(
        {"Fenster", "Suche", "Beenden", "Autostart", "Ctrl+Alt+P ist belegt"}));
    EXPECT_EQ(service_.trayMenu()[1].label, QStringLiteral("Suche\tCtrl+Alt+P ist belegt"));

    // Brings the window to the front and gives the service time to register again. The result of
    // waitFor is ignored on purpose: the last use expects no registration at all, so running out
    // of time is the normal outcome there. Clearing calls first makes each count cover a single
    // focus.
    const auto focus = [this]() {
        calls.clear();
        fromPlugin(
            window_, "onEvent",
            EncodableValue(EncodableMap{{EncodableValue("eventName"), EncodableValue("focus")}}));
        testsupport::waitFor(
            [this] {
                return std::count(calls.begin(), calls.end(), "korvane/hot_key register") > 0;
            },
            200);
        Drain();
    };
    focus();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "korvane/hot_key register"), 1)
        << "asked again when the window comes to the front";
    EXPECT_TRUE(service_.hotkeyTaken()) << "still held";

    refusals.clear();  // the other program let the key go
    focus();
    EXPECT_FALSE(service_.hotkeyTaken());
    EXPECT_EQ(service_.trayMenu()[1].label, QStringLiteral("Suche\tCtrl+Alt+P"));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "korvane/system_tray setContextMenu"), 1)
        << "the tray's menu says it too";
    // One change to taken at the start and one back once the key is free; the retry that was
    // refused again in between changes nothing and must not signal.
    ASSERT_EQ(changes.count(), 2);
    EXPECT_EQ(changes.at(0).at(0).toBool(), true);
    EXPECT_EQ(changes.at(1).at(0).toBool(), false);

    focus();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "korvane/hot_key register"), 0)
        << "a key this program holds is not asked for again";

    // Any other refusal is no news of another program.
    failing = {"korvane/hot_key register"};
    // With refusals empty the handler falls through to failing and answers "refused", which says
    // nothing about who holds the key.
    runTask(service_.ensureHotkeyRegistered());
    EXPECT_FALSE(service_.hotkeyTaken());
}

TEST_F(DesktopShellTest, TheTrayMenuFollowsLabelsAndLaunchAtStartup) {
    runTask(service_.updateTrayLabels({"a", "b", "c", "d"}));
    EXPECT_EQ(service_.trayMenu()[0].label, QStringLiteral("Show Murelin Local"))
        << "before start the labels are ignored";
    initialize();
    runTask(service_.updateTrayLabels({"Fenster", "Suche", "Beenden", "Autostart"}));
    EXPECT_EQ(calls, std::vector<std::string>{"korvane/system_tray setContextMenu"});
    EXPECT_EQ(service_.trayMenu()[5].label, QStringLiteral("Beenden"));

    // The tray's tick follows a successful switch only.
    runTask(autoStart_.initialize());
    calls.clear();
    // The id counts menu items from 1, separators included, so 4 is the item at index 3, launch at
    // startup.
    fromPlugin(tray_, "onTrayMenuItemClick",
               EncodableValue(EncodableMap{{EncodableValue("id"), EncodableValue(4)}}));
    // Switching runs on after the click has been delivered, so the test waits for the result
    // before looking at the tick.
    ASSERT_TRUE(testsupport::waitFor([&] { return autoStart_.enabled(); }));
    Drain();
    EXPECT_TRUE(service_.trayMenu()[3].checked);
    EXPECT_EQ(calls, std::vector<std::string>{"korvane/system_tray setContextMenu"});

    // Left button on the icon shows the window; right button opens the menu.
    calls.clear();
    Exports().clear();
    fromPlugin(tray_, "onTrayIconMouseDown");
    fromPlugin(tray_, "onTrayIconRightMouseDown");
    EXPECT_EQ(ExportsWithout("defer"), std::vector<std::string>{"show"});
    EXPECT_EQ(calls, std::vector<std::string>{"korvane/system_tray popUpContextMenu"});
}

TEST_F(DesktopShellTest, TheTipComesOnTheFirstCloseOfEachDay) {
    struct Case {
        const char* behaviour;
        // Empty leaves no stored day; 0 stores today and 1 stores yesterday, both counted from the
        // virtual clock.
        std::optional<int> storedDaysAgo;
        bool legacyKey;
        bool listener;
        std::optional<bool> answer;  // the dialog's acknowledgement; none: it stays open
        bool expectTip;
        bool expectDayStored;
        // The last deferral sent during the close, or empty when the close sent none. "defer 0" is
        // expected wherever today's tip is already settled, because later closes that day need not
        // come to the module.
        std::string expectDeferAfter;
    };
    const std::vector<Case> cases = {
        {"first close ever, tip acknowledged", std::nullopt, false, true, true, true, true,
         "defer 0"},
        {"shown yesterday: shown again", 1, false, true, true, true, true, "defer 0"},
        {"shown today: hidden at once, deferral off", 0, false, true, std::nullopt, false, true,
         "defer 0"},
        {"the old flag never prevents the tip", std::nullopt, true, true, true, true, true,
         "defer 0"},
        {"no tip scope: hidden at once, nothing recorded", std::nullopt, false, false, std::nullopt,
         false, false, ""},
        {"the dialog could not open: nothing recorded", std::nullopt, false, true, false, true,
         false, ""},
        {"left open for sixty seconds: hidden, nothing recorded", std::nullopt, false, true,
         std::nullopt, true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        testsupport::VirtualTime time(1'800'000'000'000);
        // The store belongs to the fixture and is shared by all the cases, so a day recorded by
        // one would suppress the tip in the next.
        store_.clear();
        if (c.storedDaysAgo) {
            // 86'400'000 is the number of milliseconds in a day, so a value of 1 stores the date
            // before the virtual today. It has to be in the store before the service starts.
            store_.setString(DesktopShellService::kHideTipDayKey,
                             day(time.wallMs() - *c.storedDaysAgo * 86'400'000LL));
        }
        if (c.legacyKey) {
            store_.setBool(DesktopShellService::kLegacyHideTipShownKey, true);
        }
        DesktopShellService service;
        runTask(service.initialize());
        EXPECT_FALSE(store_.kindOf(DesktopShellService::kLegacyHideTipShownKey))
            << "removed at start";
        int tips = 0;
        // Context object for the connection. Declared after the service, it is destroyed first at
        // the end of each round, which disconnects the lambda before the locals it refers to
        // disappear.
        QObject scope;
        if (c.listener) {
            QObject::connect(&service, &DesktopShellService::hideToBackgroundTipRequested, &scope,
                             [&tips, &service, &c]() {
                                 ++tips;
                                 // Answers from inside the signal, as a dialog closed at once
                                 // would. Without an answer the close stays suspended until its
                                 // wait runs out.
                                 if (c.answer) {
                                     service.acknowledgeHideToBackgroundTip(*c.answer);
                                 }
                             });
        }
        Exports().clear();
        bool hidden = false;
        auto close = [](DesktopShellService& s, bool& done) -> QCoro::Task<> {
            co_await s.hideToBackgroundWithOptionalTip();
            done = true;
        };
        // Started detached because a case without an answer would never finish inside runTask; the
        // test has to get control back to move the clock.
        app::startDetached(close(service, hidden), QStringLiteral("close"));
        Drain();
        // Needed only when a listener stayed silent. Every other case has finished by now, and
        // moving the clock for them would hide a close that waits when it shouldn't.
        if (!hidden) {
            time.advance(DesktopShellService::kHideTipWait);
        }
        ASSERT_TRUE(hidden);
        EXPECT_EQ(tips, c.expectTip ? 1 : 0);
        // Whatever happens to the tip, the window is hidden exactly once.
        EXPECT_EQ(ExportsWithout("defer"), std::vector<std::string>{"hide"});
        EXPECT_EQ(store_.getString(DesktopShellService::kHideTipDayKey).has_value(),
                  c.expectDayStored);
        if (c.expectDayStored) {
            // For the case stored as yesterday this proves that the old date was replaced, not
            // merely left in place.
            EXPECT_EQ(*store_.getString(DesktopShellService::kHideTipDayKey), day(time.wallMs()));
        }
        const auto defers = std::vector<std::string>(Exports().begin(), Exports().end());
        std::string lastDefer;
        // Several deferrals may be sent along the way; the last one is the state the runner is
        // left with.
        for (const std::string& e : defers) {
            if (e.rfind("defer", 0) == 0) {
                lastDefer = e;
            }
        }
        EXPECT_EQ(lastDefer, c.expectDeferAfter);
    }
}

TEST_F(DesktopShellTest, ADialogClosedAfterItsWaitStillCountsForTheDay) {
    testsupport::VirtualTime time;
    initialize();
    QObject scope;
    // A listener that never answers: its presence makes the service wait, and its silence makes it
    // wait for the full time.
    QObject::connect(&service_, &DesktopShellService::hideToBackgroundTipRequested, &scope, [] {});
    bool hidden = false;
    auto close = [](DesktopShellService& s, bool& done) -> QCoro::Task<> {
        co_await s.hideToBackgroundWithOptionalTip();
        done = true;
    };
    app::startDetached(close(service_, hidden), QStringLiteral("close"));
    Drain();
    EXPECT_FALSE(hidden) << "the window stays while the tip is up";
    time.advance(DesktopShellService::kHideTipWait);
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(store_.getString(DesktopShellService::kHideTipDayKey));
    // By now no close is waiting for this answer, so the day must be recorded by the
    // acknowledgement itself and not by the coroutine that asked for it.
    service_.acknowledgeHideToBackgroundTip(true);
    EXPECT_EQ(store_.getString(DesktopShellService::kHideTipDayKey),
              std::optional<QString>(DesktopShellService::todayKey()));
}

TEST_F(DesktopShellTest, WithoutATrayACloseEndsTheProgramAndNoTipIsShown) {
    // Has to be set before the start, when the service asks whether there is a tray.
    trayShown = false;
    initialize();
    int tips = 0;
    QObject scope;
    QObject::connect(&service_, &DesktopShellService::hideToBackgroundTipRequested, &scope,
                     [&tips] { ++tips; });
    closeFromRunner();
    // The quit goes on after the close request has been delivered, so the test waits for its last
    // call; checking for an empty list first keeps back() valid.
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return !calls.empty() && calls.back() == "korvane/desktop_shell quitProcess"; }));
    EXPECT_EQ(tips, 0);
    EXPECT_TRUE(service_.quitting());
    EXPECT_TRUE(exitCodes.empty()) << "the runner ends the process with 0";
    EXPECT_EQ(std::count(Exports().begin(), Exports().end(), "hide"), 0);
}

TEST_F(DesktopShellTest, ATrayThatComesLaterGetsTheIconAndOnceItGoesACloseQuits) {
    // The tip was shown today: with a tray a close is hidden by the runner alone.
    store_.setString(DesktopShellService::kHideTipDayKey, DesktopShellService::todayKey());
    trayShown = false;
    initialize();
    ASSERT_FALSE(service_.trayAvailable());
    const auto availability = [](bool available) {
        return EncodableValue(
            EncodableMap{{EncodableValue("available"), EncodableValue(available)}});
    };

    // Followed once the set-up's calls have been answered and the deferral is brought up to date.
    const auto followed = [] { return testsupport::waitFor([] { return !Exports().empty(); }); };

    // Changed before the event is sent because the service asks isAvailable again, as the expected
    // calls show, and the answer must agree with the event.
    trayShown = true;
    fromPlugin(tray_, "onTrayAvailabilityChanged", availability(true));
    ASSERT_TRUE(followed());
    EXPECT_TRUE(service_.trayAvailable());
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "korvane/system_tray isAvailable", "korvane/system_tray setIcon",
                         "korvane/system_tray setToolTip", "korvane/system_tray setContextMenu"}));
    EXPECT_EQ(Exports().back(), "defer 0") << "the runner hides on a close by itself";
    closeFromRunner();
    EXPECT_FALSE(service_.quitting()) << "a close hides the window the icon brings back";
    EXPECT_EQ(ExportsWithout("defer"), std::vector<std::string>{"hide"});

    trayShown = false;
    calls.clear();
    // The wait below ends as soon as any export is recorded, so entries left from the first half
    // would end it at once.
    Exports().clear();
    fromPlugin(tray_, "onTrayAvailabilityChanged", availability(false));
    ASSERT_TRUE(followed());
    EXPECT_FALSE(service_.trayAvailable());
    EXPECT_EQ(Exports().back(), "defer 1") << "every close reaches the module again";
    closeFromRunner();
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return !calls.empty() && calls.back() == "korvane/desktop_shell quitProcess"; }));
    EXPECT_EQ(ExportsWithout("defer"), std::vector<std::string>{}) << "nothing hidden";
}

// Compares the whole list of calls for each failure, so a step that is skipped, repeated or moved
// after an earlier refusal is caught. Giving back the key and removing the icon come before the
// process is asked to end.
TEST_F(DesktopShellTest, TheQuitSequenceRunsEveryStepInOrderWhateverFails) {
    const std::vector<std::string> order = {
        "korvane/hot_key unregisterAll", "korvane/system_tray destroy",
        "korvane/window_manager setPreventClose", "korvane/desktop_shell quitProcess"};
    struct Case {
        const char* behaviour;
        std::set<std::string> failing;
        std::vector<std::string> extra;  // after the runner's refusal
        std::vector<int> exitCodes;
    };
    // When the runner accepts quitProcess, it ends the process and no exit code is recorded here.
    // When it refuses, the service falls back to destroying the window and then exits by itself
    // with 0, so extra and exitCodes are filled together.
    const std::vector<Case> cases = {
        {"nothing fails", {}, {}, {}},
        {"the hot key cannot be given back", {"korvane/hot_key"}, {}, {}},
        {"the tray cannot be removed", {"korvane/system_tray"}, {}, {}},
        {"prevent-close cannot be turned off", {"korvane/window_manager"}, {}, {}},
        {"the runner refuses to quit",
         {"korvane/desktop_shell quitProcess"},
         {"korvane/window_manager destroy"},
         {0}},
        {"everything fails",
         {"korvane/hot_key", "korvane/system_tray", "korvane/window_manager",
          "korvane/desktop_shell"},
         {"korvane/window_manager destroy"},
         {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // Once quitApp has run a service stays in its quitting state, so each case needs its own,
        // with its own list of exit codes.
        DesktopShellService service;
        std::vector<int> codes;
        service.setProcessExit([&codes](int code) { codes.push_back(code); });
        failing = c.failing;
        calls.clear();
        runTask(service.quitApp());
        std::vector<std::string> expected = order;
        expected.insert(expected.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(calls, expected);
        EXPECT_EQ(codes, c.exitCodes);
        // The arguments are recorded even when the call is refused, so this also holds in the
        // cases where the window manager fails.
        EXPECT_EQ(arguments["korvane/window_manager setPreventClose"],
                  EncodableValue(
                      EncodableMap{{EncodableValue("isPreventClose"), EncodableValue(false)}}));
    }
}

TEST_F(DesktopShellTest, AfterQuitBegunClosesAndExitRequestsNoLongerHide) {
    initialize();
    runTask(service_.quitApp());
    // Cleared after the quit so that only the two requests below can leave a trace.
    Exports().clear();
    runTask(service_.hideToBackgroundWithOptionalTip());
    EXPECT_TRUE(runTask(service_.onExitRequested()));
    // Checked without filtering, so not even a deferral update may be sent once quitting has
    // begun.
    EXPECT_TRUE(Exports().empty());
}

}  // namespace
