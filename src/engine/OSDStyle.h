#pragma once

namespace ovistra {

// The look and timing of an on-screen message: `status` answers a setting change, `hint` is a
// longer-lived hint.
enum class OSDStyle { status, hint };

struct OSDTiming {
    double fadeIn;
    double hold;
    double fadeOut;
    double life() const { return fadeIn + hold + fadeOut; }
};

constexpr OSDTiming osdTiming(OSDStyle style) {
    return style == OSDStyle::status ? OSDTiming{0.15, 1.5, 0.3} : OSDTiming{0.3, 3.0, 0.5};
}

// The fade at `t` seconds after the first picture that showed the message; negative once its
// life is over (the message is dropped then).
constexpr double osdAlpha(OSDStyle style, double t) {
    const OSDTiming timing = osdTiming(style);
    if (t < 0.0) {
        return 0.0;
    }
    if (t < timing.fadeIn) {
        return t / timing.fadeIn;
    }
    if (t < timing.fadeIn + timing.hold) {
        return 1.0;
    }
    if (t < timing.life()) {
        const double alpha = 1.0 - (t - timing.fadeIn - timing.hold) / timing.fadeOut;
        return alpha < 0.0 ? 0.0 : alpha;
    }
    return -1.0;
}

}  // namespace ovistra
