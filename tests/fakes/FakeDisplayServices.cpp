/*
 * Plays a desktop's display system for tests from one in-memory vector, `displays`. Queries copy
 * out of it, while transactions, plain mode sets and working screens change it in place, so a
 * later query sees what an earlier call did. Flags and counters set by the test decide whether a
 * call fails, and requests are recorded before those switches are consulted, so refused ones can
 * be counted too. No change here fires the reconfiguration callback; a test does that itself with
 * fireReconfiguration().
 */
#include "fakes/FakeDisplayServices.h"

#include <algorithm>
#include <cmath>

namespace ovistra::fakes {

platform::DisplayMode FakeDisplayServices::mode(std::int64_t w, std::int64_t h, double hz,
                                                bool native, bool usable, std::int64_t pointWidth) {
    platform::DisplayMode m;
    m.pixelWidth = w;
    m.pixelHeight = h;
    // A negative `pointWidth` means an unscaled mode. Otherwise the height follows the same ratio
    // in integer division: 3840 × 2160 with a `pointWidth` of 1920 gives 2160 * 1920 / 3840 =
    // 1080. The max() keeps a zero width from dividing by zero.
    m.pointWidth = pointWidth < 0 ? w : pointWidth;
    m.pointHeight = pointWidth < 0 ? h : h * m.pointWidth / std::max<std::int64_t>(1, w);
    m.refreshHz = hz;
    m.native = native;
    m.usableForDesktop = usable;
    // Collision-free for sizes below 20000 and rates below 1000 Hz, which every test uses.
    m.id = ((((w * 20000 + h) * 20000 + m.pointWidth) * 100000 + std::llround(hz * 100)) * 4) +
           (native ? 2 : 0) + (usable ? 1 : 0);
    return m;
}

// The reference points into the `displays` vector, so it holds only until the next display is
// added or removed.
FakeDisplayServices::Display& FakeDisplayServices::add(std::string name, std::int64_t w,
                                                       std::int64_t h, double hz) {
    Display d;
    d.description.id = nextId_++;
    d.description.name = std::move(name);
    // Place the new display at the right edge of the rightmost one, so bounds don't overlap: after
    // a single 1920 wide display at 0, the next starts at x = 1920.
    std::int64_t x = 0;
    for (const auto& other : displays) {
        x = std::max(x, other.description.bounds.x + other.description.bounds.width);
    }
    d.description.bounds = {x, 0, w, h};
    d.description.currentMode = mode(w, h, hz);
    d.modes = std::vector<platform::DisplayMode>{*d.description.currentMode};
    displays.push_back(std::move(d));
    return displays.back();
}

// Null for an unknown id. As with add(), the pointer goes stale once `displays` grows or shrinks.
FakeDisplayServices::Display* FakeDisplayServices::find(platform::DisplayId id) {
    auto it = std::find_if(displays.begin(), displays.end(),
                           [id](const Display& d) { return d.description.id == id; });
    return it == displays.end() ? nullptr : &*it;
}

void FakeDisplayServices::remove(platform::DisplayId id) {
    std::erase_if(displays, [id](const Display& d) { return d.description.id == id; });
}

// Runs the callback synchronously on the calling thread; does nothing while none is installed.
void FakeDisplayServices::fireReconfiguration(int count) {
    for (int i = 0; i < count; ++i) {
        if (callback_) {
            callback_();
        }
    }
}

std::optional<std::vector<platform::DisplayDescription>> FakeDisplayServices::activeDisplays(
    std::size_t maxCount) {
    // Counted before the failure check, so `reads` includes the reads that fail.
    ++reads;
    if (failNextReads > 0) {
        --failNextReads;
        return std::nullopt;
    }
    std::vector<platform::DisplayDescription> out;
    for (const auto& d : displays) {
        if (d.active && out.size() < maxCount) {
            out.push_back(d.description);
        }
    }
    return out;
}

std::optional<std::vector<platform::DisplayMode>> FakeDisplayServices::allModes(
    platform::DisplayId id) {
    auto* d = find(id);
    // An unknown id and a display scripted without a mode list give the same empty answer.
    return d ? d->modes : std::nullopt;
}

std::optional<platform::DisplayMode> FakeDisplayServices::currentMode(platform::DisplayId id) {
    auto* d = find(id);
    return d ? d->description.currentMode : std::nullopt;
}

// Unlike activeDisplays(), this also lists inactive displays, and it neither counts as a read nor
// uses up `failNextReads`.
std::vector<platform::DisplayId> FakeDisplayServices::onlineDisplays(std::size_t maxCount) {
    std::vector<platform::DisplayId> out;
    for (const auto& d : displays) {
        if (out.size() < maxCount) {
            out.push_back(d.description.id);
        }
    }
    return out;
}

bool FakeDisplayServices::mirroringPresent(std::size_t) {
    return mirroring;
}

void FakeDisplayServices::setReconfigurationCallback(std::function<void()> callback) {
    callback_ = std::move(callback);
}

std::optional<platform::DisplayRect> FakeDisplayServices::displayBounds(platform::DisplayId id) {
    auto* d = find(id);
    return d ? std::optional(d->description.bounds) : std::nullopt;
}

// Both failure exits come before the first change, so a transaction that fails leaves every
// display as it was. A transaction that could not begin uses up one of `failNextBegins` and is
// reported as such even when `refuseConfigurations` is set.
platform::ConfigureResult FakeDisplayServices::configure(
    const platform::DisplayConfiguration& config, std::string* error) {
    configurations.push_back(config);
    if (failNextBegins > 0) {
        --failNextBegins;
        if (error) *error = "grab failed";
        return platform::ConfigureResult::notBegun;
    }
    if (refuseConfigurations) {
        if (error) *error = "BadMatch";
        return platform::ConfigureResult::failed;
    }
    bool modeChanged = false;
    for (const auto& p : config.placements) {
        auto* d = find(p.id);
        // Placements for unknown displays are passed over, and the transaction still counts as
        // applied.
        if (d == nullptr) {
            continue;
        }
        // Bounds are in points, so a scaled mode resizes the display to its point size, not its
        // pixel size. With `modesStick` the mode is dropped, but the origin and unmirroring below
        // still take effect.
        if (p.mode && !modesStick) {
            d->description.currentMode = *p.mode;
            d->description.bounds.width = p.mode->pointWidth;
            d->description.bounds.height = p.mode->pointHeight;
            modeChanged = true;
        }
        if (p.origin) {
            d->description.bounds.x = p.origin->first;
            d->description.bounds.y = p.origin->second;
        }
        if (p.unmirror) {
            d->description.isMirrored = false;
        }
    }
    // One placement that does not ask to unmirror is enough to leave the desktop's mirroring flag
    // alone.
    if (std::all_of(config.placements.begin(), config.placements.end(),
                    [](const platform::DisplayPlacement& p) { return p.unmirror; })) {
        mirroring = false;
    }
    // Must come after the clearing above: the recalled mirroring then wins even over a transaction
    // that unmirrored everything.
    if (modeChanged && modeSetRecallsMirroring) {
        mirroring = true;
    }
    if (config.main) {
        // Rewriting the flag on every display leaves no earlier main display behind.
        for (auto& d : displays) {
            d.description.isMain = d.description.id == *config.main;
        }
    }
    return platform::ConfigureResult::applied;
}

bool FakeDisplayServices::setDisplayMode(platform::DisplayId id, const platform::DisplayMode& mode,
                                         std::string* error) {
    plainModeSets.emplace_back(id, mode);
    auto* d = find(id);
    if (d == nullptr) {
        if (error) *error = "no such display";
        return false;
    }
    // With `modesStick` the call still returns true, so a caller notices the unchanged mode only
    // by reading it back.
    if (!modesStick) {
        d->description.currentMode = mode;
        d->description.bounds.width = mode.pointWidth;
        d->description.bounds.height = mode.pointHeight;
    }
    return true;
}

std::optional<platform::DisplayId> FakeDisplayServices::createWorkingScreen(
    const platform::WorkingScreenSpec& spec, std::string* error) {
    workingScreenSpecs.push_back(spec);
    if (refuseWorkingScreen) {
        if (error) *error = "refused";
        return std::nullopt;
    }
    ++workingScreensMade;
    // `d` refers into `displays`, so the `onWorkingScreenMade` hook below must not add or remove
    // displays: the id is read through `d` after it returns.
    auto& d = add(spec.name, spec.width, spec.height, 60.0);
    d.description.vendor = spec.vendor;
    d.description.model = spec.product;
    d.description.serial = spec.serial;
    // Settled before the hook runs, so the hook already finds the screen in its final state.
    d.active = !workingScreenStaysInactive;
    if (onWorkingScreenMade) {
        onWorkingScreenMade(d.description);
    }
    return d.description.id;
}

void FakeDisplayServices::removeWorkingScreen(platform::DisplayId id) {
    remove(id);
}

bool FakeDisplayServices::isActive(platform::DisplayId id) {
    auto* d = find(id);
    return d != nullptr && d->active;
}

}  // namespace ovistra::fakes

namespace ovistra::fakes {

std::optional<std::string> FakeDisplayServices::mainDisplayRecord() {
    if (mainDisplayUnreadable) {
        return std::nullopt;
    }
    for (const auto& d : displays) {
        if (d.description.isMain) {
            return d.description.name;
        }
    }
    return std::string();
}

bool FakeDisplayServices::restoreMainDisplay(const std::string& record, std::string* error) {
    // Checked before any flag changes, so an unknown name leaves the current main display in
    // place. An empty record, which mainDisplayRecord() gives when no display is main, is accepted
    // and clears the flag everywhere.
    const bool known = record.empty() ||
                       std::any_of(displays.begin(), displays.end(),
                                   [&](const Display& d) { return d.description.name == record; });
    if (!known) {
        if (error) *error = "no such display";
        return false;
    }
    for (auto& d : displays) {
        d.description.isMain = !record.empty() && d.description.name == record;
    }
    return true;
}

}  // namespace ovistra::fakes
