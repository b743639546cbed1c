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
class PerformanceControls;
class PresetGrid;

// The presets card: the preset grid under "Presets". It stretches to the column's height in the
// basic layout (where it sits in the left column) and takes its natural height in the advanced
// one; the title follows the language.
PanelCard* makePresetCard(AppState& state, platform::SettingsStore& store, PanelViewState& view,
                          QWidget* parent = nullptr);
// The Performance card: the performance controls under "Performance", stretching.
PanelCard* makePerformanceCard(AppState& state, PanelViewState& view, QWidget* parent = nullptr);

// The advanced layout's right column: the presets card above the Performance card.
class RightCardColumn final : public QWidget {
    Q_OBJECT
public:
    RightCardColumn(AppState& state, platform::SettingsStore& store, PanelViewState& view,
                    QWidget* parent = nullptr);

    PanelCard* presetCard() const { return presetCard_; }
    PanelCard* performanceCard() const { return performanceCard_; }
    PresetGrid* presetGrid() const;
    PerformanceControls* performanceControls() const;

private:
    PanelCard* presetCard_;
    PanelCard* performanceCard_;
};

}  // namespace ovistra::panel
