#include "engine/DepthSmoother.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ovistra {

DepthSmoother::DepthSmoother(int width, int height)
    : w_(width),
      h_(height),
      prev_(static_cast<std::size_t>(width) * height),
      base_(prev_.size()),
      pure_(prev_.size()) {}

void DepthSmoother::reset() {
    hasPrev_ = false;
    emaInitialized_ = false;
}

void DepthSmoother::process(std::span<float> plane, const MotionShift& prevAlignDelta,
                            bool sceneCut, bool keepPure, const StatsUpdate& updateStats) {
    process(plane, prevAlignDelta, sceneCut,
            keepPure ? std::span<float>(pure_) : std::span<float>(), updateStats);
}

void DepthSmoother::process(std::span<float> plane, const MotionShift& prevAlignDelta,
                            bool sceneCut, std::span<float> pureOut,
                            const StatsUpdate& updateStats) {
    const std::size_t n = static_cast<std::size_t>(w_) * h_;

    // The border often carries letterbox bars or the model's edge artefacts; it does not move
    // the range (an outlier there is clipped instead).
    const int b = std::min({w_ / 4, h_ / 4, 8});
    float lo = std::numeric_limits<float>::max();
    float hi = std::numeric_limits<float>::lowest();
    if (w_ > 2 * b && h_ > 2 * b) {
        // as vectors (cv::minMaxIdx keeps track of positions too: as long as the two sweeps
        // below together)
        for (int y = b; y < h_ - b; ++y) {
            const float* row = plane.data() + static_cast<std::size_t>(y) * w_;
#pragma omp simd reduction(min : lo) reduction(max : hi)
            for (int x = b; x < w_ - b; ++x) {
                lo = row[x] < lo ? row[x] : lo;
                hi = row[x] > hi ? row[x] : hi;
            }
        }
    }

    if (sceneCut) {
        emaInitialized_ = false;
        hasPrev_ = false;
    }
    if (emaInitialized_) {
        emaMin_ += (lo - emaMin_) * 0.1f;
        emaMax_ += (hi - emaMax_) * 0.1f;
    } else {
        emaMin_ = lo;
        emaMax_ = hi;
        emaInitialized_ = true;
    }

    const float scale = 1.0f / std::max(emaMax_ - emaMin_, 0.0001f);
    const float offset = emaMin_;
    float* const p = plane.data();
    float* const pure = pureOut.size() >= n ? pureOut.data() : nullptr;
    // std::clamp as two selects on values, which the vectoriser takes
    const auto normalised = [scale, offset](float raw) {
        float v = (raw - offset) * scale;
        v = v < 0.0f ? 0.0f : v;
        return 1.0f < v ? 1.0f : v;
    };

    // The first map after a start or a cut goes out unblended.
    if (!hasPrev_) {
        double sum = 0;
#pragma omp simd reduction(+ : sum)
        for (std::size_t i = 0; i < n; ++i) {
            const float v = normalised(p[i]);
            p[i] = v;
            prev_[i] = v;
            sum += v;
        }
        if (pure) {
            std::copy(plane.begin(), plane.begin() + static_cast<std::ptrdiff_t>(n), pure);
        }
        updateStats(static_cast<float>(sum / static_cast<double>(n)), 0);
        hasPrev_ = true;
        return;
    }

    const int sx = static_cast<int>(std::round(w_ * prevAlignDelta.dx));
    const int sy = static_cast<int>(std::round(h_ * prevAlignDelta.dy));
    const std::vector<float>* base = &prev_;
    if (sx != 0 || sy != 0) {
        for (int y = 0; y < h_; ++y) {
            const int srcY = std::clamp(y - sy, 0, h_ - 1);
            const float* src = prev_.data() + static_cast<std::size_t>(srcY) * w_;
            float* dst = base_.data() + static_cast<std::size_t>(y) * w_;
            // dst[x] = src[clamp(x − sx, 0, w − 1)]: the edge pixel repeated, a run copied,
            // the other edge pixel repeated
            const int left = std::clamp(sx, 0, w_), right = std::clamp(w_ + sx, 0, w_);
            std::fill(dst, dst + left, src[0]);
            if (right > left) {
                std::copy(src + (left - sx), src + (right - sx), dst + left);
            }
            std::fill(dst + std::max(left, right), dst + w_, src[w_ - 1]);
        }
        base = &base_;
    }

    // One sweep normalises, keeps the pure map and measures the mean and the change against
    // the aligned previous map.
    const float* const from = base->data();
    double sum = 0;
    double motionSum = 0;
    if (pure) {
#pragma omp simd reduction(+ : sum, motionSum)
        for (std::size_t i = 0; i < n; ++i) {
            const float v = normalised(p[i]);
            p[i] = v;
            pure[i] = v;
            sum += v;
            motionSum += std::fabs(v - from[i]);
        }
    } else {
#pragma omp simd reduction(+ : sum, motionSum)
        for (std::size_t i = 0; i < n; ++i) {
            const float v = normalised(p[i]);
            p[i] = v;
            sum += v;
            motionSum += std::fabs(v - from[i]);
        }
    }
    const float mean = static_cast<float>(sum / static_cast<double>(n));
    const float motion = static_cast<float>(motionSum / static_cast<double>(n));
    const float w = updateStats(mean, motion);

    if (w < 1.0f) {
        // A pixel that changed by 0.05 or more takes the new value fully (a real edge moved);
        // smaller changes are smoothed with at least the weight w (flicker). The result is kept
        // as the next previous map in the same pass (`from` is not `prev_` when it was moved;
        // when it is, each pixel is read before it is written).
        const float ramp = (1.0f - w) / 0.05f;
        float* const keep = prev_.data();
#pragma omp simd
        for (std::size_t i = 0; i < n; ++i) {
            const float delta = p[i] - from[i];
            float alpha = w + std::fabs(delta) * ramp;
            alpha = alpha < w ? w : alpha;
            alpha = 1.0f < alpha ? 1.0f : alpha;
            const float v = from[i] + delta * alpha;
            p[i] = v;
            keep[i] = v;
        }
    } else {
        std::copy(plane.begin(), plane.begin() + static_cast<std::ptrdiff_t>(n), prev_.begin());
    }
}

}  // namespace ovistra
