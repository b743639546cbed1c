#pragma once

#include <QColor>

namespace ovistra::ui {

// The resting and hot looks of every face, as pure functions of the face's flags. `hot` is the
// animated hover progress: 0 resting, 1 hot, in between while the look cross-fades. Widgets only
// paint what these return.

// A halo behind content: fill, outline and the opacity of the whole layer.
struct HaloLook {
    QColor fill;
    QColor stroke;  // transparent: no outline
    double opacity = 0.0;
};

// The switch halo: `tint` at 0.35 with a `tint` at 0.6 glow, shown while hot.
struct SwitchHaloLook {
    QColor fill;
    QColor glow;
    double opacity = 0.0;
};
SwitchHaloLook switchHoverLook(const QColor& tint, double hot);

HaloLook checkboxHoverLook(double hot);
// `on` is the animated toggle progress (0 off ... 1 on).
HaloLook checkOptionLook(double on, double hot);

// A card, header or sidebar button ground: base fill, the hover fill layer over it (with its own
// opacity), outline, content colour and brightness lift.
struct FaceLook {
    QColor fill;
    QColor hoverFill;
    double hoverFillOpacity = 0.0;
    QColor stroke;
    QColor content;
    double brightness = 0.0;
};
FaceLook cardHoverLook(double hovered);
FaceLook headerButtonLook(bool on, double hovered);
struct SidebarButtonStyle {
    bool filled = false;
    bool accent = false;
    QColor iconColor;  // invalid: none given
};
FaceLook sidebarButtonLook(const SidebarButtonStyle& style, double hovered);

struct GoldCapsuleLook {
    QColor base;
    QColor hotFill;
    double hotFillOpacity = 0.0;
    QColor stroke;
    QColor text;
};
GoldCapsuleLook goldCapsuleLook(double hot);

struct MarkGlassesLook {
    QColor symbol;
    QColor fill;
    QColor stroke;
};
MarkGlassesLook markGlassesLook(bool on, double hovering);

struct DialogButtonLook {
    bool gradient = false;  // primary: a diagonal gradient under a sheen
    QColor gradientFrom;
    QColor gradientTo;
    QColor fill;  // not primary: the plain ground ...
    QColor hoverFill;
    double hoverFillOpacity = 0.0;  // ... with the hover layer over it
    QColor stroke;
    double brightness = 0.0;
    QColor shadow;  // transparent: none
    double shadowRadius = 0.0;
};
DialogButtonLook dialogButtonLook(bool primary, bool destructive, double hot);

// The slider thumb: halo opacity and thumb scale.
struct SliderThumbLook {
    double haloOpacity = 0.0;
    double scale = 1.0;
};
SliderThumbLook sliderThumbLook(double hot);

}  // namespace ovistra::ui
