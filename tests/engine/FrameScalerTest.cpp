#include "engine/FrameScaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ovistra {
namespace {

// A screen image as the window system gives it: the fourth byte of every pixel is 0.
std::vector<std::uint32_t> screen(int w, int h, std::uint32_t (*pixel)(int x, int y)) {
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            out[static_cast<std::size_t>(y) * w + x] = pixel(x, y) & 0x00ffffffu;
        }
    }
    return out;
}

std::uint32_t noise(int x, int y) {
    return static_cast<std::uint32_t>(x * 2654435761u) ^ static_cast<std::uint32_t>(y * 40503u) ^
           static_cast<std::uint32_t>((x + y) * 97u);
}

// The area average of one channel over the screen rectangle that frame pixel (x, y) covers.
double areaMean(const std::vector<std::uint32_t>& src, int sw, int sh, int w, int h, int x, int y,
                int channel) {
    const double sx = static_cast<double>(sw) / w, sy = static_cast<double>(sh) / h;
    const double x0 = x * sx, x1 = (x + 1) * sx, y0 = y * sy, y1 = (y + 1) * sy;
    double sum = 0;
    for (int j = static_cast<int>(y0); j < sh && j < y1; ++j) {
        const double cy = std::min<double>(j + 1, y1) - std::max<double>(j, y0);
        for (int i = static_cast<int>(x0); i < sw && i < x1; ++i) {
            const double cx = std::min<double>(i + 1, x1) - std::max<double>(i, x0);
            sum += cx * cy * ((src[static_cast<std::size_t>(j) * sw + i] >> (8 * channel)) & 0xff);
        }
    }
    return sum / (sx * sy);
}

TEST(FrameScaler, ShrinksByAreaAverages) {
    // The capture sizes of a 4K screen fitted to a 1080p eye (exactly half), a 2560x1600 screen
    // to a 1440p eye and a 4K screen under a width limit of 1000.
    struct Case {
        int sw, sh, w, h;
    };
    for (const Case c : {Case{3840, 2160, 1920, 1080}, Case{2560, 1600, 2304, 1440},
                         Case{3840, 2160, 1000, 562}}) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.w << "x" << c.h);
        const auto src = screen(c.sw, c.sh, noise);
        PixelBuffer frame(c.w, c.h);
        FrameScaler::scale(reinterpret_cast<const std::uint8_t*>(src.data()), c.sw, c.sh, c.sw * 4,
                           frame);

        int mismatches = 0;
        for (int y = 0; y < c.h; ++y) {
            for (int x = 0; x < c.w; ++x) {
                const std::uint8_t* px = frame.row(y) + x * 4;
                for (int ch = 0; ch < 3; ++ch) {
                    mismatches +=
                        std::abs(px[ch] - areaMean(src, c.sw, c.sh, c.w, c.h, x, y, ch)) > 1.0 ? 1
                                                                                               : 0;
                }
                mismatches += px[3] != 255 ? 1 : 0;  // opaque, whatever the screen's fourth byte
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(FrameScaler, ThinLinesShrinkToAnEvenGreyWithoutAliasing) {
    // One-pixel black and white columns shrunk by 3.84: every frame pixel covers both kinds,
    // so none comes out near black or white (a two-tap sample would give whole columns of
    // either).
    const auto src =
        screen(3840, 2160, [](int x, int) -> std::uint32_t { return x % 2 ? 0xffffffu : 0; });
    PixelBuffer frame(1000, 562);
    FrameScaler::scale(reinterpret_cast<const std::uint8_t*>(src.data()), 3840, 2160, 3840 * 4,
                       frame);
    int lo = 255, hi = 0;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const std::uint8_t* px = frame.row(y) + x * 4;
            lo = std::min<int>(lo, px[1]);
            hi = std::max<int>(hi, px[1]);
            ASSERT_EQ(px[3], 255) << x << "," << y << ": the frame must be opaque";
        }
    }
    EXPECT_GE(lo, 90);
    EXPECT_LE(hi, 165);
}

}  // namespace
}  // namespace ovistra
