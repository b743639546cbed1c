/*
 * Checks the arithmetic that turns RandR mode timings into a refresh rate, a stable id and a
 * DisplayMode. It needs no X server: each test passes numbers in and compares the result.
 */
#include "platform/x11/RandrMode.h"

#include <gtest/gtest.h>

#include <set>

namespace ovistra::platform::x11 {
namespace {

TEST(RandrMode, RefreshFromTheDotClock) {
    struct Case {
        const char* what;
        RandrModeTiming t;
        double hz;
    };
    // The rate is the dot clock over the two totals: 148500000 / (2200 × 1125) = 60. Interlace
    // doubles it (74250000 gives 30, then 60), double scan halves it (59.94 to 29.97), and a total
    // of 0 gives 0 instead of a division by zero.
    const Case cases[] = {
        {"1080p60 (CEA)", {1920, 1080, 148500000, 2200, 1125, 0}, 60.0},
        {"1080p59.94", {1920, 1080, 148351648, 2200, 1125, 0}, 59.94},
        {"1080i: a frame is two fields", {1920, 1080, 74250000, 2200, 1125, kRandrInterlace}, 60.0},
        {"double scan sends each line twice",
         {320, 240, 25175000, 800, 525, kRandrDoubleScan},
         29.97},
        {"both", {640, 480, 25175000, 800, 525, kRandrInterlace | kRandrDoubleScan}, 59.94},
        {"Xvfb reports no timings", {1920, 1080, 0, 0, 0, 0}, 0.0},
        {"no vertical total", {1920, 1080, 148500000, 2200, 0, 0}, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(refreshRate(c.t), c.hz, 0.005) << c.what;
    }
}

TEST(RandrMode, StableIdsTellModesApart) {
    // Rows differ from the first in rate, flags, height, width or orientation; the last one takes
    // large values to show that the id stays positive.
    const std::int64_t ids[] = {
        stableModeId(1920, 1080, 60.0, 0),        stableModeId(1920, 1080, 59.94, 0),
        stableModeId(1920, 1080, 60.0, 0x5),      stableModeId(1920, 1200, 60.0, 0),
        stableModeId(3840, 1080, 60.0, 0),        stableModeId(1080, 1920, 60.0, 0),
        stableModeId(32767, 32767, 5000, 0x3fff),
    };
    std::set<std::int64_t> seen;
    for (auto id : ids) {
        EXPECT_GT(id, 0);
        EXPECT_TRUE(seen.insert(id).second) << id;
    }
    // The same mode read again (another server run, another XID) has the same id.
    EXPECT_EQ(stableModeId(1920, 1080, 148500000.0 / (2200.0 * 1125.0), 0xa),
              stableModeId(1920, 1080, 60.0, 0xa));
}

TEST(RandrMode, ConvertsForTheRestOfTheSystem) {
    const RandrModeTiming t{3840, 1080, 297000000, 4400, 1125, 0};
    const auto m = toDisplayMode(t, true, false);
    EXPECT_EQ(m.pixelWidth, 3840);
    EXPECT_EQ(m.pixelHeight, 1080);
    EXPECT_EQ(m.pointWidth, 3840);
    EXPECT_NEAR(m.refreshHz, 60.0, 1e-9);
    EXPECT_TRUE(m.native);
    EXPECT_TRUE(m.usableForDesktop);
    const auto portrait = toDisplayMode(t, false, true);
    EXPECT_EQ(portrait.pixelWidth, 1080);
    EXPECT_EQ(portrait.pixelHeight, 3840);
    // Rotation swaps the sides but not the id, which is the same for both.
    EXPECT_EQ(portrait.id, m.id);
    EXPECT_FALSE(portrait.native);
}

}  // namespace
}  // namespace ovistra::platform::x11
