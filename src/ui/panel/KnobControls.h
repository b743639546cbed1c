#pragma once

#include <vector>

#include <QWidget>

#include "ui/panel/KnobModel.h"

namespace ovistra {
class AppState;
namespace ui {
class CheckOption;
class ThemedCheckbox;
}  // namespace ui
}  // namespace ovistra

class QLabel;

namespace ovistra::panel {

class DeferredRefresh;
class KnobBox;
class KnobSliderRow;
class PanelContext;

// The 3D image knobs (the 3D image card's body and the compact sidebar's settings popover):
// depth with quick values, foreground emphasis, convergence and anti-flicker with "Auto",
// edge refinement, and the swap-eyes and invert-depth checkboxes. Every control writes its
// AppState property at once; AppState pushes the values into the running engine. Nothing here
// restarts a session.
class KnobControls final : public QWidget {
    Q_OBJECT
public:
    explicit KnobControls(PanelContext& context, QWidget* parent = nullptr);

    KnobSliderRow* row(Knob knob) const;
    KnobBox* box(Knob knob) const;
    KnobBox* toggleBox() const { return toggleBox_; }
    ui::CheckOption* toggle(KnobToggle toggle) const;
    void refresh();

private:
    struct ToggleView {
        KnobToggle which;
        ui::CheckOption* option;
        ui::ThemedCheckbox* box;
        QLabel* label;
    };

    AppState& state_;
    std::vector<KnobSliderRow*> rows_;
    std::vector<KnobBox*> boxes_;
    KnobBox* toggleBox_;
    std::vector<ToggleView> toggles_;
    DeferredRefresh* refresh_;
};

}  // namespace ovistra::panel
