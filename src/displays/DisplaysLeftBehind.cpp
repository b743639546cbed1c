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
        const auto ramps = gammaFromJson(entries.value(DisplayChangeJournal::kGamma));
        std::string error;
        if (!ramps) {
            log("launch: the recorded gamma ramps are unreadable \u2014 left as they are");
        } else {
            std::vector<platform::GammaRamps> lit;
            std::vector<platform::GammaRamps> plain;
            for (auto& r : *ramps) {
                if (rises(r.red) && rises(r.green) && rises(r.blue)) {
                    lit.push_back(std::move(r));
                    continue;
                }
                // The record was the only way back for a scan-out a crashed blank-out left
                // black: a damaged one must not leave the screen dark for good.
                if (const auto now = gamma->ramps(r.crtc); now && isBlack(*now)) {
                    log("launch: the recorded gamma of scan-out " + std::to_string(r.crtc) +
                        " is damaged (black or falling) and the output is black \u2014 cleared, "
                        "a plain ramp put back");
                    plain.push_back(plainRamps(r.crtc, now->red.size()));
                } else {
                    log("launch: the recorded gamma of scan-out " + std::to_string(r.crtc) +
                        " is damaged (black or falling) \u2014 cleared, the output left as it is");
                }
            }
            if (!lit.empty() && gamma->setRamps(lit, &error)) {
                log("launch: restored the gamma of " + std::to_string(lit.size()) +
                    " scan-out(s) a previous run left black");
                ++undone;
            } else if (!lit.empty()) {
                log("launch: gamma restore FAILED: " + error);
            }
            if (!plain.empty() && gamma->setRamps(plain, &error)) {
                ++undone;
            } else if (!plain.empty()) {
                log("launch: gamma restore FAILED: " + error);
            }
        }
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
