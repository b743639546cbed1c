/*
 * Sorts a display's modes into wide and ordinary ones, picks one automatically and turns modes
 * into menu text. The automatic pick narrows the list in stages, each working on what the last one
 * left: width class, native or unscaled, pixel size, then refresh rate. The aspect test in
 * isFullSBSSize feeds the pick, the count and the labels alike, so they agree on what is wide. The
 * functions keep no state and can be called in any order.
 */
#include "displays/OutputModes.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace ovistra {

std::int64_t roundHalfAway(double v) {
    // Casting NaN or infinity to an integer is undefined, so both become 0, which modeLabel then
    // shows as no rate at all.
    if (!std::isfinite(v)) {
        return 0;
    }
    return static_cast<std::int64_t>(std::round(v));  // std::round rounds halves away from zero
}

bool isFullSBSSize(std::int64_t pixelWidth, std::int64_t pixelHeight) {
    // The height test comes first and keeps the division off zero. 3840×1080 gives 3.56 and is
    // wide; 2560×1080 gives 2.37 and is not.
    return pixelHeight >= 1 &&
           static_cast<double>(pixelWidth) / static_cast<double>(pixelHeight) >= kFullSBSAspect;
}

bool isWideMode(const DisplayMode& mode) {
    return isFullSBSSize(mode.pixelWidth, mode.pixelHeight);
}

bool isOneX(const DisplayMode& mode) {
    return mode.pixelWidth == mode.pointWidth;
}

int wideModeCount(const std::vector<DisplayMode>& modes) {
    return static_cast<int>(std::count_if(modes.begin(), modes.end(), [](const DisplayMode& m) {
        return m.usableForDesktop && isWideMode(m);
    }));
}

bool wantsWideMode(bool singleGlassesMode, SBSFormat format, bool countsAsGlasses) {
    // Here `auto` acts like Full-SBS, so countsAsGlasses matters only outside single-glasses mode.
    if (singleGlassesMode && format != SBSFormat::half) {
        return true;
    }
    switch (format) {
        case SBSFormat::full:
            return true;
        case SBSFormat::half:
            return false;
        case SBSFormat::auto_:
            return countsAsGlasses;
    }
    return false;
}

std::optional<DisplayMode> autoOutputMode(const std::vector<DisplayMode>& modes, bool wantWide,
                                          bool countsAsGlasses, double currentRefreshHz) {
    std::vector<DisplayMode> candidates;
    for (const auto& m : modes) {
        // The width class is a hard condition: without a usable mode of the wanted class the
        // result is empty, never a mode of the other class.
        if (m.usableForDesktop && isWideMode(m) == wantWide) {
            candidates.push_back(m);
        }
    }
    auto only = [](const std::vector<DisplayMode>& from, auto pred) {
        std::vector<DisplayMode> out;
        std::copy_if(from.begin(), from.end(), std::back_inserter(out), pred);
        return out;
    };
    // Native modes win, then unscaled ones, then whatever there is, so the pool ends up empty only
    // when there are no candidates.
    std::vector<DisplayMode> pool = only(candidates, [](const DisplayMode& m) { return m.native; });
    if (pool.empty()) {
        pool = only(candidates, isOneX);
    }
    if (pool.empty()) {
        pool = candidates;
    }
    // Native modes can include scaled ones; these stay only when no unscaled mode is left.
    if (auto oneX = only(pool, isOneX); !oneX.empty()) {
        pool = std::move(oneX);
    }
    if (pool.empty()) {
        return std::nullopt;
    }

    // The largest size; the first in the system's order among equals.
    const DisplayMode* biggest = &pool.front();
    // Width decides before height. The pointer refers into pool, so pool must not change from here
    // on.
    for (const auto& m : pool) {
        if (m.pixelWidth > biggest->pixelWidth ||
            (m.pixelWidth == biggest->pixelWidth && m.pixelHeight > biggest->pixelHeight)) {
            biggest = &m;
        }
    }
    const auto sized = only(pool, [&](const DisplayMode& m) {
        return m.pixelWidth == biggest->pixelWidth && m.pixelHeight == biggest->pixelHeight;
    });

    // Strict comparisons keep the earlier mode on every tie.
    const DisplayMode* chosen = &sized.front();
    if (countsAsGlasses) {
        // Glasses keep the rate they run at: a switch of rate can drop their 3D mode.
        const double target = currentRefreshHz > 0 ? currentRefreshHz : 60.0;
        for (const auto& m : sized) {
            const double d = std::abs(m.refreshHz - target);
            const double best = std::abs(chosen->refreshHz - target);
            // On equal distance the rate nearer 60 wins: at a current 90 Hz, 120 and 60 are both
            // 30 away and 60 is taken.
            if (d < best ||
                (d == best && std::abs(m.refreshHz - 60.0) < std::abs(chosen->refreshHz - 60.0))) {
                chosen = &m;
            }
        }
    } else {
        for (const auto& m : sized) {
            if (m.refreshHz > chosen->refreshHz) {
                chosen = &m;
            }
        }
    }
    return *chosen;
}

std::string modeLabel(const DisplayMode& mode) {
    std::string label =
        std::to_string(mode.pixelWidth) + "\u00d7" + std::to_string(mode.pixelHeight) + " px";
    // A rate that rounds to 0, such as an unreported one, is left out; 59.94 shows as 60Hz.
    if (const auto hz = roundHalfAway(mode.refreshHz); hz >= 1) {
        label += " @ " + std::to_string(hz) + "Hz";
    }
    label += mode.native ? " \u00b7 Native" : " \u00b7 Scaled";
    label += isWideMode(mode) ? " \u00b7 Full-SBS" : " \u00b7 Half-SBS";
    return label;
}

std::string autoModeLabel(const std::optional<DisplayMode>& choice) {
    return choice ? "Auto (" + modeLabel(*choice) + ")" : "Auto";
}

std::vector<OutputModeOption> availableOutputModes(const std::vector<DisplayMode>& modes) {
    std::vector<DisplayMode> sorted = modes;
    // Height takes no part in the order, so modes equal in all three keys keep the system's order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const DisplayMode& a, const DisplayMode& b) {
        if (a.pixelWidth != b.pixelWidth) {
            return a.pixelWidth > b.pixelWidth;
        }
        if (a.refreshHz != b.refreshHz) {
            return a.refreshHz > b.refreshHz;
        }
        return a.pointWidth > b.pointWidth;
    });
    std::vector<OutputModeOption> out;
    std::set<std::string> seen;
    for (const auto& m : sorted) {
        if (out.size() == kMaxOutputModeOptions) {
            break;
        }
        auto label = modeLabel(m);
        // 60 and 59.94 Hz at one size read the same, so they make one entry; the first in the
        // sorted order, here 60, gives the id. Duplicates do not count towards the limit.
        if (seen.insert(label).second) {
            out.push_back({m.id, std::move(label)});
        }
    }
    return out;
}

}  // namespace ovistra
