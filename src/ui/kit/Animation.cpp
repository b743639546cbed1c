#include "ui/kit/Animation.h"

#include <algorithm>
#include <atomic>

#include <QEasingCurve>
#include <QPointF>

namespace ovistra::ui {

namespace {

std::atomic<bool> gAnimationsEnabled{true};
// The change running now; views live on the GUI thread, so one slot serves.
std::optional<Animation> gCurrent;

}  // namespace

QEasingCurve easingCurve(Curve curve) {
    QEasingCurve c(QEasingCurve::BezierSpline);
    const QPointF c1 = curve == Curve::easeInOut ? QPointF(0.42, 0.0) : QPointF(0.0, 0.0);
    c.addCubicBezierSegment(c1, QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return c;
}

double easedProgress(Curve curve, double t) {
    return easingCurve(curve).valueForProgress(std::clamp(t, 0.0, 1.0));
}

void setAnimationsEnabled(bool enabled) {
    gAnimationsEnabled = enabled;
}

bool animationsEnabled() {
    return gAnimationsEnabled;
}

void withAnimation(Animation animation, const std::function<void()>& change) {
    const std::optional<Animation> outer = gCurrent;
    gCurrent = animation;
    // Restored also when the change throws, so a failed change leaves no animation behind.
    struct Restore {
        std::optional<Animation> outer;
        ~Restore() { gCurrent = outer; }
    } restore{outer};
    change();
}

std::optional<Animation> currentAnimation() {
    if (!animationsEnabled()) {
        return std::nullopt;
    }
    return gCurrent;
}

}  // namespace ovistra::ui
