/*
 * Pins the session's statistics arithmetic and the exact text of its log lines against fixed
 * inputs. The tests share no objects, so each can be read and run alone. The expected strings fix
 * wording, field order, rounding and the marks for unknown values, so a change to a line's format
 * has to be made here as well.
 */
#include <gtest/gtest.h>

#include "session/StatsFormulas.h"

namespace ovistra {
namespace {

using platform::ProcessStats;
using platform::ThermalState;

TEST(StatsFormulas, RenderRateCountsFreshPicturesOnly) {
    struct Case {
        double present, capture;
        int fresh;
        double dt, expected;
    };
    // The rows fit present * (fresh / dt) / capture, capped at present: 30 fresh over 2 s is 15 a
    // second, half of the 30 captured, so half of 60 renders count and the result is 30.
    const Case cases[] = {
        {60, 60, 30, 1.0, 30},  // half the captured frames shown fresh
        {60, 60, 90, 1.0, 60},  // never above the render rate
        {60, 0.5, 0, 1.0, 60},  // a still source: every render counts
        {60, 30, 30, 2.0, 30},  // fresh per second over a two-second tick
        {0, 60, 0, 1.0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(StatsFormulas::renderFPS(c.present, c.capture, c.fresh, c.dt), c.expected);
    }
}

// Two complete frames with one idle count as idle and three do not; with no idle frame at all,
// even zero complete frames are not enough.
TEST(StatsFormulas, SourceIdleWhenFewCompleteFramesAndSomeIdle) {
    EXPECT_TRUE(StatsFormulas::sourceIdle(true, 2, 1));
    EXPECT_FALSE(StatsFormulas::sourceIdle(true, 3, 1));
    EXPECT_FALSE(StatsFormulas::sourceIdle(true, 0, 0));
    EXPECT_FALSE(StatsFormulas::sourceIdle(false, 2, 1)) << "only while running";
}

TEST(StatsFormulas, LogLines) {
    // Rates are rounded to whole numbers, so 59.6 and 60.4 both read 60. The sync part is left out
    // while its flag is false.
    EXPECT_EQ(StatsFormulas::fpsLine({59.6, 30, 60.4, 29.5, false, 0, 0}),
              "fps capture=60 shown=30 present=60 depth=30");
    EXPECT_EQ(StatsFormulas::fpsLine({60, 58, 60, 30, true, 55, 3}),
              "fps capture=60 shown=58 present=60 depth=30 sync exact=55 fallback=3");

    EXPECT_EQ(StatsFormulas::remoteDiagLine(
                  {290, 10, 1, 4, 35.6, 2, platform::SwapUsage{1610612736, 4294967296},
                   ProcessStats::MemoryPressure::warn, ThermalState::fair}),
              "remote diag: sck complete=290 idle=10 other=1 \u00b7 tick late=4 max=36ms \u00b7 "
              "pool starved=2 "
              "\u00b7 swap=1.5/4.0GB \u00b7 mem=WARN \u00b7 thermal=fair");
    // Unknown swap and memory pressure print as "?", distinct from a known zero, which swapLabel()
    // writes as 0.0/0.0GB.
    EXPECT_EQ(StatsFormulas::remoteDiagLine({}),
              "remote diag: sck complete=0 idle=0 other=0 \u00b7 tick late=0 "
              "max=0ms \u00b7 pool starved=0 \u00b7 swap=? \u00b7 mem=? \u00b7 "
              "thermal=unknown");

    EXPECT_EQ(StatsFormulas::stageLine({12.345, 880, 20, 3, 0.4567, 812.6, 17, 1800}),
              "stage: infer avg=12.3 ms over 880 frames \u00b7 reused=20 \u00b7 cuts=3 \u00b7 duck "
              "min=0.46 "
              "\u00b7 ram=813 MB \u00b7 render idle=17/1800 ticks");
}

TEST(StatsFormulas, Labels) {
    EXPECT_EQ(StatsFormulas::pressureLabel(ProcessStats::MemoryPressure::normal), "mem=normal");
    EXPECT_EQ(StatsFormulas::pressureLabel(ProcessStats::MemoryPressure::critical), "mem=CRITICAL");
    EXPECT_EQ(StatsFormulas::swapLabel(platform::SwapUsage{0, 0}), "swap=0.0/0.0GB");
    EXPECT_EQ(StatsFormulas::thermalWord(ThermalState::nominal), "thermal=nominal");
    EXPECT_EQ(StatsFormulas::thermalWord(ThermalState::serious), "thermal=serious");
    EXPECT_EQ(StatsFormulas::thermalWord(ThermalState::critical), "thermal=critical");
    // A megabyte here is 1048576 bytes, and a missing reading becomes 0 rather than an unknown.
    EXPECT_DOUBLE_EQ(StatsFormulas::memoryMB(std::uint64_t{3} * 1048576), 3.0);
    EXPECT_DOUBLE_EQ(StatsFormulas::memoryMB(std::nullopt), 0.0);
}

}  // namespace
}  // namespace ovistra
