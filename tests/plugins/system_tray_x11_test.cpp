// The tray plugin on a real X display with a session bus: a tray host that starts after the
// plugin (an XEmbed tray, trayer, or a StatusNotifier watcher) is used, and one that ends is
// reported, so the module knows whether a hidden window could be brought back.
//
// Each case starts in a desktop of its own (ctest runs them one per session): what the toolkit
// first learns of the StatusNotifier host holds for the rest of its process.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMetaObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channels/system_tray.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "engine/plugin_registrar.h"
#include "support/wait.h"
#include "system_tray/system_tray_plugin.h"

namespace {

namespace tray = channels::system_tray;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodResponse;

// Gives the plugin the hub's platform side and no window. The messenger is borrowed, and delegates
// are dropped.
class HubRegistrar : public engine::PluginRegistrar {
public:
    explicit HubRegistrar(engine::BinaryMessenger* messenger) : messenger_(messenger) {}
    const std::string& pluginName() const override { return name_; }
    engine::BinaryMessenger* messenger() override { return messenger_; }
    QWidget* window() override { return nullptr; }
    int AddTopLevelWindowEventDelegate(engine::TopLevelWindowEventDelegate) override { return 0; }
    void RemoveTopLevelWindowEventDelegate(int) override {}

private:
    std::string name_ = "system_tray";
    engine::BinaryMessenger* messenger_;
};

// Plays the module against the registered plugin while real tray hosts are started and stopped as
// child processes. Calls go out through call(), and what the plugin reports by itself is collected
// in `told`, which the tests wait on before they look at the tray.
class SystemTrayX11Test : public ::testing::Test {
public:
    void SetUp() override {
        // A failed assertion in SetUp keeps the test body from running, so no case goes on without
        // a display or on another Qt platform.
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "run in scripts/desktop-session";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // The plugin is registered before any host runs, so each host the tests start is one that
        // comes later.
        SystemTrayPluginRegister(&registrar_);
        module_.SetMethodCallHandler(
            [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
                // Only availability reports are recorded, in the order they arrive. Their argument
                // has to be a map with a boolean under kAvailable.
                if (call.method == tray::kOnAvailabilityChanged) {
                    const auto& map = call.arguments.get<EncodableMap>();
                    told.push_back(map.at(EncodableValue(tray::kAvailable)).get<bool>());
                }
                result->Success();
            });
        // Setting an icon takes a path, so a real image file is needed. It lies in `dir_`, which
        // removes it with the fixture.
        QImage image(22, 22, QImage::Format_ARGB32);
        image.fill(Qt::darkCyan);
        iconPath_ = dir_.filePath(QStringLiteral("tray_icon.png")).toStdString();
        ASSERT_TRUE(image.save(QString::fromStdString(iconPath_)));
    }
    // This also runs when an assertion ended the test early, so no host is left to take the icon
    // of a later case. A host the test has already stopped is passed over.
    void TearDown() override {
        for (QProcess* host : {&trayer_, &watcher_}) {
            if (host->state() != QProcess::NotRunning) {
                host->terminate();
                host->waitForFinished(5000);
            }
        }
    }

    std::optional<MethodResponse> call(const char* method, EncodableValue args = {}) {
        // Shared with the callback, because the wait may give up first and an answer after that
        // must still have somewhere to go.
        auto response = std::make_shared<std::optional<MethodResponse>>();
        module_.InvokeMethod(method, std::move(args),
                             [response](const MethodResponse& r) { *response = r; });
        testsupport::waitFor([&] { return response->has_value(); });
        return *response;
    }
    std::optional<bool> available() {
        const std::optional<MethodResponse> r = call(tray::kIsAvailable);
        // No answer, or one that is no boolean, gives nullopt. That equals neither true nor false,
        // so a missing answer cannot pass for "no tray".
        return (r && r->value.is<bool>()) ? std::optional<bool>(r->value.get<bool>())
                                          : std::nullopt;
    }
    std::optional<MethodResponse> setIcon() {
        return call(
            tray::kSetIcon,
            EncodableValue(EncodableMap{{EncodableValue(tray::kPath), EncodableValue(iconPath_)}}));
    }
    bool toldAvailable(bool value) {
        // Only the latest report counts, and one that already matches ends the wait at once. To
        // see a new report, the value waited for has to differ from the last one, as true, false,
        // true do in the tray's restart.
        return testsupport::waitFor([&] { return !told.empty() && told.back() == value; }, 10000);
    }
    // The windows trayer holds: an embedded icon is a window inside one of its sockets.
    static int iconsInTrayer() {
        QProcess tree;
        tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
        tree.waitForFinished(5000);
        const QString text = QString::fromLocal8Bit(tree.readAllStandardOutput());
        const QString program = QCoreApplication::applicationName();
        // xwininfo prints a window's instance and class names as a quoted pair in brackets. For a
        // program named "probe" the pattern matches ("probe" "probe"), and the escaping keeps a
        // dot in the name from matching other characters.
        return static_cast<int>(text.count(QRegularExpression(
            QStringLiteral("\\(\"%1\" \"%1\"\\)").arg(QRegularExpression::escape(program)))));
    }
    void startTrayer() {
        trayer_.start(
            QStringLiteral("trayer"),
            {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
             QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
             QStringLiteral("--height"), QStringLiteral("28")});
        // This says only that the process runs. Whether its tray is there yet is learned through
        // toldAvailable().
        ASSERT_TRUE(trayer_.waitForStarted(5000));
    }
    void startWatcher() {
        // The script's path is a macro that the build has to define as a string literal.
        watcher_.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(FAKE_WATCHER)});
        ASSERT_TRUE(watcher_.waitForStarted(5000));
        // A started interpreter is not yet a watcher on the bus, so the wait goes on until the
        // script prints its line.
        ASSERT_TRUE(testsupport::waitFor(
            [&] { return watcherOutput().contains(QStringLiteral("watching")); }, 10000));
    }
    QString watcherOutput() {
        // Reading takes the output out of the process, so it is gathered in `watcherText_`.
        // Otherwise a line fetched by one poll would be missing from the next, and a word split
        // between two reads would never be found.
        watcherText_ += QString::fromLocal8Bit(watcher_.readAllStandardOutput());
        return watcherText_;
    }

    // Tasks are queued on the application's event loop and never run inside the posting call, so
    // nothing is delivered unless a wait lets the loop run. The hub is declared before the
    // registrar and the channel because both are built from it.
    engine::MessageHub hub_{[](std::function<void()> task) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                  Qt::QueuedConnection);
    }};
    HubRegistrar registrar_{&hub_.platform()};
    engine::MethodChannel module_{&hub_.module(), tray::kName};
    QTemporaryDir dir_;
    std::string iconPath_;
    QProcess trayer_;
    QProcess watcher_;
    QString watcherText_;
    std::vector<bool> told;
};

TEST_F(SystemTrayX11Test, AnXEmbedTrayThatStartsLaterGetsTheIconAndItsEndIsReported) {
    ASSERT_EQ(available(), false) << "no tray on the desktop yet";
    const std::optional<MethodResponse> early = setIcon();
    ASSERT_TRUE(early);
    // Without a tray the icon is refused with an error of its own, so the module can tell this
    // from a broken image.
    EXPECT_EQ(early->errorCode, tray::kErrorNoTray);

    startTrayer();
    ASSERT_TRUE(toldAvailable(true)) << "the module hears of the tray that came";
    EXPECT_EQ(available(), true);
    const std::optional<MethodResponse> set = setIcon();
    ASSERT_TRUE(set);
    EXPECT_EQ(set->kind, MethodResponse::Kind::kSuccess) << set->errorCode;
    // The success only says that the plugin accepted the icon. The tray embeds the window in its
    // own time, so the window tree is polled.
    EXPECT_TRUE(testsupport::waitFor([] { return iconsInTrayer() == 1; }, 10000))
        << "the icon is embedded in the tray";

    trayer_.terminate();
    // The same QProcess is started again below, which works only once the first run has ended.
    trayer_.waitForFinished(5000);
    ASSERT_TRUE(toldAvailable(false)) << "the module hears that the tray is gone";
    EXPECT_EQ(available(), false);

    // A tray that starts again gets the icon again, once the module sets it up.
    startTrayer();
    ASSERT_TRUE(toldAvailable(true));
    const std::optional<MethodResponse> again = setIcon();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->kind, MethodResponse::Kind::kSuccess);
    EXPECT_TRUE(testsupport::waitFor([] { return iconsInTrayer() == 1; }, 10000));
    // The whole history is compared: one report for each change, with none repeated by the calls
    // in between.
    EXPECT_EQ(told, (std::vector<bool>{true, false, true}));
}

TEST_F(SystemTrayX11Test, AStatusNotifierWatcherThatStartsLaterGetsTheIcon) {
    // Asked before any host is there, as the module does at its start, and given the menu in
    // the language of the screens, which comes in whether there is a tray or not.
    ASSERT_EQ(available(), false);
    const EncodableValue item(
        EncodableMap{{EncodableValue(tray::kId), EncodableValue(1)},
                     {EncodableValue(tray::kKind), EncodableValue(tray::kKindNormal)},
                     {EncodableValue(tray::kLabel), EncodableValue("Show")}});
    // Unlike the icon, the menu and the tooltip are accepted while there is no tray.
    ASSERT_EQ(call(tray::kSetContextMenu,
                   EncodableValue(EncodableMap{{EncodableValue(tray::kItems),
                                                EncodableValue(engine::EncodableList{item})}}))
                  ->kind,
              MethodResponse::Kind::kSuccess);
    ASSERT_EQ(
        call(tray::kSetToolTip,
             EncodableValue(EncodableMap{{EncodableValue(tray::kToolTip), EncodableValue("Tip")}}))
            ->kind,
        MethodResponse::Kind::kSuccess);

    startWatcher();
    // available() was already asked and answered false in this process, so this also shows that
    // the early answer is not kept for good.
    ASSERT_TRUE(toldAvailable(true)) << "the module hears of the watcher that came";
    EXPECT_EQ(available(), true);
    const std::optional<MethodResponse> set = setIcon();
    ASSERT_TRUE(set);
    EXPECT_EQ(set->kind, MethodResponse::Kind::kSuccess) << set->errorCode;
    // There is no embedded window to count with this kind of host. The proof is the line the
    // watcher prints when an item registers.
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return watcherOutput().contains(QStringLiteral("registered ")); }, 10000))
        << "the icon registered with the watcher";

    watcher_.terminate();
    watcher_.waitForFinished(5000);
    // The last report was true, so this waits for a new one, which the end of the watcher's
    // process has to cause.
    ASSERT_TRUE(toldAvailable(false)) << "the module hears that the watcher is gone";
    EXPECT_EQ(available(), false);
}

}  // namespace
