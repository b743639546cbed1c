/*
 * Picks the source and output displays by searching the display list, keeping no state between
 * calls. The searches go through firstKey, so list order settles ties and the answer is a
 * persistent key or none. pickSource and pickOutput each try a strict condition first and a looser
 * one only when that finds nothing. pickOutput takes the source key as input, so the source must
 * be known first for the two to differ.
 */
#include "displays/DisplayRoles.h"

#include <algorithm>

namespace ovistra {

namespace {

template <typename Pred>
std::optional<std::string> firstKey(const std::vector<DisplayInfo>& list, Pred pred) {
    auto it = std::find_if(list.begin(), list.end(), pred);
    if (it == list.end()) {
        return std::nullopt;
    }
    return it->persistentKey;
}

// Without a source key no display counts as the source, so nothing is excluded.
bool isSource(const DisplayInfo& d, const std::optional<std::string>& sourceKey) {
    return sourceKey && d.persistentKey == *sourceKey;
}

}  // namespace

bool countsAsGlasses(const DisplayInfo& d, const GlassesMarks& marked) {
    // An empty `marked` means no user marks; calling it unchecked would throw
    // std::bad_function_call.
    return d.isGlasses || (marked && marked(d.persistentKey));
}

bool fitToBeSource(const DisplayInfo& d, const GlassesMarks& marked) {
    return !d.isOwnVirtual && (d.isBuiltin || !countsAsGlasses(d, marked));
}

std::optional<std::string> pickSource(const std::vector<DisplayInfo>& list,
                                      const GlassesMarks& marked) {
    if (auto key = firstKey(
            list, [&](const DisplayInfo& d) { return d.isMain && fitToBeSource(d, marked); })) {
        return key;
    }
    // With glasses as the main display and a plain monitor second, the first search finds nothing
    // and this one returns the monitor.
    return firstKey(list, [&](const DisplayInfo& d) { return fitToBeSource(d, marked); });
}

std::optional<std::string> firstGlassesCandidate(const std::vector<DisplayInfo>& list,
                                                 const GlassesMarks& marked,
                                                 const std::optional<std::string>& sourceKey,
                                                 bool singleGlassesMode) {
    return firstKey(list, [&](const DisplayInfo& d) {
        return countsAsGlasses(d, marked) && (singleGlassesMode || !isSource(d, sourceKey));
    });
}

std::optional<std::string> pickOutput(const std::vector<DisplayInfo>& list,
                                      const GlassesMarks& marked,
                                      const std::optional<std::string>& sourceKey,
                                      bool singleGlassesMode) {
    if (auto key = firstGlassesCandidate(list, marked, sourceKey, singleGlassesMode)) {
        return key;
    }
    // With only a laptop panel that is the source, this gives none, but in single-glasses mode it
    // gives the panel.
    return firstKey(list, [&](const DisplayInfo& d) {
        return !d.isOwnVirtual && (singleGlassesMode || !isSource(d, sourceKey));
    });
}

}  // namespace ovistra
