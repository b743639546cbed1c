/*
 * Supplies the 3D-mode check's content from the current app state and reports the view's stay on
 * screen back to that state. The listed signals cover the four facts content() reads, so a new
 * fact needs its signal added there.
 */
#include "ui/dialogs/Glasses3DCheckView.h"

namespace ovistra {

Glasses3DCheckView::Glasses3DCheckView(AppState& state) : StartCheckView(state) {
    setObjectName("glasses3DCheckView");
    rebuildOn(&AppState::languageChanged, &AppState::cableWarningShownChanged,
              &AppState::singleGlassesModeChanged, &AppState::autoStartWaitingChanged);
    rebuild();
}

DialogContent Glasses3DCheckView::content() const {
    CheckFacts facts;
    if (AppState* s = state()) {
        facts = {s->language(), s->cableWarningShown(), s->singleGlassesMode(),
                 s->autoStartWaiting()};
    }
    return glassesCheckContent(facts);
}

void Glasses3DCheckView::appeared() {
    if (AppState* s = state()) {
        s->setGlassesPopupOpen(true);
        // Each stay starts without the disconnect or cable warning of an earlier one.
        s->setGlassesSawDisconnect(false);
        s->setCableWarningShown(false);
    }
}

void Glasses3DCheckView::disappeared() {
    if (AppState* s = state()) {
        s->glassesPopupClosed();
    }
}

}  // namespace ovistra
