#include "engine/AreaDownscaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ovistra {
namespace {

// Independent, distinct B, G and R content (and a non-opaque alpha the result must not carry).
PixelBuffer patternFrame(int w, int h, int padBytes = 0) {
    const std::size_t rowBytes =
        static_cast<std::size_t>(w) * 4 + static_cast<std::size_t>(padBytes);
    PixelBuffer b(w, h, platform::makeHeapFrameMemory(rowBytes * static_cast<std::size_t>(h)));
    b.bytesPerRow = static_cast<int>(rowBytes);
    std::fill(b.bytes().begin(), b.bytes().end(), 0xAB);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* px = b.row(y) + x * 4;
            px[0] = static_cast<std::uint8_t>((x * 37 + y * 11) % 256);
            px[1] = static_cast<std::uint8_t>((x / 3) % 2 ? 255 : 0);  // thin stripes
            px[2] = static_cast<std::uint8_t>((x * x + 3 * y * y) % 251);
            px[3] = 17;
        }
    }
    return b;
}

// The exact area average in double: each source pixel weighted by how much of the destination
// pixel's rectangle it covers.
double areaMean(const PixelBuffer& src, int dw, int dh, int dx, int dy, int c) {
    const double sx = static_cast<double>(src.width) / dw,
                 sy = static_cast<double>(src.height) / dh;
    const auto overlap = [](double a0, double a1, int i) {
        return std::max(0.0, std::min(a1, i + 1.0) - std::max(a0, double(i)));
    };
    double sum = 0;
    for (int y = static_cast<int>(dy * sy);
         y < std::min(src.height, static_cast<int>(std::ceil((dy + 1) * sy))); ++y) {
        for (int x = static_cast<int>(dx * sx);
             x < std::min(src.width, static_cast<int>(std::ceil((dx + 1) * sx))); ++x) {
            sum += overlap(dy * sy, (dy + 1) * sy, y) * overlap(dx * sx, (dx + 1) * sx, x) *
                   src.row(y)[x * 4 + c];
        }
    }
    return sum / (sx * sy);
}

TEST(AreaDownscaler, MatchesTheExactAreaAverage) {
    struct Case {
        int sw, sh, dw, dh, pad;
    };
    const Case cases[] = {
        {384, 216, 32, 18, 0},      // whole factor, as the estimator tests use
        {1920, 1080, 518, 518, 0},  // the packaged model: 3.7 across, 2.08 down
        {1920, 1080, 518, 294, 0}, {1366, 768, 256, 256, 12},  // padded rows
        {100, 60, 100, 30, 0},                                 // one direction unscaled
        {7, 5, 1, 1, 0},                                       // everything into one pixel
    };
    AreaDownscaler downscaler;  // one instance: its tables must follow a change of sizes
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
        const PixelBuffer src = patternFrame(c.sw, c.sh, c.pad);
        PixelBuffer dst(c.dw, c.dh);
        ASSERT_TRUE(downscaler.resize(src, dst));
        int worst = 0;
        for (int y = 0; y < c.dh; ++y) {
            for (int x = 0; x < c.dw; ++x) {
                for (int ch = 0; ch < 3; ++ch) {
                    const double expected = areaMean(src, c.dw, c.dh, x, y, ch);
                    const int got = dst.row(y)[x * 4 + ch];
                    // float sums: within one step of the exact value, never more
                    worst = std::max(worst,
                                     static_cast<int>(std::ceil(std::fabs(got - expected) - 0.5)));
                }
                ASSERT_EQ(dst.row(y)[x * 4 + 3], 255);
            }
        }
        EXPECT_LE(worst, 1);
    }
}

// 2 x 2 means of a picture, rounded: one mip level.
PixelBuffer halvedFrame(const PixelBuffer& src) {
    PixelBuffer out(src.width / 2, src.height / 2);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            for (int c = 0; c < 4; ++c) {
                const int sum = src.row(2 * y)[8 * x + c] + src.row(2 * y)[8 * x + 4 + c] +
                                src.row(2 * y + 1)[8 * x + c] + src.row(2 * y + 1)[8 * x + 4 + c];
                out.row(y)[4 * x + c] = static_cast<std::uint8_t>((sum + 2) / 4);
            }
        }
    }
    return out;
}

// The model-input form: the same picture as R, G, B planes of normalised floats, differing from
// the byte picture only by the byte's rounding; a frame at least twice the input each way is
// halved first (the area average is then of the halved picture); an enlargement goes through
// the byte picture.
TEST(AreaDownscaler, PlanesHoldTheNormalisedPicture) {
    const platform::InputNormalization norm;  // ImageNet mean and std
    struct Case {
        int sw, sh, dw, dh;
        int halvings;
        double tolerance;  // in bytes
    };
    const Case cases[] = {
        {1920, 1080, 518, 518, 1, 0.5 + 1e-3}, {3840, 2160, 518, 294, 2, 0.5 + 1e-3},
        {1366, 768, 256, 256, 1, 0.5 + 1e-3},  {384, 216, 32, 18, 3, 0.5 + 1e-3},  // down to 48x27
        {1000, 700, 518, 518, 0, 0.5 + 1e-3},  {40, 20, 20, 30, 0, 1e-3}};
    AreaDownscaler downscaler;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
        PixelBuffer src = patternFrame(c.sw, c.sh);
        const std::size_t n = static_cast<std::size_t>(c.dw) * c.dh;
        std::vector<float> planes(n * 3, -99.0f);
        ASSERT_TRUE(downscaler.resizeToPlanes(src, c.dw, c.dh, norm, planes));
        for (int i = 0; i < c.halvings; ++i) {
            src = halvedFrame(src);
        }
        PixelBuffer bytes(c.dw, c.dh);
        ASSERT_TRUE(AreaDownscaler().resize(src, bytes));
        double worst = 0;
        for (int y = 0; y < c.dh; ++y) {
            for (int x = 0; x < c.dw; ++x) {
                for (int ch = 0; ch < 3; ++ch) {  // plane 0 is red: byte 2
                    const float v = planes[static_cast<std::size_t>(ch) * n +
                                           static_cast<std::size_t>(y) * c.dw + x];
                    const double asByte = (v * norm.std[ch] + norm.mean[ch]) * 255.0;
                    worst = std::max(worst, std::fabs(asByte - bytes.row(y)[x * 4 + (2 - ch)]));
                }
            }
        }
        EXPECT_LE(worst, c.tolerance);
    }
    std::vector<float> tooSmall(10);
    EXPECT_FALSE(downscaler.resizeToPlanes(patternFrame(40, 20), 8, 8, norm, tooSmall));
}

// Destination rows are shared out in strips that may run on worker threads, each strip halving
// only the source rows its own rows cover: the result must not depend on how the rows were
// shared, down to the last bit, at the frame sizes where threads are used (odd sizes, strips
// of unequal height, a strip boundary inside a halved row pair, fewer rows than strips).
TEST(AreaDownscaler, ThreadedStripsGiveTheSamePictureAsOneThread) {
    const platform::InputNormalization norm;
    struct Case {
        int sw, sh, dw, dh;
    };
    const Case cases[] = {
        {1920, 1080, 518, 294},  // the packaged model: halved once, then 1.85 each way
        {1922, 1082, 519, 293},  // halved once, odd destination
        {1921, 1081, 518, 294},  // odd source: no halving
        {3842, 2162, 517, 295},  // halvable once only
        {3840, 2160, 518, 294},  // halved twice
        {1280, 722, 13, 7},      // fewer destination rows than strips
        {1280, 720, 640, 1},     // everything into one row
    };
    AreaDownscaler threaded;
    AreaDownscaler oneThread(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
        const PixelBuffer src = patternFrame(c.sw, c.sh, 8);
        const std::size_t n = static_cast<std::size_t>(c.dw) * c.dh * 3;
        std::vector<float> a(n, -99.0f), b(n, -77.0f);
        ASSERT_TRUE(threaded.resizeToPlanes(src, c.dw, c.dh, norm, a));
        ASSERT_TRUE(oneThread.resizeToPlanes(src, c.dw, c.dh, norm, b));
        EXPECT_EQ(0, std::memcmp(a.data(), b.data(), n * sizeof(float)));

        PixelBuffer bytesA(c.dw, c.dh), bytesB(c.dw, c.dh);
        ASSERT_TRUE(threaded.resize(src, bytesA));
        ASSERT_TRUE(oneThread.resize(src, bytesB));
        EXPECT_TRUE(std::equal(bytesA.bytes().begin(), bytesA.bytes().end(), bytesB.bytes().begin(),
                               bytesB.bytes().end()));
    }
}

TEST(AreaDownscaler, UpscalingAndBadInput) {
    AreaDownscaler downscaler;
    // a destination larger than the source in one direction is interpolated, still filled
    const PixelBuffer small = patternFrame(40, 20);
    PixelBuffer taller(20, 30);
    std::fill(taller.bytes().begin(), taller.bytes().end(), 0);
    ASSERT_TRUE(downscaler.resize(small, taller));
    EXPECT_NE(std::count(taller.bytes().begin(), taller.bytes().end(), 0),
              static_cast<long>(taller.bytes().size()));

    // rows shorter than the width say: a malformed frame, refused
    PixelBuffer malformed = patternFrame(40, 20);
    malformed.bytesPerRow = 40 * 4 - 4;
    PixelBuffer empty;
    PixelBuffer dst(8, 8);
    EXPECT_FALSE(downscaler.resize(malformed, dst));
    EXPECT_FALSE(downscaler.resize(empty, dst));
    EXPECT_FALSE(downscaler.resize(small, empty));
}

}  // namespace
}  // namespace ovistra
