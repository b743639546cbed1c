/*
 * Holds the knobs' fixed data and display rules as plain functions, with no widgets and no stored
 * state. knobSpec() is the one source for range, step, reset value, chips and accent, from which
 * the row builds its controls. The other functions take the current value or flags and return
 * text, a match or colours, so the widgets only draw the answer.
 */
#include "ui/panel/KnobModel.h"

#include <charconv>
#include <cmath>

#include "common/Localized.h"
#include "ui/kit/Theme.h"

namespace ovistra::panel {

namespace {
// Two knob values this close are the same setting (a slider step is 0.1 at the finest).
constexpr double kSameValue = 0.001;

// printf's "%.Nf" (ties to even on the exact binary value) with a full stop whatever the
// process locale says.
QString fixed(double v, int decimals) {
    char buf[64];
    // to_chars writes no terminating zero, so the length comes from the end pointer: "-1.5" gives
    // 4. Knob values need only a few of the 64 characters.
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return QString::fromLatin1(buf, static_cast<int>(res.ptr - buf));
}
}  // namespace

std::vector<Knob> allKnobs() {
    // A new Knob has to be added here at its enum position as well; a case in knobSpec() alone
    // would not put it on screen.
    return {Knob::depth, Knob::foreground, Knob::convergence, Knob::edge, Knob::antiFlicker};
}

// Only the title depends on the language. Fields a case leaves alone keep their defaults, and
// those carry meaning: no step is a continuous slider, no chips means no chip row, and hasAuto
// stays false.
KnobSpec knobSpec(Knob knob, AppLanguage lang) {
    KnobSpec s;
    switch (knob) {
        case Knob::depth:
            s.title = localized(lang, "Depth", "ความลึก");
            s.lower = 0;
            s.upper = 5;
            s.step = 0.1;
            // Equals the Natural chip, so a double click on the slider lights that chip too.
            s.resetValue = 1.0;
            s.chips = {{QStringLiteral("Soft"), 0.5},
                       {QStringLiteral("Natural"), 1.0},
                       {QStringLiteral("Boost"), 1.5},
                       {QStringLiteral("Deep"), 2.0},
                       {QStringLiteral("Extreme"), 3.0}};
            s.accent = ui::Theme::purple();
            s.guideId = QStringLiteral("depth");
            break;
        case Knob::foreground:
            s.title = localized(lang, "Foreground Emphasis", "การเน้นวัตถุระยะใกล้");
            s.lower = -3;
            s.upper = 3;
            s.step = 0.5;
            s.resetValue = 0;
            s.accent = ui::Theme::accentTeal();
            s.guideId = QStringLiteral("foreground");
            break;
        case Knob::convergence:
            s.title = localized(lang, "Convergence", "ระนาบจอ");
            s.lower = 0;
            s.upper = 1;
            s.resetValue = 1.0;
            s.hasAuto = true;
            s.accent = ui::Theme::gold();
            s.guideId = QStringLiteral("convergence");
            break;
        case Knob::edge:
            s.title = localized(lang, "Edge Refinement", "แก้ขอบภาพ");
            s.lower = 0;
            s.upper = 4;
            s.step = 1;
            s.resetValue = 0;
            s.accent = ui::Theme::accentPink();
            s.guideId = QStringLiteral("edge");
            break;
        case Knob::antiFlicker:
            s.title = localized(lang, "Anti-Flicker", "ลดการกะพริบ");
            s.lower = 0;
            s.upper = 0.9;
            s.resetValue = 0;
            s.hasAuto = true;
            s.accent = ui::Theme::accentBlue();
            s.guideId = QStringLiteral("antiflicker");
            break;
    }
    return s;
}

QString knobValueText(Knob knob, double value, bool autoOn, double autoNow, AppLanguage lang) {
    switch (knob) {
        case Knob::depth:
            return fixed(value, 1);
        case Knob::foreground:
            // Never a signed zero; otherwise the sign is always written.
            if (std::abs(value) < kSameValue) return QStringLiteral("0.0");
            // Only positive values need a sign added, since fixed() writes the minus itself: 1.5
            // becomes "+1.5" and -1.5 becomes "-1.5".
            return (value > 0 ? QStringLiteral("+") : QString()) + fixed(value, 1);
        case Knob::convergence:
        case Knob::antiFlicker:
            // The knob's own value is ignored while Auto is on: value 0.3 with autoNow 0.42 reads
            // "Auto · 0.42".
            if (autoOn) return QStringLiteral("Auto \u00B7 ") + fixed(autoNow, 2);
            return fixed(value, 2);
        case Knob::edge:
            if (value < 0.5) return localized(lang, "Off", "ปิด");
            // Edge moves in whole steps from 0 to 4, so no decimals are shown; a fraction would be
            // cut, not rounded, and 2.9 would read "2".
            return QString::number(static_cast<long long>(std::trunc(value)));
    }
    return {};
}

// A tolerance is needed because steps of 0.1 are inexact in binary: 0.1 added ten times falls just
// short of 1.0, yet Natural must light. Depth's chips are at least 0.5 apart, so two can never
// match at once.
bool chipSelected(double value, double chipValue) {
    return std::abs(value - chipValue) < kSameValue;
}

QString knobToggleLabel(KnobToggle toggle, AppLanguage lang) {
    return toggle == KnobToggle::swapEyes ? localized(lang, "Swap L/R", "สลับตา L/R")
                                          : localized(lang, "Invert Depth", "กลับด้านความลึก");
}

QString knobToggleGuideId(KnobToggle toggle) {
    return toggle == KnobToggle::swapEyes ? QStringLiteral("swap") : QStringLiteral("invert");
}

QColor knobToggleTextColor(bool on) {
    return on ? ui::Theme::gold() : ui::at(QColor(Qt::white), 0.85);
}

QColor knobToggleBoxAccent() {
    return ui::Theme::accentGreen();
}

// A selected chip ignores the pointer and stays black on gold with no tint; hovering brightens
// only an unselected one. The braces fill ChipLook by position, and swapping two colours would
// still compile, so keep to text, fill, hover opacity, outline.
ChipLook valueChipLook(bool selected, bool hovered) {
    const bool lit = hovered && !selected;
    const QColor white(Qt::white);
    if (selected) return {QColor(Qt::black), ui::Theme::gold(), 0, ui::Theme::gold()};
    return {lit ? white : ui::at(white, 0.75), ui::Theme::card(), lit ? 1.0 : 0.0,
            lit ? ui::HoverTint::border() : ui::Theme::cardBorder()};
}

// Follows the same rules as valueChipLook(), except that the resting text is textDim() instead of
// faded white.
ChipLook autoCapsuleLook(bool on, bool hovered) {
    const bool lit = hovered && !on;
    if (on) return {QColor(Qt::black), ui::Theme::gold(), 0, ui::Theme::gold()};
    return {lit ? QColor(Qt::white) : ui::Theme::textDim(), ui::Theme::card(), lit ? 1.0 : 0.0,
            lit ? ui::HoverTint::border() : ui::Theme::cardBorder()};
}

}  // namespace ovistra::panel
