#pragma once

#include <cstdint>
#include <vector>

#include <QString>

#include "common/SettingsEnums.h"
#include "session/AppStatus.h"
#include "ui/panel/PickerOption.h"

namespace ovistra::panel {

// The Performance card: depth-model quality, frame-rate cap, capture resolution and Motion
// Enhancement. They shape the work a session does, so each can be changed only while no
// session is active.

enum class PerformanceRow { quality, maxFPS, captureRes, motion };

QString performanceRowLabel(PerformanceRow row, AppLanguage lang);
QString performanceGuideId(PerformanceRow row);

std::vector<PickerOption<DepthQuality>> qualityOptions(const AppStatus& status, AppLanguage lang);
// 0 is "no cap of its own".
std::vector<PickerOption<std::int64_t>> maxFPSOptions(const AppStatus& status, AppLanguage lang);
// The cases of CaptureResPref in declaration order; the labels are the same in both languages.
std::vector<PickerOption<CaptureResPref>> captureResOptions(const AppStatus& status);

inline bool performanceControlsEnabled(const AppStatus& status) {
    return !status.isActive();
}

}  // namespace ovistra::panel
