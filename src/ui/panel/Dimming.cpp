/*
 * Turns a widget's input on or off and sets its opacity through a graphics effect that exists only
 * while the widget is drawn below full opacity.
 */
#include "ui/panel/Dimming.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>

namespace ovistra::panel {

void setDisabledDimmed(QWidget* w, bool disabled) {
    w->setEnabled(!disabled);
    setDrawnOpacity(w, disabled ? kDisabledOpacity : 1.0);
}

void setDrawnOpacity(QWidget* w, double opacity) {
    if (opacity >= 1.0) {
        // An effect renders its widget through an offscreen pixmap: none while at full opacity.
        if (w->graphicsEffect() != nullptr) w->setGraphicsEffect(nullptr);
        return;
    }
    // An opacity effect already in place is reused; one of another kind is replaced, as a widget
    // holds a single effect and Qt deletes the old one.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    if (effect == nullptr) {
        effect = new QGraphicsOpacityEffect(w);
        w->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

double drawnOpacity(const QWidget* w) {
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(w->graphicsEffect());
    return effect != nullptr && effect->isEnabled() ? effect->opacity() : 1.0;
}

}  // namespace ovistra::panel
