#include "engine/DepthStatistics.h"

#include <gtest/gtest.h>

namespace ovistra {
namespace {

TEST(DepthStatistics, TemporalWeight) {
    struct Case {
        const char* name;
        bool autoSmoothing;
        float newFrameWeight;
        float motion;  // of one update after a first one with motion 0
        float weight;
        float autoSmoothingNow;
    };
    const Case cases[] = {
        {"fixed weight", false, 0.3f, 0.0f, 0.3f, 0.0f},
        {"fixed weight clamped low", false, 0.0f, 0.0f, 0.05f, 0.0f},
        {"fixed weight clamped high", false, 1.7f, 0.0f, 1.0f, 0.0f},
        {"auto, still picture", true, 0.5f, 0.0f, 0.35f, 0.65f},
        {"auto, half-way motion", true, 0.5f, 0.017f, 1.0f - 0.325f, 0.325f},
        {"auto, strong motion", true, 0.5f, 0.03f, 1.0f, 0.0f},
        {"auto, stronger motion", true, 0.5f, 0.2f, 1.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DepthStatistics s;
        s.update(0.5f, 0, c.autoSmoothing, c.newFrameWeight);
        EXPECT_NEAR(s.update(0.5f, c.motion, c.autoSmoothing, c.newFrameWeight), c.weight, 1e-5);
        EXPECT_NEAR(s.autoSmoothingNow, c.autoSmoothingNow, 1e-5);
    }
}

TEST(DepthStatistics, MeanDepthStartsAtTheFirstMeanThenEases) {
    DepthStatistics s;
    s.update(0.8f, 0, false, 0.5f);
    EXPECT_FLOAT_EQ(s.meanDepthEMA, 0.8f);
    s.update(0.3f, 0, false, 0.5f);
    EXPECT_NEAR(s.meanDepthEMA, 0.8f - 0.5f * 0.06f, 1e-6);
}

TEST(DepthStatistics, DepthDuckingNeedsSustainedMotionAndRecoversSlowly) {
    // A burst of three moving maps does not lower the depth strength.
    DepthStatistics burst;
    for (int i = 0; i < 3; ++i) {
        burst.update(0.5f, 0.05f, false, 0.5f);
    }
    burst.update(0.5f, 0, false, 0.5f);
    burst.update(0.5f, 0, false, 0.5f);
    burst.update(0.5f, 0.05f, false, 0.5f);  // the run was reset by two quiet maps
    EXPECT_FLOAT_EQ(burst.motionDepthScaleNow, 1.0f);

    // Sustained motion of 0.04: from the fourth map on the target is 0.35, closing 20 % a map.
    DepthStatistics s;
    float expected = 1.0f;
    for (int i = 1; i <= 8; ++i) {
        s.update(0.5f, 0.04f, false, 0.5f);
        if (i >= 4) {
            expected += (0.35f - expected) * 0.2f;
        }
        EXPECT_NEAR(s.motionDepthScaleNow, expected, 1e-5) << "map " << i;
    }
    // One quiet map is tolerated: the gated motion stays.
    s.update(0.5f, 0, false, 0.5f);
    EXPECT_LT(s.motionDepthScaleNow, expected);
    expected = s.motionDepthScaleNow;
    const float low = expected;
    // Afterwards it recovers towards 1 by 4 % of the gap per update once the target is 1.
    for (int i = 0; i < 200; ++i) {
        s.update(0.5f, 0, false, 0.5f);
    }
    EXPECT_GT(s.motionDepthScaleNow, 0.99f);
    EXPECT_FLOAT_EQ(s.duckMinSinceRead, low);
}

TEST(DepthStatistics, TakeReadsAndResetsTheCounters) {
    DepthStatistics s;
    s.inferMsAccum = 30;
    s.inferCount = 4;
    s.reuseCount = 7;
    s.cutCount = 2;
    s.motionDepthScaleNow = 0.6f;
    s.duckMinSinceRead = 0.4f;
    const auto first = s.take();
    EXPECT_DOUBLE_EQ(first.ms, 7.5);
    EXPECT_EQ(first.n, 4);
    EXPECT_EQ(first.reused, 7);
    EXPECT_EQ(first.cuts, 2);
    EXPECT_FLOAT_EQ(first.duckMin, 0.4f);
    const auto second = s.take();
    EXPECT_DOUBLE_EQ(second.ms, 0);
    EXPECT_EQ(second.n, 0);
    EXPECT_EQ(second.reused, 0);
    EXPECT_EQ(second.cuts, 0);
    EXPECT_FLOAT_EQ(second.duckMin, 0.6f);
}

}  // namespace
}  // namespace ovistra
