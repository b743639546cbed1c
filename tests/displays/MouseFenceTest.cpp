/*
 * Steps a pointer fence through time with a fake clock and a fake pointer that records each warp.
 * A test places the pointer, engages the fence on a rectangle and advances the clock, which fires
 * the fence's timer and so its check. What counts is the list of warps, the number of live timers
 * and, where a log callback is given, the lines written.
 */
#include <gtest/gtest.h>

#include "displays/MouseFence.h"
#include "fakes/FakeClock.h"
#include "fakes/FakePointer.h"

namespace ovistra {
namespace {

using P = std::pair<std::int64_t, std::int64_t>;

TEST(MouseFence, ClampsThePointerIntoTheRectangleAndNeverWarpsOneInside) {
    // The working screen right of a 1920-wide display.
    const platform::DisplayRect screen{1920, 0, 1800, 1080};
    // The rectangle is half-open: x runs from 1920 to 1920 + 1800 - 1 = 3719 and y from 0 to 1079.
    // Each axis is clamped alone, so (2500, 1080) keeps its x, while (-50, -50) changes in both.
    const struct {
        P at;
        std::optional<P> warpedTo;
    } cases[] = {
        {{2500, 500}, std::nullopt},   {{1920, 0}, std::nullopt},     {{3719, 1079}, std::nullopt},
        {{3720, 500}, P{3719, 500}},  // the right edge itself is outside
        {{100, 500}, P{1920, 500}},    {{2500, 1080}, P{2500, 1079}}, {{-50, -50}, P{1920, 0}},
        {{9000, 9000}, P{3719, 1079}},
    };
    for (const auto& c : cases) {
        fakes::FakeClock clock;
        fakes::FakePointer pointer;
        MouseFence fence(pointer, clock);
        pointer.at = c.at;
        fence.engage(screen);
        clock.advance(MouseFence::kInterval);
        if (c.warpedTo) {
            EXPECT_EQ(pointer.warps, std::vector<P>{*c.warpedTo})
                << c.at.first << "," << c.at.second;
        } else {
            EXPECT_TRUE(pointer.warps.empty()) << c.at.first << "," << c.at.second;
        }
    }
}

TEST(MouseFence, RunsSixtyTimesASecondWithOneTimerUntilDisengaged) {
    fakes::FakeClock clock;
    fakes::FakePointer pointer;
    MouseFence fence(pointer, clock);
    fence.engage({0, 0, 100, 100});
    // Engaging again while engaged must not leave a second timer behind, or each interval would
    // check twice.
    fence.engage({0, 0, 100, 100});
    EXPECT_EQ(clock.activeTimers(), 1);
    int checks = 0;
    for (int i = 0; i < 60; ++i) {
        // A warp moves the fake pointer inside, so it has to be put outside again before each
        // tick.
        pointer.at = P{500, 500};
        clock.advance(MouseFence::kInterval);
        // Counts a tick only if the total of warps is exactly one above the count so far. A tick
        // without a warp, or with two, leaves the final count below 60.
        checks += pointer.warps.size() == static_cast<std::size_t>(checks + 1) ? 1 : 0;
    }
    EXPECT_EQ(checks, 60);
    fence.disengage();
    EXPECT_FALSE(fence.engaged());
    EXPECT_EQ(clock.activeTimers(), 0);
    pointer.at = P{500, 500};
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(pointer.warps.size(), 60u);
}

TEST(MouseFence, DoesNothingWhenThePointerCannotBeRead) {
    fakes::FakeClock clock;
    fakes::FakePointer pointer;
    pointer.at.reset();
    MouseFence fence(pointer, clock);
    fence.engage({0, 0, 100, 100});
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(pointer.warps.empty());
}

TEST(MouseFence, LetsGoWithOneLineWhenTheServerKeepsThePointerOutOfTheScreen) {
    // The X server keeps the pointer on the one lit 1920x1080 CRTC; the working screen lies
    // right of it, shown by no CRTC.
    fakes::FakeClock clock;
    fakes::FakePointer pointer;
    // Limits where the fake pointer can land: a warp to (1920, 500) ends at (1919, 500), still
    // outside the fenced rectangle.
    pointer.reachable = platform::DisplayRect{0, 0, 1920, 1080};
    pointer.at = P{500, 500};
    std::vector<std::string> lines;
    MouseFence fence(pointer, clock, [&](std::string_view l) { lines.emplace_back(l); });
    fence.engage({1920, 0, 1920, 1080});
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(pointer.warps, std::vector<P>{P(1920, 500)}) << "one try, not one per frame";
    EXPECT_EQ(pointer.at, P(1919, 500));
    EXPECT_FALSE(fence.engaged());
    EXPECT_EQ(clock.activeTimers(), 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "cursor fence: the X server keeps the pointer off the working screen "
              "(1920\u00d71080 at 1920,0, shown by no CRTC) \u2014 fence off");

    // A screen the pointer can reach is fenced as usual.
    fence.engage({100, 100, 800, 600});
    // Letting go is not final: a new engage works again. The corner is 100 + 800 - 1 = 899 and 100
    // + 600 - 1 = 699.
    pointer.at = P{1500, 900};
    clock.advance(MouseFence::kInterval);
    EXPECT_EQ(pointer.at, P(899, 699));
    EXPECT_TRUE(fence.engaged());
    EXPECT_EQ(lines.size(), 1u);
}

}  // namespace
}  // namespace ovistra
