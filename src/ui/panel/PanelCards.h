#pragma once

#include <functional>

class QWidget;

namespace ovistra::platform {
class SettingsStore;
}

namespace ovistra::panel {

class PanelContext;

// The panel's pieces that live in files of their own: each factory builds its widget once, when
// the panel is built, under `parent`; the widget keeps itself current from the context (texts by
// `AppState::language()`, values by the state's signals). A factory that is not set leaves its
// place empty.
struct PanelCards {
    using Factory = std::function<QWidget*(PanelContext& context, QWidget* parent)>;

    // The Presets card: in the left column in basic mode, at the top of the right column in
    // advanced mode (the one widget moves).
    Factory presetCard;
    // The Performance card, below the Presets card in the right column; it stretches.
    Factory performanceCard;
    // The preset buttons alone (the sidebar's Preset popover).
    Factory presetButtons;
    // The performance controls alone (the sidebar's Performance popover).
    Factory performanceControls;
    // The knobs inside the 3D Image card (a column, leading, spacing 8).
    Factory imageKnobs;
    // The Output card's 3D format, resolution and aspect-ratio rows.
    Factory outputFormatControls;
    // The Output card's Remote Screen row.
    Factory remoteScreenRow;
    // The guide column of the advanced panel (320 wide).
    Factory guideColumn;
    // The settings view shown in place of the panel body.
    Factory settingsView;
};

// The pieces this build has. `store` keeps the preset last chosen from the panel
// ("ui.scenePreset"); it outlives the panel.
PanelCards standardCards(platform::SettingsStore& store);

}  // namespace ovistra::panel
