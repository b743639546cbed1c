#pragma once

class QWidget;

namespace ovistra::panel {

// A control that a rule disables takes no input and is drawn at 0.4.
inline constexpr double kDisabledOpacity = 0.4;

void setDisabledDimmed(QWidget* w, bool disabled);
// Draws `w` and everything in it at `opacity` (1: as it is); input is left alone.
void setDrawnOpacity(QWidget* w, double opacity);
// The opacity `w` is drawn at by its own effect (1 without one).
double drawnOpacity(const QWidget* w);

}  // namespace ovistra::panel
