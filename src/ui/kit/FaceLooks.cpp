/*
 * Turns a face's flags and its hover or toggle progress into the colours, opacities and sizes that
 * the widgets paint. Nothing is kept between calls, so the same input gives the same look. Most
 * transitions blend a resting value with a hot one, either as a number through lerp() or as a
 * colour through mix().
 */
#include "ui/kit/FaceLooks.h"

#include "ui/kit/Theme.h"

namespace ovistra::ui {

namespace {
const QColor kClear = QColor(0, 0, 0, 0);
const QColor kWhite = QColor(255, 255, 255);
const QColor kBlack = QColor(0, 0, 0);
// Does not clamp: a t outside 0 to 1 goes past the end values.
double lerp(double a, double b, double t) { return a + (b - a) * t; }
}  // namespace

SwitchHaloLook switchHoverLook(const QColor& tint, double hot) {
    return {at(tint, 0.35), at(tint, 0.6), hot};
}

HaloLook checkboxHoverLook(double hot) { return {HoverTint::fill(), HoverTint::border(), hot}; }

// Hover is worked into both the on and off colours before the toggle blends them, so the layer's
// opacity stays 1; tying it to hot would hide a chosen option at rest. Fully on at hot 0.5, the
// gold fill has opacity 0.20 and the outline 0.85.
HaloLook checkOptionLook(double on, double hot) {
    const QColor onFill = at(Theme::gold(), lerp(0.16, 0.24, hot));
    const QColor offFill = at(HoverTint::fill(), hot);
    const QColor onStroke = at(Theme::gold(), lerp(0.7, 1.0, hot));
    const QColor offStroke = at(HoverTint::border(), hot);
    return {mix(offFill, onFill, on), mix(offStroke, onStroke, on), 1.0};
}

FaceLook cardHoverLook(double hovered) {
    return {Theme::card(), HoverTint::fill(), hovered,
            mix(Theme::cardBorder(), HoverTint::border(), hovered), kWhite, 0.0};
}

FaceLook headerButtonLook(bool on, double hovered) {
    if (on) {
        // On a gold ground hover shows as a brightness lift, 0.03 at half progress, and the hover
        // layer stays at opacity 0.
        return {Theme::gold(), HoverTint::fill(), 0.0, Theme::gold(), kBlack, 0.06 * hovered};
    }
    return {Theme::card(),
            HoverTint::fill(),
            hovered,
            mix(Theme::cardBorder(), HoverTint::border(), hovered),
            mix(at(kWhite, 0.75), kWhite, hovered),
            0.0};
}

// The flags have an order: filled wins over accent, and accent over iconColor. An accent or given
// icon colour stays the same under the pointer, so hover then shows in the ground and outline
// only.
FaceLook sidebarButtonLook(const SidebarButtonStyle& style, double hovered) {
    if (style.filled) {
        return {Theme::gold(), HoverTint::fill(), 0.0, Theme::gold(), kBlack, 0.06 * hovered};
    }
    QColor content;
    if (style.accent) {
        content = Theme::gold();
    } else if (style.iconColor.isValid()) {
        content = style.iconColor;
    } else {
        content = mix(at(kWhite, 0.75), kWhite, hovered);
    }
    const QColor stroke = style.accent
                              ? at(Theme::gold(), lerp(0.6, 0.9, hovered))
                              : mix(Theme::cardBorder(), HoverTint::border(), hovered);
    return {Theme::card(), HoverTint::fill(), hovered, stroke, content, 0.0};
}

GoldCapsuleLook goldCapsuleLook(double hot) {
    return {at(Theme::gold(), 0.1), at(Theme::gold(), 0.18), hot,
            at(Theme::gold(), lerp(0.35, 0.8, hot)), Theme::gold()};
}

MarkGlassesLook markGlassesLook(bool on, double hovering) {
    if (on) {
        return {Theme::gold(), at(Theme::gold(), lerp(0.16, 0.3, hovering)),
                at(Theme::gold(), lerp(0.8, 1.0, hovering))};
    }
    const QColor restingStroke = at(QColor::fromRgbF(0.45, 0.45, 0.45), 0.6);
    return {mix(at(kWhite, 0.7), kWhite, hovering),
            mix(at(Theme::bg(), 0.6), at(Theme::purple(), 0.3), hovering),
            mix(restingStroke, at(Theme::purple(), 0.9), hovering)};
}

DialogButtonLook dialogButtonLook(bool primary, bool destructive, double hot) {
    DialogButtonLook l;
    // The plain button returns before destructive is read, with gradient false and brightness 0
    // left at their defaults.
    if (!primary) {
        l.fill = Theme::card();
        l.hoverFill = HoverTint::fill();
        l.hoverFillOpacity = hot;
        l.stroke = mix(Theme::cardBorder(), HoverTint::border(), hot);
        l.shadow = kClear;
        return l;
    }
    l.gradient = true;
    if (destructive) {
        l.gradientFrom = QColor::fromRgbF(0.78, 0.22, 0.28);
        l.gradientTo = QColor::fromRgbF(0.48, 0.1, 0.22);
    } else {
        l.gradientFrom = Theme::purple();
        l.gradientTo = Theme::purpleDeep();
    }
    // Outline, lift and glow grow together: at hot 0.5 the outline has opacity 0.75, the
    // brightness is 0.035, and the glow has opacity 0.525 and radius 10.
    l.stroke = at(Theme::gold(), lerp(0.6, 0.9, hot));
    l.brightness = 0.07 * hot;
    l.shadow = at(destructive ? Theme::systemRed() : Theme::purple(), lerp(0.4, 0.65, hot));
    l.shadowRadius = lerp(8.0, 12.0, hot);
    return l;
}

// The thumb grows by up to 12 percent, so it is 1.06 times its size at half progress.
SliderThumbLook sliderThumbLook(double hot) { return {hot, lerp(1.0, 1.12, hot)}; }

}  // namespace ovistra::ui
