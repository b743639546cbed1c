#include "displays/DisplayConfigurator.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>

#include "displays/DisplayManager.h"
#include "displays/OutputModes.h"
#include "platform/ClockAwait.h"
#include "platform/DisplayChangeJournal.h"

namespace ovistra {

namespace {

using platform::DisplayMode;
using platform::DisplayRect;

// Why a display is not made main when the server does not say which one is main now.
constexpr const char* kMainUnreadable =
    "the display server's main display could not be read, so the change could not be recorded";

// Log lines write a rate as its whole-number part (59.94 → 59).
std::string hz(double rate) {
    return std::to_string(static_cast<std::int64_t>(std::trunc(rate)));
}

std::string size(std::int64_t w, std::int64_t h) {
    return std::to_string(w) + "\u00d7" + std::to_string(h);
}

std::string describe(const DisplayMode& m) {
    return size(m.pixelWidth, m.pixelHeight) + " @ " + hz(m.refreshHz) + " Hz";
}

// Rectangles that share area; touching edges do not count.
bool intersects(const DisplayRect& a, const DisplayRect& b) {
    return a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 && a.x < b.x + b.width &&
           b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

DisplayRect inset(DisplayRect r, std::int64_t by) {
    return {r.x + by, r.y + by, r.width - 2 * by, r.height - 2 * by};
}

QJsonObject modeJson(const DisplayMode& m) {
    return QJsonObject{{"id", QString::number(m.id)},
                       {"pixelWidth", static_cast<double>(m.pixelWidth)},
                       {"pixelHeight", static_cast<double>(m.pixelHeight)},
                       {"pointWidth", static_cast<double>(m.pointWidth)},
                       {"pointHeight", static_cast<double>(m.pointHeight)},
                       {"refreshHz", m.refreshHz}};
}

// The refresh rate is left out: a restore counts when the size is back.
bool showsMode(const std::optional<DisplayMode>& now, const DisplayMode& mode) {
    return now && now->pixelWidth == mode.pixelWidth && now->pixelHeight == mode.pixelHeight &&
           now->pointWidth == mode.pointWidth;
}

}  // namespace

DisplayConfigurator::DisplayConfigurator(DisplayManager& manager, platform::Clock& clock,
                                         LogSink log)
    : manager_(manager), clock_(clock), log_(std::move(log)) {}

platform::DisplayServices& DisplayConfigurator::services() const {
    return manager_.services();
}

QCoro::Task<> DisplayConfigurator::settleAndRefresh() {
    co_await platform::delay(clock_, kSettle);
    manager_.refreshNow();
}

QCoro::Task<> DisplayConfigurator::configureOutputMode(DisplayInfo output, OutputChoice choice) {
    const auto current = manager_.currentMode(output.id);
    if (!current) {
        co_return;
    }
    const bool strictWide = choice.singleGlassesMode && choice.format != SBSFormat::half;
    const auto modes = manager_.allModes(output.id).value_or(std::vector<DisplayMode>{});

    std::optional<DisplayMode> target;
    if (choice.pinnedModeId) {
        auto pinned = std::find_if(modes.begin(), modes.end(), [&](const DisplayMode& m) {
            return m.id == *choice.pinnedModeId;
        });
        if (pinned != modes.end() && (!strictWide || (isWideMode(*pinned) && isOneX(*pinned)))) {
            target = *pinned;
        }
    }
    if (!target) {
        target = autoOutputMode(
            modes, wantsWideMode(choice.singleGlassesMode, choice.format, choice.countsAsGlasses),
            choice.countsAsGlasses, current->refreshHz);
    }

    const std::string keeps = "mode: " + output.name + " keeps " + describe(*current);
    if (!target || target->id == current->id) {
        log_(keeps + " (same as current / no candidate)");
        co_return;
    }
    if (!strictWide && target->pixelWidth == current->pixelWidth &&
        target->pixelHeight == current->pixelHeight &&
        roundHalfAway(target->refreshHz) == roundHalfAway(current->refreshHz)) {
        log_(keeps + " (same pixels as the target \u2014 no mode-set)");
        co_return;
    }

    // The first mode saved for a display is the one it had before the session touched it; a
    // later change in the same session (another pinned mode, a narrower glasses mode) keeps it,
    // so the final restore always returns the display to where the user had it. A mode changed
    // without its record on disk could not be put back after a crash: then it stays.
    if (const FileWriteResult recorded = save(output, *current); !recorded) {
        log_(keeps + " (the change could not be recorded in the state folder: " + recorded.error +
             ")");
        co_return;
    }

    log_("apply mode " + output.name + " \u2192 " + describe(*target) + " (was " +
         describe(*current) + ")");
    applyDisplayMode(*target, output.id);
    co_await settleAndRefresh();

    if (manager_.mirroringActive()) {
        log_("mode-set recalled a mirrored arrangement \u2014 forcing extend");
        forceExtended();
        co_await settleAndRefresh();
    }
}

FileWriteResult DisplayConfigurator::save(const DisplayInfo& display, const DisplayMode& mode) {
    const bool known = std::any_of(saved_.begin(), saved_.end(),
                                   [&](const SavedMode& s) { return s.displayId == display.id; });
    if (known) {
        return {};
    }
    saved_.push_back({display.id, display.persistentKey, mode});
    FileWriteResult recorded = writeJournal();
    if (!recorded) {
        saved_.pop_back();  // the file still holds the list without it
    }
    return recorded;
}

FileWriteResult DisplayConfigurator::writeJournal() {
    if (journal_ == nullptr) {
        return {};
    }
    if (saved_.empty()) {
        return journal_->clear(platform::DisplayChangeJournal::kModes);
    }
    QJsonArray entries;
    for (const auto& s : saved_) {
        entries.append(QJsonObject{{"display", static_cast<double>(s.displayId)},
                                   {"key", QString::fromStdString(s.displayKey)},
                                   {"mode", modeJson(s.mode)}});
    }
    return journal_->set(platform::DisplayChangeJournal::kModes, entries);
}

void DisplayConfigurator::applyDisplayMode(const DisplayMode& mode, std::uint32_t displayId) {
    const auto active = services()
                            .activeDisplays(kMaxDisplays)
                            .value_or(std::vector<platform::DisplayDescription>{});
    const auto own = services().displayBounds(displayId).value_or(DisplayRect{});

    // The new size at the current origin, shrunk by one point so that merely touching a
    // neighbour is not an overlap.
    const DisplayRect wanted = inset({own.x, own.y, mode.pointWidth, mode.pointHeight}, 1);
    bool overlaps = false;
    std::int64_t rightmost = 0;
    platform::DisplayConfiguration config;
    for (const auto& d : active) {
        if (d.id == displayId) {
            continue;
        }
        overlaps = overlaps || intersects(wanted, d.bounds);
        rightmost = std::max(rightmost, d.bounds.x + d.bounds.width);
        config.placements.push_back({d.id, std::nullopt, std::pair(d.bounds.x, d.bounds.y), true});
    }
    const auto origin =
        overlaps ? std::pair<std::int64_t, std::int64_t>(rightmost, 0) : std::pair(own.x, own.y);
    config.placements.insert(config.placements.begin(), {displayId, mode, origin, true});

    std::string error;
    switch (services().configure(config, &error)) {
        case platform::ConfigureResult::applied:
            return;
        case platform::ConfigureResult::failed:
            log_("mode-set FAILED (id " + std::to_string(displayId) + "): " + error);
            return;
        case platform::ConfigureResult::notBegun:
            break;
    }
    // No transaction: the mode alone is better than nothing.
    if (!services().setDisplayMode(displayId, mode, &error)) {
        log_("mode-set FAILED (id " + std::to_string(displayId) + "): " + error);
    }
}

void DisplayConfigurator::forceExtended() {
    auto online = services().onlineDisplays(kMaxDisplays);
    const auto active = services()
                            .activeDisplays(kMaxDisplays)
                            .value_or(std::vector<platform::DisplayDescription>{});
    const auto isMain = [&](platform::DisplayId id) {
        return std::any_of(active.begin(), active.end(),
                           [id](const auto& d) { return d.id == id && d.isMain; });
    };
    std::stable_partition(online.begin(), online.end(), isMain);

    platform::DisplayConfiguration config;
    std::int64_t x = 0;
    for (auto id : online) {
        config.placements.push_back(
            {id, std::nullopt, std::pair<std::int64_t, std::int64_t>(x, 0), true});
        x += services().displayBounds(id).value_or(DisplayRect{}).width;
    }
    std::string error;
    if (services().configure(config, &error) == platform::ConfigureResult::failed) {
        log_("display configuration FAILED: " + error);
    }
}

QCoro::Task<> DisplayConfigurator::enforceMain(std::uint32_t displayId) {
    const auto& list = manager_.displays();
    const bool isMain = std::any_of(list.begin(), list.end(), [&](const DisplayInfo& d) {
        return d.id == displayId && d.isMain;
    });
    const bool mirroring = manager_.mirroringActive();
    if (isMain && !mirroring) {
        co_return;
    }
    log_("enforce main (id " + std::to_string(displayId) + ")" +
         (isMain ? "" : " \u00b7 make main") + (mirroring ? " \u00b7 un-mirror" : ""));

    const auto online = services().onlineDisplays(kMaxDisplays);
    if (online.empty()) {
        co_return;
    }
    if (!isMain) {
        if (const FileWriteResult recorded = saveMain(); !recorded) {
            log_("enforce main (id " + std::to_string(displayId) + "): left as it is — " +
                 (recorded.error == kMainUnreadable
                      ? recorded.error
                      : "the change could not be recorded in the state folder: " + recorded.error));
            co_return;
        }
    }
    const auto t = services().displayBounds(displayId).value_or(DisplayRect{});
    const DisplayRect place{0, 0, t.width, t.height};
    platform::DisplayConfiguration config;
    config.main = displayId;
    std::int64_t x = t.width;
    for (auto id : online) {
        if (id == displayId) {
            config.placements.push_back(
                {id, std::nullopt, std::pair<std::int64_t, std::int64_t>(0, 0), true});
            continue;
        }
        const auto v = services().displayBounds(id).value_or(DisplayRect{});
        if (v.width <= 0 || v.height <= 0) {
            continue;  // connected but showing nothing: it has no place to keep
        }
        const DisplayRect relative{v.x - t.x, v.y - t.y, v.width, v.height};
        if (intersects(inset(relative, 1), place)) {
            config.placements.push_back({id, std::nullopt, std::pair(x, std::int64_t{0}), true});
            x += v.width;
        } else {
            config.placements.push_back(
                {id, std::nullopt, std::pair(relative.x, relative.y), true});
        }
    }
    shiftOntoDesktop(config.placements);
    std::string error;
    const auto result = services().configure(config, &error);
    if (result == platform::ConfigureResult::notBegun) {
        co_return;
    }
    if (result == platform::ConfigureResult::failed) {
        log_("display configuration FAILED: " + error);
    }
    co_await settleAndRefresh();
    const auto& after = manager_.displays();
    if (!isMain && std::none_of(after.begin(), after.end(), [&](const DisplayInfo& d) {
            return d.id == displayId && d.isMain;
        })) {
        log_("enforce main (id " + std::to_string(displayId) + "): still not the main display");
    }
}

FileWriteResult DisplayConfigurator::saveMain() {
    if (savedMain_) {
        return {};  // the main display from before the session, not one the session made main
    }
    savedMain_ = services().mainDisplayRecord();
    if (!savedMain_) {
        // Without it the change could never be undone, after a crash or at the quit.
        return FileWriteResult{kMainUnreadable, ENODATA};
    }
    if (journal_ == nullptr) {
        return {};
    }
    FileWriteResult recorded =
        journal_->set(platform::DisplayChangeJournal::kMainDisplay,
                      QJsonObject{{"record", QString::fromStdString(*savedMain_)}});
    if (!recorded) {
        savedMain_.reset();
    }
    return recorded;
}

void DisplayConfigurator::restoreMain() {
    if (!savedMain_) {
        return;
    }
    const auto record = std::exchange(savedMain_, std::nullopt);
    std::string error;
    const std::string what = record->empty() ? std::string("none") : *record;
    if (services().restoreMainDisplay(*record, &error)) {
        log_("main display restore \u2192 " + what);
        manager_.refreshNow();
    } else {
        log_("main display restore \u2192 " + what + " FAILED: " + error);
    }
    if (journal_ != nullptr) {
        journal_->clear(platform::DisplayChangeJournal::kMainDisplay);
    }
}

// X11 places displays in one framebuffer whose top-left corner is the origin: no display may lie
// at negative coordinates (the server refuses such a CRTC position). Putting the main display at
// the origin would leave the displays left of or above it there, so the whole arrangement moves
// right and down instead; the main display keeps its place and nothing else moves.
void DisplayConfigurator::shiftOntoDesktop(std::vector<platform::DisplayPlacement>& placements) {
    std::int64_t minX = 0;
    std::int64_t minY = 0;
    for (const auto& p : placements) {
        if (p.origin) {
            minX = std::min(minX, p.origin->first);
            minY = std::min(minY, p.origin->second);
        }
    }
    if (minX == 0 && minY == 0) {
        return;
    }
    for (auto& p : placements) {
        if (p.origin) {
            p.origin->first -= minX;
            p.origin->second -= minY;
        }
    }
}

QCoro::Task<> DisplayConfigurator::restoreDisplayModes() {
    // The main display first: it needs no settle wait, so a quit that cannot wait for the mode
    // checks below still leaves it back.
    restoreMain();
    // Taken first: a restore that is interrupted or fails is not tried again.
    auto saved = std::move(saved_);
    saved_.clear();
    for (auto& s : saved) {
        co_await restoreOne(std::move(s));
    }
    writeJournal();
}

void DisplayConfigurator::forgetSavedModes() {
    saved_.clear();
    writeJournal();
}

QCoro::Task<> DisplayConfigurator::restoreOne(SavedMode saved) {
    const auto online = services().onlineDisplays(kMaxDisplays);
    if (std::find(online.begin(), online.end(), saved.displayId) == online.end()) {
        // Unplugged meanwhile: there is nothing to restore on.
        co_return;
    }
    const auto& mode = saved.mode;
    for (int attempt = 1; attempt <= kRestoreAttempts; ++attempt) {
        log_("mode restore \u2192 " + describe(mode) +
             (attempt > 1 ? " (retry " + std::to_string(attempt) + ")" : ""));
        applyDisplayMode(mode, saved.displayId);
        const auto settled = clock_.now() + kSettle;
        auto now = services().currentMode(saved.displayId);
        while (!showsMode(now, mode) && clock_.now() < settled) {
            co_await platform::delay(clock_, std::min(kVerifyInterval, settled - clock_.now()));
            now = services().currentMode(saved.displayId);
        }
        if (showsMode(now, mode)) {
            log_("mode restore: verified");
            co_return;
        }
        log_("mode restore: display still at " +
             (now ? size(now->pixelWidth, now->pixelHeight) : size(0, 0)) + " \u2014 " +
             (attempt < kRestoreAttempts ? "retrying" : "giving up"));
    }
}

}  // namespace ovistra
