#include "engine/DepthSmoother.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ovistra {
namespace {

constexpr int kW = 40, kH = 24;  // border min(10, 6, 8) = 6

struct Recorder {
    float weight = 0.3f;
    std::vector<std::pair<float, float>> calls;  // (mean, motion)
    DepthSmoother::StatsUpdate fn() {
        return [this](float mean, float motion) {
            calls.emplace_back(mean, motion);
            return weight;
        };
    }
};

// Interior values 0 … 1 (a left-to-right ramp), so the range is exactly 0 … 1.
std::vector<float> ramp() {
    std::vector<float> p(kW * kH);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            p[y * kW + x] =
                std::clamp((x - 6) / 20.0f, 0.0f,
                           1.0f);  // 1 from x = 26: stays 1 … 0 inside the border when moved by 4
        }
    }
    return p;
}

TEST(DepthSmoother, ConstantOutputNormalisesToZero) {
    DepthSmoother s(kW, kH);
    Recorder r;
    std::vector<float> p(kW * kH, 42.0f);
    s.process(p, {}, false, false, r.fn());
    for (float v : p) {
        ASSERT_EQ(v, 0.0f);
    }
}

TEST(DepthSmoother, BorderDoesNotMoveTheRangeAndIsClipped) {
    DepthSmoother s(kW, kH);
    Recorder r;
    std::vector<float> p(kW * kH, 2.0f);
    p[kW * 10 + 10] = 4.0f;  // interior: range 2 … 4
    p[0] = 100.0f;           // border outliers
    p[kW * kH - 1] = -50.0f;
    s.process(p, {}, false, false, r.fn());
    EXPECT_FLOAT_EQ(s.emaMin(), 2.0f);
    EXPECT_FLOAT_EQ(s.emaMax(), 4.0f);
    EXPECT_FLOAT_EQ(p[0], 1.0f);
    EXPECT_FLOAT_EQ(p[kW * kH - 1], 0.0f);
    EXPECT_FLOAT_EQ(p[kW * 10 + 10], 1.0f);
    EXPECT_FLOAT_EQ(p[kW * 10 + 11], 0.0f);
}

TEST(DepthSmoother, FirstMapIsUnblendedAndTheRangeEasesByTenPercent) {
    DepthSmoother s(kW, kH);
    Recorder r;
    auto p = ramp();
    s.process(p, {}, false, false, r.fn());
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0].second, 0.0f);  // motion 0 on the first map
    EXPECT_EQ(p, ramp());

    std::vector<float> q = ramp();
    for (float& v : q) {
        v = v * 2.0f + 1.0f;  // range 1 … 3
    }
    s.process(q, {}, false, false, r.fn());
    EXPECT_NEAR(s.emaMin(), 0.1f, 1e-6);
    EXPECT_NEAR(s.emaMax(), 1.2f, 1e-6);
}

TEST(DepthSmoother, BlendWeightsFollowTheChange) {
    struct Case {
        float weight;
        float change;
        float movedShare;  // how much of the change reaches the output
    };
    const Case cases[] = {
        {0.3f, 0.01f, 0.3f + 0.01f * 0.7f / 0.05f},  // 0.44
        {0.3f, 0.06f, 1.0f},
        {0.3f, 0.05f, 1.0f},
        {0.3f, 0.0f, 0.0f},
        {1.0f, 0.01f, 1.0f},  // weight 1: unblended
        {0.05f, 0.001f, 0.05f + 0.001f * 0.95f / 0.05f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.weight << " " << c.change);
        DepthSmoother s(kW, kH);
        Recorder r;
        r.weight = c.weight;
        auto p = ramp();
        s.process(p, {}, false, false, r.fn());
        auto q = ramp();
        const int i = 12 * kW + 20;
        const float before = q[i];
        q[i] += c.change;
        s.process(q, {}, false, false, r.fn());
        EXPECT_NEAR(q[i], before + c.change * c.movedShare, 1e-5);
    }
}

TEST(DepthSmoother, PreviousMapMovesWithThePictureBeforeTheDifference) {
    DepthSmoother s(kW, kH);
    Recorder r;
    r.weight = 0.05f;
    auto p = ramp();
    s.process(p, {}, false, false, r.fn());
    // the picture moved 4 texels right: the new map is the ramp moved right by 4
    std::vector<float> moved(kW * kH);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            moved[y * kW + x] = ramp()[y * kW + std::clamp(x - 4, 0, kW - 1)];
        }
    }
    auto q = moved;
    // the range of the moved ramp stays 0 … 1 inside the border
    s.process(q, {4.0 / kW, 0.0}, false, false, r.fn());
    EXPECT_NEAR(r.calls.back().second, 0.0f, 1e-6);  // aligned: no motion left
    for (int i = 0; i < kW * kH; ++i) {
        ASSERT_NEAR(q[i], moved[i], 1e-5) << i;
    }
}

// The motion measured against the previous map moved by whole texels in any direction, also by
// more than the plane is wide: the edge texels repeat outward.
TEST(DepthSmoother, MotionIsMeasuredAgainstThePreviousMapMovedWithEdgesRepeated) {
    // both planes hold exactly 0 … 1 inside the border, so normalising leaves them as they are
    const auto pattern = [](int a, int b) {
        std::vector<float> p(kW * kH);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                p[y * kW + x] = static_cast<float>((x * a + y * b) % 11) / 10.0f;
            }
        }
        return p;
    };
    const struct {
        int sx, sy;
    } cases[] = {{4, 0}, {-4, 0},     {0, 3},         {-3, -2},
                 {5, 2}, {kW + 5, 0}, {-(kW + 5), 1}, {1, -(kH + 2)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sx << "," << c.sy);
        DepthSmoother s(kW, kH);
        Recorder r;
        r.weight = 1.0f;  // no blend: only the measured motion matters
        auto p = pattern(7, 13);
        const auto previous = p;
        s.process(p, {}, false, false, r.fn());
        auto q = pattern(5, 3);
        const auto current = q;
        s.process(q, {static_cast<double>(c.sx) / kW, static_cast<double>(c.sy) / kH}, false, false,
                  r.fn());
        double sum = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const float base = previous[std::clamp(y - c.sy, 0, kH - 1) * kW +
                                            std::clamp(x - c.sx, 0, kW - 1)];
                sum += std::fabs(current[y * kW + x] - base);
            }
        }
        EXPECT_NEAR(r.calls.back().second, sum / (kW * kH), 1e-6);
        EXPECT_EQ(q, current);
    }
}

TEST(DepthSmoother, SceneCutPublishesTheNewMapUnblended) {
    DepthSmoother s(kW, kH);
    Recorder r;
    auto p = ramp();
    s.process(p, {}, false, false, r.fn());
    std::vector<float> q(kW * kH);
    for (int i = 0; i < kW * kH; ++i) {
        q[i] = 1.0f - ramp()[i];
    }
    const auto expected = q;
    s.process(q, {}, true, true, r.fn());
    EXPECT_EQ(q, expected);
    EXPECT_EQ(s.pure(), expected);
    EXPECT_EQ(r.calls.back().second, 0.0f);
}

}  // namespace
}  // namespace ovistra
