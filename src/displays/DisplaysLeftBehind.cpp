#include "displays/DisplaysLeftBehind.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <string>

#include "displays/DisplayManager.h"
#include "displays/StrandedWindows.h"
#include "platform/DisplayChangeJournal.h"

namespace ovistra {

namespace {

using platform::DisplayChangeJournal;

std::string modeText(const platform::DisplayMode& m) {
    return std::to_string(m.pixelWidth) + "\u00d7" + std::to_string(m.pixelHeight) + " @ " +
           std::to_string(static_cast<std::int64_t>(m.refreshHz)) + " Hz";
}

// X11 screen coordinates are 16-bit; no display refreshes above 1000 Hz. A record outside these
// is corrupt, and a huge number must not reach an integer conversion.
constexpr double kMaxSide = 32767;
constexpr double kMaxRefreshHz = 1000;

std::optional<std::int64_t> wholeIn(const QJsonValue& value, double lowest, double highest) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d || d < lowest || d > highest) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(d);
}

std::optional<platform::DisplayMode> modeFromJson(const QJsonValue& value) {
    const auto o = value.toObject();
    bool idOk = false;
    platform::DisplayMode m;
    m.id = o.value("id").toString().toLongLong(&idOk);
    const auto pixelWidth = wholeIn(o.value("pixelWidth"), 1, kMaxSide);
    const auto pixelHeight = wholeIn(o.value("pixelHeight"), 1, kMaxSide);
    const auto pointWidth = wholeIn(o.value("pointWidth"), 0, kMaxSide);
    const auto pointHeight = wholeIn(o.value("pointHeight"), 0, kMaxSide);
    const QJsonValue refresh = o.value("refreshHz");
    if (!idOk || !pixelWidth || !pixelHeight || !pointWidth || !pointHeight ||
        !refresh.isDouble() || !(refresh.toDouble() >= 0 && refresh.toDouble() <= kMaxRefreshHz)) {
        return std::nullopt;
    }
    m.pixelWidth = *pixelWidth;
    m.pixelHeight = *pixelHeight;
    m.pointWidth = *pointWidth;
    m.pointHeight = *pointHeight;
    m.refreshHz = refresh.toDouble();
    return m;
}

// Removes the working screen a previous run left; its bounds when it did.
std::optional<platform::DisplayRect> undoWorkingScreen(const QJsonValue& entry,
                                                       platform::DisplayServices& displays,
                                                       const LogSink& log) {
    // A record without an id was written just before the screen was made: if it was made, it
    // is the one display of our own.
    const auto recorded = entry.toObject().value("display").toInteger(-1);
    // Only a display that is still ours is taken away; an id reused by the window system for
    // some other screen is left alone.
    const auto active = displays.activeDisplays(DisplayManager::kMaxDisplays);
    std::optional<platform::DisplayRect> ours;
    platform::DisplayId id = 0;
    for (const auto& d : active.value_or(std::vector<platform::DisplayDescription>{})) {
        if (d.vendor == DisplayManager::kOwnVirtualVendor &&
            (recorded < 0 || d.id == static_cast<platform::DisplayId>(recorded))) {
            ours = d.bounds;
            id = d.id;
        }
    }
    if (!ours) {
        return std::nullopt;
    }
    displays.removeWorkingScreen(id);
    log("launch: removed the working screen a previous run left behind");
    return ours;
}

// The windows a session herded onto the working screen would stay where no display shows them.
void rescueWindows(platform::WindowSystem& windows,
                   const std::optional<platform::DisplayRect>& formerScreen,
                   platform::DisplayServices& displays, const LogSink& log) {
    const auto active = displays.activeDisplays(DisplayManager::kMaxDisplays)
                            .value_or(std::vector<platform::DisplayDescription>{});
    std::vector<platform::DisplayRect> shown;
    std::optional<platform::DisplayRect> onto;
    for (const auto& d : active) {
        if (d.vendor == DisplayManager::kOwnVirtualVendor) {
            continue;
        }
        shown.push_back(d.bounds);
        if (d.isMain || !onto) {
            onto = d.bounds;
        }
    }
    if (!onto) {
        return;
    }
    const int moved = rescueStrandedWindows(windows, formerScreen, shown, *onto);
    if (moved > 0) {
        log("launch: moved " + std::to_string(moved) +
            " window(s) a previous run left out of sight onto the main display");
    }
}

// The original ramp of a scan-out the blank-out darkened: it never falls and ends above where it
// begins. An all-black or falling one "restored" would black the screen out for good, and the
// record would be gone with it.
bool rises(const std::vector<std::uint16_t>& channel) {
    return channel.size() >= 2 && std::is_sorted(channel.begin(), channel.end()) &&
           channel.back() > channel.front();
}

bool isBlack(const platform::GammaRamps& r) {
    const auto zero = [](const std::vector<std::uint16_t>& c) {
        return std::all_of(c.begin(), c.end(), [](std::uint16_t v) { return v == 0; });
    };
    return zero(r.red) && zero(r.green) && zero(r.blue);
}

// The identity ramp of `size` levels: what a scan-out shows when nothing has set its gamma.
platform::GammaRamps plainRamps(std::uint32_t crtc, std::size_t size) {
    std::vector<std::uint16_t> channel(size, 0);
    for (std::size_t i = 0; size > 1 && i < size; ++i) {
        channel[i] = static_cast<std::uint16_t>(i * 0xffff / (size - 1));
    }
    return {crtc, channel, channel, channel};
}

// A scan-out no one can see by: the largest entry of every channel is below a quarter of full
// scale (0x4000). One channel that reaches it still shows its colour, so that screen is lit. A
// ramp that rises but stays this low (a record of all 0 with a last entry of 1 was "restored" over
// the blank-out's black) leaves the screen as dark as the black it replaced.
bool isNearBlack(const platform::GammaRamps& r) {
    const auto dim = [](const std::vector<std::uint16_t>& c) {
        return std::all_of(c.begin(), c.end(), [](std::uint16_t v) { return v < 0x4000; });
    };
    return dim(r.red) && dim(r.green) && dim(r.blue);
}

// Why a recorded ramp cannot be put back; none when it can. The server takes ramps of the CRTC's
// own length only: a record of another length (16 levels on a CRTC of 256) failed to restore and
// left the screen black for good, with the record gone.
std::optional<std::string> damage(const platform::GammaRamps& recorded,
                                  const std::optional<platform::GammaRamps>& shown) {
    if (!rises(recorded.red) || !rises(recorded.green) || !rises(recorded.blue)) {
        return "black or falling";
    }
    if (shown && shown->red.size() != recorded.red.size()) {
        return std::to_string(recorded.red.size()) + " levels where the scan-out has " +
               std::to_string(shown->red.size());
    }
    return std::nullopt;
}

// Puts back the recorded ramps that can be shown; returns the number of kinds of change undone
// (the recorded ramps, the plain ones). A scan-out that was black at this launch (the blank-out's
// black that a crash left) is never left dark: where its record is damaged, its restore fails or
// what was restored is still near black, it gets a plain ramp. An output lit at the launch keeps
// what it shows: that may be a calibration.
int undoGamma(const QJsonValue& entry, platform::DisplayGamma& gamma, const LogSink& log) {
    const auto ramps = DisplaysLeftBehind::gammaFromJson(entry);
    if (!ramps) {
        log("launch: the recorded gamma ramps are unreadable \u2014 left as they are");
        return 0;
    }
    const auto name = [](std::uint32_t crtc) { return "scan-out " + std::to_string(crtc); };
    struct Restore {
        platform::GammaRamps recorded;
        std::optional<std::size_t> blackSize;  // the levels of a scan-out black at the launch
        bool failed = false;
    };
    std::vector<Restore> restores;
    std::vector<platform::GammaRamps> plain;
    for (const auto& r : *ramps) {
        const auto now = gamma.ramps(r.crtc);
        const std::optional<std::size_t> blackSize =
            now && isBlack(*now) ? std::optional(now->red.size()) : std::nullopt;
        const auto why = damage(r, now);
        if (!why) {
            restores.push_back({r, blackSize});
            continue;
        }
        // The record was the only way back for a scan-out a crashed blank-out left black: a
        // damaged one must not leave the screen dark for good.
        if (blackSize) {
            log("launch: the recorded gamma of " + name(r.crtc) + " is damaged (" + *why +
                ") and the output is black \u2014 cleared, a plain ramp put back");
            plain.push_back(plainRamps(r.crtc, *blackSize));
        } else {
            log("launch: the recorded gamma of " + name(r.crtc) + " is damaged (" + *why +
                ") \u2014 cleared, the output left as it is");
        }
    }
    // One scan-out at a time: a failed one is known by name and the others still go back.
    std::size_t restored = 0;
    std::string error;
    for (auto& r : restores) {
        r.failed = !gamma.setRamps({r.recorded}, &error);
        if (r.failed) {
            log("launch: gamma restore FAILED: " + error);
        } else {
            ++restored;
        }
    }
    int undone = 0;
    if (restored > 0) {
        log("launch: restored the gamma of " + std::to_string(restored) +
            " scan-out(s) a previous run left black");
        ++undone;
    }
    for (const auto& r : restores) {
        if (!r.blackSize) {
            continue;
        }
        const auto crtc = r.recorded.crtc;
        if (r.failed) {
            log("launch: the gamma restore of " + name(crtc) +
                " failed and the output is black \u2014 a plain ramp put back");
        } else if (const auto after = gamma.ramps(crtc); after && isNearBlack(*after)) {
            log("launch: the restored gamma of " + name(crtc) +
                " leaves the output black or near black \u2014 a plain ramp put back");
        } else {
            continue;
        }
        plain.push_back(plainRamps(crtc, *r.blackSize));
    }
    if (!plain.empty() && gamma.setRamps(plain, &error)) {
        ++undone;
    } else if (!plain.empty()) {
        log("launch: gamma restore FAILED: " + error);
    }
    return undone;
}

int undoModes(const QJsonValue& entry, platform::DisplayServices& displays, const LogSink& log) {
    const auto active = displays.activeDisplays(DisplayManager::kMaxDisplays);
    const auto described =
        DisplayManager::describe(active.value_or(std::vector<platform::DisplayDescription>{}));
    int undone = 0;
    for (const auto& item : entry.toArray()) {
        const auto o = item.toObject();
        const auto key = o.value("key").toString().toStdString();
        const auto mode = modeFromJson(o.value("mode"));
        if (!mode) {
            log("launch: a recorded display mode is unreadable \u2014 left as it is");
            continue;
        }
        // A display that is gone has nothing to restore on.
        const DisplayInfo* display = nullptr;
        for (const auto& d : described) {
            if (d.persistentKey == key) {
                display = &d;
            }
        }
        if (display == nullptr) {
            continue;
        }
        const auto current = displays.currentMode(display->id);
        if (current && current->pixelWidth == mode->pixelWidth &&
            current->pixelHeight == mode->pixelHeight && current->pointWidth == mode->pointWidth) {
            continue;
        }
        std::string error;
        bool restored = displays.setDisplayMode(display->id, *mode, &error);
        // The display must show the mode now: a backend that skips what it cannot change (a
        // monitor without an output) still answers yes.
        if (restored) {
            const auto now = displays.currentMode(display->id);
            restored =
                now && now->pixelWidth == mode->pixelWidth && now->pixelHeight == mode->pixelHeight;
            if (!restored) {
                error =
                    "the display still shows " + (now ? std::to_string(now->pixelWidth) + "\u00d7" +
                                                            std::to_string(now->pixelHeight)
                                                      : std::string("no readable mode"));
            }
        }
        if (restored) {
            log("launch: restored " + display->name + " to " + modeText(*mode) +
                " (left changed by a previous run)");
            ++undone;
        } else {
            log("launch: mode restore of " + display->name + " FAILED: " + error);
        }
    }
    return undone;
}

bool undoMainDisplay(const QJsonValue& entry, platform::DisplayServices& displays,
                     const LogSink& log) {
    const auto record = entry.toObject().value("record");
    if (!record.isString()) {
        log("launch: the recorded main display is unreadable \u2014 left as it is");
        return false;
    }
    const auto name = record.toString().toStdString();
    std::string error;
    if (!displays.restoreMainDisplay(name, &error)) {
        log("launch: main display restore FAILED: " + error);
        return false;
    }
    log("launch: made " + (name.empty() ? std::string("no output") : name) +
        " main again (changed by a previous run)");
    return true;
}

}  // namespace

int DisplaysLeftBehind::undo(DisplayChangeJournal& journal, platform::DisplayServices& displays,
                             platform::DisplayGamma* gamma, const LogSink& log,
                             platform::WindowSystem* windows) {
    // Another X server's outputs are not these: its records wait for a launch on it.
    const auto records = journal.records();
    for (const auto& other : records.otherDisplays) {
        log("launch: display changes recorded on display " + other +
            " are left for a launch there");
    }
    const QJsonObject& entries = records.own;
    if (entries.isEmpty()) {
        return 0;
    }
    // Without a readable display list nothing can be checked or undone: the records stay for a
    // launch that can read it.
    if (!displays.activeDisplays(DisplayManager::kMaxDisplays)) {
        log("launch: display changes of a previous run are recorded, but the displays cannot be "
            "read \u2014 kept for the next launch");
        return 0;
    }
    int undone = 0;
    // Modes first: the working screen's removal then gives back the framebuffer the session grew
    // for both.
    if (entries.contains(DisplayChangeJournal::kModes)) {
        undone += undoModes(entries.value(DisplayChangeJournal::kModes), displays, log);
        journal.clear(DisplayChangeJournal::kModes);
    }
    if (entries.contains(DisplayChangeJournal::kWorkingScreen)) {
        const auto former =
            undoWorkingScreen(entries.value(DisplayChangeJournal::kWorkingScreen), displays, log);
        undone += former ? 1 : 0;
        journal.clear(DisplayChangeJournal::kWorkingScreen);
        if (windows != nullptr) {
            rescueWindows(*windows, former, displays, log);
        }
    }
    if (entries.contains(DisplayChangeJournal::kMainDisplay)) {
        undone += undoMainDisplay(entries.value(DisplayChangeJournal::kMainDisplay), displays, log)
                      ? 1
                      : 0;
        journal.clear(DisplayChangeJournal::kMainDisplay);
    }
    if (entries.contains(DisplayChangeJournal::kGamma) && gamma != nullptr) {
        undone += undoGamma(entries.value(DisplayChangeJournal::kGamma), *gamma, log);
        journal.clear(DisplayChangeJournal::kGamma);
    }
    return undone;
}

QJsonValue DisplaysLeftBehind::gammaJson(const std::vector<platform::GammaRamps>& ramps) {
    QJsonArray out;
    for (const auto& r : ramps) {
        auto channel = [](const std::vector<std::uint16_t>& v) {
            QJsonArray a;
            for (auto x : v) a.append(static_cast<int>(x));
            return a;
        };
        out.append(QJsonObject{{"crtc", static_cast<double>(r.crtc)},
                               {"red", channel(r.red)},
                               {"green", channel(r.green)},
                               {"blue", channel(r.blue)}});
    }
    return out;
}

std::optional<std::vector<platform::GammaRamps>> DisplaysLeftBehind::gammaFromJson(
    const QJsonValue& value) {
    if (!value.isArray()) {
        return std::nullopt;
    }
    std::vector<platform::GammaRamps> out;
    for (const auto& item : value.toArray()) {
        const auto o = item.toObject();
        const auto crtc = o.value("crtc").toInteger(-1);
        if (crtc < 0 || crtc > 0xffffffffLL) {
            return std::nullopt;
        }
        platform::GammaRamps r;
        r.crtc = static_cast<std::uint32_t>(crtc);
        for (auto [name, channel] :
             {std::pair{"red", &r.red}, std::pair{"green", &r.green}, std::pair{"blue", &r.blue}}) {
            for (const auto& v : o.value(name).toArray()) {
                const auto level = v.toInteger(-1);
                if (level < 0 || level > 0xffff) {
                    return std::nullopt;
                }
                channel->push_back(static_cast<std::uint16_t>(level));
            }
        }
        if (r.red.empty() || r.green.size() != r.red.size() || r.blue.size() != r.red.size()) {
            return std::nullopt;
        }
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace ovistra
