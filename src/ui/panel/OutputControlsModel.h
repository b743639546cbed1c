#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <QString>

#include "common/SettingsEnums.h"
#include "displays/OutputModes.h"
#include "session/AppStatus.h"
#include "ui/panel/PickerOption.h"

namespace ovistra::panel {

// The Output card's format controls: 3D format, Full-SBS hint, display resolution, picture
// ratio.

enum class OutputRow { format, resolution, ratio };
QString outputRowLabel(OutputRow row, AppLanguage lang);
QString outputRowGuideId(OutputRow row);

// The format follows the phone's glasses in Remote Screen mode and cannot change under a live
// session; the labels are the same in both languages.
std::vector<PickerOption<SBSFormat>> formatOptions(bool remoteScreenMode, const AppStatus& status);
// Always usable: a new ratio reaches a running picture without a restart.
std::vector<PickerOption<OutputRatioMode>> ratioOptions(AppLanguage lang);

QString fullSBSHintText(AppLanguage lang);
inline constexpr const char* kFullSBSHintLogLine = "panel: Full-SBS available hint shown";

// The display-resolution menu of the output display.
struct ResolutionEntry {
    QString title;
    std::optional<std::int64_t> modeId;  // none: the automatic entry
    bool checked = false;
};
struct ResolutionMenu {
    QString faceTitle;
    bool onAuto = true;
    std::vector<ResolutionEntry> entries;  // the automatic entry first, then `offered` in order
};
// `prefs` maps a display's key to the mode the user pinned; a pin whose mode is no longer
// offered shows the automatic title on the face and no tick at all.
ResolutionMenu resolutionMenu(const std::optional<QString>& outputKey,
                              const std::map<QString, std::int64_t>& prefs,
                              const std::vector<OutputModeOption>& offered,
                              const QString& autoTitle);
// Whether picking `choice` (none: automatic) for the output changes the stored pins. Without an
// output there is nothing to pin; picking what is already stored changes nothing either, so a
// live session is not torn down for it.
bool resolutionChoiceChanges(const std::optional<QString>& outputKey,
                             const std::map<QString, std::int64_t>& prefs,
                             std::optional<std::int64_t> choice);
inline bool resolutionMenuEnabled(bool remoteScreenMode) {
    return !remoteScreenMode;
}

// The auto-start switch in the Output card's header (its texts and its enabled rule live with
// the display cards' rules: autoStartLabel(), autoStartTooltip(), cardEnables()).
inline constexpr const char* kAutoStartGuideId = "autostart";

}  // namespace ovistra::panel
