#pragma once

#include <QWidget>

namespace ovistra::platform {
class SettingsStore;
}

namespace ovistra::panel {

class PanelCard;
class PanelContext;

// The presets card: the preset grid under "Presets". It stretches to the column's height in the
// basic layout (where it sits in the left column) and takes its natural height in the advanced
// one, at the top of the right column; the title follows the language.
PanelCard* makePresetCard(PanelContext& context, platform::SettingsStore& store,
                          QWidget* parent = nullptr);
// The Performance card: the performance controls under "Performance", stretching.
PanelCard* makePerformanceCard(PanelContext& context, QWidget* parent = nullptr);

}  // namespace ovistra::panel
