#pragma once

#include "ui/dialogs/StartCheckView.h"

namespace ovistra {

// The 3D-mode check: switch the glasses into their 3D mode, or, while the cable warning is up,
// the two ways out of a link without the wide mode.
class Glasses3DCheckView final : public StartCheckView {
    Q_OBJECT
public:
    explicit Glasses3DCheckView(AppState& state);
    DialogContent content() const override;

protected:
    void appeared() override;
    void disappeared() override;
};

}  // namespace ovistra
