/*
 * Supplies the armed dialog's content from the app state and ties the armed start to the view's
 * stay on screen. Appearing resets the popup flags; disappearing disarms the shared window before
 * the state hears that the popup has closed.
 */
#include "ui/dialogs/Glasses3DArmedView.h"

#include "ui/dialogs/Glasses3DCheckWindow.h"

namespace ovistra {

Glasses3DArmedView::Glasses3DArmedView(AppState& state, ArmedVariant variant)
    : StartCheckView(state), variant_(std::move(variant)) {
    setObjectName("glasses3DArmedView");
    rebuildOn(&AppState::languageChanged, &AppState::cableWarningShownChanged,
              &AppState::hotkeysEnabledChanged, &AppState::hotkeyFailuresChanged);
    rebuild();
}

DialogContent Glasses3DArmedView::content() const {
    // Without a state the default facts are used, so the variant's content can still be built.
    ArmedFacts facts;
    if (AppState* s = state()) {
        facts = {s->language(), s->cableWarningShown(),
                 stopHotkeyRegistered(s->hotkeysEnabled(),
                                      s->hotkeyFailures().contains(HotkeyAction::startStop))};
    }
    return glassesArmedContent(facts, variant_);
}

bool Glasses3DArmedView::closeRequested() {
    // Cancelling hides the window itself, which runs disappeared() before this returns.
    Glasses3DCheckWindow::cancelArmed();
    return false;
}

void Glasses3DArmedView::appeared() {
    if (AppState* s = state()) {
        s->setGlassesPopupOpen(true);
        s->setGlassesSawDisconnect(false);
        s->setCableWarningShown(false);
    }
}

void Glasses3DArmedView::disappeared() {
    Glasses3DCheckWindow::armedViewGone();
    if (AppState* s = state()) {
        s->glassesPopupClosed();
    }
}

}  // namespace ovistra
