/*
 * Starts real engines through ViewController, with the module found in the data folder beside the
 * test executable, and checks start-up, frames, keyboard focus, plugin registrars and font reload.
 * A failed start shows as a null engine(), so the tests assert on the pointer before using it.
 * Environment variables switch the module's behaviour; they belong to the whole process, so a test
 * sets one before building its controller and clears it again for the tests that follow. What
 * happens asynchronously is awaited with waitFor, and the module's own state is read over a method
 * channel.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <optional>

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "support/test_module_dir.h"
#include "support/wait.h"

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodResponse;
using engine::Project;
using engine::ViewController;

namespace {

// Sends "get" with null arguments on the named channel and waits for the reply. The result is
// empty if the wait ends without one, so callers must test it before reading the response.
std::optional<MethodResponse> Ask(engine::Engine* engine, const std::string& channelName) {
    engine::MethodChannel channel(engine->messenger(), channelName);
    std::optional<MethodResponse> response;
    channel.InvokeMethod("get", {}, [&](const MethodResponse& r) { response = r; });
    testsupport::waitFor([&] { return response.has_value(); });
    return response;
}

TEST(ProjectTest, PathsLieInTheDataFolderBesideTheProgram) {
    // The second row shows that a trailing slash is not doubled, the third that an absolute folder
    // replaces the program's directory instead of being appended to it.
    struct Case {
        std::string exeDir, folder, data;
    } cases[] = {
        {"/opt/brantholm", "data", "/opt/brantholm/data"},
        {"/opt/brantholm/", "data", "/opt/brantholm/data"},
        {"/opt/brantholm", "/srv/elsewhere", "/srv/elsewhere"},
    };
    for (const auto& c : cases) {
        Project p(c.exeDir, c.folder);
        EXPECT_EQ(p.dataPath(), c.data);
        EXPECT_EQ(p.modulePath(), c.data + "/app.so");
        EXPECT_EQ(p.icuDataPath(), c.data + "/icudtl.dat");
        EXPECT_EQ(p.assetPath(), c.data + "/assets");
    }
}

TEST(EngineTest, RunsTheModuleWithItsArgumentsUnchanged) {
    Project project(testsupport::TestExecutableDir(), "data");
    // Chosen to expose any parsing on the way: a switch, an argument with a space, an empty one,
    // and a switch that differs from the first in letter case. All four must arrive in this order.
    const std::vector<std::string> args = {"--server-url=x", "a b", "", "--Server-Url=y"};
    project.setEntryArguments(args);
    ViewController controller(800, 600, project);
    ASSERT_NE(controller.engine(), nullptr);
    ASSERT_NE(controller.view(), nullptr);

    // The module itself reports the arguments it was given, so this checks the far end and not
    // just what Project stored.
    auto response = Ask(controller.engine(), "test/state");
    ASSERT_TRUE(response);
    ASSERT_EQ(response->kind, MethodResponse::Kind::kSuccess);
    const auto& map = response->value.get<EncodableMap>();
    EncodableList expected;
    for (const auto& a : args) {
        expected.emplace_back(a);
    }
    EXPECT_EQ(map.at(EncodableValue("arguments")), EncodableValue(expected));
}

TEST(EngineTest, NoEngineWithoutAWorkingModule) {
    {
        // Nothing can be loaded from this folder. The constructor still completes, and the failure
        // shows only in the null pointers.
        ViewController missing(800, 600, Project("/nonexistent/place", "data"));
        EXPECT_EQ(missing.engine(), nullptr);
        EXPECT_EQ(missing.view(), nullptr);
    }
    qputenv("TEST_MODULE_FAIL", "1");
    {
        // The folder is the good one here, so the failure comes from the module, which the
        // variable tells to fail.
        ViewController failing(800, 600, Project(testsupport::TestExecutableDir(), "data"));
        EXPECT_EQ(failing.engine(), nullptr);
    }
    qunsetenv("TEST_MODULE_FAIL");
}

TEST(EngineTest, TheFirstFrameWaitsForTheRootView) {
    qputenv("TEST_MODULE_NO_ROOT", "1");
    ViewController controller(800, 600, Project(testsupport::TestExecutableDir(), "data"));
    // Cleared before the assertion below, which would leave the test early on failure and let the
    // variable leak into later tests.
    qunsetenv("TEST_MODULE_NO_ROOT");
    engine::Engine* engine = controller.engine();
    ASSERT_NE(engine, nullptr);

    int frames = 0;
    engine->SetNextFrameCallback([&] { ++frames; });
    controller.ForceRedraw();
    // A condition that is never true makes this a wait for the full time limit, giving an unwanted
    // frame the chance to show up.
    testsupport::waitFor([] { return false; }, 100);
    EXPECT_EQ(frames, 0) << "no root view, no frame";

    controller.view()->setRootView(new QLabel("root"));
    ASSERT_TRUE(testsupport::waitFor([&] { return frames > 0; }));
    // If the callback were still installed after the first frame, this second redraw would raise
    // the count to 2.
    controller.ForceRedraw();
    testsupport::waitFor([] { return false; }, 100);
    EXPECT_EQ(frames, 1) << "a next-frame callback runs once";
}

// The runner gives the view the focus, so the keys reach the module; Tab, though, goes round the
// root view's controls and never stops on the view, which would show no focus.
TEST(EngineTest, TabGoesRoundTheRootViewAndNeverStopsOnTheView) {
    qputenv("TEST_MODULE_NO_ROOT", "1");
    ViewController controller(800, 600, Project(testsupport::TestExecutableDir(), "data"));
    qunsetenv("TEST_MODULE_NO_ROOT");
    engine::View* view = controller.view();
    ASSERT_NE(view, nullptr);
    auto* root = new QWidget();
    auto* layout = new QVBoxLayout(root);
    // Qt's default tab order follows the order in which widgets are created, so first must be made
    // before last.
    auto* first = new QPushButton(QStringLiteral("first"), root);
    auto* last = new QPushButton(QStringLiteral("last"), root);
    layout->addWidget(first);
    layout->addWidget(last);
    view->setRootView(root);
    view->resize(300, 200);
    view->show();
    view->activateWindow();
    // QApplication::focusWidget() reports a widget only while one of the program's windows is
    // active, so the focus checks below depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view));

    view->setFocus();
    EXPECT_TRUE(view->hasFocus()) << "the program can still give it the focus";
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), first);
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), last);
    QTest::keyClick(last, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), first) << "from the last control back to the first";
    // Going backwards from the first control must wrap to the last one, again passing over the
    // view.
    QTest::keyClick(first, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), last);
}

// Event filter that counts application font changes sent to the object it is installed on. It
// returns false so that the event still reaches that object.
class FontChangeCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ApplicationFontChange) {
            ++count;
        }
        return false;
    }
};

TEST(EngineTest, RegistrarsDelegatesAndFontReload) {
    ViewController controller(800, 600, Project(testsupport::TestExecutableDir(), "data"));
    engine::Engine* engine = controller.engine();
    ASSERT_NE(engine, nullptr);

    auto* a = engine->GetRegistrarForPlugin("tray");
    // A registrar is kept per plugin name: asking again gives the same object, another name gives
    // a different one.
    EXPECT_EQ(a, engine->GetRegistrarForPlugin("tray"));
    EXPECT_NE(a, engine->GetRegistrarForPlugin("hot_key"));
    EXPECT_EQ(a->pluginName(), "tray");

    std::vector<std::string> seen;
    // The returned id is kept because it is what removes this delegate later.
    const int first = a->AddTopLevelWindowEventDelegate([&](QWidget*, QEvent*) {
        seen.push_back("first");
        // An empty optional means "no answer" and passes the event on; a value, true or false, is
        // an answer.
        return std::optional<bool>();
    });
    engine->GetRegistrarForPlugin("hot_key")->AddTopLevelWindowEventDelegate(
        [&](QWidget*, QEvent*) {
            seen.push_back("second");
            return std::optional<bool>(true);
        });
    a->AddTopLevelWindowEventDelegate([&](QWidget*, QEvent*) {
        seen.push_back("third");
        return std::optional<bool>(false);
    });
    QEvent event(QEvent::User);
    // Delegates run in the order they were added, across registrars. "first" gives no answer,
    // "second" answers true and ends the walk, so "third" is not reached although it shares a
    // registrar with "first".
    EXPECT_EQ(engine->HandleTopLevelWindowEvent(nullptr, &event), std::optional<bool>(true));
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
    a->RemoveTopLevelWindowEventDelegate(first);
    seen.clear();
    engine->HandleTopLevelWindowEvent(nullptr, &event);
    EXPECT_EQ(seen, (std::vector<std::string>{"second"}));

    // The module supplies the root view some time after start-up, and the filter below needs it to
    // exist.
    ASSERT_TRUE(testsupport::waitFor([&] { return controller.view()->rootView() != nullptr; }));
    FontChangeCounter counter;
    controller.view()->rootView()->installEventFilter(&counter);
    engine->ReloadSystemFonts();
    EXPECT_EQ(engine->fontReloadCount(), 1);
    // A lower bound, since Qt may deliver the change to a widget more than once; the engine's own
    // counter is checked exactly.
    EXPECT_GE(counter.count, 1);
}

}  // namespace
