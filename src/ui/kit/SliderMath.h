#pragma once

#include <optional>

#include <QPointF>

#include "platform/Clock.h"

namespace ovistra::ui {

// The arithmetic of ThemedSlider, free of widgets. Lengths are in one unit (pixels or points,
// as long as all of them are in the same one).
struct SliderGeometry {
    double usable = 1;  // width the thumb's left edge travels, at least just above 1
    double span = 1;    // upper − lower, at least 1e-9: no division by zero
    double thumbX = 0;  // the thumb's left edge for the value; not clamped
};

SliderGeometry sliderGeometry(double width, double thumbSize, double lower, double upper,
                              double value);

// The value for a pointer at `pointerX`: the thumb centred under the pointer, clamped to the
// range, rounded to `step` (halves away from zero) when given and kept inside the range.
double sliderValueAt(double pointerX, double width, double thumbSize, double lower, double upper,
                     std::optional<double> step);

// Tells a double click from a click and from a drag. A press and its release form one gesture;
// the gesture moved once its translation exceeded 2 points either way. A release that did not
// move, within 0.35 s of the previous counted click, is a double click; a third quick click
// starts over, and a drag never counts as the first click.
class SliderClickTracker {
public:
    static constexpr double kMoveThreshold = 2.0;                         // points
    static constexpr std::chrono::milliseconds kDoubleClickWindow{350};

    void changed(QPointF translation, double scale = 1.0);
    // True when this release completes a double click.
    bool released(platform::Clock::time_point now);

    bool dragMoved() const { return dragMoved_; }

private:
    std::optional<platform::Clock::time_point> lastTapAt_;  // empty: the distant past
    bool dragMoved_ = false;
};

}  // namespace ovistra::ui
