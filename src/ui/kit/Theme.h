#pragma once

#include <QColor>

namespace ovistra::ui {

// The palette every window shares: dark purple with gold highlights. Each colour is made once,
// on first use.
namespace Theme {
const QColor& bg();
const QColor& bgDeep();
const QColor& card();
const QColor& cardBorder();
const QColor& purple();
const QColor& purpleDeep();
const QColor& gold();
const QColor& goldDim();
const QColor& textDim();
const QColor& accentTeal();
const QColor& accentPink();
const QColor& accentBlue();
const QColor& accentGreen();
// The standard system colours the views use, in their dark-appearance variants.
const QColor& systemRed();
const QColor& systemOrange();
const QColor& systemGreen();
const QColor& systemGray();
}  // namespace Theme

// The two colours of every hover effect.
namespace HoverTint {
const QColor& fill();    // purple at 0.22
const QColor& border();  // purple at 0.6
}  // namespace HoverTint

// "X at a": X with its own opacity multiplied by a (so a translucent colour stays translucent).
QColor at(const QColor& c, double a);

// A brightness lift as the faces use it: `amount` added to each colour channel, clamped to 1.
QColor brightened(const QColor& c, double amount);

// The colour `t` of the way from `from` to `to` (t in 0...1), channel by channel, opacity too;
// hover looks cross-fade with it.
QColor mix(const QColor& from, const QColor& to, double t);

}  // namespace ovistra::ui
