#pragma once

#include <algorithm>
#include <cmath>

namespace ovistra {

// The range each knob's control offers. A value from the settings file, a preset, a hotkey or a
// view is kept within it: a hand-edited file once sent a smoothing of −5 to the engine, which
// made the new frame's weight 6.
struct KnobRange {
    double lower;
    double upper;

    // Not a number takes the lower end.
    double clamp(double value) const {
        return std::isnan(value) ? lower : std::clamp(value, lower, upper);
    }
};

inline constexpr KnobRange kDepthStrengthRange{0.0, 5.0};
inline constexpr KnobRange kConvergenceRange{0.0, 1.0};
inline constexpr KnobRange kSmoothingRange{0.0, 0.9};  // the anti-flicker control
inline constexpr KnobRange kForegroundEmphasisRange{-3.0, 3.0};
inline constexpr KnobRange kEdgeRefinementRange{0.0, 4.0};

}  // namespace ovistra
