#pragma once

#include <QWidget>

namespace ovistra {
class AppState;
namespace platform {
class SettingsStore;
}
}  // namespace ovistra

namespace ovistra::panel {

class PanelCard;
class PanelViewState;

// The presets card: the preset grid under "Presets". It stretches to the column's height in the
// basic layout (where it sits in the left column) and takes its natural height in the advanced
// one, at the top of the right column; the title follows the language.
PanelCard* makePresetCard(AppState& state, platform::SettingsStore& store, PanelViewState& view,
                          QWidget* parent = nullptr);
// The Performance card: the performance controls under "Performance", stretching.
PanelCard* makePerformanceCard(AppState& state, PanelViewState& view, QWidget* parent = nullptr);

}  // namespace ovistra::panel
