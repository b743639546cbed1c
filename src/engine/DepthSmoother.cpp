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
      delta_(prev_.size()),
      pure_(prev_.size()) {}

void DepthSmoother::reset() {
    hasPrev_ = false;
    emaInitialized_ = false;
}

void DepthSmoother::process(std::span<float> plane, const MotionShift& prevAlignDelta, bool sceneCut,
                            bool keepPure, const StatsUpdate& updateStats) {
    const std::size_t n = static_cast<std::size_t>(w_) * h_;

    // The border often carries letterbox bars or the model's edge artefacts; it does not move
    // the range (an outlier there is clipped instead).
    const int b = std::min({w_ / 4, h_ / 4, 8});
    float lo = std::numeric_limits<float>::max();
    float hi = std::numeric_limits<float>::lowest();
    for (int y = b; y < h_ - b; ++y) {
        const float* row = plane.data() + static_cast<std::size_t>(y) * w_;
        for (int x = b; x < w_ - b; ++x) {
            lo = std::min(lo, row[x]);
            hi = std::max(hi, row[x]);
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
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const float v = std::clamp((plane[i] - offset) * scale, 0.0f, 1.0f);
        plane[i] = v;
        sum += v;
    }
    const float mean = static_cast<float>(sum / static_cast<double>(n));

    if (keepPure) {
        std::copy(plane.begin(), plane.end(), pure_.begin());
    }

    // The first map after a start or a cut goes out unblended.
    if (!hasPrev_) {
        updateStats(mean, 0);
        std::copy(plane.begin(), plane.end(), prev_.begin());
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
            for (int x = 0; x < w_; ++x) {
                dst[x] = src[std::clamp(x - sx, 0, w_ - 1)];
            }
        }
        base = &base_;
    }

    double motionSum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        delta_[i] = plane[i] - (*base)[i];
        motionSum += std::fabs(delta_[i]);
    }
    const float motion = static_cast<float>(motionSum / static_cast<double>(n));
    const float w = updateStats(mean, motion);

    if (w < 1.0f) {
        // A pixel that changed by 0.05 or more takes the new value fully (a real edge moved);
        // smaller changes are smoothed with at least the weight w (flicker).
        const float ramp = (1.0f - w) / 0.05f;
        for (std::size_t i = 0; i < n; ++i) {
            const float alpha = std::clamp(w + std::fabs(delta_[i]) * ramp, w, 1.0f);
            plane[i] = (*base)[i] + delta_[i] * alpha;
        }
    }
    std::copy(plane.begin(), plane.end(), prev_.begin());
}

}  // namespace ovistra
