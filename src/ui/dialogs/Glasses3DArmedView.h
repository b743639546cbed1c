#pragma once

#include "ui/dialogs/ArmedVariant.h"
#include "ui/dialogs/StartCheckView.h"

namespace ovistra {

// The armed start of single-glasses mode: switch the output into its 3D mode, then press any
// key. Leaving the screen, whatever replaced it, disarms it; a window-manager close cancels.
class Glasses3DArmedView final : public StartCheckView {
    Q_OBJECT
public:
    Glasses3DArmedView(AppState& state, ArmedVariant variant);
    DialogContent content() const override;
    const ArmedVariant& variant() const { return variant_; }

    bool closeRequested() override;

protected:
    void appeared() override;
    void disappeared() override;

private:
    ArmedVariant variant_;
};

}  // namespace ovistra
