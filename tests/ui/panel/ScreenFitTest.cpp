/*
 * Checks the arithmetic that sizes and places the panel window, using plain numbers without
 * opening a window. The scale functions share one cap: the smaller of 97% of the work width over
 * the natural width and 95% of the work height over the natural height, kept between 0.4 and 1.3.
 * The first fit, the sync with the user's zoom and the refit after a room change build on that
 * cap, while the live scale follows the window's own size. The placement functions return a new
 * top-left corner, and most of them return nothing when the window can stay where it is.
 */
#include "ui/panel/ScreenFit.h"

#include <gtest/gtest.h>

#include "ui/panel/PanelTestSupport.h"

namespace ovistra::panel {
namespace {

TEST(ScreenFit, FirstFitShrinksOnlyWhatDoesNotFit) {
    struct Case {
        QSizeF work;
        QSizeF natural;
        double scale;
        QSize content;
        const char* log;
    };
    // In the first case the width would allow 1440 * 0.97 / 1248 = 1.119 and the height 875 * 0.95
    // / 900 = 0.9236, so the height wins. The content is then 1152.67 by 831.25, rounded to 1153
    // by 831.
    const Case cases[] = {
        // A 1248×900 panel on a 1440×875 work area: the height decides.
        {{1440, 875},
         {1248, 900},
         0.923611,
         {1153, 831},
         "screen-fit: work 1440×875px, panel 1248×900px @1x, scale 0.92"},
        // Room to spare: shown at its natural size, never enlarged by the first fit.
        {{2560, 1415},
         {1248, 900},
         1.0,
         {1248, 900},
         "screen-fit: work 2560×1415px, panel 1248×900px @1x, scale 1.00"},
        // A tiny screen: never below 0.4, even though the panel then overflows.
        {{320, 240},
         {1248, 900},
         0.4,
         {499, 360},
         "screen-fit: work 320×240px, panel 1248×900px @1x, scale 0.40"},
        // The width decides for the wide guide layout on a 1280×1000 work area.
        {{1280, 1000},
         {1580, 900},
         1280 * 0.97 / 1580,
         {1242, 707},
         "screen-fit: work 1280×1000px, panel 1580×900px @1x, scale 0.79"},
    };
    for (const auto& c : cases) {
        const auto s = firstFitScale(c.work, c.natural);
        ASSERT_TRUE(s.has_value());
        // The looser tolerance is needed because 0.923611 is written with six decimals only.
        EXPECT_NEAR(*s, c.scale, 1e-5) << c.log;
        EXPECT_EQ(screenFitLogLine(c.work, c.natural, *s), c.log);
        EXPECT_EQ(scaledContentSize(c.natural, *s), c.content) << c.log;
    }
    // A natural size with a zero side gives no scale at all, since the ratio would divide by zero.
    // Callers must handle the empty result.
    EXPECT_FALSE(firstFitScale({1440, 875}, {0, 900}));
    EXPECT_FALSE(firstFitScale({1440, 875}, {1248, 0}));
}

TEST(ScreenFit, SyncScaleFollowsUserZoomWithinTheScreen) {
    struct Case {
        double userZoom;
        std::optional<QSizeF> work;
        QSizeF natural;
        double expected;
    };
    // The result is the user's zoom lowered to the screen's cap, then held within the limits. In
    // the first case 1.0 drops to 0.9236; in the fourth the screen would allow only 0.155, so the
    // lower limit of 0.4 applies.
    const Case cases[] = {
        // Basic → advanced on a small screen: lowered only as far as the screen needs.
        {1.0, QSizeF{1440, 875}, {1248, 900}, 875 * 0.95 / 900},
        // A zoom chosen by the user survives a mode switch when it fits.
        {1.1, QSizeF{2560, 1415}, {1248, 900}, 1.1},
        // ... and never grows above it even with room to spare.
        {1.0, QSizeF{2560, 1415}, {432, 700}, 1.0},
        // Limits: 0.4 and 1.3.
        {1.0, QSizeF{200, 150}, {1248, 900}, 0.4},
        {2.0, QSizeF{5000, 5000}, {432, 700}, 1.3},
        // No screen at all: no limit from it.
        {1.2, std::nullopt, {1248, 900}, 1.2},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(syncScale(c.userZoom, c.work, c.natural), c.expected, 1e-9) << c.userZoom;
    }
}

TEST(ScreenFit, LiveScaleFollowsTheWindowWithinItsLimits) {
    const QSizeF natural{1000, 800};
    struct Case {
        QSizeF offered;
        double fitScale;
        double expected;
    };
    // The scale is the smaller of offered over natural per side. An offer of 1100 by 2000 gives
    // 1.1 and 2.5, so 1.1 is used. The lower limit is the smaller of 0.7 and the fit scale;
    // otherwise a panel fitted at 0.5 would be pushed back up to 0.7 and outgrow its screen.
    const Case cases[] = {
        {{1100, 880}, 1.0, 1.1},   // an edge drag to 1.1×
        {{1100, 2000}, 1.0, 1.1},  // the smaller ratio decides
        {{300, 240}, 1.0, 0.7},    // never below 0.7 ...
        {{300, 240}, 0.5, 0.5},    // ... or the fit scale when that is smaller
        {{3000, 3000}, 1.0, 1.3},  // never above 1.3
        {{0, 0}, 0.8, 0.8},        // unknown window size: the fit scale
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(liveScale(c.offered, natural, c.fitScale), c.expected, 1e-9);
    }
    // Without a natural size there is no ratio to take, so the fit scale is returned unchanged.
    EXPECT_DOUBLE_EQ(liveScale({500, 500}, {0, 0}, 0.9), 0.9);
    // Half of the spare width: (1200 - 1000) / 2 = 100. A window narrower than the content would
    // give -50, which is held at 0 so that the left edge stays in view.
    EXPECT_DOUBLE_EQ(centringOffset({1200, 800}, natural, 1.0), 100);
    EXPECT_DOUBLE_EQ(centringOffset({900, 800}, natural, 1.0), 0);
}

TEST(ScreenFit, AWindowIsOnItsWayUntilAReportArrivesAtTheSizeAsked) {
    // The Basic layout: narrower and taller than the one before.
    const QSize asked{1180, 1010};
    // Each case is one call: the previous answer, the size just reported and the size asked for.
    // The answer stays true until a report lies within one pixel of the size asked on both sides.
    struct Case {
        const char* what;
        bool was;
        QSize report;
        bool expected;
    };
    // The second report is 270 px too wide where the first was 220, so growing distance must not
    // end the wait. The last case shows that a wait which has ended is not started again by a
    // report of another size.
    const Case cases[] = {
        {"a report of a size in between", true, {1400, 975}, true},
        {"a late report, farther than the one before", true, {1450, 960}, true},
        {"arrived", true, asked, false},
        {"within a pixel of the size asked", true, {1181, 1009}, false},
        {"the settle time ran out before", false, {1300, 990}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stillOnTheWay(c.was, c.report, asked), c.expected) << c.what;
    }
}

TEST(ScreenFit, ShrinkAfterMoveOnlyBeyondTolerance) {
    const auto cap = screenCapScale({1440, 875}, {1248, 900});
    ASSERT_TRUE(cap);
    EXPECT_NEAR(*cap, 875 * 0.95 / 900, 1e-9);
    // The tolerance of 0.002 is inclusive: a scale exactly that far above the cap is kept, and
    // 0.0021 is too much. It keeps tiny differences from causing a resize.
    EXPECT_FALSE(needsShrink(*cap + 0.002, *cap));
    EXPECT_TRUE(needsShrink(*cap + 0.0021, *cap));
    EXPECT_FALSE(needsShrink(0.5, *cap));  // never grows
    // keptScale returns the scale untouched unless it needs shrinking, and then returns the cap
    // itself. So 0.5 stays 0.5 although 0.9236 would fit, and 1.0 becomes 0.9236.
    EXPECT_DOUBLE_EQ(keptScale(0.5, QSizeF(1440, 875), {1248, 900}), 0.5);
    EXPECT_DOUBLE_EQ(keptScale(*cap + 0.002, QSizeF(1440, 875), {1248, 900}), *cap + 0.002);
    EXPECT_DOUBLE_EQ(keptScale(1.0, QSizeF(1440, 875), {1248, 900}), *cap);
    // Without a screen there is no cap to shrink to, so the scale is kept.
    EXPECT_DOUBLE_EQ(keptScale(1.2, std::nullopt, {1248, 900}), 1.2);
    EXPECT_DOUBLE_EQ(*screenCapScale({10000, 10000}, {432, 700}), 1.3);
    EXPECT_FALSE(screenCapScale({1440, 875}, {0, 0}));
    // Both comparisons tolerate their limit: a scale difference of 0.001 and a content difference
    // of one pixel per side count as equal.
    EXPECT_FALSE(scaleDiffers(1.0, 1.001));
    EXPECT_TRUE(scaleDiffers(1.0, 1.0011));
    EXPECT_FALSE(contentDiffers({1153, 831}, {1154, 830}));
    EXPECT_TRUE(contentDiffers({1153, 831}, {1155, 831}));
}

TEST(ScreenFit, RoomScaleFitsAnewOnlyWhenTheRoomChanged) {
    const QSizeF natural{432, 974};
    const QSizeF screen{1920, 1080};
    const QSizeF besideDock{1920, 580};
    // The height decides here: 580 * 0.95 / 974 is about 0.566, while the width would allow more
    // than 4.
    const double dockCap = 580 * 0.95 / 974;
    // fittedWork is the work area the current fitScale was made for, and work is the present one.
    // Comparing the two tells a changed room from an unchanged one.
    struct Case {
        const char* what;
        double fitScale;
        double userZoom;
        std::optional<QSizeF> fittedWork;
        std::optional<QSizeF> work;
        QSizeF natural;
        double expected;
    };
    // When the room changed, the scale is worked out again from the user's zoom, so it can grow
    // back. When it is the same, the current scale is kept or lowered, never raised. With 800 px
    // of height the zoom of 1.0 is cut to 800 * 0.95 / 974 = 0.78. A natural size of zero keeps
    // the current scale even though the room changed, since nothing can be fitted yet.
    const Case cases[] = {
        {"a dock comes: shrunk to the room", 1.0, 1.0, screen, besideDock, natural, dockCap},
        {"it goes: the user's zoom again", dockCap, 1.0, besideDock, screen, natural, 1.0},
        {"the room grows less than the zoom needs", dockCap, 1.0, besideDock, QSizeF{1920, 800},
         natural, 800 * 0.95 / 974},
        {"the user's own smaller zoom stays", 0.8, 0.8, besideDock, screen, natural, 0.8},
        {"a larger zoom comes back", 0.9, 1.2, QSizeF{1920, 920}, QSizeF{2560, 1415}, natural, 1.2},
        {"a smaller room with room to spare: still the zoom", 0.5, 1.0, QSizeF{1920, 580},
         QSizeF{1920, 1040}, natural, 1.0},
        {"same room: kept although it could grow", dockCap, 1.0, screen, screen, natural, dockCap},
        {"same room, no longer fits: lowered", 1.0, 1.0, besideDock, besideDock, natural, dockCap},
        {"same room, a measurement that still fits: kept",
         0.9,
         1.0,
         screen,
         screen,
         {432, 1000},
         0.9},
        {"the screens gone: the zoom without a limit", 0.5, 1.1, screen, std::nullopt, natural,
         1.1},
        {"no screens still: kept", 0.5, 1.1, std::nullopt, std::nullopt, natural, 0.5},
        {"not measured yet: kept", 0.7, 1.0, screen, besideDock, {0, 0}, 0.7},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(roomScale(c.fitScale, c.userZoom, c.fittedWork, c.work, c.natural), c.expected,
                    1e-9)
            << c.what;
    }
}

TEST(ScreenFit, NudgeIntoView) {
    const QRectF screen{0, 0, 1440, 900};
    // The field named to is the expected new corner, empty when the window must not move. In those
    // cases visible is not compared.
    struct Case {
        const char* what;
        QRectF frame;
        std::vector<QRectF> screens;
        std::optional<QPointF> to;
        double visible;
    };
    // A frame stays when at least 98% of its area is visible. In the first case 700 of 1000
    // columns show, so it moves left to 1440 - 1000 = 440. The share is summed over the screens:
    // in the equal-overlap case each one holds 200 by 200 of 400 by 400, 25% each and 50%
    // together. The already clamped frame shows only 87%, but its target equals its present
    // corner, so no move is reported.
    const Case cases[] = {
        {"70% visible, hanging off the right edge",
         {740, 100, 1000, 700},
         {screen},
         QPointF{440, 100},
         70},
        {"98% visible stays", {1020, 0, 1000, 1000}, {{0, 0, 2000, 2000}}, std::nullopt, 0},
        {"97.9% visible moves",
         {1021, 0, 1000, 1000},
         {{0, 0, 2000, 2000}},
         QPointF{1000, 0},
         97.9},
        {"wider than the work area: at its left edge",
         {200, 100, 1600, 500},
         {screen},
         QPointF{0, 100},
         77.5},
        {"taller than the work area: its top at the area's top",
         {100, 200, 600, 1000},
         {{0, 30, 1440, 870}},
         QPointF{100, 30},
         70},
        {"already clamped: left alone",
         {100, 30, 600, 1000},
         {{0, 30, 1440, 870}},
         std::nullopt,
         0},
        {"above the top: pulled down", {100, -300, 600, 400}, {screen}, QPointF{100, 0}, 25},
        {"equal overlap: the first screen wins",
         {800, 600, 400, 400},
         {{0, 0, 1000, 800}, {1000, 0, 1000, 800}},
         QPointF{600, 400},
         50},
        {"on no screen: the first screen",
         {5000, 5000, 400, 400},
         {{0, 0, 1000, 800}, {1000, 0, 1000, 800}},
         QPointF{600, 400},
         0},
    };
    for (const auto& c : cases) {
        const auto n = nudgeIntoView(c.frame, c.screens);
        // Asserted rather than expected, because the block below dereferences c.to whenever a
        // nudge came back.
        ASSERT_EQ(n.has_value(), c.to.has_value()) << c.what;
        if (n) {
            EXPECT_EQ(n->to, *c.to) << c.what;
            EXPECT_EQ(n->from, c.frame.topLeft()) << c.what;
            EXPECT_NEAR(n->visiblePercent, c.visible, 1e-9) << c.what;
        }
    }
    // A frame without area has no visible share to compute, and without a screen there is nowhere
    // to move to.
    EXPECT_FALSE(nudgeIntoView({0, 0, 0, 100}, {screen}));
    EXPECT_FALSE(nudgeIntoView({5000, 0, 100, 100}, {}));
    EXPECT_EQ(nudgeLogLine(*nudgeIntoView({740, 100, 1000, 700}, {screen})),
              "nudge into view: 740,100 -> 440,100 (visible 70%)");
}

TEST(ScreenFit, FirstPlaceIsInsideTheWorkArea) {
    // Between a 32-row top dock and a 120-row bottom dock.
    const QRectF work{0, 32, 1920, 928};
    struct Case {
        const char* what;
        QRectF frame;
        QRectF work;
        std::optional<QPointF> to;
    };
    // The centre in this area is x = (1920 - 432) / 2 = 744 and y = 32 + (928 - 402) / 2 = 295.
    // The area ends at row 960, so a frame from 559 to 961 is one row too low. For the 2000 by
    // 1000 frame centring would give -40, -4, which is held at the area's left and top edge; if it
    // is already there, no move is returned.
    const Case cases[] = {
        {"placed inside (by a window manager): kept", {700, 300, 432, 402}, work, std::nullopt},
        {"touching the area's edges: kept", {0, 32, 1920, 928}, work, std::nullopt},
        {"at 0,0 over the top dock: centred", {0, 0, 432, 402}, work, QPointF{744, 295}},
        {"one row over the bottom dock: centred", {0, 559, 432, 402}, work, QPointF{744, 295}},
        {"off the area altogether: centred in it", {3000, 0, 432, 402}, work, QPointF{744, 295}},
        {"an area that does not start at the origin",
         {0, 0, 400, 300},
         {1920, -1080, 1920, 1080},
         QPointF{2680, -690}},
        {"larger than the area: its left and top edges inside",
         {0, 0, 2000, 1000},
         work,
         QPointF{0, 32}},
        {"larger and already there", {0, 32, 2000, 1000}, work, std::nullopt},
        {"no size", {0, 0, 0, 402}, work, std::nullopt},
        {"no area", {0, 0, 432, 402}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(firstPlace(c.frame, c.work), c.to) << c.what;
    }
}

TEST(ScreenFit, ExpandPlacementGrowsTowardsTheRoomAndStaysInside) {
    const QRectF work{0, 0, 1920, 1080};
    struct Case {
        const char* what;
        QRectF sidebar;
        QSizeF panel;
        QPointF expected;
    };
    // The panel keeps the sidebar's edge on the side with less room. In the first case 1500 px are
    // free on the left and 120 on the right, so the right edges line up: 1800 - 1248 = 552. For
    // the oversized panel x is held to 1920 - 8 - 2000 = -88, while y would be -128 but the top
    // margin of 8 is applied last.
    const Case cases[] = {
        {"more room on the left: grows leftwards", {1500, 100, 300, 60}, {1248, 900}, {552, 100}},
        {"equal room: grows rightwards", {810, 100, 300, 60}, {432, 600}, {810, 100}},
        {"near the bottom: lifted to 8 px above it", {100, 1000, 300, 60}, {432, 600}, {100, 472}},
        {"near the left edge: kept 8 px inside", {0, 0, 300, 60}, {432, 600}, {8, 8}},
        {"larger than the work area: right and top limits win",
         {100, 100, 300, 60},
         {2000, 1200},
         {-88, 8}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expandPlacement(c.sidebar, c.panel, work), c.expected) << c.what;
    }
    // A work area that does not start at the origin (a second screen above-right).
    EXPECT_EQ(expandPlacement({2000, -900, 300, 60}, {432, 600}, {1920, -1080, 1920, 1080}),
              QPointF(2000, -900));
}

}  // namespace
}  // namespace ovistra::panel
