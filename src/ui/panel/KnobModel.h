#pragma once

#include <optional>
#include <vector>

#include <QColor>
#include <QString>

#include "common/SettingsEnums.h"

namespace ovistra::panel {

// The 3D image knobs: five sliders and two checkboxes that shape the stereo picture while the
// user watches it. None of them restarts a session.

enum class Knob { depth, foreground, convergence, edge, antiFlicker };

struct KnobChip {
    QString name;  // the same in both languages
    double value;
};

struct KnobSpec {
    QString title;
    double lower = 0;
    double upper = 1;
    std::optional<double> step;  // none: continuous
    double resetValue = 0;       // what a double click sets
    bool hasAuto = false;        // an "Auto" capsule that takes the slider over while on
    std::vector<KnobChip> chips;
    QColor accent;
    QString guideId;
};

// The knobs in the order of the stack.
std::vector<Knob> allKnobs();
KnobSpec knobSpec(Knob knob, AppLanguage lang);

// The value box: `value` is the knob's own value; with Auto on (convergence, anti-flicker) the
// box shows `autoNow`, the value the engine is using, prefixed "Auto · ".
QString knobValueText(Knob knob, double value, bool autoOn, double autoNow, AppLanguage lang);

// While Auto is on the slider is dimmed and takes no pointer input at all (no drag, no reset).
inline bool knobSliderInteractive(const KnobSpec& spec, bool autoOn) {
    return !(spec.hasAuto && autoOn);
}
inline double knobSliderOpacity(const KnobSpec& spec, bool autoOn) {
    return knobSliderInteractive(spec, autoOn) ? 1.0 : 0.35;
}

bool chipSelected(double value, double chipValue);

// The two checkboxes of the last box, left to right.
enum class KnobToggle { swapEyes, invertDepth };
QString knobToggleLabel(KnobToggle toggle, AppLanguage lang);
QString knobToggleGuideId(KnobToggle toggle);
QColor knobToggleTextColor(bool on);
QColor knobToggleBoxAccent();

// The looks of a value chip and of the Auto capsule: text, base fill, hover layer, outline.
struct ChipLook {
    QColor text;
    QColor fill;
    double hoverFillOpacity = 0;
    QColor stroke;
};
ChipLook valueChipLook(bool selected, bool hovered);
ChipLook autoCapsuleLook(bool on, bool hovered);

}  // namespace ovistra::panel
