#pragma once

#include <algorithm>

namespace ovistra {

// Movement of the picture's content as a fraction of the frame: positive dx = moved right,
// positive dy = moved down.
struct MotionShift {
    double dx = 0;
    double dy = 0;

    MotionShift operator+(const MotionShift& o) const { return {dx + o.dx, dy + o.dy}; }
    MotionShift operator-(const MotionShift& o) const { return {dx - o.dx, dy - o.dy}; }
    bool operator==(const MotionShift&) const = default;
};

// The shift handed to the renderer with a depth map: two floats, each within −0.3 … 0.3 (a map
// is never moved by more than 30 % of the frame, however far the picture went).
struct DepthShift {
    float dx = 0;
    float dy = 0;

    static DepthShift clamped(const MotionShift& s) {
        return {static_cast<float>(std::clamp(s.dx, -0.3, 0.3)),
                static_cast<float>(std::clamp(s.dy, -0.3, 0.3))};
    }
    bool operator==(const DepthShift&) const = default;
};

}  // namespace ovistra
