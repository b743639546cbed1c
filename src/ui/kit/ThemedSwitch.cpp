/*
 * Draws an on/off switch whose knob position is animated apart from the checked state. A toggle
 * sends the knob's progress towards the new state, each change of that progress repaints, and the
 * paint reads both the knob's place and the track's colour from knobPosition(). A position given
 * to takeUpKnob() overrides the progress until the next paint, which shows it and then starts the
 * slide from there.
 */
#include "ui/kit/ThemedSwitch.h"

#include <QPainter>

#include "ui/kit/FaceLooks.h"
#include "ui/kit/FacePainter.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/ShadowPainter.h"
#include "ui/kit/Theme.h"
#include "ui/kit/UiScale.h"

namespace ovistra::ui {

namespace {
// The desktop's small switch: a 32 × 18 track and a 14 knob inset by 2; the mini one 26 × 15.
constexpr double kTrackW = 32, kTrackH = 18, kKnobInset = 2;
constexpr double kMiniTrackW = 26, kMiniTrackH = 15;
// Room for the halo (3) and most of its glow (5) around the track.
constexpr double kMargin = SwitchHover::kExtent + SwitchHover::kGlowRadius;
}  // namespace

void SwitchHover::paint(QPainter& p, const QRectF& content, const QColor& tint, double hot,
                        double scale) {
    if (hot <= 0.0) return;
    const SwitchHaloLook look = switchHoverLook(tint, hot);
    // At scale 1 a 32 × 18 track gets a 38 × 24 halo.
    const double e = kExtent * scale;
    const QPainterPath halo = FacePainter::capsule(content.adjusted(-e, -e, e, e));
    ShadowPainter::paint(p, halo, at(look.glow, look.opacity), kGlowRadius * scale);
    FacePainter::fill(p, halo, at(look.fill, look.opacity));
}

ThemedSwitch::ThemedSwitch(QWidget* parent)
    : QAbstractButton(parent),
      haloTint_(Theme::purple()),
      onTint_(Theme::purple()),
      hover_(new HoverState(this)),
      knob_(new EasedProgress(this, kToggleAnimationMs)) {
    setObjectName(QStringLiteral("ThemedSwitch"));
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        // A held position would go on hiding the progress in knobPosition(), so a real toggle
        // drops it first. For the same reason the checked state has to be set before takeUpKnob()
        // is called.
        heldKnob_.reset();
        knob_->follow(on, *this);
    });
    connect(knob_, &EasedProgress::changed, this, qOverload<>(&QWidget::update));
}

void ThemedSwitch::setHaloTint(const QColor& tint) {
    haloTint_ = tint;
    update();
}

// Replaces the halo's colour too, so a halo of a different colour needs setHaloTint() after this
// call.
void ThemedSwitch::setTint(const QColor& tint) {
    haloTint_ = tint;
    onTint_ = tint;
    update();
}

void ThemedSwitch::setControlSize(Size size) {
    size_ = size;
    // The size policy is fixed, so the layout has to be told to ask for the new size hint.
    updateGeometry();
    update();
}

bool ThemedSwitch::hot() const {
    return hover_->hot();
}

QRectF ThemedSwitch::trackRect() const {
    const double m = UiScale::px(this, kMargin);
    const bool mini = size_ == Size::mini;
    return QRectF(m, m, UiScale::px(this, mini ? kMiniTrackW : kTrackW),
                  UiScale::px(this, mini ? kMiniTrackH : kTrackH));
}

QSize ThemedSwitch::sizeHint() const {
    const bool mini = size_ == Size::mini;
    return {UiScale::ipx(this, (mini ? kMiniTrackW : kTrackW) + 2 * kMargin),
            UiScale::ipx(this, (mini ? kMiniTrackH : kTrackH) + 2 * kMargin)};
}

double ThemedSwitch::knobPosition() const {
    return heldKnob_ ? *heldKnob_ : knob_->value();
}

void ThemedSwitch::takeUpKnob(double from) {
    if (isVisible()) {
        heldKnob_ = from;
        update();
    }
}

// Drops an unfinished slide or held position, so the switch is at rest in its state when it is
// shown again.
void ThemedSwitch::hideEvent(QHideEvent* event) {
    QAbstractButton::hideEvent(event);
    heldKnob_.reset();
    knob_->jumpTo(isChecked());
}

// Clicks count on the track and 4 points around it, not on the whole widget, whose margin for the
// glow is 8 points wide.
bool ThemedSwitch::hitButton(const QPoint& pos) const {
    const double slop = UiScale::px(this, 4);
    return trackRect().adjusted(-slop, -slop, slop, slop).contains(pos);
}

void ThemedSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = UiScale::of(this);
    const QRectF track = trackRect();
    SwitchHover::paint(p, track, haloTint_, hover_->progress(), s);

    const double on = knobPosition();
    const QColor offTrack = at(QColor(Qt::white), 0.18);
    // Blended by the knob's place rather than the checked state, so the colour changes along with
    // the slide.
    QColor trackColor = mix(offTrack, onTint_, on);
    if (!isEnabled()) trackColor = at(trackColor, 0.5);
    FacePainter::fill(p, FacePainter::capsule(track), trackColor);

    const double inset = kKnobInset * s;
    const double d = track.height() - 2 * inset;
    // The knob travels what the insets and its own width leave. For the small track at scale 1
    // that is 32 - 4 - 14 = 14, so x runs from 10 (off) to 24 (on).
    const double x = track.left() + inset + (track.width() - 2 * inset - d) * on;
    const QRectF knobRect(x, track.top() + inset, d, d);
    QPainterPath knob;
    knob.addEllipse(knobRect);
    ShadowPainter::paint(p, knob, QColor(0, 0, 0, 90), 1.5 * s, QPointF(0, 0.5 * s));
    FacePainter::fill(p, knob, isEnabled() ? QColor(Qt::white) : QColor(200, 200, 200));
    // Runs after the knob has been drawn at the held place. The value is copied before the reset
    // empties it, and later frames follow the progress again.
    if (heldKnob_) {
        const double from = *heldKnob_;
        heldKnob_.reset();
        knob_->slideFrom(from, isChecked());
    }
}

}  // namespace ovistra::ui
