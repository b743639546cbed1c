/*
 * Supplies the launch reminder's content, which depends on the language alone; without a state it
 * is English.
 */
#include "ui/dialogs/Glasses3DLaunchView.h"

namespace ovistra {

Glasses3DLaunchView::Glasses3DLaunchView(AppState& state) : StartCheckView(state) {
    setObjectName("glasses3DLaunchView");
    rebuildOn(&AppState::languageChanged);
    rebuild();
}

DialogContent Glasses3DLaunchView::content() const {
    return glassesLaunchContent(state() ? state()->language() : AppLanguage::en);
}

}  // namespace ovistra
