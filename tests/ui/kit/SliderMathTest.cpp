/*
 * Checks the arithmetic behind a slider as plain calls with fixed numbers, with no widget and no
 * real clock. One half turns a value into a thumb offset and a pointer position back into a value.
 * The other half feeds whole gestures to a click tracker, movements first and then the release
 * with its time, and looks at what each release reports.
 */
#include <gtest/gtest.h>

#include "ui/kit/SliderMath.h"

namespace ovistra::ui {
namespace {

// The usable width is the width less the thumb, 215 - 15 = 200, and the thumb sits at the value's
// share of the span: 2.5 / 5 * 200 = 100. Both divisors have a floor, 1 for the width and a
// billionth for the span.
TEST(SliderGeometry, GuardsAgainstDivisionByZero) {
    const auto g = sliderGeometry(215, 15, 0, 5, 2.5);
    EXPECT_DOUBLE_EQ(g.usable, 200);
    EXPECT_DOUBLE_EQ(g.span, 5);
    EXPECT_DOUBLE_EQ(g.thumbX, 100);

    const auto narrow = sliderGeometry(10, 15, 0, 5, 5);
    EXPECT_DOUBLE_EQ(narrow.usable, 1) << "narrower than the thumb";
    const auto flat = sliderGeometry(215, 15, 3, 3, 3);
    EXPECT_DOUBLE_EQ(flat.span, 0.000000001);
    EXPECT_DOUBLE_EQ(flat.thumbX, 0);
    // Upper minus lower is -3 here, so the floor applies just as it does to an empty range.
    const auto inverted = sliderGeometry(215, 15, 4, 1, 4);
    EXPECT_DOUBLE_EQ(inverted.span, 0.000000001);
    // 6 / 5 * 200 = 240 lies past the usable 200, so a caller that needs the thumb on the track
    // has to limit the value first.
    EXPECT_DOUBLE_EQ(sliderGeometry(215, 15, 0, 5, 6).thumbX, 240) << "not clamped";
}

struct ValueCase {
    double pointerX, width, thumb, lower, upper;
    // Empty means the value is not rounded to a step.
    std::optional<double> step;
    double expected;
};

class SliderValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(SliderValue, FollowsThePointer) {
    const auto& c = GetParam();
    // Half a thumb comes off the pointer first: (107.5 - 7.5) / 200 * 5 = 2.5. Steps count from
    // zero, not from the lower bound: with -1 to 1 in steps of 0.3, the middle gives 0, where
    // counting from -1 would give -0.1. Clamping comes after rounding, or 1.2 would escape a range
    // ending at 1.
    EXPECT_NEAR(sliderValueAt(c.pointerX, c.width, c.thumb, c.lower, c.upper, c.step), c.expected,
                1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SliderValue,
    ::testing::Values(
        ValueCase{107.5, 215, 15, 0, 5, 0.1, 2.5},  // middle of the usable width
        ValueCase{3, 215, 15, 0, 5, 0.1, 0},        // left of the first thumb centre
        ValueCase{500, 215, 15, 0, 5, 0.1, 5},      // far right
        ValueCase{-40, 215, 15, 0, 5, 0.1, 0},
        ValueCase{7.5 + 200 * 0.25, 215, 15, 0, 5, 0.5, 1.5},  // v = 1.25 rounds away from zero
        ValueCase{7.5 + 200 * 0.49, 215, 15, 0, 4, 1.0, 2},    // v = 1.96
        ValueCase{7.5 + 200 * 0.33, 215, 15, 0, 1, std::nullopt, 0.33},  // no step: exact
        ValueCase{7.5 + 200 * 0.5, 215, 15, -1, 1, 0.3, 0},              // negative range
        ValueCase{7.5 + 200 * 0.99, 215, 15, 0, 1, 0.3, 0.9},  // step beyond the upper bound
        ValueCase{500, 215, 15, 0, 1, 0.4, 1},                 // 1.2 clamped to the upper bound
        ValueCase{50, 10, 15, 0, 5, std::nullopt, 5}),         // narrower than the thumb
    [](const auto& info) { return "case" + std::to_string(info.index); });

using namespace std::chrono_literals;
using TP = platform::Clock::time_point;

// One gesture: its largest translation, then its release time (ms after start).
struct Gesture {
    // Signed; the tracker goes by the distance, so -2 counts like 2.
    double moved;
    int releaseMs;
};

struct ClickCase {
    const char* name;
    std::vector<Gesture> gestures;
    std::vector<bool> doubleClicks;
};

class SliderClicks : public ::testing::TestWithParam<ClickCase> {};

TEST_P(SliderClicks, TellsDoubleClicksFromClicksAndDrags) {
    const auto& c = GetParam();
    SliderClickTracker t;
    // The first release falls on the clock's zero and must still not pair with anything.
    const TP start{};
    std::vector<bool> got;
    for (const auto& g : c.gestures) {
        t.changed({0, 0});
        t.changed({g.moved, 0});
        got.push_back(t.released(start + std::chrono::milliseconds(g.releaseMs)));
    }
    EXPECT_EQ(got, c.doubleClicks) << c.name;
}

// A pair needs less than 350 ms between its releases. A double click uses up both clicks, so of
// four quick ones the second and fourth report true. A slow second click becomes the first of the
// next pair: 500 to 700 is 200 ms.
INSTANTIATE_TEST_SUITE_P(
    Cases, SliderClicks,
    ::testing::Values(
        ClickCase{"two_clicks_300ms", {{0, 0}, {0, 300}}, {false, true}},
        ClickCase{"two_clicks_400ms", {{0, 0}, {0, 400}}, {false, false}},
        ClickCase{"exactly_350ms_is_too_slow", {{0, 0}, {0, 350}}, {false, false}},
        ClickCase{"third_quick_click_starts_over", {{0, 0}, {0, 100}, {0, 200}, {0, 300}},
                  {false, true, false, true}},
        ClickCase{"drag_then_click", {{3, 0}, {0, 200}}, {false, false}},
        ClickCase{"click_then_drag", {{0, 0}, {3, 200}}, {false, false}},
        ClickCase{"two_point_wobble_is_a_click", {{2, 0}, {-2, 200}}, {false, true}},
        ClickCase{"slow_pair_then_quick", {{0, 0}, {0, 500}, {0, 700}}, {false, false, true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SliderClickTracker, VerticalMovementCountsAndThresholdScales) {
    SliderClickTracker t;
    t.changed({0, 2.5});
    EXPECT_TRUE(t.dragMoved());
    EXPECT_FALSE(t.released(TP{}));
    EXPECT_FALSE(t.dragMoved()) << "reset at the end of the gesture";

    SliderClickTracker scaled;
    // The distance is divided by the scale before it meets the limit of 2 points: 3 / 2 = 1.5
    // stays a click, 5 / 2 = 2.5 is a drag.
    scaled.changed({3, 0}, 2.0);  // 1.5 points at a scale of 2
    EXPECT_FALSE(scaled.dragMoved());
    scaled.changed({0, 0}, 2.0);
    EXPECT_FALSE(scaled.dragMoved());
    scaled.changed({5, 0}, 2.0);
    EXPECT_TRUE(scaled.dragMoved());
}

}  // namespace
}  // namespace ovistra::ui
