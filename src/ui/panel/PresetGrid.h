#pragma once

#include <array>

#include <QAbstractButton>
#include <QWidget>

#include "common/SettingsEnums.h"
#include "ui/panel/PresetCardModel.h"

namespace ovistra {
class AppState;
namespace platform {
class SettingsStore;
}
namespace ui {
class HoverState;
}
}  // namespace ovistra

namespace ovistra::panel {

class DeferredRefresh;
class PanelContext;

// One preset button: symbol and name on a rounded ground, gold while the preset is in force.
class ScenePresetButton final : public QAbstractButton {
    Q_OBJECT
public:
    ScenePresetButton(ScenePreset preset, QWidget* parent = nullptr);

    ScenePreset preset() const { return preset_; }
    void setState(const PresetButtonState& state, const QString& name);
    const PresetButtonState& state() const { return state_; }
    bool hovered() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont nameFont() const;
    // The name's font and lines for a given inner width: wrapped onto two lines at most,
    // shrinking down to 60 % before it is cut.
    struct NameLayout {
        QFont font;
        QStringList lines;
    };
    NameLayout layoutName(double width) const;

    ScenePreset preset_;
    PresetButtonState state_;
    ui::HoverState* hover_;
};

// The four presets in two rows of two: the content of the presets card and of the compact
// sidebar's preset popover. A click applies the preset through AppState and records it under
// "ui.scenePreset"; the highlight then follows from the knobs.
class PresetGrid final : public QWidget {
    Q_OBJECT
public:
    PresetGrid(PanelContext& context, platform::SettingsStore& store, QWidget* parent = nullptr);

    ScenePresetButton* button(ScenePreset preset) const;
    // Applies `preset` unless a session is active.
    void choose(ScenePreset preset);
    void refresh();

private:
    AppState& state_;
    platform::SettingsStore& store_;
    std::array<ScenePresetButton*, 4> buttons_{};
    DeferredRefresh* refresh_;
};

}  // namespace ovistra::panel
