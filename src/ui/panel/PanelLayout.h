#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "common/SettingsEnums.h"

namespace ovistra::panel {

// The full panel's columns and widths in unscaled pixels. Every width is the sum of the visible
// columns, the 12 px gaps between them and the 16 px padding on each side, so the card columns
// never have to stretch or squeeze.
inline constexpr double kPanelPadding = 16;
inline constexpr double kColumnGap = 12;
inline constexpr double kSettingsWidth = 829;

enum class PanelColumn { left, right, image, guide };

double columnWidth(PanelColumn column);

// The columns shown, left to right: the left column always; in advanced mode the right column
// (presets and performance) and the 3D image column; the guide column when the guide is on too.
std::vector<PanelColumn> visibleColumns(bool advancedMode, bool guideEnabled);

// 829 while the settings view is shown, else 432 in basic mode, 1580 with the guide column and
// 1248 without it.
double panelWidth(bool showSettings, bool advancedMode, bool guideEnabled);

// The guide column explains the hovered control only in the full, advanced panel with the guide
// switched on; elsewhere controls show tooltips.
bool guideActive(bool compactMode, bool advancedMode, bool guideEnabled);

// The Basic/Advanced selector: a segment is selected when the mode equals its target, hover-lit
// only when not selected; pressing the selected segment changes nothing.
QString modeSegmentLabel(bool advancedTarget, AppLanguage lang);
QString modeSegmentSymbol(bool advancedTarget);
bool modeSegmentHovered(bool advancedMode, std::optional<bool> hoveredMode, bool target);
bool modeClickChanges(bool advancedMode, bool target);
// Leaving a segment clears the hover only when it still belongs to that segment, so moving
// straight from one segment to the other keeps the new one lit.
std::optional<bool> modeHoverAfterLeave(std::optional<bool> hoveredMode, bool target);

QString imageCardTitle(AppLanguage lang);

}  // namespace ovistra::panel
