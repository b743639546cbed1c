#pragma once

#include <functional>
#include <optional>

class QEasingCurve;

namespace ovistra::ui {

// The two timing curves of the design, both the standard cubic Béziers: ease-out (0, 0, 0.58, 1)
// and ease-in-out (0.42, 0, 0.58, 1).
enum class Curve { easeOut, easeInOut };

// How one animated change runs: its length and its curve.
struct Animation {
    int durationMs = 0;
    Curve curve = Curve::easeOut;

    constexpr bool operator==(const Animation& other) const {
        return durationMs == other.durationMs && curve == other.curve;
    }
};

// How far an animation of `curve` has come, 0...1, at the share `t` (0...1, clamped) of its
// duration.
double easedProgress(Curve curve, double t);
QEasingCurve easingCurve(Curve curve);

// Animations can be switched off process-wide, so screenshots and tests see every final look at
// once.
void setAnimationsEnabled(bool enabled);
bool animationsEnabled();

// Runs `change` as one animated change: views that react to it while it runs (through signals
// delivered at once) read currentAnimation() and animate what they change with it, as a layout
// that inserts a column slides it in. Nests: the innermost animation holds.
void withAnimation(Animation animation, const std::function<void()>& change);

// The animation of the change running now; none outside withAnimation() and while animations
// are off (views then change at once).
std::optional<Animation> currentAnimation();

}  // namespace ovistra::ui
