/*
 * Defines the shared colours and the three functions that derive others from them by opacity,
 * brightness or blending. Each constant is a function-local static, so it is ready whenever first
 * asked for, even by another static's initializer, and its reference stays valid until the process
 * ends.
 */
#include "ui/kit/Theme.h"

#include <algorithm>

namespace ovistra::ui {

namespace {
QColor rgb(double r, double g, double b, double a = 1.0) { return QColor::fromRgbF(r, g, b, a); }
}  // namespace

// The variable arguments let an entry give three channels, with opacity then 1, or four.
#define OVISTRA_THEME_COLOR(name, ...)          \
    const QColor& name() {                      \
        static const QColor c = rgb(__VA_ARGS__); \
        return c;                               \
    }

namespace Theme {
OVISTRA_THEME_COLOR(bg, 0.07, 0.052, 0.105)
OVISTRA_THEME_COLOR(bgDeep, 0.042, 0.032, 0.07)
OVISTRA_THEME_COLOR(card, 0.115, 0.09, 0.175)
OVISTRA_THEME_COLOR(cardBorder, 0.45, 0.33, 0.72, 0.32)
OVISTRA_THEME_COLOR(purple, 0.62, 0.44, 0.98)
OVISTRA_THEME_COLOR(purpleDeep, 0.36, 0.2, 0.68)
OVISTRA_THEME_COLOR(gold, 0.9, 0.72, 0.35)
OVISTRA_THEME_COLOR(goldDim, 0.468, 0.374, 0.254)
OVISTRA_THEME_COLOR(textDim, 1.0, 1.0, 1.0, 0.55)
OVISTRA_THEME_COLOR(accentTeal, 0.3, 0.76, 0.78)
OVISTRA_THEME_COLOR(accentPink, 0.93, 0.47, 0.66)
OVISTRA_THEME_COLOR(accentBlue, 0.42, 0.62, 0.96)
OVISTRA_THEME_COLOR(accentGreen, 0.45, 0.8, 0.55)
// Dark-appearance values of the standard red, orange, green and gray.
OVISTRA_THEME_COLOR(systemRed, 1.0, 0.271, 0.227)
OVISTRA_THEME_COLOR(systemOrange, 1.0, 0.624, 0.039)
OVISTRA_THEME_COLOR(systemGreen, 0.188, 0.82, 0.345)
OVISTRA_THEME_COLOR(systemGray, 0.557, 0.557, 0.576)
}  // namespace Theme

#undef OVISTRA_THEME_COLOR

namespace HoverTint {
const QColor& fill() {
    static const QColor c = at(Theme::purple(), 0.22);
    return c;
}
const QColor& border() {
    static const QColor c = at(Theme::purple(), 0.6);
    return c;
}
}  // namespace HoverTint

QColor at(const QColor& c, double a) {
    QColor out = c;
    // A factor above 1 can raise the opacity, up to fully opaque: 0.32 at 0.5 gives 0.16, and 0.55
    // at 2 gives 1.
    out.setAlphaF(static_cast<float>(std::clamp(c.alphaF() * a, 0.0, 1.0)));
    return out;
}

QColor brightened(const QColor& c, double amount) {
    if (amount == 0.0) return c;
    // Each channel is limited separately, so a strong lift shifts the hue towards white: gold
    // (0.9, 0.72, 0.35) lifted by 0.15 becomes (1, 0.87, 0.5). A negative amount darkens, and
    // opacity is kept.
    auto lift = [amount](float v) { return static_cast<float>(std::clamp(v + amount, 0.0, 1.0)); };
    return QColor::fromRgbF(lift(c.redF()), lift(c.greenF()), lift(c.blueF()), c.alphaF());
}

QColor mix(const QColor& from, const QColor& to, double t) {
    // The ends return the given colours unchanged, without a round trip through floats, and also
    // cover a t outside the range.
    if (t <= 0.0) return from;
    if (t >= 1.0) return to;
    // Channels are not weighted by opacity: halfway from transparent black to opaque white is a
    // half-opaque gray.
    auto lerp = [t](float a, float b) { return static_cast<float>(a + (b - a) * t); };
    return QColor::fromRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
                            lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
}

}  // namespace ovistra::ui
