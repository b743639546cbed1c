/*
 * Maps slider values to thumb positions and pointer positions back to values, and tells double
 * clicks from clicks and drags. Both directions share sliderGeometry, so its lower limits on
 * travel and span hold for both.
 */
#include "ui/kit/SliderMath.h"

#include <cmath>

namespace ovistra::ui {

namespace {
constexpr double kMinSpan = 0.000000001;
}

SliderGeometry sliderGeometry(double width, double thumbSize, double lower, double upper,
                              double value) {
    SliderGeometry g;
    g.usable = width - thumbSize;
    if (g.usable <= 1) g.usable = 1;
    g.span = upper - lower;
    if (g.span <= kMinSpan) g.span = kMinSpan;
    g.thumbX = g.usable * (value - lower) / g.span;
    return g;
}

double sliderValueAt(double pointerX, double width, double thumbSize, double lower, double upper,
                     std::optional<double> step) {
    // The value passed is a placeholder, as only usable and span are read. Width 200, thumb 20 and
    // range 0 to 100 leave 180 of travel, so a pointer at 100 gives (100 - 10) / 180 = 0.5, value
    // 50.
    const SliderGeometry g = sliderGeometry(width, thumbSize, lower, upper, lower);
    double t = (pointerX - thumbSize * 0.5) / g.usable;
    if (t <= 0) t = 0;
    if (t > 1) t = 1;
    double v = lower + g.span * t;
    if (step && *step > 0) {
        // Steps count from zero, not from lower, so rounding can leave the range: with lower 4 and
        // step 10, a raw 4 rounds to 0 and is lifted back to 4.
        v = *step * std::round(v / *step);  // std::round: halves away from zero
        if (v <= lower) v = lower;
        if (v > upper) v = upper;
    }
    return v;
}

void SliderClickTracker::changed(QPointF translation, double scale) {
    const double limit = kMoveThreshold * scale;
    // Once set, the flag stays until the release, even if the pointer returns to its start.
    if (std::abs(translation.x()) > limit || std::abs(translation.y()) > limit) dragMoved_ = true;
}

bool SliderClickTracker::released(platform::Clock::time_point now) {
    const bool quick = lastTapAt_ && now - *lastTapAt_ < kDoubleClickWindow;
    // Forgetting the tap here keeps a third click from pairing with the second: clicks at 0, 200
    // and 400 ms return false, true, false.
    if (!dragMoved_ && quick) {
        lastTapAt_.reset();
        dragMoved_ = false;
        return true;
    }
    if (dragMoved_) {
        lastTapAt_.reset();
    } else {
        lastTapAt_ = now;
    }
    dragMoved_ = false;
    return false;
}

}  // namespace ovistra::ui
