/*
 * Draws a horizontal slider and turns pointer presses and drags on it into values. Painting and
 * pointer input both run in the rectangle from trackArea(), so the thumb is drawn in the same
 * coordinates a press is read in. A left press opens a drag that lasts until the left button is
 * released, and each press or move goes through writeValueAt(), which stores the value, repaints
 * and emits. Values set from code through setValue() repaint without a signal.
 */
#include "ui/kit/ThemedSlider.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include "ui/kit/FaceLooks.h"
#include "ui/kit/FacePainter.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/ShadowPainter.h"
#include "ui/kit/Theme.h"
#include "ui/kit/UiScale.h"

namespace ovistra::ui {

namespace {
constexpr double kHeight = 20, kTrackHeight = 4, kHaloExtent = 4, kHaloGlow = 5;
constexpr double kHotScale = 1.12;
// The widget's side margins: room for a hot thumb's halo and most of its glow at either end.
constexpr double kSideMargin = 8;
}  // namespace

// The value starts at the lower bound, so an owner with another value has to hand it over with
// setValue().
ThemedSlider::ThemedSlider(double lower, double upper, std::optional<double> step,
                           double thumbSize, QWidget* parent)
    : QWidget(parent),
      lower_(lower),
      upper_(upper),
      step_(step),
      thumbSize_(thumbSize),
      value_(lower),
      clock_(&platform::Clock::system()),
      hover_(new HoverState(this)) {
    setObjectName(QStringLiteral("ThemedSlider"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The thumb's glow reaches past the 20-point height; the widget is as tall as that needs.
    UiScale::bindFixedHeight(this, kHeight + 2 * kSideMargin);
}

// Stores the value as given, neither clamped nor snapped to the step. Since valueEdited stays
// silent, a handler of that signal may call this without a loop.
void ThemedSlider::setValue(double value) {
    value_ = value;
    update();
}

bool ThemedSlider::hot() const { return hover_->hot(); }

// The margin comes off all four sides: at scale 1 a 176 × 36 widget leaves a 160 × 20 area
// starting at (8, 8).
QRectF ThemedSlider::trackArea() const {
    const double m = UiScale::px(this, kSideMargin);
    return QRectF(rect()).adjusted(m, m, -m, -m);
}

QSize ThemedSlider::sizeHint() const {
    return {UiScale::ipx(this, 160 + 2 * kSideMargin), UiScale::ipx(this, kHeight + 2 * kSideMargin)};
}

// At this width the track is just as long as the thumb, rounding aside, so the thumb has no room
// to travel.
QSize ThemedSlider::minimumSizeHint() const {
    return {UiScale::ipx(this, thumbSize_ + 2 * kSideMargin),
            UiScale::ipx(this, kHeight + 2 * kSideMargin)};
}

// Takes x in widget coordinates and makes it relative to the track area. The thumb size is scaled
// first because the area's width is already in scaled pixels.
void ThemedSlider::writeValueAt(double x) {
    const QRectF area = trackArea();
    const double s = UiScale::of(this);
    value_ = sliderValueAt(x - area.left(), area.width(), thumbSize_ * s, lower_, upper_, step_);
    update();
    emit valueEdited(value_);
}

void ThemedSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    pressPos_ = event->position();
    // A press counts as zero movement; later moves report their distance from the press point, not
    // from the previous move.
    clicks_.changed({}, UiScale::of(this));
    writeValueAt(event->position().x());
}

void ThemedSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) return QWidget::mouseMoveEvent(event);
    clicks_.changed(event->position() - pressPos_, UiScale::of(this));
    writeValueAt(event->position().x());
}

void ThemedSlider::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing another button in mid-drag leaves the drag going.
    if (!pressed_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    pressed_ = false;
    // Comes after the second press has written its value, so a reset made in response to
    // doubleClicked is not overwritten by that press.
    if (clicks_.released(clock_->now())) emit doubleClicked();
}

// Qt turns the second press of a double click into this event; it is the second click's press.
void ThemedSlider::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void ThemedSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = UiScale::of(this);
    const QRectF area = trackArea();
    const double thumb = thumbSize_ * s;
    const SliderGeometry g = sliderGeometry(area.width(), thumb, lower_, upper_, value_);
    const double midY = area.center().y();
    const double trackH = kTrackHeight * s;

    const QRectF track(area.left(), midY - trackH / 2, area.width(), trackH);
    FacePainter::fill(p, FacePainter::capsule(track), at(QColor(Qt::white), 0.14));

    // The fill ends under the thumb's centre. The gradient spans the fill rather than the whole
    // track, so its brighter end stays at the thumb for every value.
    const QRectF fill(area.left(), track.top(), std::max(0.0, g.thumbX + thumb * 0.5), trackH);
    if (fill.width() > 0) {
        QLinearGradient grad(fill.topLeft(), fill.topRight());
        grad.setColorAt(0, Theme::purpleDeep());
        grad.setColorAt(1, Theme::purple());
        p.fillPath(FacePainter::capsule(fill), grad);
    }

    const SliderThumbLook look = sliderThumbLook(hover_->progress());
    const QPointF centre(area.left() + g.thumbX + thumb / 2, midY);
    // Moving the centre to the origin and back makes the thumb grow around its own middle; a bare
    // scale would also shift it along the track.
    p.save();
    p.translate(centre);
    p.scale(look.scale, look.scale);
    p.translate(-centre);
    const QRectF thumbRect(centre.x() - thumb / 2, midY - thumb / 2, thumb, thumb);
    // Painted before the knob, so the knob covers its middle, and under the same transform, so the
    // halo grows with the thumb.
    if (look.haloOpacity > 0) {
        const double e = kHaloExtent * s;
        QPainterPath halo;
        halo.addEllipse(thumbRect.adjusted(-e, -e, e, e));
        ShadowPainter::paint(p, halo, at(Theme::purple(), 0.7 * look.haloOpacity), kHaloGlow * s);
        FacePainter::fill(p, halo, at(Theme::purple(), 0.35 * look.haloOpacity));
    }
    QPainterPath knob;
    knob.addEllipse(thumbRect);
    ShadowPainter::paint(p, knob, at(QColor(Qt::black), 0.45), 2 * s, QPointF(0, s));
    FacePainter::fill(p, knob, isEnabled() ? QColor(Qt::white) : QColor(170, 170, 170));
    p.restore();
}

}  // namespace ovistra::ui
