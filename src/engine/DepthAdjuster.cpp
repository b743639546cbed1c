/*
 * Reshapes a finished depth plane in place, in two optional stages that apply runs in a fixed
 * order. Edge refinement comes first: refineEdges measures local contrast, turns it into a weight
 * per pixel and pulls strong edges towards the nearest blurred neighbour. The foreground curve
 * follows as a table lookup; lutFor fills the table from fgMapLevel and keeps it until another
 * level is asked for. The scratch buffers and the table are members reused between calls, so one
 * instance serves one caller at a time.
 */
#include "engine/DepthAdjuster.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>

namespace ovistra {

// Positive levels use a soft-plus knee, nearly flat below it and straight above, which gives near
// values the larger share of the output. Negative levels use the inverse form, steep close to 0.
// Level 0 and levels outside −3 … 3 return x unchanged.
float DepthAdjuster::fgMapLevel(int level, double x) {
    // Each curve is normalised so that 0 maps to 0 and 1 to 1; the constants are its values at
    // the two ends.
    double r;
    switch (level) {
        case 1:
            r = (std::log(1 + std::exp(12 * (x - 0.343))) - 0.01617804941281534) /
                7.868198602791226;
            break;
        case 2:
            r = (std::log(1 + std::exp(12 * (x - 0.515))) - 0.002068287472717944) /
                5.820894923024155;
            break;
        case 3:
            r = (std::log(1 + std::exp(12 * (x - 0.687))) - 0.000262796286749642) /
                3.7788452071856105;
            break;
        case -1:
            r = (std::log(std::max(std::exp(7.8788 * (x + 0.002102)) - 1, 0.000001)) +
                 4.092398351636137) /
                11.987387052526273;
            break;
        case -2:
            r = (std::log(std::max(std::exp(6.2626 * (x + 0.0003)) - 1, 0.000001)) +
                 6.276193111885117) /
                12.538767374554892;
            break;
        case -3:
            r = (std::log(std::max(std::exp(3.4343 * (x + 0.0001)) - 1, 0.000001)) +
                 7.976355531725335) /
                11.378231005671463;
            break;
        default:
            r = x;
            break;
    }
    return static_cast<float>(r);
}

const std::vector<float>& DepthAdjuster::lutFor(float e) {
    e = std::clamp(e, -kMaxEmphasis, kMaxEmphasis);
    // hasLut_ is tested too because fgLutScale_ starts at 0: a first request for level 0 would
    // otherwise match an empty table.
    if (hasLut_ && std::fabs(e - fgLutScale_) < 0.0001f) {
        return fgLut_;
    }
    const float a = std::fabs(e);
    // Level −2.25 gives g = 2, c = 3 and frac = 0.25, so the table is three quarters level −2 and
    // one quarter level −3.
    const int g = static_cast<int>(std::floor(a));
    const int c = static_cast<int>(std::ceil(a));
    const int sign = e > 0 ? 1 : -1;
    const float frac = a - static_cast<float>(g);
    fgLut_.resize(kLutSize);
    for (int i = 0; i < kLutSize; ++i) {
        const double x = i / 1024.0;
        float r = fgMapLevel(sign * g, x);
        if (frac > 0) {
            r += frac * (fgMapLevel(sign * c, x) - r);
        }
        fgLut_[i] = r;
    }
    fgLutScale_ = e;
    hasLut_ = true;
    return fgLut_;
}

void DepthAdjuster::parallelRows(int height, const std::function<void(int)>& row) {
    // Rounds up to keep a partial strip: 70 rows give 3 strips, the last covering rows 64 to 69.
    const int strips = (height + 31) / 32;
    cv::parallel_for_(cv::Range(0, strips), [&](const cv::Range& range) {
        for (int k = range.start; k < range.end; ++k) {
            for (int y = 32 * k; y < std::min(32 * k + 32, height); ++y) {
                row(y);
            }
        }
    });
}

void DepthAdjuster::refineEdges(std::span<float> plane, int w, int h) {
    const std::size_t n = static_cast<std::size_t>(w) * h;
    float* p = plane.data();
    float* weight = edgeWeight_.data();
    float* blur = edgeBlur_.data();

    // (a) local depth range in the 3 × 3 neighbourhood, cut at the plane's edges
    parallelRows(h, [&](int y) {
        const int y0 = std::max(y - 1, 0), y1 = std::min(y + 1, h - 1);
        for (int x = 0; x < w; ++x) {
            const int x0 = std::max(x - 1, 0), x1 = std::min(x + 1, w - 1);
            float lo = p[y0 * w + x0], hi = lo;
            for (int yy = y0; yy <= y1; ++yy) {
                for (int xx = x0; xx <= x1; ++xx) {
                    lo = std::min(lo, p[yy * w + xx]);
                    hi = std::max(hi, p[yy * w + xx]);
                }
            }
            weight[static_cast<std::size_t>(y) * w + x] = hi - lo;
        }
    });

    // (b) standardise the edge strength, clipped at three deviations, then spread over 0 … 1
    double sum = 0, sumSq = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += weight[i];
        sumSq += static_cast<double>(weight[i]) * weight[i];
    }
    const double mean = sum / static_cast<double>(n);
    // Rounding can push this difference slightly below 0 on an almost flat plane, hence the max
    // before the square root; the small addend keeps s finite when nothing varies.
    const double variance = sumSq / static_cast<double>(n) - mean * mean;
    const double s = 1.0 / (std::sqrt(std::max(variance, 0.0)) + 0.000001);
    float zmin = 3.0f, zmax = -3.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const float z = static_cast<float>(std::clamp((weight[i] - mean) * s, -3.0, 3.0));
        weight[i] = z;
        zmin = std::min(zmin, z);
        zmax = std::max(zmax, z);
    }
    // On a flat plane each z is 0 and the span is just 0.000001, so the weight in (d) becomes 0
    // and the depth stays as it is.
    const float span = zmax - zmin + 0.000001f;

    // (c) 3 × 3 blur (a small Gaussian in 1/256ths), edges replicated
    static constexpr int kKernel[3][3] = {{21, 31, 21}, {31, 48, 31}, {21, 31, 21}};
    parallelRows(h, [&](int y) {
        for (int x = 0; x < w; ++x) {
            float acc = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                const int yy = std::clamp(y + dy, 0, h - 1);
                for (int dx = -1; dx <= 1; ++dx) {
                    const int xx = std::clamp(x + dx, 0, w - 1);
                    acc += kKernel[dy + 1][dx + 1] * p[yy * w + xx];
                }
            }
            // The kernel entries add up to 256 (4 × 21 + 4 × 31 + 48), so a flat area keeps its
            // value.
            blur[static_cast<std::size_t>(y) * w + x] = acc / 256.0f;
        }
    });

    // (d) strong edges take the neighbourhood's nearest blurred value; flat areas stay
    parallelRows(h, [&](int y) {
        const int y0 = std::max(y - 1, 0), y1 = std::min(y + 1, h - 1);
        for (int x = 0; x < w; ++x) {
            const int x0 = std::max(x - 1, 0), x1 = std::min(x + 1, w - 1);
            float m = blur[y0 * w + x0];
            for (int yy = y0; yy <= y1; ++yy) {
                for (int xx = x0; xx <= x1; ++xx) {
                    m = std::max(m, blur[yy * w + xx]);
                }
            }
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            const float f = (weight[i] - zmin) / span;
            // Writing in place works because the neighbours come from the blur buffer and p[i] is
            // the one plane value read here. With m = 0.8, p = 0.4 and f = 0.25 the result is 0.5.
            p[i] = m * f + p[i] * (1.0f - f);
        }
    });
}

void DepthAdjuster::apply(std::span<float> plane, int width, int height, int edgeIterations,
                          float emphasis) {
    const std::size_t n = static_cast<std::size_t>(width) * height;
    if (edgeIterations > 0) {
        const int passes = std::min(edgeIterations, kMaxEdgePasses);
        if (edgeWeight_.size() != n) {
            edgeWeight_.assign(n, 0);
            edgeBlur_.assign(n, 0);
        }
        for (int pass = 0; pass < passes; ++pass) {
            refineEdges(plane, width, height);
        }
    }

    const float e = std::clamp(emphasis, -kMaxEmphasis, kMaxEmphasis);
    // Below this threshold the lookup is skipped, and with it the clamping of the values to 0 … 1.
    if (std::fabs(e) >= 0.001f) {
        const std::vector<float>& table = lutFor(e);
        for (std::size_t i = 0; i < n; ++i) {
            const float x = std::clamp(plane[i], 0.0f, 1.0f) * 1024.0f;
            const int k = static_cast<int>(x);
            // A depth of 0.3 gives x = 307.2, a fifth of the way from table[307] to table[308]. A
            // depth of 1 gives k = 1024, where k + 1 would lie past the table.
            plane[i] = k < 1024 ? table[k] + (x - k) * (table[k + 1] - table[k]) : table[1024];
        }
    }
}

}  // namespace ovistra
