/*
 * Checks the placement arithmetic as plain functions on numbers, without a window or a screen. A
 * window size is scaled, fitted into the work area and centred there; the frame is then taken off
 * the outer rectangle to get the client one. Rectangles are given by their edges, with right and
 * bottom one past the last pixel, so a width is right minus left. The last test covers the choice
 * of the title bar variant from the desktop's colour scheme value.
 */
#include <gtest/gtest.h>

#include "runner/core/placement.h"
#include "runner/core/title_bar_theme.h"

using runner::Rect;

namespace {

TEST(PlacementTest, MainWindowIsScaledThenClampedAndCentredWithItsFrame) {
    using runner::FrameExtents;
    const FrameExtents none;
    const FrameExtents titleBar{1, 1, 23, 4};  // borders and a title bar as openbox draws them
    // `outer` is where the framed window goes and `client` is what the frame leaves. Halves are
    // cut off: (1040 - 875) / 2 = 82.5 gives a top of 82. In the offset work area the margin is
    // cut first and the edge added after: 87 + 30 = 117. A missing or empty work area means no
    // clamping and no centring.
    struct Case {
        const char* what;
        double scale;
        std::optional<Rect> workArea;
        FrameExtents frame;
        Rect outer;
        Rect client;
    } cases[] = {
        {"96 dpi, large work area", 1.0, Rect{0, 0, 1920, 1040}, none, Rect{260, 82, 1660, 957},
         Rect{260, 82, 1660, 957}},
        {"the frame goes inside the outer size", 1.0, Rect{0, 0, 1920, 1040}, titleBar,
         Rect{260, 82, 1660, 957}, Rect{261, 105, 1659, 953}},
        {"144 dpi truncates 1312.5", 1.5, Rect{0, 0, 3840, 2160}, none, Rect{870, 424, 2970, 1736},
         Rect{870, 424, 2970, 1736}},
        {"1366x768 without a panel: title bar on the screen", 1.0, Rect{0, 0, 1366, 768}, titleBar,
         Rect{0, 0, 1366, 768}, Rect{1, 23, 1365, 764}},
        {"1366x768 with a panel below", 1.0, Rect{0, 0, 1366, 728}, titleBar, Rect{0, 0, 1366, 728},
         Rect{1, 23, 1365, 724}},
        {"1366x768 with a panel above", 1.0, Rect{0, 32, 1366, 768}, titleBar,
         Rect{0, 32, 1366, 768}, Rect{1, 55, 1365, 764}},
        {"1366x768 and a window manager that did not answer", 1.0, Rect{0, 0, 1366, 768}, none,
         Rect{0, 0, 1366, 768}, Rect{0, 0, 1366, 768}},
        {"small work area is filled", 1.0, Rect{0, 0, 1366, 728}, none, Rect{0, 0, 1366, 728},
         Rect{0, 0, 1366, 728}},
        {"offset work area", 1.0, Rect{100, 30, 2020, 1080}, none, Rect{360, 117, 1760, 992},
         Rect{360, 117, 1760, 992}},
        {"no work area keeps the scaled rect, framed inside", 1.0, std::nullopt, titleBar,
         Rect{0, 0, 1400, 875}, Rect{1, 23, 1399, 871}},
        {"empty work area keeps the scaled rect", 1.25, Rect{0, 0, 0, 900}, none,
         Rect{0, 0, 1750, 1093}, Rect{0, 0, 1750, 1093}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Rect created =
            runner::ScaledWindowRect(runner::kMainWindowOrigin, runner::kMainWindowSize, c.scale);
        const runner::WindowPlacement placed =
            runner::PlaceInWorkArea(created, c.workArea, c.frame);
        EXPECT_EQ(placed.outer, c.outer);
        EXPECT_EQ(placed.client, c.client);
        // Putting the frame back around the client must give the outer rectangle again, or a
        // window would drift each time it is saved and restored.
        EXPECT_EQ(runner::OuterAround(placed.client, c.frame), placed.outer);
    }
    EXPECT_EQ(runner::ScaledWindowRect({0, 0}, {1400, 875}, 1.5).height(), 1312);
}

TEST(PlacementTest, QuickSearchOuterSizeHoldsItsFrame) {
    const runner::FrameExtents titleBar{1, 1, 23, 4};
    // 560x520 is the outer size, so the client is left with 558x493.
    auto placed = runner::FitAndCenterWithFrame({560, 520}, Rect{0, 0, 1366, 768}, titleBar);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->outer, (Rect{403, 124, 963, 644}));
    EXPECT_EQ(placed->client, (Rect{404, 147, 962, 640}));
    EXPECT_FALSE(runner::FitAndCenterWithFrame({560, 520}, std::nullopt, titleBar));
    // A frame larger than the window still leaves a window of one pixel, never a negative one.
    EXPECT_EQ(runner::ClientInside(Rect{10, 10, 20, 20}, runner::FrameExtents{8, 8, 30, 8}),
              (Rect{18, 40, 19, 41}));
}

TEST(PlacementTest, FitAndCenterInWorkArea) {
    // `w` and `h` go in and may come back smaller; the fields starting with `e` are the values
    // expected after the call. An odd size such as 561 leaves a margin of 679.5, cut to 679. A
    // screen left of the main one gives negative places: -1920 + 680 = -1240.
    struct Case {
        int32_t w, h;
        std::optional<Rect> area;
        bool ok;
        int32_t ew, eh, ex, ey;
    } cases[] = {
        {560, 520, Rect{0, 0, 1920, 1040}, true, 560, 520, 680, 260},
        {560, 520, Rect{0, 0, 500, 1040}, true, 500, 520, 0, 260},
        {561, 521, Rect{0, 0, 1920, 1040}, true, 561, 521, 679, 259},
        {560, 520, Rect{-1920, 0, 0, 1080}, true, 560, 520, -1240, 280},
        {0, 520, Rect{0, 0, 1920, 1040}, false, 0, 520, -1, -1},
        {560, -5, Rect{0, 0, 1920, 1040}, false, 560, -5, -1, -1},
        {560, 520, std::nullopt, false, 560, 520, -1, -1},
        {560, 520, Rect{0, 0, 1920, 0}, false, 560, 520, -1, -1},
    };
    for (const auto& c : cases) {
        // The -1 in `x` and `y` marks them as unwritten: a refused call must leave all four values
        // as they were.
        int32_t w = c.w, h = c.h, x = -1, y = -1;
        EXPECT_EQ(runner::FitAndCenterInWorkArea(c.area, &w, &h, &x, &y), c.ok);
        EXPECT_EQ(w, c.ew);
        EXPECT_EQ(h, c.eh);
        EXPECT_EQ(x, c.ex);
        EXPECT_EQ(y, c.ey);
    }
    int32_t w = 1, h = 1, x = 0;
    // A missing output pointer is refused like a bad size, even though the work area and the size
    // are valid.
    EXPECT_FALSE(runner::FitAndCenterInWorkArea(Rect{0, 0, 10, 10}, &w, &h, &x, nullptr));
}

TEST(TitleBarThemeTest, FollowsTheDesktopColourScheme) {
    using runner::TitleBarVariant;
    // Without a value there is no variant at all, which differs from 0, where the light one is
    // chosen.
    EXPECT_EQ(runner::TitleBarVariantFor(std::nullopt), std::nullopt);
    EXPECT_EQ(runner::TitleBarVariantFor(1u), TitleBarVariant::kDark);
    EXPECT_EQ(runner::TitleBarVariantFor(2u), TitleBarVariant::kLight);
    EXPECT_EQ(runner::TitleBarVariantFor(0u), TitleBarVariant::kLight);
}

}  // namespace
