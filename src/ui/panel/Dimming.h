#pragma once

class QWidget;

namespace ovistra::panel {

// A control that a rule disables takes no input and is drawn at 0.4.
inline constexpr double kDisabledOpacity = 0.4;

void setDisabledDimmed(QWidget* w, bool disabled);
// The opacity `w` is drawn at by its own effect (1 without one).
double drawnOpacity(const QWidget* w);

}  // namespace ovistra::panel
