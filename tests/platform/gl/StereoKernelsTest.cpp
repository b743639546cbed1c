// Each depth kernel on small textures, read back and compared with a plain C++ twin of its
// formula. Tolerances: 1e-5 for float kernels reading texels directly (exp() differs in the last
// bits); 4e-3 where linear filtering takes part (llvmpipe filters with 8-bit weights) or the
// output is a 16-bit float.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "platform/gl/GlContext.h"
#include "platform/gl/GlObjects.h"
#include "platform/gl/GlTestSupport.h"
#include "platform/gl/StereoPrograms.h"

namespace ovistra::platform::gl {
namespace {

using test::Plane;

// Checks the depth passes of StereoPrograms one at a time against values worked out on the CPU. A
// test fills Planes or a Frame, uploads them with floatTexture or colorTexture, runs one pass into
// an output texture and turns that back into a Plane with planeOf. The result then goes to
// expectNear or a counting loop beside the twin's Plane, and several tests also pin single texels
// to hand-derived numbers, so that an error shared by twin and shader still shows. SetUp must have
// made the context current and built the programs before a texture is created.
class StereoKernelsTest : public ::testing::Test {
protected:
    // A failed ASSERT here is fatal, so GoogleTest skips the test body and no pass runs without a
    // context or with programs that did not build.
    void SetUp() override {
        auto made = GlContext::create();
        ASSERT_TRUE(made.context) << made.error;
        context_ = std::move(made.context);
        // GL calls act on the current context, so this has to come before the build and before the
        // tests' textures.
        ASSERT_TRUE(context_->makeCurrent());
        std::string detail;
        auto error = programs_.build(test::stereoShaderSource(), detail);
        ASSERT_FALSE(error.has_value()) << detail;
    }

    // Plane row 0 becomes texel row 0, with no flip. The format may be normalised too: a mask of 0
    // and 1 uploaded as GL_R8 keeps both values exactly.
    static Texture floatTexture(const Plane& p, GLenum format = GL_R32F) {
        Texture t(format, p.w, p.h);
        std::vector<float> values = p.v;
        glBindTexture(GL_TEXTURE_2D, t.id());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, p.w, p.h, GL_RED, GL_FLOAT, values.data());
        return t;
    }
    // The pixels replace the Plane's own vector, so readFloats must give width x height values in
    // row order; fetch indexes them without a further check.
    static Plane planeOf(const Texture& t) {
        Plane p(t.width(), t.height());
        p.v = t.readFloats();
        return p;
    }

    // A BGRA frame and its float twin.
    struct Frame {
        int w, h;
        std::vector<std::uint8_t> bgra;
        // The same colours as bgra, as the 0 ... 1 values a shader reads from an RGBA8 texel.
        test::Rgb rgb;
    };
    // rgbAt gives red, green, blue and must stay within 0 ... 255: a 300 would wrap to 44 in the
    // bytes but become 1.18 in the planes, and texture and twin would no longer agree.
    static Frame makeFrame(int w, int h, const std::function<std::array<int, 3>(int, int)>& rgbAt) {
        Frame f{w,
                h,
                std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4),
                {Plane(w, h), Plane(w, h), Plane(w, h)}};
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const auto c = rgbAt(x, y);
                std::uint8_t* px = &f.bgra[(static_cast<std::size_t>(y) * w + x) * 4];
                // Blue goes first: {30, 40, 200} is stored as 200, 40, 30, 255.
                px[0] = static_cast<std::uint8_t>(c[2]);
                px[1] = static_cast<std::uint8_t>(c[1]);
                px[2] = static_cast<std::uint8_t>(c[0]);
                px[3] = 255;
                f.rgb.r.at(x, y) = c[0] / 255.0f;
                f.rgb.g.at(x, y) = c[1] / 255.0f;
                f.rgb.b.at(x, y) = c[2] / 255.0f;
            }
        }
        return f;
    }
    static Texture colorTexture(const Frame& f) {
        Texture t(GL_RGBA8, f.w, f.h);
        t.uploadBgra({f.bgra.data(), f.w, f.h, f.w * 4});
        return t;
    }

    // The sizes are compared first because fetch clamps its coordinates and would hide a mismatch.
    // A fatal failure here leaves only this helper; the calling test goes on.
    static void expectNear(const Plane& gpu, const Plane& twin, float tolerance, const char* what) {
        ASSERT_EQ(gpu.w, twin.w);
        ASSERT_EQ(gpu.h, twin.h);
        int bad = 0;
        for (int y = 0; y < gpu.h; ++y) {
            for (int x = 0; x < gpu.w; ++x) {
                const float a = gpu.fetch(x, y);
                const float b = twin.fetch(x, y);
                // The count sits behind the && so that each texel out of tolerance is counted,
                // while only the first five are printed.
                if (std::fabs(a - b) > tolerance && ++bad <= 5) {
                    ADD_FAILURE() << what << " at (" << x << ", " << y << "): gpu " << a
                                  << ", twin " << b;
                }
            }
        }
        EXPECT_EQ(bad, 0) << what;
    }

    // Declared first, destroyed last: the programs go while the context is still current.
    std::unique_ptr<GlContext> context_;
    StereoPrograms programs_;
};

// 37 x 23: not a multiple of the 16 x 16 groups, so the out-of-texture invocations run too.
Plane noisyStep() {
    Plane p(37, 23);
    for (int y = 0; y < p.h; ++y) {
        for (int x = 0; x < p.w; ++x) {
            const float base = x < 18 ? 0.25f : 0.75f;
            // The remainder runs from 0 to 10, so the noise stays within ±0.03, half the filter's
            // range sigma of 0.06. The outlier at (5, 11) comes to 0.25 - 0.018 + 0.3 = 0.532.
            const float noise = static_cast<float>(((x * 7 + y * 13) % 11) - 5) * 0.006f;
            p.at(x, y) = base + noise + (y == 11 && x == 5 ? 0.3f : 0.0f);
        }
    }
    return p;
}

// A 5 x 5 window in which each neighbour is weighted by its distance (sigma 1.3 texels) and by how
// far its depth is from the centre's (sigma 0.06).
Plane smoothTwin(const Plane& src) {
    Plane out(src.w, src.h);
    for (int y = 0; y < src.h; ++y) {
        for (int x = 0; x < src.w; ++x) {
            const double c = src.fetch(x, y);
            double sum = 0, weights = 0;
            for (int j = -2; j <= 2; ++j) {
                for (int i = -2; i <= 2; ++i) {
                    const double n = src.fetch(x + i, y + j);
                    const double dd = n - c;
                    // A neighbour 0.06 away in depth keeps exp(-0.5) = 0.61 of its distance
                    // weight; one across the 0.5 step keeps about 1e-15, so the two sides do not
                    // mix.
                    const double w = std::exp(-(i * i + j * j) / (2 * 1.3 * 1.3)) *
                                     std::exp(-dd * dd / (2 * 0.06 * 0.06));
                    sum += w * n;
                    weights += w;
                }
            }
            // The centre tap weighs exactly 1, so the sum of weights is at least 1 and the 1e-5
            // floor never decides the result here.
            out.at(x, y) = static_cast<float>(sum / std::max(weights, 1e-5));
        }
    }
    return out;
}

TEST_F(StereoKernelsTest, SmoothDepthIsTheBilateralFilterAndKeepsTheStep) {
    const Plane raw = noisyStep();
    Texture in = floatTexture(raw);
    Texture out(GL_R32F, raw.w, raw.h);
    programs_.smoothDepth(in, out);
    const Plane gpu = planeOf(out);
    const Plane twin = smoothTwin(raw);
    expectNear(gpu, twin, 1e-5f, "smoothDepth");
    // The outline stays sharp: the range weight keeps each side's level.
    EXPECT_NEAR(gpu.fetch(17, 5), 0.25f, 0.03f);
    EXPECT_NEAR(gpu.fetch(18, 5), 0.75f, 0.03f);
}

TEST_F(StereoKernelsTest, DilateDepthIsAPlusShapedMaximum) {
    Plane raw(37, 23, 0.1f);
    raw.at(10, 10) = 0.9f;  // one near texel in the middle
    raw.at(0, 0) = 0.7f;    // one in the corner (clamped taps)
    Texture in = floatTexture(raw);
    Texture out(GL_R32F, raw.w, raw.h);
    programs_.dilateDepth(in, out);
    const Plane gpu = planeOf(out);
    Plane twin(raw.w, raw.h);
    for (int y = 0; y < raw.h; ++y) {
        for (int x = 0; x < raw.w; ++x) {
            twin.at(x, y) =
                std::max({0.0f, raw.fetch(x, y), raw.fetch(x - 1, y), raw.fetch(x + 1, y),
                          raw.fetch(x, y - 1), raw.fetch(x, y + 1)});
        }
    }
    // Zero tolerance is right for a maximum: it passes on one of the stored floats and does no
    // arithmetic that could round.
    expectNear(gpu, twin, 0.0f, "dilateDepth");
    EXPECT_FLOAT_EQ(gpu.fetch(11, 10), 0.9f);
    EXPECT_FLOAT_EQ(gpu.fetch(11, 11), 0.1f) << "no diagonal taps";
}

// Takes the luma range over five horizontal taps one mask texel apart; vertical changes in colour
// do not count. The optional spread returns that range, so a caller can leave out texels too close
// to the threshold.
Plane voidMaskTwin(const test::Rgb& rgb, int w, int h, Plane* spread = nullptr) {
    Plane out(w, h);
    if (spread != nullptr) {
        *spread = Plane(w, h);
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double u = (x + 0.5) / w;
            const double v = (y + 0.5) / h;
            double lo = 1e9, hi = -1e9;
            for (int k = -2; k <= 2; ++k) {
                // Taps beyond the border collapse onto it: at x = 0 the two left taps both read
                // the edge colour, which narrows the window there.
                const double uu = std::clamp(u + static_cast<double>(k) / w, 0.0, 1.0);
                const double luma = 0.299 * rgb.r.sample(uu, v) + 0.587 * rgb.g.sample(uu, v) +
                                    0.114 * rgb.b.sample(uu, v);
                lo = std::min(lo, luma);
                hi = std::max(hi, luma);
            }
            // The comparison is strict. The gentle gradient spans four tap steps of two colour
            // texels, 8 / 255 = 0.031, and so counts as void.
            out.at(x, y) = hi - lo < 0.04 ? 1.0f : 0.0f;
            if (spread != nullptr) {
                spread->at(x, y) = static_cast<float>(hi - lo);
            }
        }
    }
    return out;
}

TEST_F(StereoKernelsTest, VoidMaskMarksFlatRegionsAtAnyBrightness) {
    struct Case {
        const char* name;
        std::function<std::array<int, 3>(int, int)> rgb;
        // Share of the mask's 851 texels that must be void. The count is exact and includes the
        // texels near the threshold that the twin comparison skips.
        float expectedVoidShare;  // -1: only compare with the twin
    };
    const Case cases[] = {
        {"black",
         [](int, int) {
             return std::array{2, 2, 2};
         },
         1.0f},
        {"mid grey",
         [](int, int) {
             return std::array{128, 128, 128};
         },
         1.0f},
        {"white",
         [](int, int) {
             return std::array{253, 253, 253};
         },
         1.0f},
        // A smooth grey ramp: one step a texel, a five-tap spread far below 0.04.
        {"gentle gradient",
         [](int x, int) {
             return std::array{40 + x, 40 + x, 40 + x};
         },
         1.0f},
        {"stripes",
         [](int x, int) {
             return (x / 4) % 2 ? std::array{255, 255, 255} : std::array{0, 0, 0};
         },
         0.0f},
        {"mixed",
         [](int x, int y) {
             return x > 40 && y > 20 ? std::array{(x * 37) % 256, 90, 30} : std::array{200, 60, 60};
         },
         -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Colour at twice the mask's size, so the taps are filtered between texels.
        const Frame frame = makeFrame(74, 46, c.rgb);
        Texture color = colorTexture(frame);
        Texture mask(GL_R8, 37, 23);
        programs_.voidMask(color, mask);
        const Plane gpu = planeOf(mask);
        Plane spread;
        const Plane twin = voidMaskTwin(frame.rgb, 37, 23, &spread);
        int bad = 0;
        int voids = 0;
        for (int y = 0; y < 23; ++y) {
            for (int x = 0; x < 37; ++x) {
                voids += gpu.fetch(x, y) > 0.5f;
                // Texels within filtering precision of the threshold may go either way.
                if (std::fabs(spread.fetch(x, y) - 0.04f) > 0.004f &&
                    gpu.fetch(x, y) != twin.fetch(x, y)) {
                    ++bad;
                }
            }
        }
        EXPECT_EQ(bad, 0);
        if (c.expectedVoidShare >= 0.0f) {
            EXPECT_EQ(voids, static_cast<int>(c.expectedVoidShare * 37 * 23));
        }
    }
}

// Works on each column alone: finds a void row near the texel, follows its run to both ends and
// fills from the depths just beyond them.
Plane bridgeTwin(const Plane& src, const Plane& mask) {
    Plane out(src.w, src.h);
    const int last = src.h - 1;
    for (int x = 0; x < src.w; ++x) {
        auto isVoid = [&](int row) { return mask.fetch(x, std::clamp(row, 0, last)) > 0.5f; };
        for (int y = 0; y < src.h; ++y) {
            int yv = -1;
            // Looks up to three rows away, nearest first and upward before downward at equal
            // distance. Rows just outside a run are therefore bridged as well: for a run 100 ...
            // 140 that is 97 ... 143.
            for (int k = 0; k <= 3 && yv < 0; ++k) {
                if (isVoid(y - k)) {
                    yv = std::clamp(y - k, 0, last);
                } else if (isVoid(y + k)) {
                    yv = std::clamp(y + k, 0, last);
                }
            }
            if (yv < 0) {
                out.at(x, y) = src.fetch(x, y);
                continue;
            }
            // The limit counts from yv in each direction separately, so a run of up to 255 rows
            // can still find both ends from its middle.
            constexpr int reach = 128;
            int y0 = yv, y1 = yv;
            while (y0 > 0 && yv - y0 < reach && isVoid(y0 - 1)) --y0;
            while (y1 < last && y1 - yv < reach && isVoid(y1 + 1)) ++y1;
            // An end counts only if the scan stopped at a non-void row before its limit. In the
            // run 10 ... 250, row 200 scans up to row 72, exactly 128 away, and so has no upper
            // anchor.
            const bool above = y0 > 0 && yv - y0 < reach;
            const bool below = y1 < last && y1 - yv < reach;
            // Four rows beyond the end is the first row that the three-row search leaves
            // unbridged; near the border the anchor is clamped into the column.
            const float dA = src.fetch(x, std::max(y0 - 4, 0));
            const float dB = src.fetch(x, std::min(y1 + 4, last));
            if (above && below) {
                // Row 120 in the run 100 ... 140 gives 21 / 42 = 0.5. Row 97 would give -2 / 42
                // and is clamped to 0, so the bridged rows outside the run take the anchor's depth
                // itself.
                const float t = std::clamp(
                    static_cast<float>(y - y0 + 1) / static_cast<float>(y1 - y0 + 2), 0.0f, 1.0f);
                out.at(x, y) = dA + (dB - dA) * t;
            } else if (below) {
                out.at(x, y) = dB;
            } else if (above) {
                out.at(x, y) = dA;
            } else {
                out.at(x, y) = src.fetch(x, y);
            }
        }
    }
    return out;
}

TEST_F(StereoKernelsTest, BridgeVoidAnchorsFollowTheRunEnds) {
    // Columns of 300 rows; each column has its own void run. Depth = row / 300, so every anchor
    // is recognisable by its value.
    constexpr int h = 300;
    struct Column {
        const char* name;
        int from, to;  // void rows, inclusive; from > to: none
    };
    const Column columns[] = {
        {"middle run", 100, 140},
        {"touches the top row", 0, 60},
        {"touches the bottom row", 250, 299},
        {"longer than 128 rows", 10, 250},
        {"no void", 1, 0},
        {"whole column", 0, 299},
    };
    const int w = static_cast<int>(std::size(columns));
    Plane depth(w, h);
    Plane mask(w, h);
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y) {
            depth.at(x, y) = static_cast<float>(y) / h;
            mask.at(x, y) = y >= columns[x].from && y <= columns[x].to ? 1.0f : 0.0f;
        }
    }
    Texture depthTex = floatTexture(depth);
    Texture maskTex = floatTexture(mask, GL_R8);
    Texture out(GL_R32F, w, h);
    programs_.bridgeVoid(depthTex, maskTex, out);
    const Plane gpu = planeOf(out);
    expectNear(gpu, bridgeTwin(depth, mask), 1e-6f, "bridgeVoid");

    auto d = [&](int row) { return static_cast<float>(row) / h; };
    // Both anchors, three rows beyond the run: row 96 above, row 144 below; blended linearly.
    EXPECT_NEAR(gpu.fetch(0, 120), d(96) + (d(144) - d(96)) * (21.0f / 42.0f), 1e-6f);
    // A run at the top row takes the anchor below only.
    EXPECT_NEAR(gpu.fetch(1, 0), d(64), 1e-6f);
    // Without an upper anchor there is no blend, so rows 0 and 30 get the same depth.
    EXPECT_NEAR(gpu.fetch(1, 30), d(64), 1e-6f);
    // At the bottom row: the anchor above only.
    EXPECT_NEAR(gpu.fetch(2, 280), d(246), 1e-6f);
    // Past 128 rows above the texel the run has no upper anchor: filled from below.
    EXPECT_NEAR(gpu.fetch(3, 200), d(254), 1e-6f);
    EXPECT_NEAR(gpu.fetch(4, 150), d(150), 1e-6f);
    // Neither anchor: the source stays.
    EXPECT_NEAR(gpu.fetch(5, 150), d(150), 1e-6f);
}

// Each output texel is a mean over 5 x 5 low-resolution depth taps, weighted by distance and by
// colour likeness, then pulled toward the window's nearest extreme where the depth range is large.
// The optional unsnapped returns the mean before that pull.
Plane jbuTwin(const Plane& low, const test::Rgb& rgb, int w, int h, float sx, float sy,
              Plane* unsnapped = nullptr) {
    Plane out(w, h);
    if (unsnapped != nullptr) {
        *unsnapped = Plane(w, h);
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double u = (x + 0.5) / w, v = (y + 0.5) / h;
            const double cr = rgb.r.sample(u, v), cg = rgb.g.sample(u, v), cb = rgb.b.sample(u, v);
            double sum = 0, weights = 0, lo = 1e9, hi = -1e9;
            for (int j = -2; j <= 2; ++j) {
                for (int i = -2; i <= 2; ++i) {
                    const double ou = static_cast<double>(i) / low.w,
                                 ov = static_cast<double>(j) / low.h;
                    // Only the depth lookup is shifted; the colour stays in place. A positive
                    // shift moves the depth picture right: with 0.05 a step at u = 0.5 appears at
                    // 0.55.
                    const double d = low.sample(u + ou - sx, v + ov - sy);
                    const double dr = rgb.r.sample(u + ou, v + ov) - cr;
                    const double dg = rgb.g.sample(u + ou, v + ov) - cg;
                    const double db = rgb.b.sample(u + ou, v + ov) - cb;
                    const double wgt = std::exp(-(i * i + j * j) / (2 * 1.6 * 1.6)) *
                                       std::exp(-(dr * dr + dg * dg + db * db) / (2 * 0.08 * 0.08));
                    sum += wgt * d;
                    weights += wgt;
                    // The range ignores the weights, so a tap across a colour edge still widens it
                    // even though it adds almost nothing to the mean.
                    lo = std::min(lo, d);
                    hi = std::max(hi, d);
                }
            }
            const double dOut = sum / std::max(weights, 1e-5);
            // A smoothstep from 0.08 to 0.20: a range of 0.14 gives e = 0.5 and a snap of 0.3, and
            // from 0.20 on the snap stays at 0.6.
            const double e = std::clamp((hi - lo - 0.08) / (0.20 - 0.08), 0.0, 1.0);
            const double snap = e * e * (3 - 2 * e) * 0.6;
            // A mean exactly halfway goes to the lower depth.
            const double target = dOut > (lo + hi) / 2 ? hi : lo;
            out.at(x, y) = static_cast<float>(dOut + (target - dOut) * snap);
            if (unsnapped != nullptr) {
                unsnapped->at(x, y) = static_cast<float>(dOut);
            }
        }
    }
    return out;
}

TEST_F(StereoKernelsTest, JbuUpsampleSnapsOnlyAcrossRealDepthEdges) {
    // A depth step between two levels over a uniform colour; the step's height decides the snap.
    struct Case {
        const char* name;
        float step;
        float shiftX;
        bool snaps;
    };
    const Case cases[] = {
        {"range 0.06: below 0.08, untouched", 0.06f, 0.0f, false},
        {"range 0.08: the lower bound, untouched", 0.08f, 0.0f, false},
        {"range 0.20: full snap", 0.20f, 0.0f, true},
        {"range 0.40 with a motion shift", 0.40f, 0.05f, true},
    };
    // One colour everywhere makes each colour weight 1, so the mean depends on distance alone and
    // the step's height is what varies.
    const Frame frame = makeFrame(64, 36, [](int, int) { return std::array{120, 110, 100}; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plane low(16, 9);
        for (int y = 0; y < low.h; ++y) {
            for (int x = 0; x < low.w; ++x) {
                low.at(x, y) = x < 8 ? 0.3f : 0.3f + c.step;
            }
        }
        Texture lowTex = floatTexture(low);
        Texture color = colorTexture(frame);
        Texture refined(GL_R16F, 32, 18);
        programs_.jbuUpsample(lowTex, color, refined, c.shiftX, 0.0f);
        const Plane gpu = planeOf(refined);
        Plane unsnapped;
        const Plane twin = jbuTwin(low, frame.rgb, 32, 18, c.shiftX, 0.0f, &unsnapped);
        expectNear(gpu, twin, 4e-3f, "jbuUpsample");
        // Next to the step on its near side the result moves 60 % of the way to the window's
        // largest depth when snapping, else stays the weighted mean.
        const int x = c.shiftX > 0 ? 19 : 17;
        // Column 17 lies just right of the step at column 16, and its taps reach both levels. The
        // shift of 0.05 moves the step to column 17.6, hence column 19 there.
        const float mean = unsnapped.fetch(x, 9);
        // For a step of 0.20 the mean is about 0.440 and the largest depth 0.5, so the snapped
        // result is about 0.476.
        const float expected = c.snaps ? mean + (0.3f + c.step - mean) * 0.6f : mean;
        EXPECT_NEAR(gpu.fetch(x, 9), expected, 4e-3f);
    }
}

TEST_F(StereoKernelsTest, JbuUpsampleFollowsColourEdges) {
    // Colour and depth edges together, plus a gentle depth ramp: the full twin comparison.
    const Frame frame = makeFrame(64, 36, [](int x, int y) {
        return x < 30 ? std::array{30, 40, 200} : std::array{220, 200 - y, 40};
    });
    Plane low(16, 9);
    for (int y = 0; y < low.h; ++y) {
        for (int x = 0; x < low.w; ++x) {
            // The ramp adds at most 0.04 across the five-row window, below the 0.08 where snapping
            // starts, so only windows that reach the step can snap. The step, at u = 0.44, lies
            // slightly left of the colour edge at 0.47.
            low.at(x, y) = (x < 7 ? 0.2f : 0.7f) + 0.01f * y;
        }
    }
    Texture lowTex = floatTexture(low);
    Texture color = colorTexture(frame);
    Texture refined(GL_R16F, 32, 18);
    programs_.jbuUpsample(lowTex, color, refined, 0.01f, -0.02f);
    expectNear(planeOf(refined), jbuTwin(low, frame.rgb, 32, 18, 0.01f, -0.02f), 4e-3f,
               "jbuUpsample");
}

}  // namespace
}  // namespace ovistra::platform::gl
