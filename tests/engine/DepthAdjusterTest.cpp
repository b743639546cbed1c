/*
 * Checks DepthAdjuster on small hand-made depth planes: edge refinement, then the foreground
 * emphasis curves. The curves are tested from the inside out: single whole levels first, then the
 * table lutFor() blends from two of them, then apply() reading between the entries of that table.
 */
#include "engine/DepthAdjuster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ovistra {
namespace {

// A vertical edge at w / 2, with a left half that differs from row to row, so a row computed from
// the wrong neighbours changes the result.
std::vector<float> steps(int w, int h) {
    std::vector<float> p(w * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            p[y * w + x] = (x >= w / 2) ? 0.9f : 0.1f + 0.01f * y;
        }
    }
    return p;
}

TEST(DepthAdjuster, EdgeRefinementOnAStepTakesTheNearBlurredValue) {
    // 4 × 1 step 0 0 1 1: edge weights 0 1 1 0, blur of x1 = 73/256 and of x2 = 183/256, so x1
    // takes the largest blurred value around it (183/256), x2 its neighbour's 1.
    std::vector<float> p{0, 0, 1, 1};
    DepthAdjuster a;
    a.apply(p, 4, 1, 1, 0);
    EXPECT_NEAR(p[0], 0.0f, 1e-5);
    EXPECT_NEAR(p[1], 183.0f / 256.0f, 1e-5);
    EXPECT_NEAR(p[2], 1.0f, 1e-5);
    EXPECT_NEAR(p[3], 1.0f, 1e-5);
}

TEST(DepthAdjuster, PassesAndLevelsAreClamped) {
    const int w = 70, h = 45;  // more than one 32-row strip
    struct Case {
        int edge;
        float emphasis;
        int sameAsEdge;
        float sameAsEmphasis;
    };
    const Case cases[] = {
        {25, 0, 10, 0},  // at most 10 passes
        {0, 5, 0, 3},    // emphasis clamped to 3
        {0, -7, 0, -3},
        {-4, 0.0005f, 0, 0},  // negative passes and |e| < 0.001: untouched
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.edge << " " << c.emphasis);
        auto a = steps(w, h), b = steps(w, h);
        DepthAdjuster x, y;
        // An out-of-range setting must give exactly the plane of the setting it is clamped to,
        // hence EXPECT_EQ on floats.
        x.apply(a, w, h, c.edge, c.emphasis);
        y.apply(b, w, h, c.sameAsEdge, c.sameAsEmphasis);
        EXPECT_EQ(a, b);
    }
    // The table only compares two calls with each other; this compares with a fresh plane, so it
    // shows that nothing was changed at all.
    auto untouched = steps(w, h);
    DepthAdjuster z;
    z.apply(untouched, w, h, 0, 0.0005f);
    EXPECT_EQ(untouched, steps(w, h));
}

TEST(DepthAdjuster, EveryCurveKeepsItsEnds) {
    for (int level = -3; level <= 3; ++level) {
        EXPECT_NEAR(DepthAdjuster::fgMapLevel(level, 0.0), 0.0f, 2e-3) << level;
        EXPECT_NEAR(DepthAdjuster::fgMapLevel(level, 1.0), 1.0f, 2e-3) << level;
    }
    // positive levels flatten the far range, negative ones the near range
    EXPECT_LT(DepthAdjuster::fgMapLevel(2, 0.3), 0.3f);
    EXPECT_GT(DepthAdjuster::fgMapLevel(-2, 0.3), 0.3f);
    // A level outside -3 to 3 leaves the value as it is.
    EXPECT_FLOAT_EQ(DepthAdjuster::fgMapLevel(7, 0.3), 0.3f);
}

TEST(DepthAdjuster, FractionalLevelsBlendNeighbours) {
    struct Case {
        float e;
        int lower, upper;
        float frac;
    };
    // The fraction counts away from zero: -2.25 is level -2 plus a quarter of the way to -3. At
    // 3.0 both neighbours are 3, as there is no level 4.
    const Case cases[] = {
        {1.5f, 1, 2, 0.5f}, {0.5f, 0, 1, 0.5f}, {-2.25f, -2, -3, 0.25f}, {3.0f, 3, 3, 0.0f}};
    for (const auto& c : cases) {
        DepthAdjuster a;
        const auto table = a.lutFor(c.e);
        // 1024 equal steps need 1025 entries, so that 1.0 has one of its own.
        ASSERT_EQ(table.size(), 1025u);
        for (int i : {0, 100, 512, 900, 1024}) {
            const double x = i / 1024.0;
            const float lo = DepthAdjuster::fgMapLevel(c.lower, x),
                        hi = DepthAdjuster::fgMapLevel(c.upper, x);
            EXPECT_NEAR(table[i], lo + c.frac * (hi - lo), 1e-6) << c.e << " @" << i;
        }
    }
}

TEST(DepthAdjuster, EmphasisInterpolatesTheTable) {
    DepthAdjuster a;
    // A copy, so the apply() call below cannot alter the values it is checked against.
    const std::vector<float> table = a.lutFor(2.0f);
    // The second value falls at table position 512.25, a quarter of the way from entry 512 to 513;
    // the last two lie outside 0 to 1 and take the end entries.
    std::vector<float> p{0.0f, 0.5f + 0.25f / 1024.0f, 1.0f, 1.5f, -0.2f};
    a.apply(p, 5, 1, 0, 2.0f);
    EXPECT_FLOAT_EQ(p[0], table[0]);
    EXPECT_NEAR(p[1], table[512] + 0.25f * (table[513] - table[512]), 1e-6);
    EXPECT_FLOAT_EQ(p[2], table[1024]);
    EXPECT_FLOAT_EQ(p[3], table[1024]);  // clamped to 1
    EXPECT_FLOAT_EQ(p[4], table[0]);
}

}  // namespace
}  // namespace ovistra
