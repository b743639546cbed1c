/*
 * Turns pointer and enabled events into an on/off target and an animated value between 0 and 1.
 * HoverState filters its widget's events into a hovering flag, refresh() combines that with the
 * gate, and EasedProgress slides towards the result. Each step emits changed(), which repaints the
 * widget, whose paint code then reads progress().
 */
#include "ui/kit/HoverState.h"

#include <algorithm>

#include <QEasingCurve>
#include <QEvent>
#include <QVariantAnimation>
#include <QWidget>

namespace ovistra::ui {

EasedProgress::EasedProgress(QObject* parent, int durationMs)
    : EasedProgress(parent, Animation{durationMs, Curve::easeOut}) {}

EasedProgress::EasedProgress(QObject* parent, Animation animation)
    : QObject(parent), animation_(animation), running_(new QVariantAnimation(this)) {
    running_->setEasingCurve(easingCurve(animation_.curve));
    connect(running_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        value_ = v.toDouble();
        emit changed();
    });
}

void EasedProgress::jumpTo(bool on) {
    running_->stop();
    target_ = on;
    value_ = on ? 1.0 : 0.0;
    emit changed();
}

void EasedProgress::setTarget(bool on) {
    const double end = on ? 1.0 : 0.0;
    // Asking again for the target already being approached leaves the running slide alone;
    // restarting it would begin the easing anew.
    if (on == target_ && (value_ == end || running_->state() == QAbstractAnimation::Running)) {
        return;
    }
    run(on);
}

void EasedProgress::follow(bool on, const QWidget& view) {
    if (view.isVisible()) {
        setTarget(on);
    } else {
        jumpTo(on);
    }
}

void EasedProgress::slideFrom(double from, bool on) {
    running_->stop();
    // No signal is sent here: run() reports the value, either at once or through the animation.
    value_ = std::clamp(from, 0.0, 1.0);
    run(on);
}

void EasedProgress::run(bool on) {
    const double end = on ? 1.0 : 0.0;
    target_ = on;
    // A slide still running would overwrite value_ later, even after the branch below has set the
    // end value at once.
    running_->stop();
    if (!animationsEnabled() || value_ == end) {
        value_ = end;
        emit changed();
        return;
    }
    // A reversal mid-way takes the part of the duration that the remaining distance needs.
    const double distance = on ? 1.0 - value_ : value_;
    // With 120 ms and a value of 0.25, going on takes 90 ms and going off 30 ms. The lower bound
    // of 1 keeps a tiny distance from truncating to a zero duration.
    running_->setDuration(std::max(1, static_cast<int>(animation_.durationMs * distance)));
    running_->setStartValue(value_);
    running_->setEndValue(end);
    running_->start();
}

HoverState::HoverState(QWidget* widget, Gate gate)
    : QObject(widget),
      widget_(widget),
      gate_(gate),
      progress_(new EasedProgress(this, kHoverAnimationMs)) {
    widget->installEventFilter(this);
    connect(progress_, &EasedProgress::changed, this, [this] {
        if (widget_) widget_->update();
    });
}

void HoverState::setHovering(bool hovering) {
    hovering_ = hovering;
    refresh();
}

bool HoverState::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget_) {
        switch (event->type()) {
            case QEvent::Enter:
                if (followsPointer_) setHovering(true);
                break;
            case QEvent::Leave:
                if (followsPointer_) setHovering(false);
                break;
            // The hovering flag is kept while the widget is disabled, so enabling it under a
            // resting pointer makes it hot without a new Enter.
            case QEvent::EnabledChange:
                refresh();
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void HoverState::refresh() {
    const bool enabled = widget_ && widget_->isEnabled();
    const bool hotNow = hovering_ && (gate_ == Gate::always || enabled);
    // Read before setTarget() changes it. The signal goes out afterwards, so a slot that calls
    // hot() sees the new state.
    const bool was = progress_->target();
    progress_->setTarget(hotNow);
    if (was != hotNow) emit hotChanged(hotNow);
}

}  // namespace ovistra::ui
