/*
 * Builds the question from its own copy of the display data, in the app's language, or in English
 * without a state.
 */
#include "ui/dialogs/GlassesAskView.h"

namespace ovistra {

GlassesAskView::GlassesAskView(AppState& state, DisplayInfo display)
    : StartCheckView(state), display_(std::move(display)) {
    setObjectName("glassesAskView");
    rebuildOn(&AppState::languageChanged);
    rebuild();
}

DialogContent GlassesAskView::content() const {
    const AppLanguage language = state() ? state()->language() : AppLanguage::en;
    return glassesAskContent(language, QString::fromStdString(display_.name));
}

}  // namespace ovistra
