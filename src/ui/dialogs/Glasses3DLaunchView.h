#pragma once

#include "ui/dialogs/StartCheckView.h"

namespace ovistra {

// The launch reminder to switch the glasses into 3D, with "Don't show this again".
class Glasses3DLaunchView final : public StartCheckView {
    Q_OBJECT
public:
    explicit Glasses3DLaunchView(AppState& state);
    DialogContent content() const override;
};

}  // namespace ovistra
