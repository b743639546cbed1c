#pragma once

namespace ovistra {

// The five knobs of the depth path, set together by the session's knob push and read by the
// depth thread once per step as one snapshot. The snapshot in force when a map was computed is
// also what the reuse test compares against: any change of a knob makes the next frame compute.
struct DepthTuning {
    float newFrameWeight = 0.5f;       // temporal weight of a new map without automatic smoothing
    bool autoSmoothing = false;        // the weight follows the motion instead
    float foregroundEmphasis = 0.0f;   // used clamped to −3 … 3
    int edgeRefinementIterations = 0;  // used clamped to 0 … 10
    bool syncEveryFrame = false;       // movie sync: no 32 ms spacing, per-frame maps kept

    // Floats are compared exactly: the key must change whenever a knob was touched.
    bool operator==(const DepthTuning&) const = default;
};

}  // namespace ovistra
