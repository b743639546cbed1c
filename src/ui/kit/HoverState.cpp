#include "ui/kit/HoverState.h"

#include <algorithm>
#include <atomic>

#include <QEasingCurve>
#include <QEvent>
#include <QVariantAnimation>
#include <QWidget>

namespace ovistra::ui {

namespace {

std::atomic<bool> gAnimationsEnabled{true};

// The standard ease-out timing curve: a cubic Bézier through (0.58, 1).
QEasingCurve easeOut() {
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return c;
}

}  // namespace

EasedProgress::EasedProgress(QObject* parent, int durationMs)
    : QObject(parent), durationMs_(durationMs), animation_(new QVariantAnimation(this)) {
    animation_->setEasingCurve(easeOut());
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        value_ = v.toDouble();
        emit changed();
    });
}

void EasedProgress::setTarget(bool on) {
    const double end = on ? 1.0 : 0.0;
    if (on == target_ && (value_ == end || animation_->state() == QAbstractAnimation::Running)) {
        return;
    }
    target_ = on;
    animation_->stop();
    if (!animationsEnabled() || value_ == end) {
        value_ = end;
        emit changed();
        return;
    }
    // A reversal mid-way takes the part of the duration that the remaining distance needs.
    const double distance = on ? 1.0 - value_ : value_;
    animation_->setDuration(std::max(1, static_cast<int>(durationMs_ * distance)));
    animation_->setStartValue(value_);
    animation_->setEndValue(end);
    animation_->start();
}

void EasedProgress::setAnimationsEnabled(bool enabled) { gAnimationsEnabled = enabled; }
bool EasedProgress::animationsEnabled() { return gAnimationsEnabled; }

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
    const bool was = progress_->target();
    progress_->setTarget(hotNow);
    if (was != hotNow) emit hotChanged(hotNow);
}

}  // namespace ovistra::ui
