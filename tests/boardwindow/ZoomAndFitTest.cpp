/*
 * Checks zoom stepping and the arithmetic that sizes a window around a view, using plain numbers
 * and no real window. A step function returns an empty optional when there is no step to take;
 * otherwise the caller stores the new value itself. The fit tests start from Screen(), add view,
 * position and decoration sizes, and compare the results.
 */
#include "ZoomAndFit.h"

#include <gtest/gtest.h>

using namespace ledboard;

namespace {

TEST(ZoomSteps, MoveByFiveBetweenTenAndHundred) {
    // From 10 up to 100 and back down, every step 5, beeping at both ends.
    int32_t zoom = 10;
    EXPECT_FALSE(ZoomOutStep(zoom));
    for (int32_t expected = 15; expected <= 100; expected += 5) {
        auto next = ZoomInStep(zoom);
        ASSERT_TRUE(next);
        EXPECT_EQ(*next, expected);
        zoom = *next;
    }
    EXPECT_FALSE(ZoomInStep(zoom));
    for (int32_t expected = 95; expected >= 10; expected -= 5) {
        auto next = ZoomOutStep(zoom);
        ASSERT_TRUE(next);
        EXPECT_EQ(*next, expected);
        zoom = *next;
    }
    EXPECT_FALSE(ZoomOutStep(zoom));
}

TEST(ZoomSteps, ValuesOffTheGrid) {
    // Zoom 5 steps in to 10 but has no step out, while 250 steps out by a plain 5 and does not
    // drop to 100.
    const struct {
        int32_t Zoom;
        std::optional<int32_t> In, Out;
    } cases[] = {
        {0, 5, std::nullopt},  // a settings zoom of 0
        {5, 10, std::nullopt}, //
        {12, 17, 10},          // out from 12 stops at 10
        {98, 100, 93},         // in stops at 100
        {250, std::nullopt, 245},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Zoom);
        EXPECT_EQ(ZoomInStep(c.Zoom), c.In);
        EXPECT_EQ(ZoomOutStep(c.Zoom), c.Out);
    }
}

FitInput Screen(int32_t w, int32_t h) {
    FitInput in;
    in.Frame = 18;
    in.StatusBarHeight = 30;
    in.ScreenWidth = w;
    in.ScreenHeight = h;
    return in;
}

TEST(FitWindowToMatrix, ClientSizeAroundTheView) {
    FitInput in = Screen(1920, 1080);
    in.ViewWidth = 1344; // 192 dots of 7 pixels
    in.ViewHeight = 224;
    in.Left = 100;
    in.Top = 50;
    in.DecorationWidth = 4;
    in.DecorationHeight = 24;
    FitResult r = FitWindowToMatrix(in);
    // 1344 + 18 of frame; the height is 224 + 18, and the status bar's 30 counts only once it is
    // visible.
    EXPECT_EQ(r.ClientWidth, 1362);
    EXPECT_EQ(r.ClientHeight, 242);
    EXPECT_FALSE(r.BoundsChanged);

    in.StatusBarVisible = true;
    r = FitWindowToMatrix(in);
    EXPECT_EQ(r.ClientHeight, 272);
    EXPECT_FALSE(r.BoundsChanged);
}

TEST(FitWindowToMatrix, ViewWiderThanTheScreen) {
    FitInput in = Screen(1024, 768);
    in.ViewWidth = 1152 * 2;
    in.ViewHeight = 384;
    const FitResult r = FitWindowToMatrix(in);
    // 2304 + 18 = 2322 passes 1024, so the width is cut to 1006.
    EXPECT_EQ(r.ClientWidth, 1024 - 18);
    EXPECT_EQ(r.ClientHeight, 384 + 18);
    EXPECT_FALSE(r.BoundsChanged);
}

TEST(FitWindowToMatrix, ViewTallerThanTheScreen) {
    FitInput in = Screen(1024, 600);
    in.ViewWidth = 400;
    in.ViewHeight = 700;
    const FitResult r = FitWindowToMatrix(in);
    // 700 + 18 = 718 passes 600, and the height falls to a third of the screen, not to its full
    // height.
    EXPECT_EQ(r.ClientHeight, 200);
}

TEST(FitWindowToMatrix, OuterBoundsBroughtOntoTheScreen) {
    // Outer size is view + frame + decoration, such as 500 + 18 + 10 = 528. Past the right edge
    // (600 + 528 = 1128) the left goes to 0, not to 496, but past the bottom (700 + 148 = 848) the
    // top moves up just enough, to 620. In the last row 700 + 18 + 600 = 1318 passes 768, so the
    // height becomes 256, a third of the screen, and the top 512.
    const struct {
        const char* Name;
        int32_t ViewW, ViewH, Left, Top, DecoW, DecoH;
        bool Changed;
        int32_t Left2, Top2, OuterW, OuterH;
    } cases[] = {
        // A 1024 x 768 screen.
        {"fits", 500, 100, 20, 20, 10, 30, false, 20, 20, 528, 148},
        {"right edge passed", 500, 100, 600, 20, 10, 30, true, 0, 20, 528, 148},
        {"bottom edge passed", 500, 100, 20, 700, 10, 30, true, 20, 768 - 148, 528, 148},
        {"cut client width fits", 2000, 100, 0, 0, 10, 30, false, 0, 0, 1016, 148},
        // The client width is cut to the screen, a wide border still passes it.
        {"wider than the screen", 2000, 100, 0, 0, 40, 30, true, 0, 0, 1024, 148},
        {"taller than the screen", 500, 700, 0, 600, 10, 600, true, 0, 768 - 256, 528, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FitInput in = Screen(1024, 768);
        in.ViewWidth = c.ViewW;
        in.ViewHeight = c.ViewH;
        in.Left = c.Left;
        in.Top = c.Top;
        in.DecorationWidth = c.DecoW;
        in.DecorationHeight = c.DecoH;
        const FitResult r = FitWindowToMatrix(in);
        EXPECT_EQ(r.BoundsChanged, c.Changed);
        EXPECT_EQ(r.Left, c.Left2);
        EXPECT_EQ(r.Top, c.Top2);
        EXPECT_EQ(r.OuterWidth, c.OuterW);
        EXPECT_EQ(r.OuterHeight, c.OuterH);
    }
}

} // namespace
