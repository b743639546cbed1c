#pragma once

#include <QColor>
#include <QString>

#include "common/SettingsEnums.h"
#include "session/AppStatus.h"

namespace ovistra::panel {

// The scene presets card: four buttons, the one in force highlighted.

// The settings key of the preset last chosen from the panel (empty until one is chosen).
inline constexpr const char* kScenePresetKey = "ui.scenePreset";

QString presetSymbol(ScenePreset preset);
// "preset." + the raw value.
QString presetGuideId(ScenePreset preset);
QString presetCardTitle(AppLanguage lang);
QString performanceCardTitle(AppLanguage lang);

struct PresetButtonState {
    // The preset last chosen from the panel and the knobs still on it: both are needed, so knobs
    // that only happen to equal a preset do not light it.
    bool selected = false;
    // No preset can be applied under an active session.
    bool blocked = false;
    bool operator==(const PresetButtonState&) const = default;
};
PresetButtonState presetButtonState(ScenePreset preset, const QString& storedRaw,
                                    bool matchesPreset, const AppStatus& status);

struct PresetButtonLook {
    QColor content;
    QColor fill;
    double hoverFillOpacity = 0;  // of HoverTint.fill over the fill
    QColor stroke;
    double opacity = 1;
};
// `hovered` is the pointer flag, which is never set on a disabled (blocked) button.
PresetButtonLook presetButtonLook(const PresetButtonState& state, bool hovered);

}  // namespace ovistra::panel
