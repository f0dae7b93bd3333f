/*
 * Drives a real HostWindow through its Qt widget and through the exported functions that act on
 * the process-wide main window state, then checks the widget's visibility, size and focus. The
 * fixture creates the window for each test and waits until it is visible, because it appears only
 * with the first frame. Where a close may be handed to the module, the tests ask the module
 * itself, over the "test/state" channel, how many such messages it received. The last test uses a
 * bare TopLevelWindow, without the fixture or an engine.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include "engine/method_channel.h"
#include "engine/window_events.h"
#include "runner/core/main_window_state.h"
#include "runner/linux/host_window.h"
#include "runner/linux/top_level_window.h"
#include "support/test_module_dir.h"
#include "support/wait.h"

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodResponse;

namespace {

class HostWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<runner::HostWindow>(
            engine::Project(testsupport::TestExecutableDir(), "data"));
        ASSERT_TRUE(window->CreateNativeWindow(runner::kMainWindowTitle, runner::kMainWindowOrigin,
                                               runner::kMainWindowSize));
        ASSERT_TRUE(testsupport::waitFor([&] { return widget()->isVisible(); }))
            << "shown at the first frame";
    }
    void TearDown() override {
        // The state belongs to the process, not to the window, so a deferral left on by one test
        // would change what a close does in the next.
        runner::ProcessMainWindow().deferCloseForTip = false;
        // TearDown also runs after a failed assertion in SetUp, so it covers the case where no
        // window was made.
        if (window) {
            window->DestroyNativeWindow();
        }
        window.reset();
    }
    QWidget* widget() { return window->NativeHandle(); }

    // Asks the module for its counter and waits for the reply, which arrives through a callback. A
    // missing or unsuccessful reply gives -1, which cannot be mistaken for a real count such as 0.
    int64_t closeToTrayCount() {
        std::optional<MethodResponse> response;
        engine::MethodChannel channel(window->engine()->messenger(), "test/state");
        channel.InvokeMethod("get", {}, [&](const MethodResponse& r) { response = r; });
        testsupport::waitFor([&] { return response.has_value(); });
        if (!response || response->kind != MethodResponse::Kind::kSuccess) {
            return -1;
        }
        int64_t count = -1;
        response->value.get<EncodableMap>().at(EncodableValue("closeToTray")).TryLong(&count);
        return count;
    }

    std::unique_ptr<runner::HostWindow> window;
};

TEST_F(HostWindowTest, CreatedClampedAndCentredInTheWorkArea) {
    EXPECT_EQ(widget()->windowTitle(), "Murelin Local");
    const QScreen* screen = widget()->screen();
    const double ratio = screen->devicePixelRatio();
    const QRect area = screen->availableGeometry();
    // The expected place comes from the same placement functions, because the test screen's size
    // is not fixed. QRect's right() and bottom() are the last pixels inside, while runner::Rect
    // ends one past them: a 1920-wide screen at 0 has right() 1919, hence the + 1.
    const runner::Rect expected =
        runner::PlaceInWorkArea(
            runner::ScaledWindowRect({0, 0}, {1400, 875}, ratio),
            runner::Rect{area.left(), area.top(), area.right() + 1, area.bottom() + 1}, {})
            .client;
    // Sizes are the window's own; the frame, where the platform adds one, goes around them.
    EXPECT_EQ(widget()->size(), QSize(expected.width(), expected.height()));
    EXPECT_EQ(widget()->frameGeometry().topLeft(), QPoint(expected.left, expected.top));
}

TEST_F(HostWindowTest, CarriesTheProgramIconAtTheUsualSizes) {
    const QList<QSize> sizes = widget()->windowIcon().availableSizes();
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(sizes.contains(QSize(size, size)));
        // QIcon never enlarges a pixmap, so an exact size shows that this size is really carried.
        // The ratio 1.0 keeps a high-density screen from changing the result.
        EXPECT_EQ(widget()->windowIcon().pixmap(QSize(size, size), 1.0).size(), QSize(size, size));
    }
}

TEST_F(HostWindowTest, CloseHidesAndTheWindowLivesOn) {
    widget()->close();
    EXPECT_FALSE(widget()->isVisible());
    ASSERT_NE(window->NativeHandle(), nullptr) << "a close never destroys the window";
    EXPECT_EQ(runner::IsMainWindowVisible(runner::ProcessMainWindow()), 0);

    // A left click on the tray icon brings it back.
    engine::TrayIconEvent leftClick(engine::TrayIconEvent::Action::kLeftButtonUp);
    QApplication::sendEvent(widget(), &leftClick);  // sendEvent does not take the event
    EXPECT_TRUE(widget()->isVisible());
    EXPECT_EQ(runner::IsMainWindowVisible(runner::ProcessMainWindow()), 1);

    // Quick search from the exports and back.
    runner::PresentQuickSearch(runner::ProcessMainWindow(), 560, 520);
    EXPECT_EQ(widget()->frameGeometry().size(), QSize(560, 520));
    // With 0 the small window is only hidden and the saved rectangle stays. The next call, with 1,
    // can therefore restore and show the window although it is hidden at that moment.
    runner::DismissQuickSearch(runner::ProcessMainWindow(), 0);
    EXPECT_FALSE(widget()->isVisible());
    runner::DismissQuickSearch(runner::ProcessMainWindow(), 1);
    EXPECT_TRUE(widget()->isVisible());
    // Only a difference from the quick search size is checked, since the restored size depends on
    // the screen's work area.
    EXPECT_NE(widget()->frameGeometry().size(), QSize(560, 520));
}

TEST_F(HostWindowTest, DeferredCloseIsHandedToTheModule) {
    runner::SetDeferCloseForTip(runner::ProcessMainWindow(), 1);
    widget()->close();
    EXPECT_TRUE(widget()->isVisible()) << "the module decides what a deferred close does";
    EXPECT_EQ(closeToTrayCount(), 1);

    runner::SetDeferCloseForTip(runner::ProcessMainWindow(), 0);
    widget()->close();
    EXPECT_FALSE(widget()->isVisible());
    // The count still stands at 1 from the first close, so the second one was settled by hiding
    // the window alone.
    EXPECT_EQ(closeToTrayCount(), 1) << "without the deferral the module is not told";
}

TEST(TopLevelWindowTest, ComingBackToTheWindowLeavesTheFocusWhereTheModuleHadIt) {
    runner::TopLevelWindow window;
    ASSERT_TRUE(window.CreateNativeWindow("focus", {0, 0}, {400, 300}));
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* first = new QLineEdit(content);
    auto* second = new QLineEdit(content);
    layout->addWidget(first);
    layout->addWidget(second);
    window.AttachContentView(content);
    window.ShowNormal();
    // The second field is chosen because a window that set its focus afresh would naturally land
    // on the first one, and the test could not tell the two apart.
    second->setFocus();
    QEvent activate(QEvent::WindowActivate);
    // The event is handed over directly, so the result does not depend on a window manager really
    // activating the window.
    window.HandleEvent(&activate);
    // For a top-level widget, focusWidget() names the child that gets the keys once the window is
    // active, so it is valid even while the window is not.
    EXPECT_EQ(window.NativeHandle()->focusWidget(), second)
        << "a PIN screen or an edit field keeps the keys after a return to the window";
    window.DestroyNativeWindow();
}

}  // namespace
