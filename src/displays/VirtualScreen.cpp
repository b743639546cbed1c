/*
 * Makes, remakes and removes one virtual display and keeps a journal record in step with it.
 * ensure() is a coroutine that drops an unsuitable screen, writes the record, creates the screen,
 * waits until it is active and then picks its mode. The failure paths after the first record go
 * through drop(), which takes away both screen and record. Because ensure() suspends while it
 * waits, remove() can run in between, and the code checks for that after the activation wait.
 */
#include "displays/VirtualScreen.h"

#include <QJsonObject>

#include <cmath>

#include "platform/ClockAwait.h"
#include "platform/DisplayChangeJournal.h"

namespace ovistra {

namespace {

using namespace std::chrono_literals;

std::string times(std::int64_t w, std::int64_t h) {
    return std::to_string(w) + "\u00d7" + std::to_string(h);
}

}  // namespace

VirtualScreen::VirtualScreen(platform::DisplayServices& services, platform::Clock& clock,
                             LogSink log)
    : services_(services), clock_(clock), log_(std::move(log)) {}

// The owner removes the working screen at teardown (and a crashed run's is removed at the next
// launch); destroying the object alone leaves the arrangement as it is.
VirtualScreen::~VirtualScreen() = default;

// 3840×1200 has an aspect of exactly 3.2 and gives 1920×1200; 5120×1440 gives 2560×1440. The last
// two tests require an even height and an even width for each eye. A panel that misses one
// condition gets the default size.
VirtualScreen::Size VirtualScreen::sizeForPanel(std::int64_t W, std::int64_t H) {
    // 5121, not 5120: a panel a pixel wider than 5K still splits into two 2560-point eyes.
    if (W > 0 && H > 0 && static_cast<double>(W) / static_cast<double>(H) >= 3.2 && W >= 2560 &&
        W <= 5121 && H >= 720 && H <= 1600 && H % 2 == 0 && (W / 2) % 2 == 0) {
        return {W / 2, H};
    }
    return {1920, 1080};
}

platform::WorkingScreenSpec VirtualScreen::descriptor(std::int64_t w, std::int64_t h) {
    platform::WorkingScreenSpec spec;
    spec.name = kName;
    spec.vendor = kVendor;
    spec.product = kProduct;
    // Every size is a different display to the system.
    spec.serial = (w == 1920 && h == 1080)
                      ? 1u
                      : (static_cast<std::uint32_t>(w) << 16) | static_cast<std::uint32_t>(h);
    spec.width = w;
    spec.height = h;
    spec.maxPixelsWide = 2 * w;
    spec.maxPixelsHigh = 2 * h;
    spec.widthMillimeters = kWidthMillimeters;
    // The height follows the aspect ratio, so pixels stay square: 527 mm at 1920×1080 gives 296
    // mm. A width of 0 must not reach the division.
    spec.heightMillimeters = w > 0 ? std::llround(static_cast<double>(kWidthMillimeters) *
                                                  static_cast<double>(h) / static_cast<double>(w))
                                   : 0;
    // The doubled entry allows a mode with two pixels per point, which forceHiDPIMode() looks for
    // later.
    spec.modes = {{2 * w, 2 * h}, {w, h}};
    return spec;
}

QCoro::Task<std::optional<platform::DisplayId>> VirtualScreen::ensure(std::int64_t w,
                                                                      std::int64_t h) {
    if (display_ && services_.isActive(*display_)) {
        if (pointWidth_ == w && pointHeight_ == h) {
            co_return display_;
        }
        log_("virtual screen: size " + times(pointWidth_, pointHeight_) + " \u2192 " + times(w, h) +
             " \u2014 rebuilding");
        // The old screen must go before the pause, since the pause is there to let its removal
        // finish.
        drop();
        co_await platform::delay(clock_, kRebuildPause);
    } else if (display_) {
        // The screen is known but no longer active, so it is cleared away and made afresh, even at
        // the same size.
        drop();
    }
    // forceHiDPIMode() compares modes with these two fields, so they must hold the new size before
    // it runs.
    pointWidth_ = w;
    pointHeight_ = h;

    // No screen without its record on disk: a crash would leave it for good. The record is
    // written before the screen exists (its id comes with it), so that a crash just after it is
    // made still finds it recorded.
    const auto refuse = [&](const FileWriteResult& recorded) {
        lastError_ = "the change could not be recorded in the state folder: " + recorded.error;
        log_("virtual screen: " + times(w, h) + " not made: " + lastError_);
    };
    if (const FileWriteResult recorded = record(QJsonObject{{"name", kName}}); !recorded) {
        refuse(recorded);
        co_return std::nullopt;
    }
    std::string error;
    const auto id = services_.createWorkingScreen(descriptor(w, h), &error);
    if (!id) {
        log_("virtual screen: " + times(w, h) +
             " not made: " + (error.empty() ? std::string("no reason given") : error));
        lastError_ = error.empty() ? std::string("the window system made no screen") : error;
        // No display id is stored at this point, so this serves to clear the record written above.
        drop();
        co_return std::nullopt;
    }
    if (const FileWriteResult recorded =
            record(QJsonObject{{"display", static_cast<double>(*id)}, {"name", kName}});
        !recorded) {
        // display_ is not set yet, so drop() would not find this screen; it has to be removed by
        // its id.
        services_.removeWorkingScreen(*id);
        drop();
        refuse(recorded);
        co_return std::nullopt;
    }
    lastError_.clear();
    // Stored before the wait, so that remove() can take the screen away while it is still turning
    // active.
    display_ = id;
    for (int round = 0; round < kActivationChecks && !services_.isActive(*id); ++round) {
        co_await platform::delay(clock_, kActivationStep);
    }
    // An empty display_ means the screen was removed during a wait; it is then treated like one
    // that never became active.
    if (!display_ || !services_.isActive(*id)) {
        log_("virtual screen: " + times(w, h) + " not made: it never became active");
        drop();
        lastError_ = "it did not turn active within 4 s";
        co_return std::nullopt;
    }
    forceHiDPIMode(*id);
    co_return id;
}

// Without a screen the journal is left untouched as well.
bool VirtualScreen::remove() {
    if (!display_) {
        return false;
    }
    drop();
    return true;
}

FileWriteResult VirtualScreen::record(const QJsonObject& entry) {
    if (journal_ == nullptr) {
        return {};
    }
    return journal_->set(platform::DisplayChangeJournal::kWorkingScreen, entry);
}

// The screen goes before its record: a crash between the two leaves a record without a screen, not
// a screen nobody knows of. The record is cleared even when no id is stored, which covers an
// ensure() that failed early.
void VirtualScreen::drop() {
    if (display_) {
        services_.removeWorkingScreen(*display_);
        display_.reset();
    }
    if (journal_ != nullptr) {
        journal_->clear(platform::DisplayChangeJournal::kWorkingScreen);
    }
}

// Prefers a mode of the requested point size with twice the pixels, then the first one of that
// size. This is best effort: without a current mode it does nothing, and a failed switch neither
// reaches the caller nor makes ensure() fail.
void VirtualScreen::forceHiDPIMode(platform::DisplayId id) {
    const auto current = services_.currentMode(id);
    if (!current) {
        return;
    }
    const auto fits = [this](const platform::DisplayMode& m) {
        return m.pointWidth == pointWidth_ && m.pointHeight == pointHeight_;
    };
    if (fits(*current) && current->pixelWidth == 2 * pointWidth_) {
        return;
    }
    // No answer counts as an empty list, which leaves the current mode in place.
    const auto modes = services_.allModes(id).value_or(std::vector<platform::DisplayMode>{});
    std::optional<platform::DisplayMode> pick;
    for (const auto& m : modes) {
        if (fits(m) && m.pixelWidth == 2 * pointWidth_) {
            pick = m;
            break;
        }
    }
    if (!pick) {
        for (const auto& m : modes) {
            if (fits(m)) {
                pick = m;
                break;
            }
        }
    }
    // Without a 2x mode (always so under X11) the screen already runs at its only size.
    if (pick && !(*pick == *current)) {
        std::string error;
        services_.setDisplayMode(id, *pick, &error);
    }
}

// Both limits are inclusive and apply to each side separately: 320×8192 is accepted, 319×1080 is
// not.
bool VirtualScreen::acceptsTestSize(std::int64_t w, std::int64_t h) {
    return w >= kMinTestSide && w <= kMaxTestSide && h >= kMinTestSide && h <= kMaxTestSide;
}

QCoro::Task<> VirtualScreen::runSelfTest(std::int64_t w, std::int64_t h) {
    if (!acceptsTestSize(w, h)) {
        co_return;
    }
    // Both sizes go through ensure(), so when the first one works and differs from 1920×1080, the
    // second also exercises the rebuild path.
    for (const Size asked : {Size{w, h}, Size{1920, 1080}}) {
        const auto id = co_await ensure(asked.width, asked.height);
        log_("vscreen TEST: ensure \u2192 " + (id ? std::to_string(*id) : std::string("nil")));
        co_await platform::delay(clock_, 700ms);
        const auto mode = id ? services_.currentMode(*id) : std::nullopt;
        // A screen whose mode cannot be read is logged as failed, just like one that was not made.
        if (id && mode) {
            const auto bounds = services_.displayBounds(*id).value_or(platform::DisplayRect{});
            log_("vscreen TEST: asked " + times(asked.width, asked.height) + " \u2192 id " +
                 std::to_string(*id) + " mode " + times(mode->pointWidth, mode->pointHeight) +
                 " pt, " + times(mode->pixelWidth, mode->pixelHeight) + " px, bounds " +
                 times(bounds.width, bounds.height));
        } else {
            log_("vscreen TEST: asked " + times(asked.width, asked.height) + " \u2192 FAILED");
        }
        co_await platform::delay(clock_, 1500ms);
    }
    if (remove()) {
        log_("virtual screen: destroyed");
    }
    log_("vscreen TEST: done");
}

}  // namespace ovistra
