/*
 * Sizes and paints the two kinds of button in a knob row, the quick-value chip and the Auto
 * capsule. A click does not flip the button's own flag: the owner handles clicked() and calls
 * setSelected() or setOn() later, which stores the flag and schedules a repaint. When painting,
 * the flag and the hover state choose a ChipLook, which paintChip() draws before the text goes on
 * top.
 */
#include "ui/panel/KnobChips.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "ui/kit/FacePainter.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Typography.h"
#include "ui/kit/UiScale.h"
#include "ui/panel/KnobModel.h"

namespace ovistra::panel {

using ui::UiScale;

namespace {
constexpr double kChipRadius = 6, kChipPadX = 7, kChipPadY = 3;
constexpr double kCapsulePadX = 9, kCapsulePadY = 3;

// Layers go from the bottom up: base fill, hover tint, outline. The order matters because a full
// tint drawn first would be hidden by the fill.
void paintChip(QPainter& p, const QRectF& r, double radius, const ChipLook& look, double line) {
    const QPainterPath shape = ui::FacePainter::roundedRect(r, radius);
    ui::FacePainter::fill(p, shape, look.fill);
    ui::FacePainter::fill(p, shape, ui::at(ui::HoverTint::fill(), look.hoverFillOpacity));
    ui::FacePainter::stroke(p, r, radius, look.stroke, line);
}
}  // namespace

ValueChip::ValueChip(const QString& name, double value, QWidget* parent)
    : QAbstractButton(parent), value_(value), hover_(new ui::HoverState(this)) {
    setObjectName(QStringLiteral("chip.") + name);
    setFocusPolicy(Qt::NoFocus);
    setText(name);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ValueChip::setSelected(bool selected) {
    selected_ = selected;
    update();
}

bool ValueChip::hovered() const {
    return hover_->hot();
}

// Measures with the same style and weight that paintEvent() draws with; change both together, or
// the name gets cut or floats in spare room. Rounding up keeps a fraction of a pixel from forcing
// an ellipsis.
QSize ValueChip::sizeHint() const {
    const QFontMetricsF fm(ui::scaledStyleFont(this, ui::TextStyle::caption2, QFont::DemiBold));
    return {static_cast<int>(
                std::ceil(fm.horizontalAdvance(text()) + 2 * UiScale::px(this, kChipPadX))),
            static_cast<int>(std::ceil(fm.height() + 2 * UiScale::px(this, kChipPadY)))};
}

// Lets a crowded row squeeze the chip to 30 scaled pixels, or leaves it at its hint if that is
// narrower. The height never gives way.
QSize ValueChip::minimumSizeHint() const {
    const QSize hint = sizeHint();
    return {std::min(hint.width(), UiScale::ipx(this, 30)), hint.height()};
}

void ValueChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ChipLook look = valueChipLook(selected_, hover_->hot());
    paintChip(p, rect(), UiScale::px(this, kChipRadius), look, UiScale::px(this, 1));
    const QFont font = ui::scaledStyleFont(this, ui::TextStyle::caption2, QFont::DemiBold);
    p.setFont(font);
    p.setPen(look.text);
    // Elides against the full width, so a squeezed chip gives up its side padding before it loses
    // letters.
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine,
               QFontMetricsF(font).elidedText(text(), Qt::ElideRight, width()));
}

AutoCapsule::AutoCapsule(QWidget* parent)
    : QAbstractButton(parent), hover_(new ui::HoverState(this)) {
    setObjectName(QStringLiteral("AutoCapsule"));
    setFocusPolicy(Qt::NoFocus);
    setText(QStringLiteral("Auto"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void AutoCapsule::setOn(bool on) {
    on_ = on;
    update();
}

bool AutoCapsule::hovered() const {
    return hover_->hot();
}

QSize AutoCapsule::sizeHint() const {
    const QFontMetricsF fm(ui::scaledStyleFont(this, ui::TextStyle::caption2, QFont::Bold));
    return {static_cast<int>(
                std::ceil(fm.horizontalAdvance(text()) + 2 * UiScale::px(this, kCapsulePadX))),
            static_cast<int>(std::ceil(fm.height() + 2 * UiScale::px(this, kCapsulePadY)))};
}

void AutoCapsule::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ChipLook look = autoCapsuleLook(on_, hover_->hot());
    // Half the height as the radius makes the ends full semicircles at every scale.
    paintChip(p, rect(), rect().height() / 2.0, look, UiScale::px(this, 1));
    p.setFont(ui::scaledStyleFont(this, ui::TextStyle::caption2, QFont::Bold));
    p.setPen(look.text);
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

}  // namespace ovistra::panel
