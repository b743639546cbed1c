#pragma once

#include <vector>

#include <QString>

#include "common/SettingsEnums.h"

namespace ovistra::panel {

// The header bar's controls, leading to trailing.

enum class HeaderControl { language, guide, pin, collapse, settings };

struct HeaderFacts {
    bool advancedMode = false;
    bool guideDialogEnabled = true;
    bool pinOnTop = false;
    bool showSettings = false;
};

struct HeaderControlLook {
    HeaderControl control;
    QString symbol;  // empty for the language switch
    bool on = false;
    QString tooltip;
    QString guideId;
};

// The guide switch exists in advanced mode only.
std::vector<HeaderControlLook> headerControls(const HeaderFacts& facts, AppLanguage lang);

struct LanguageSegment {
    QString label;
    AppLanguage language;
};
// "EN" and "ไทย", the same in both languages.
std::vector<LanguageSegment> languageSegments();

inline constexpr const char* kProductTitle = "Ovistra";

}  // namespace ovistra::panel
