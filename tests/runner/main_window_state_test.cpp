/*
 * Runs the show, hide, quick search and close logic against a fake window, so no display is
 * needed. The functions under test reach the window through the state's mainWindow pointer and
 * keep the rectangle to restore in the same state. The fake logs each changing call and also
 * updates its own geometry and flags, so a test can check both the order of the steps and where
 * the window ends up. Most expectations rest on two rectangles, the original window and the
 * centred quick search.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "runner/core/main_window_state.h"

namespace runner {
// Failures name the rectangle, not its bytes.
void PrintTo(const Rect& r, std::ostream* out) {
    *out << "(" << r.left << "," << r.top << " " << r.width() << "x" << r.height() << ")";
}
}  // namespace runner

using runner::MainWindowState;
using runner::Rect;

namespace {

// A window that records what is done to it and behaves like a real one.
class FakeWindow : public runner::MainWindowOps {
public:
    bool live = true;
    bool visible = false;
    bool minimised = false;
    bool topmost = false;
    // The outer rectangle, frame included; the window itself is what the frame leaves.
    Rect rect{100, 50, 1500, 925};
    // Zero by default, so the outer and the client rectangle coincide unless a test sets a frame.
    runner::FrameExtents frame;
    // An empty value stands for a screen whose work area is unknown.
    std::optional<Rect> workArea = Rect{0, 0, 1920, 1040};
    // Holds the changing calls only, in order; queries leave no trace.
    std::vector<std::string> calls;

    bool IsLive() const override { return live; }
    bool IsVisible() const override { return visible; }
    std::optional<Rect> WindowRect() const override { return rect; }
    std::optional<Rect> NearestWorkArea() const override { return workArea; }
    // A window manager that draws a maximised window with a frame of its own (`maximisedFrame`).
    runner::FrameExtents Frame() const override {
        return (maximised && maximisedFrame) ? *maximisedFrame : frame;
    }
    runner::FrameExtents NormalFrame() const override { return frame; }
    // The frame added is the one in force at the time of the call, so a maximised window must be
    // made normal before it is placed. With a normal frame of {1, 1, 24, 5}, the client 681,284 to
    // 1239,775 gives the 560x520 quick search; with a maximised frame of {0, 0, 23, 0} it would
    // give 558x514.
    void SetClientRect(const Rect& client) override {
        rect = runner::OuterAround(client, Frame());
        calls.push_back("rect");
    }
    void SetTopmost(bool t) override {
        topmost = t;
        calls.push_back(t ? "topmost" : "notopmost");
    }
    // Clears the flag but leaves `rect` where it was. From then on NormalClientRect() reads
    // `rect`, so the normal rectangle has to be asked for before this call.
    void Restore() override {
        minimised = false;
        calls.push_back("restore");
    }
    void Show() override {
        visible = true;
        calls.push_back("show");
    }
    void Hide() override {
        visible = false;
        calls.push_back("hide");
    }
    void Activate() override { calls.push_back("activate"); }

    bool maximised = false;
    std::optional<runner::FrameExtents> maximisedFrame;
    Rect normal{100, 50, 1500, 925};  // the outer rectangle when neither maximised nor minimised
    // Takes off the normal frame even while the window is maximised, because `normal` was recorded
    // with that frame around it.
    std::optional<Rect> NormalClientRect() const override {
        return runner::ClientInside((maximised || minimised) ? normal : rect, frame);
    }
    bool IsMaximized() const override { return maximised; }
    bool IsMinimized() const override { return minimised; }
    // As a window manager does: the normal rectangle is kept while maximised and comes back.
    void SetMaximized(bool m) override {
        // Only a real change moves the rectangles: maximising twice would otherwise overwrite
        // `normal` with the work area. Maximising needs `workArea` to be set.
        if (m && !maximised) {
            normal = rect;
            rect = *workArea;
        } else if (!m && maximised) {
            rect = normal;
        }
        maximised = m;
        calls.push_back(m ? "maximise" : "unmaximise");
    }
};

class MainWindowStateTest : public ::testing::Test {
protected:
    FakeWindow window;
    MainWindowState state;
    void SetUp() override { state.mainWindow = &window; }
};

// The fake's starting rectangle, 1400x875, and the place of a 560x520 quick search in the default
// work area: (1920 - 560) / 2 = 680 and (1040 - 520) / 2 = 260.
const Rect kOriginal{100, 50, 1500, 925};
const Rect kQuickSearch{680, 260, 1240, 780};

TEST_F(MainWindowStateTest, WithoutALiveWindowNothingHappens) {
    // Covers both ways of having no window: a null pointer, and a pointer to a window that is no
    // longer live.
    for (bool attached : {false, true}) {
        state.mainWindow = attached ? &window : nullptr;
        window.live = false;
        runner::ShowMainWindow(state);
        runner::HideMainWindow(state);
        runner::PresentQuickSearch(state, 560, 520);
        runner::DismissQuickSearch(state, 1);
        EXPECT_EQ(runner::IsMainWindowVisible(state), 0);
        EXPECT_TRUE(window.calls.empty());
        EXPECT_FALSE(state.hasSavedWindowRect);
    }
    runner::SetDeferCloseForTip(state, 1);  // works at any time
    EXPECT_TRUE(state.deferCloseForTip);
}

TEST_F(MainWindowStateTest, ShowRestoresUnpinsAndActivates) {
    window.minimised = true;
    window.topmost = true;
    runner::ShowMainWindow(state);
    // The pin left by quick search comes off first, and activation comes last, once the window is
    // restored and shown.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"notopmost", "restore", "show", "activate"}));
    EXPECT_EQ(runner::IsMainWindowVisible(state), 1);
    runner::HideMainWindow(state);
    EXPECT_EQ(runner::IsMainWindowVisible(state), 0);
}

TEST_F(MainWindowStateTest, PresentCentresTopmostInTheWorkArea) {
    runner::PresentQuickSearch(state, 560, 520);
    EXPECT_EQ(window.rect, kQuickSearch);
    EXPECT_TRUE(window.topmost);
    EXPECT_TRUE(window.visible);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"rect", "topmost", "show", "activate"}));
    EXPECT_TRUE(state.hasSavedWindowRect);
    EXPECT_EQ(state.savedWindowRect, kOriginal);

    // Narrower than the 560 asked for: the width is cut to 500 and the left edge falls at 0, while
    // the height and the vertical place stay as before.
    window.workArea = Rect{0, 0, 500, 1040};
    runner::PresentQuickSearch(state, 560, 520);
    EXPECT_EQ(window.rect, (Rect{0, 260, 500, 780})) << "as wide as the work area, at its left";
}

TEST_F(MainWindowStateTest, PresentCountsTheFrameAndRestoreGivesTheOuterRectangleBack) {
    // A 1366x768 screen under a window manager with a 23-pixel title bar.
    window.workArea = Rect{0, 0, 1366, 768};
    window.frame = runner::FrameExtents{1, 1, 23, 4};
    window.rect = Rect{0, 0, 1366, 768};
    runner::PresentQuickSearch(state, 560, 520);
    // (1366 - 560) / 2 = 403 and (768 - 520) / 2 = 124. The requested size is the outer one, so
    // the frame takes its share from inside.
    EXPECT_EQ(window.rect, (Rect{403, 124, 963, 644})) << "560x520 with the frame, centred";
    runner::DismissQuickSearch(state, 1);
    // The client rectangle here is 1,23 to 1365,764, and putting the frame around it gives the
    // full screen again. Had the outer rectangle been restored as if it were the client one, the
    // title bar would sit at -23, above the screen.
    EXPECT_EQ(window.rect, (Rect{0, 0, 1366, 768})) << "title bar back at the top of the screen";

    window.workArea = Rect{0, 0, 1366, 500};
    runner::PresentQuickSearch(state, 560, 520);
    EXPECT_EQ(window.rect, (Rect{403, 0, 963, 500})) << "a short work area takes the frame too";
}

TEST_F(MainWindowStateTest, AMaximisedOrMinimisedWindowComesBackAtItsNormalRectangle) {
    struct Case {
        const char* behaviour;
        bool maximised;
        bool minimised;
        std::vector<std::string> presentCalls;
        std::vector<std::string> restoreCalls;
    };
    const std::vector<Case> cases = {
        {"maximised: made normal for quick search, maximised again after",
         true,
         false,
         {"unmaximise", "rect", "topmost", "show", "activate"},
         {"notopmost", "rect", "maximise", "show", "activate"}},
        {"minimised: restored before it is placed",
         false,
         true,
         {"restore", "rect", "topmost", "show", "activate"},
         {"notopmost", "rect", "show", "activate"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        FakeWindow w;
        MainWindowState s;
        s.mainWindow = &w;
        w.maximised = c.maximised;
        w.minimised = c.minimised;
        // A minimised window reports a small stub below the work area. Saving that instead of the
        // normal rectangle would bring the window back as the stub.
        w.rect = c.maximised ? *w.workArea : Rect{0, 1040, 160, 1070};
        runner::PresentQuickSearch(s, 560, 520);
        EXPECT_EQ(w.calls, c.presentCalls);
        EXPECT_EQ(w.rect, kQuickSearch);
        EXPECT_EQ(s.savedWindowRect, kOriginal) << "the normal rectangle is saved";
        // Emptied so that the restoring calls are compared on their own.
        w.calls.clear();
        runner::DismissQuickSearch(s, 1);
        // The rectangle is set before maximising, because maximising records the current one as
        // normal. In the other order, the quick search rectangle would be recorded.
        EXPECT_EQ(w.calls, c.restoreCalls);
        EXPECT_EQ(w.maximised, c.maximised);
        // A window that is maximised again fills the work area, so its rectangle is not the
        // original one.
        if (!c.maximised) {
            EXPECT_EQ(w.rect, kOriginal);
        }
    }
}

TEST_F(MainWindowStateTest, CyclesFromAMaximisedWindowKeepItsNormalRectangleAndTheQuickSearchSize) {
    // The window manager draws the normal window with borders and a bottom handle, the
    // maximised one with its title bar only.
    window.frame = runner::FrameExtents{1, 1, 24, 5};
    window.maximisedFrame = runner::FrameExtents{0, 0, 23, 0};
    const Rect normal{260, 102, 1660, 977};
    window.rect = normal;
    window.SetMaximized(true);
    // The two frames differ by 2 pixels in width and 6 in height, so mixing them up would shift
    // the rectangle a little each time. Repeating the cycle lets such an error add up.
    for (int cycle = 1; cycle <= 7; ++cycle) {
        SCOPED_TRACE(cycle);
        runner::PresentQuickSearch(state, 560, 520);
        EXPECT_EQ(window.rect, kQuickSearch) << "560x520 with the normal frame, centred";
        EXPECT_FALSE(window.maximised);
        runner::DismissQuickSearch(state, 1);
        EXPECT_TRUE(window.maximised);
    }
    // Leaving the maximised state brings back the rectangle recorded at the last restore, which is
    // the only way to see it here.
    window.SetMaximized(false);
    EXPECT_EQ(window.rect, normal) << "the normal rectangle neither shrank nor moved";
}

TEST_F(MainWindowStateTest, NonPositiveSizesDoNothing) {
    // Zero and negative values are tried for the width and for the height, each beside a valid
    // partner.
    for (auto [w, h] : {std::pair{0, 520}, {560, 0}, {-1, 520}, {560, -520}}) {
        runner::PresentQuickSearch(state, w, h);
    }
    EXPECT_TRUE(window.calls.empty());
    // The size is refused before anything is saved, unlike a missing work area, which leaves a
    // saved rectangle behind.
    EXPECT_FALSE(state.hasSavedWindowRect);
}

TEST_F(MainWindowStateTest, NoWorkAreaKeepsTheSavedRectangleAndTheWindow) {
    window.workArea.reset();
    runner::PresentQuickSearch(state, 560, 520);
    EXPECT_TRUE(window.calls.empty());
    // The rectangle counts as saved although the window never moved, so a later restore has the
    // original place to go to.
    EXPECT_TRUE(state.hasSavedWindowRect);
    EXPECT_EQ(window.rect, kOriginal);
}

TEST_F(MainWindowStateTest, SavedRectangleSequences) {
    using Step = std::pair<char, int>;  // 'p' present, 'd' dismiss(arg), 's' show
    // The saved rectangle is taken at the first present and dropped by a restore. A second present
    // must not replace it, or the restore would return to quick search; hiding and showing leave
    // it alone.
    struct Case {
        const char* what;
        std::vector<Step> steps;
        Rect finalRect;
        bool visible;
        bool saved;
    } cases[] = {
        {"present, present, restore", {{'p', 0}, {'p', 0}, {'d', 1}}, kOriginal, true, false},
        {"present, hide, present, restore",
         {{'p', 0}, {'d', 0}, {'p', 0}, {'d', 1}},
         kOriginal,
         true,
         false},
        {"present, hide keeps the small window", {{'p', 0}, {'d', 0}}, kQuickSearch, false, true},
        {"present, show keeps quick search", {{'p', 0}, {'s', 0}}, kQuickSearch, true, true},
        {"present, show, restore", {{'p', 0}, {'s', 0}, {'d', 1}}, kOriginal, true, false},
        {"restore without present", {{'d', 1}}, kOriginal, true, false},
    };
    for (const auto& c : cases) {
        FakeWindow w;
        MainWindowState s;
        s.mainWindow = &w;
        // The number matters for 'd' only: 1 restores, 0 hides.
        for (auto [op, arg] : c.steps) {
            if (op == 'p') {
                runner::PresentQuickSearch(s, 560, 520);
            } else if (op == 'd') {
                runner::DismissQuickSearch(s, arg);
            } else {
                runner::ShowMainWindow(s);
            }
        }
        EXPECT_EQ(w.rect, c.finalRect) << c.what;
        EXPECT_EQ(w.visible, c.visible) << c.what;
        EXPECT_EQ(s.hasSavedWindowRect, c.saved) << c.what;
        // Holds for every row because each sequence ends in a dismiss or a show, and both take the
        // pin off.
        EXPECT_FALSE(w.topmost) << c.what;
    }
}

TEST(DeferCloseTest, FlagAndCloseDecision) {
    MainWindowState state;
    // A value other than 0 or 1 still counts as on.
    runner::SetDeferCloseForTip(state, 5);
    EXPECT_TRUE(state.deferCloseForTip);
    runner::SetDeferCloseForTip(state, 0);
    EXPECT_FALSE(state.deferCloseForTip);

    using runner::CloseAction;
    EXPECT_EQ(runner::DecideClose(false, true), CloseAction::kHide);
    EXPECT_EQ(runner::DecideClose(false, false), CloseAction::kHide);
    EXPECT_EQ(runner::DecideClose(true, false), CloseAction::kHide);
    // Only both conditions together hand the close over; each of the other three combinations
    // hides the window.
    EXPECT_EQ(runner::DecideClose(true, true), CloseAction::kSendCloseToTray);
}

}  // namespace
