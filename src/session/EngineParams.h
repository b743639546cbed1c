#pragma once

namespace ovistra {

// The knobs as the engine receives them, in the engine's own units: what AppState::pushParams()
// copies into the renderer's parameters, the depth estimator's tuning fields and the render
// loop's auto-convergence flag.
struct EngineParams {
    // The renderer's parameters, replaced as one value under its lock.
    float strength = 0;
    float convergence = 0;
    bool invertDepth = false;
    bool swapEyes = false;
    float cropStrength = 0;
    bool movieSync = false;
    int ratioMode = 0;  // 1 stretch, 0 fit

    // The estimator's tuning fields, each written whole.
    float newFrameWeight = 1;
    bool autoSmoothing = false;
    float foregroundEmphasis = 0;
    int edgeRefinementIterations = 0;
    bool syncEveryFrame = false;

    // The render loop's flag.
    bool autoConvergence = false;

    bool operator==(const EngineParams&) const = default;
};

}  // namespace ovistra
