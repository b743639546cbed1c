/*
 * Finds the neighbouring half step by counting in halves, then clamps it to the range.
 */
#include "session/DepthStep.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ovistra {

DepthStep depthStep(double current, double direction) {
    // 2.4999999 doubles to 4.9999998; the slack lifts it past 5, so up gives 6 halves, 3.0.
    constexpr double kSlack = 0.000001;
    const double n = direction > 0 ? std::floor(2.0 * current + kSlack) + 1.0
                                   : std::ceil(2.0 * current - kSlack) - 1.0;
    // std::round rounds half away from zero.
    const double w = std::clamp(std::round(n * 0.5 * 10.0) / 10.0, 0.0, 5.0);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", w);
    return {w, std::fabs(w - current) < kSlack, text};
}

}  // namespace ovistra
