/*
 * Checks the arithmetic that places the working screen and clears up after it, on plain rectangles
 * with no X server. planWorkingScreen takes the framebuffer, its limit, the lit CRTCs, the client
 * areas and a size; it answers with the screen's rectangle, the framebuffer that needs and the
 * CRTCs to shift, or with nothing and a reason. closeWorkingScreenGap is the way back: given the
 * lit CRTCs and the screen's rectangle, it names the CRTCs to shift left.
 */
#include "platform/x11/WorkingScreenPlacement.h"

#include <gtest/gtest.h>

namespace ovistra::platform::x11 {
namespace {

using Moves = std::vector<std::pair<std::uint32_t, std::int64_t>>;

TEST(WorkingScreenPlacement, PicksAGapAFreeAreaOrGrowth) {
    struct Case {
        const char* what;
        FramebufferSize fb;
        // How far the framebuffer may grow. At 2000x4000 a screen on the right would need 1920 +
        // 1920 = 3840 columns, so it goes below, where 1080 + 1080 = 2160 rows fit.
        std::optional<FramebufferSize> max;
        std::vector<LitCrtc> lit;
        // Areas to keep off even where one CRTC spans everything. Monitors that end at x 5760 of
        // 7680 leave 1920 columns, so a 2560 wide screen goes below them, at y 1080.
        std::vector<DisplayRect> clients;
        std::int64_t w, h;
        DisplayRect screen;
        FramebufferSize need;
        // CRTC id and new x. Where the screen takes the monitor's place at 3840, CRTC 1 goes to
        // 3840 + 1920 = 5760.
        Moves moves;
    };
    const Case cases[] = {
        {"monitor and glasses side by side: a gap opens between them",
         {3840, 1080},
         FramebufferSize{32767, 32767},
         {{1, {0, 0, 1920, 1080}}, {2, {1920, 0, 3840, 1080}}},
         {},
         1920,
         1080,
         {1920, 0, 1920, 1080},
         {7680, 1080},
         {{2, 3840}}},
        {"glasses left of the monitor: the monitor moves",
         {5760, 1080},
         FramebufferSize{32767, 32767},
         {{2, {0, 0, 3840, 1080}}, {1, {3840, 0, 1920, 1080}}},
         {},
         1920,
         1080,
         {3840, 0, 1920, 1080},
         {7680, 1080},
         {{1, 5760}}},
        {"the glasses alone: right of them, the framebuffer grows",
         {3840, 1080},
         FramebufferSize{32767, 32767},
         {{2, {0, 0, 3840, 1080}}},
         {},
         1920,
         1080,
         {3840, 0, 1920, 1080},
         {5760, 1080},
         {}},
        {"stacked CRTCs share their columns: no gap, right of both",
         {1920, 2160},
         FramebufferSize{32767, 32767},
         {{1, {0, 0, 1920, 1080}}, {2, {0, 1080, 1920, 1080}}},
         {},
         1920,
         1080,
         {1920, 0, 1920, 1080},
         {3840, 2160},
         {}},
        {"Xvfb's one CRTC spans all; two monitors leave room below them",
         {7680, 2880},
         FramebufferSize{7680, 2880},
         {{1, {0, 0, 7680, 2880}}},
         {{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}},
         2560,
         1440,
         {0, 1080, 2560, 1440},
         {7680, 2880},
         {}},
        {"the same desk: 1920 wide fits right of the monitors",
         {7680, 2880},
         FramebufferSize{7680, 2880},
         {{1, {0, 0, 7680, 2880}}},
         {{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}},
         1920,
         1080,
         {5760, 0, 1920, 1080},
         {7680, 2880},
         {}},
        {"one real display over the whole framebuffer: the framebuffer grows",
         {1920, 1080},
         FramebufferSize{32767, 32767},
         {{1, {0, 0, 1920, 1080}}},
         {},
         1920,
         1080,
         {1920, 0, 1920, 1080},
         {3840, 1080},
         {}},
        {"Xvfb's fixed screen without monitors: its own area is all there is",
         {5760, 1080},
         FramebufferSize{5760, 1080},
         {{1, {0, 0, 5760, 1080}}},
         {},
         1920,
         1080,
         {0, 0, 1920, 1080},
         {5760, 1080},
         {}},
        {"a framebuffer that cannot grow right grows down",
         {1920, 1080},
         FramebufferSize{2000, 4000},
         {{1, {0, 0, 1920, 1080}}},
         {},
         1920,
         1080,
         {0, 1080, 1920, 1080},
         {1920, 2160},
         {}},
    };
    for (const auto& c : cases) {
        std::string reason;
        const auto plan = planWorkingScreen(c.fb, c.max, c.lit, c.clients, c.w, c.h, &reason);
        // Ends the test at a case without a plan, since the lines below dereference it.
        ASSERT_TRUE(plan) << c.what << ": " << reason;
        EXPECT_EQ(plan->screen, c.screen) << c.what;
        EXPECT_EQ(plan->framebuffer, c.need) << c.what;
        EXPECT_EQ(plan->moves, c.moves) << c.what;
    }
}

TEST(WorkingScreenPlacement, NoRoomSaysWhy) {
    std::string reason;
    // The display is a client area too, so the screen may not lie over it, and a limit equal to
    // the present size rules out growth.
    EXPECT_FALSE(planWorkingScreen({1920, 1080}, FramebufferSize{1920, 1080},
                                   {{1, {0, 0, 1920, 1080}}}, {{0, 0, 1920, 1080}}, 1920, 1080,
                                   &reason));
    EXPECT_EQ(reason,
              "no free 1920×1080 area on the 1920×1080 screen, and it cannot grow past "
              "1920×1080");
}

TEST(WorkingScreenPlacement, TheGapClosesOnlyWhereTheScreenSatInOne) {
    const std::vector<LitCrtc> apart{{1, {0, 0, 1920, 1080}}, {2, {3840, 0, 3840, 1080}}};
    // The screen filled the columns from 1920 to 3840 between the two CRTCs, so the right one goes
    // back by its width: 3840 - 1920 = 1920.
    EXPECT_EQ(closeWorkingScreenGap(apart, {1920, 0, 1920, 1080}), (Moves{{2, 1920}}));
    // Right of everything, or over a CRTC's columns (Xvfb, or below a display): nothing moves.
    EXPECT_TRUE(closeWorkingScreenGap(apart, {7680, 0, 1920, 1080}).empty());
    EXPECT_TRUE(closeWorkingScreenGap({{1, {0, 0, 7680, 2880}}}, {0, 1080, 2560, 1440}).empty());
    // The screen ends just where this CRTC begins, but nothing is lit on its left, so there is no
    // gap between two CRTCs to close.
    EXPECT_TRUE(closeWorkingScreenGap({{2, {3840, 0, 3840, 1080}}}, {1920, 0, 1920, 1080}).empty());
}

}  // namespace
}  // namespace ovistra::platform::x11
