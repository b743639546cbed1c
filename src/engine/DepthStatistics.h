#pragma once

namespace ovistra {

// The smoothed figures other threads read from the depth path (mean depth for the automatic
// convergence, the depth-strength factor during fast motion, the automatic smoothing amount)
// and the counters the statistics tick takes once a second. Not locked: its owner guards it
// (the estimator's stats lock).
struct DepthStatistics {
    float meanDepthEMA = 0.5f;
    bool meanDepthInitialized = false;
    float motionEMA = 0;
    float autoSmoothingNow = 0;
    float motionDepthScaleNow = 1.0f;
    int motionRun = 0;
    int motionLowRun = 0;
    float duckMotionEMA = 0;
    float duckMinSinceRead = 1.0f;
    int reuseCount = 0;
    int cutCount = 0;
    double inferMsAccum = 0;
    int inferCount = 0;

    // One computed (or reused, with motion 0) map: updates the smoothed figures and returns the
    // temporal weight of the new map, 0.05 … 1.
    float update(float meanDepth, float motion, bool autoSmoothing, float newFrameWeight);

    // What the statistics tick reads; reading starts new counts.
    struct InferStats {
        double ms = 0;  // mean inference milliseconds, 0 when none
        int n = 0;
        int reused = 0;
        int cuts = 0;
        float duckMin = 1.0f;
    };
    InferStats take();

    // A new session: everything but the mean depth's value, the reuse count and the sums.
    void resetSession();
};

}  // namespace ovistra
