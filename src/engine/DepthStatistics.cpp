/*
 * Each map's mean depth and motion are folded into running figures that also set how strongly the
 * new map is blended in. Motion feeds two paths: one steers the automatic smoothing directly, the
 * other passes a persistence gate before it lowers the depth factor. Counters pile up between
 * reads, and a read starts them afresh.
 */
#include "engine/DepthStatistics.h"

#include <algorithm>

namespace ovistra {

float DepthStatistics::update(float meanDepth, float motion, bool autoSmoothing,
                              float newFrameWeight) {
    if (meanDepthInitialized) {
        meanDepthEMA += (meanDepth - meanDepthEMA) * 0.06f;
    } else {
        meanDepthEMA = meanDepth;
        meanDepthInitialized = true;
    }

    // Rises at once, decays over about eight maps.
    motionEMA = motion > motionEMA ? motion : motionEMA + (motion - motionEMA) * 0.12f;

    // Motion counts for the depth ducking only once it lasted four computed maps; one quiet map
    // in between is tolerated.
    float gated;
    // Motions 0.02, 0.02, 0.005, 0.02, 0.02 give runs 1, 2, 2, 3, 4, so the gate opens on the
    // fifth map.
    if (motion > 0.01f) {
        ++motionRun;
        motionLowRun = 0;
        gated = motionRun >= 4 ? motion : 0;
    } else {
        ++motionLowRun;
        if (motionLowRun >= 2) {
            motionRun = 0;
            gated = 0;
        } else {
            gated = motionRun >= 4 ? motion : 0;
        }
    }
    duckMotionEMA = gated > duckMotionEMA ? gated : duckMotionEMA + (gated - duckMotionEMA) * 0.12f;

    // The target falls from 1 at 0.01 to 0.35 at 0.04 and above; 0.025 gives level 0.5 and target
    // 0.675.
    const float level = (duckMotionEMA - 0.01f) / 0.03f;
    const float target = level <= 0 ? 1.0f : 1.0f - 0.65f * std::min(level, 1.0f);
    // Falls quickly when motion starts, recovers slowly afterwards.
    motionDepthScaleNow +=
        (target - motionDepthScaleNow) * (target < motionDepthScaleNow ? 0.2f : 0.04f);
    duckMinSinceRead = std::min(duckMinSinceRead, motionDepthScaleNow);

    float weight;
    if (autoSmoothing) {
        // Up to 0.004 the weight is 0.35; from 0.03 it is 1, so strong motion leaves no blending.
        const float amount = (motionEMA - 0.004f) / 0.026f;
        autoSmoothingNow = amount <= 0 ? 0.65f : 0.65f * (1.0f - std::min(amount, 1.0f));
        weight = 1.0f - autoSmoothingNow;
    } else {
        autoSmoothingNow = 0;
        weight = newFrameWeight;
    }
    return std::clamp(weight, 0.05f, 1.0f);
}

DepthStatistics::InferStats DepthStatistics::take() {
    InferStats out;
    out.ms = inferCount < 1 ? 0 : inferMsAccum / inferCount;
    out.n = inferCount;
    out.reused = reuseCount;
    out.cuts = cutCount;
    out.duckMin = duckMinSinceRead;
    reuseCount = 0;
    cutCount = 0;
    inferMsAccum = 0;
    inferCount = 0;
    // Restarts from the present factor, not 1, so a reduction still in force shows in the next
    // reading.
    duckMinSinceRead = motionDepthScaleNow;
    return out;
}

void DepthStatistics::resetSession() {
    // The old mean stays readable until the next update replaces it outright.
    meanDepthInitialized = false;
    motionEMA = 0;
    autoSmoothingNow = 0;
    motionDepthScaleNow = 1.0f;
    cutCount = 0;
    motionRun = 0;
    motionLowRun = 0;
    duckMotionEMA = 0;
    duckMinSinceRead = 1.0f;
}

}  // namespace ovistra
