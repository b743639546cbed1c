#pragma once

#include "displays/DisplayInfo.h"
#include "ui/dialogs/StartCheckView.h"

namespace ovistra {

// Asks whether a display the app does not recognise is a pair of AR/XR glasses.
class GlassesAskView final : public StartCheckView {
    Q_OBJECT
public:
    GlassesAskView(AppState& state, DisplayInfo display);
    DialogContent content() const override;

private:
    DisplayInfo display_;
};

}  // namespace ovistra
