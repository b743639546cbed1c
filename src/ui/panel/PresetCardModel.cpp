/*
 * Turns a scene preset and the session's status into what its button shows: symbol, guide id,
 * state and colours. The state is worked out first by presetButtonState and then handed, with the
 * pointer flag, to presetButtonLook, so the painting code needs no rules of its own.
 */
#include "ui/panel/PresetCardModel.h"

#include "common/Localized.h"
#include "ui/kit/Theme.h"

namespace ovistra::panel {

QString presetSymbol(ScenePreset preset) {
    switch (preset) {
        case ScenePreset::general:
            return QStringLiteral("macwindow");
        case ScenePreset::still:
            return QStringLiteral("photo");
        case ScenePreset::motion:
            return QStringLiteral("film");
        case ScenePreset::highSpeed:
            return QStringLiteral("figure.walk");
    }
    return {};
}

QString presetGuideId(ScenePreset preset) {
    // The length is passed explicitly, so the conversion does not rely on a terminating zero.
    return QStringLiteral("preset.") +
           QString::fromUtf8(rawValue(preset).data(), static_cast<int>(rawValue(preset).size()));
}

QString presetCardTitle(AppLanguage lang) {
    return localized(lang, "Presets", "พรีเซ็ต");
}

QString performanceCardTitle(AppLanguage lang) {
    return localized(lang, "Performance", "ประสิทธิภาพ");
}

PresetButtonState presetButtonState(ScenePreset preset, const QString& storedRaw,
                                    bool matchesPreset, const AppStatus& status) {
    const auto raw = rawValue(preset);
    const bool chosen = storedRaw == QString::fromUtf8(raw.data(), static_cast<int>(raw.size()));
    // After a preset is chosen and one of its knobs moved, the stored name still equals raw but
    // matchesPreset is false, so the highlight goes out.
    return {chosen && matchesPreset, status.isActive()};
}

PresetButtonLook presetButtonLook(const PresetButtonState& state, bool hovered) {
    // A selected or blocked button stays unlit even when hovered is true.
    const bool lit = hovered && !state.selected && !state.blocked;
    const QColor white(Qt::white);
    PresetButtonLook look;
    look.content = state.selected ? QColor(Qt::black) : (lit ? white : ui::at(white, 0.9));
    look.fill = state.selected ? ui::Theme::gold() : ui::at(ui::Theme::bg(), 0.6);
    look.hoverFillOpacity = lit ? 1.0 : 0.0;
    look.stroke = state.selected ? ui::Theme::gold()
                                 : (lit ? ui::HoverTint::border() : ui::Theme::cardBorder());
    look.opacity = state.blocked ? 0.4 : 1.0;
    return look;
}

}  // namespace ovistra::panel
