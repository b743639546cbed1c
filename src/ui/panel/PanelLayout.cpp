/*
 * Works out the panel's columns, its width and the look of the mode selector from plain flags,
 * holding no state of its own. The width is summed over the same column list that decides what is
 * shown, so the two agree.
 */
#include "ui/panel/PanelLayout.h"

#include "common/Localized.h"

namespace ovistra::panel {

double columnWidth(PanelColumn column) {
    switch (column) {
        case PanelColumn::left:
            return 400;
        case PanelColumn::right:
            return 416;
        case PanelColumn::image:
            return 376;
        case PanelColumn::guide:
            return 320;
    }
    // The switch covers every enumerator, so only a value outside them gets here.
    return 0;
}

std::vector<PanelColumn> visibleColumns(bool advancedMode, bool guideEnabled) {
    std::vector<PanelColumn> out{PanelColumn::left};
    if (advancedMode) {
        out.push_back(PanelColumn::right);
        out.push_back(PanelColumn::image);
        if (guideEnabled) {
            out.push_back(PanelColumn::guide);
        }
    }
    return out;
}

double panelWidth(bool showSettings, bool advancedMode, bool guideEnabled) {
    if (showSettings) {
        return kSettingsWidth;
    }
    // Advanced mode without the guide gives 32 + 400 + (416 + 12) + (376 + 12) = 1248; the first
    // column has no gap before it.
    double width = 2 * kPanelPadding;
    const auto columns = visibleColumns(advancedMode, guideEnabled);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        width += columnWidth(columns[i]) + (i > 0 ? kColumnGap : 0);
    }
    return width;
}

bool guideActive(bool compactMode, bool advancedMode, bool guideEnabled) {
    return !compactMode && advancedMode && guideEnabled;
}

QString modeSegmentLabel(bool advancedTarget, AppLanguage lang) {
    return advancedTarget ? localized(lang, "Advanced", "ขั้นสูง") : localized(lang, "Basic", "พื้นฐาน");
}

QString modeSegmentSymbol(bool advancedTarget) {
    return advancedTarget ? QStringLiteral("rectangle.split.3x1")
                          : QStringLiteral("rectangle.portrait");
}

bool modeSegmentHovered(bool advancedMode, std::optional<bool> hoveredMode, bool target) {
    // An empty hoveredMode equals neither true nor false, so nothing lights up while no segment is
    // hovered.
    return advancedMode != target && hoveredMode == target;
}

bool modeClickChanges(bool advancedMode, bool target) {
    return advancedMode != target;
}

std::optional<bool> modeHoverAfterLeave(std::optional<bool> hoveredMode, bool target) {
    // If Advanced reports its enter before Basic reports its leave, hoveredMode is already true,
    // and Basic's leave with target false returns it unchanged.
    return hoveredMode == target ? std::nullopt : hoveredMode;
}

QString imageCardTitle(AppLanguage lang) {
    return localized(lang, "3D Image", "ภาพ 3D");
}

}  // namespace ovistra::panel
