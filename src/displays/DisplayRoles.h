#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "displays/DisplayInfo.h"

namespace ovistra {

// The rules that decide which display is captured (the source) and which shows the picture
// (the output). `marked` answers whether the user marked a persistent key as glasses.
using GlassesMarks = std::function<bool(const std::string& persistentKey)>;

// Recognised as glasses, or marked so by the user.
bool countsAsGlasses(const DisplayInfo& d, const GlassesMarks& marked);

// Never our own working screen; never glasses, unless it is the built-in panel (a laptop's own
// screen stays capturable even when the user marked it).
bool fitToBeSource(const DisplayInfo& d, const GlassesMarks& marked);

// The first main display fit to be the source, else the first fit one, else none.
std::optional<std::string> pickSource(const std::vector<DisplayInfo>& list,
                                      const GlassesMarks& marked);

// The first display that counts as glasses, else the first that is not our own working screen;
// outside single-glasses mode never the source. None when nothing qualifies.
std::optional<std::string> pickOutput(const std::vector<DisplayInfo>& list,
                                      const GlassesMarks& marked,
                                      const std::optional<std::string>& sourceKey,
                                      bool singleGlassesMode);

// The first display that counts as glasses (outside single-glasses mode not the source): the
// one that may replace an idle output that is missing or not glasses.
std::optional<std::string> firstGlassesCandidate(const std::vector<DisplayInfo>& list,
                                                 const GlassesMarks& marked,
                                                 const std::optional<std::string>& sourceKey,
                                                 bool singleGlassesMode);

}  // namespace ovistra
