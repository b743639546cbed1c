#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/SettingsEnums.h"
#include "platform/DisplayServices.h"

namespace ovistra {

using platform::DisplayMode;

// A panel this wide or wider gives each eye a full panel (Full-SBS), everywhere in the system.
constexpr double kFullSBSAspect = 3.2;
// Recognising glasses by shape alone needs a clearly wider panel than Full-SBS does, so that a
// 32:10 super-wide monitor (3840×1200, exactly 3.2) is not taken for glasses.
constexpr double kGlassesShapeAspect = 3.4;
// The user's mode list stays short enough for a menu.
constexpr std::size_t kMaxOutputModeOptions = 14;

// One entry of the user's mode list: the stable mode id and its label.
struct OutputModeOption {
    std::int64_t id = 0;
    std::string label;

    bool operator==(const OutputModeOption&) const = default;
};

// Whole numbers, halves away from zero (59.5 → 60, -0.5 → -1).
std::int64_t roundHalfAway(double v);

// A pixel size of aspect 3.2 or more (height at least 1).
bool isFullSBSSize(std::int64_t pixelWidth, std::int64_t pixelHeight);
bool isWideMode(const DisplayMode& mode);
// Not a scaled mode: its pixel width equals its point width.
bool isOneX(const DisplayMode& mode);
// Modes usable for the desktop that are wide.
int wideModeCount(const std::vector<DisplayMode>& modes);

// Whether the output should run in a wide mode: single-glasses mode wants one unless the format
// is Half-SBS; otherwise the format decides, `auto` by whether the output counts as glasses.
bool wantsWideMode(bool singleGlassesMode, SBSFormat format, bool countsAsGlasses);

// The automatic mode choice among `modes` (in the system's order). For glasses the refresh rate
// nearest `currentRefreshHz` (or 60 when that is 0) wins; otherwise the fastest.
std::optional<DisplayMode> autoOutputMode(const std::vector<DisplayMode>& modes, bool wantWide,
                                          bool countsAsGlasses, double currentRefreshHz);

// "3840×1080 px @ 60Hz · Native · Full-SBS"; not translated.
std::string modeLabel(const DisplayMode& mode);

// "Auto (" + the label of the choice + ")", or "Auto" without a choice.
std::string autoModeLabel(const std::optional<DisplayMode>& choice);

// The modes offered to the user: widest, then fastest, then widest in points first; one entry
// per label; at most kMaxOutputModeOptions.
std::vector<OutputModeOption> availableOutputModes(const std::vector<DisplayMode>& modes);

}  // namespace ovistra
