// The start operation of a local session: resolve the output and the source, prepare the
// displays, open the output window, start the capture, then the depth and render loops.

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/AppLog.h"
#include "common/Localized.h"
#include "displays/DisplayManager.h"
#include "engine/BlankoutWindow.h"
#include "engine/CaptureService.h"
#include "engine/DepthEstimator.h"
#include "engine/DepthLoop.h"
#include "engine/StereoRenderer.h"
#include "platform/ActivityAssertion.h"
#include "platform/ClockAwait.h"
#include "platform/SettingsStore.h"
#include "session/OutputPresenter.h"
#include "session/SessionController.h"
#include "session/SessionDisplaySteps.h"
#include "session/SessionHost.h"

namespace ovistra {

namespace {

using namespace std::chrono_literals;

// A Full-SBS picture is at least 32:10: each eye then gets a whole 16:10 or wider panel.
constexpr double kWideAspect = 3.2;
// After a refused single-glasses start the working screen's removal settles before the output
// mode is put back.
constexpr auto kAfterRemoveSettle = 800ms;
// A render thread left running past its 2 s stop bound is inside one picture, which takes up to
// a few seconds on a software renderer; one that needs longer than this is stuck.
constexpr auto kRenderThreadWait = 5s;
constexpr auto kRenderThreadPoll = 50ms;

std::string boolText(bool b) {
    return b ? "true" : "false";
}

// Shortest round-trip form of a knob value, as 1.0 or 1.5.
std::string knobText(double v) {
    // Precision grows until the text parses back to the same double: 1.5 stops at one decimal,
    // 0.25 needs two. Text too long for the buffer is cut and does not match, and NaN never
    // compares equal, so those end in the %.17g form.
    char buf[64];
    for (int precision = 1; precision < 18; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*f", precision, v);
        if (std::strtod(buf, nullptr) == v) {
            return buf;
        }
    }
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

}  // namespace

// Size of one eye's picture within an output. 3840×1080 has a ratio of 3.56 and is split into
// 1920×1080, while 1920×1080 stays whole because Half-SBS squeezes a full-width picture into each
// half. An empty size gives {0, 0}, which captureFit treats as unknown.
SessionController::EyeSize SessionController::eyeSize(int width, int height) {
    if (width < 1 || height < 1) {
        return {0, 0};
    }
    // The division must be done in floating point: 3840×1200 is exactly at the 3.2 limit and
    // counts as wide, whereas integer division would give 3.
    const bool wide = static_cast<double>(width) / static_cast<double>(height) >= kWideAspect;
    return {wide ? width / 2 : width, height};
}

// Turns the resolution preference into the limit handed to the capture; an empty field means no
// limit in that direction. The fixed choices bound only the height. The automatic choice follows
// the eye size and sets no limit when that size is missing or empty.
SessionController::CaptureLimit SessionController::captureFit(CaptureResPref pref,
                                                              std::optional<EyeSize> eye) {
    switch (pref) {
        case CaptureResPref::auto_:
            if (eye && eye->width >= 1 && eye->height >= 1) {
                return {eye->width, eye->height};
            }
            return {};
        case CaptureResPref::native:
            return {};
        case CaptureResPref::r1440:
            return {std::nullopt, 1440};
        case CaptureResPref::r1080:
            return {std::nullopt, 1080};
        case CaptureResPref::r720:
            return {std::nullopt, 720};
        case CaptureResPref::r480:
            return {std::nullopt, 480};
    }
    // Reached only by a value outside the listed enumerators, which then captures without a limit.
    return {};
}

std::string SessionController::modeDescription(const platform::DisplayMode& mode) {
    // The refresh rate is rounded for display, so 59.94 reads as 60 Hz.
    return std::to_string(mode.pixelWidth) + "×" + std::to_string(mode.pixelHeight) + " @ " +
           std::to_string(std::lround(mode.refreshHz)) + " Hz";
}

std::string SessionController::modeFormat(const platform::DisplayMode& mode) {
    // The height test comes first to keep a mode without a height out of the division; such a mode
    // is reported as Half-SBS.
    const bool wide =
        mode.pixelHeight > 0 &&
        static_cast<double>(mode.pixelWidth) / static_cast<double>(mode.pixelHeight) >= kWideAspect;
    return wide ? "Full-SBS" : "Half-SBS";
}

std::optional<platform::FrameRateRange> SessionController::frameRangeFor(std::int64_t maxFPS) {
    // Clamping happens in 64 bits before the cast, so a huge stored value cannot wrap when
    // narrowed to int, and a negative one becomes 0.
    return RenderLoop::frameRangeFor(static_cast<int>(std::clamp<std::int64_t>(maxFPS, 0, 100000)));
}

double SessionController::periodMsFor(std::int64_t maxFPS) {
    // Without a cap the period is that of 60 frames per second; a cap of 120 gives about 8.33 ms.
    return maxFPS < 1 ? 16.666666666666668 : 1000.0 / static_cast<double>(maxFPS);
}

// Matches the working screen's id against the display manager's list. A screen that exists but is
// not yet in that list gives no result, so the list has to be refreshed after a screen is created.
std::optional<DisplayInfo> SessionController::workingScreenDisplay() const {
    auto* steps = services_.displaySteps.get();
    if (!steps || !host_.displayManager()) {
        return std::nullopt;
    }
    const auto id = steps->workingScreen();
    if (!id) {
        return std::nullopt;
    }
    for (const auto& d : host_.displayManager()->displays()) {
        if (d.id == *id) {
            return d;
        }
    }
    return std::nullopt;
}

// engineStart and reconcileOp both find the source through this, so they agree on which display a
// session should be capturing.
std::optional<DisplayInfo> SessionController::sessionSource(bool single) const {
    return single ? workingScreenDisplay() : host_.displayForKey(prefs().sourceKey);
}

// Does nothing when no working screen exists, so callers in either mode can use it without asking
// first.
void SessionController::removeWorkingScreen() {
    auto* steps = services_.displaySteps.get();
    if (!steps || !steps->workingScreen()) {
        return;
    }
    AppLog::write("virtual screen: destroyed");
    steps->removeWorkingScreen();
}

// Prepares the displays for a local session and hands over to engineStart, or passes control to
// startRemotePipelineOp in remote mode. Checks that need no display change come first, so a start
// that has to wait leaves the modes alone. Nearly every early exit sets a status saying why; the
// exceptions are a start no longer wanted and one that finds a session already live.
QCoro::Task<> SessionController::startPipelineOp(QString via) {
    AppLog::write("pipeline: start requested (want=" + boolText(wantRunning_) +
                  " displayLink=" + (renderLoop_ ? "LIVE" : "none") +
                  " remote=" + boolText(host_.remoteScreenMode()) + ") via " + via.toStdString());
    // Tested when the operation runs rather than when it was asked for, so a start whose intent
    // has since been withdrawn ends without touching the status.
    if (!wantRunning_) {
        co_return;
    }
    if (!renderer_) {
        // Without a GPU nothing can convert; say so instead of staying "starting" for ever.
        host_.setStatus(
            Status::error(localized(prefs().language, "No OpenGL GPU found", "ไม่พบ GPU (OpenGL)")));
        co_return;
    }
    // Both conditions are needed: a loop without the running status does not block the start, and
    // startRenderLoop later stops that loop before making another.
    if (renderLoop_ && host_.status().kind() == Status::Kind::running) {
        AppLog::write("pipeline: start ignored — a session is already live");
        co_return;
    }
    if (host_.remoteScreenMode()) {
        co_await startRemotePipelineOp();
        co_return;
    }

    const bool single = prefs().singleGlassesMode;
    auto* steps = services_.displaySteps.get();
    const auto output = host_.displayForKey(prefs().outputKey);
    if (!output) {
        host_.setStatus(Status::waitingOutput());
        co_return;
    }
    if (single) {
        // Half-SBS fits a normal mode, so only the other formats need a wide one here.
        if (prefs().sbsFormat != SBSFormat::half && !host_.hasWideMode(output->id)) {
            AppLog::write("single-glasses start refused: " + output->name +
                          " lists no wide mode (3D off?)");
            // Clearing the intent makes the refusal final: reconcileOp returns at once without it,
            // so display changes do not retry the start by themselves.
            wantRunning_ = false;
            removeWorkingScreen();
            // Set before the wait, so the reason is visible while the displays settle.
            host_.setStatus(Status::needsGlasses3D());
            co_await platform::delay(clock(), kAfterRemoveSettle);
            if (steps) {
                co_await steps->restoreDisplayMode();
            }
            co_return;
        }
        if (prefs().sbsFormat == SBSFormat::half) {
            AppLog::write("single-glasses start: Half-SBS output on " + output->name +
                          " (no wide mode needed)");
        }
    } else if (!host_.displayForKey(prefs().sourceKey)) {
        // Only normal mode tests the source this early; in single-glasses mode the source is the
        // working screen, which may not exist until further down.
        host_.setStatus(Status::waitingSource());
        co_return;
    }

    // From here reconcileOp counts the session as live and compares it with runningSource_ and
    // runningOutput_.
    host_.setStatus(Status::starting());
    logSessionContext(*output, single);

    if (single) {
        if (steps) {
            // Must finish before currentMode is read below, because the working screen is sized
            // from the panel's mode after the switch.
            co_await steps->configureOutputMode(*output);
        }
        const auto mode = steps ? steps->currentMode(output->id) : std::nullopt;
        // An unknown mode is passed on as 0×0, leaving the choice of size to workingScreenSize.
        const std::int64_t panelW = mode ? mode->pixelWidth : 0;
        const std::int64_t panelH = mode ? mode->pixelHeight : 0;
        const auto size =
            steps ? steps->workingScreenSize(panelW, panelH) : SessionDisplaySteps::Size{};
        AppLog::write("virtual screen: panel " + std::to_string(panelW) + "×" +
                      std::to_string(panelH) + " → working screen " + std::to_string(size.width) +
                      "×" + std::to_string(size.height));
        // Stays empty when steps is null, so that case takes the error exit below. This is why
        // steps can be used without a test once the id is known.
        std::optional<std::uint32_t> id;
        if (steps) {
            id = co_await steps->ensureWorkingScreen(size);
        }
        if (!id) {
            const std::string why = steps ? steps->workingScreenError() : std::string();
            AppLog::write("virtual screen: create FAILED" +
                          (why.empty() ? std::string() : ": " + why));
            host_.setStatus(Status::error(localized(
                prefs().language, "Could not create the working screen for single-glasses mode",
                "สร้างหน้าจอทำงานสำหรับโหมดแว่นเดียวไม่สำเร็จ")));
            co_return;
        }
        AppLog::write("virtual screen: up (id " + std::to_string(*id) + ") — making it main");
        // Brings the new screen into the display list; engineStart looks it up there by id and
        // would otherwise stop with waitingSource.
        if (host_.displayManager()) {
            host_.displayManager()->refreshNow();
        }
        co_await steps->enforceMain(*id);
    } else {
        // A working screen left from single-glasses mode goes first. The source is then made the
        // main display before the output's mode is changed.
        removeWorkingScreen();
        if (steps) {
            const auto source = host_.displayForKey(prefs().sourceKey);
            if (source) {
                co_await steps->enforceMain(source->id);
            }
            co_await steps->configureOutputMode(*output);
        }
    }
    co_await engineStart(single);
}

// Waits for a render thread that outlived its stop, as two threads cannot hold the same OpenGL
// context. Returns true at once when none is attached, otherwise polls every 50 ms for up to 5 s.
// On false the error status is already set and the caller only has to return.
QCoro::Task<bool> SessionController::renderThreadGone() {
    if (!renderer_ || !renderer_->renderThreadAttached()) {
        co_return true;
    }
    AppLog::write("render: waiting for the previous render thread to let go of the OpenGL context");
    const auto deadline = clock().now() + kRenderThreadWait;
    // renderer_ is tested again on each pass because other code can run while the coroutine is
    // suspended. The attachment is tested before the deadline, so a thread that lets go during the
    // last delay still counts as gone.
    while (renderer_ && renderer_->renderThreadAttached()) {
        if (clock().now() >= deadline) {
            AppLog::write(
                "render: the previous render thread still holds the OpenGL context after 5.0 s");
            setRenderLoopFailed();
            co_return false;
        }
        co_await platform::delay(clock(), kRenderThreadPoll);
    }
    AppLog::write("render: the previous render thread let go of the OpenGL context");
    co_return true;
}

// Sets only the status. Callers that have already started parts of the session run
// teardownOp(true) first.
void SessionController::setRenderLoopFailed() {
    host_.setStatus(Status::error(localized(
        prefs().language, "The graphics of the previous session are still busy — try again",
        "กราฟิกของเซสชันก่อนหน้ายังทำงานอยู่ — ลองอีกครั้ง")));
}

// Starts the engine once the displays are ready: window, blanking, capture, depth loop, render
// loop. Each step relies on earlier ones, since the window gives the capture its size limit and
// its excluded number, and gives the render loop its target. The running status comes last, when
// nothing can fail any more.
QCoro::Task<> SessionController::engineStart(bool single) {
    auto* steps = services_.displaySteps.get();
    auto* presenter = outputWindow_.get();
    // Output and source are looked up afresh, because the display steps before this call suspend
    // and the list may have changed meanwhile.
    const auto output = host_.displayForKey(prefs().outputKey);
    if (!output) {
        host_.setStatus(Status::waitingOutput());
        co_return;
    }
    const auto source = sessionSource(single);
    if (!source) {
        host_.setStatus(Status::waitingSource());
        co_return;
    }
    // Has to come before the window and the reset below, since the old thread may still be drawing
    // with the renderer's session state. teardownOp skips its own reset in that case and leaves it
    // to this start.
    if (!co_await renderThreadGone()) {
        co_return;
    }
    // With waitingOutput and the intent kept, the next reconcileOp starts again as soon as both
    // displays are found.
    if (presenter && !presenter->show(*output, *renderer_)) {
        host_.setStatus(Status::waitingOutput());
        co_return;
    }
    // Single-glasses mode is left out because its source is the working screen the user works on.
    if (prefs().blankSourceDuringConvert && !single && blankout_) {
        blankout_->show(source->id, output->id);
    }
    renderer_->resetForNewSession();
    if (estimator_) {
        estimator_->resetTemporal();
    }

    // Without a drawable size the eye stays empty, so the automatic setting captures without a
    // limit, and no render target is built further down.
    const auto drawable = presenter ? presenter->drawableSize() : std::nullopt;
    std::optional<EyeSize> eye;
    if (drawable) {
        eye = eyeSize(drawable->width, drawable->height);
    }
    const CaptureLimit limit = captureFit(prefs().captureResPref, eye);
    std::vector<int> excluded;
    // Window numbers below 1 are not passed on. The same set goes to setHerdTarget, so the output
    // window is excluded there as well as from the capture.
    if (presenter && presenter->windowNumber() >= 1) {
        excluded.push_back(static_cast<int>(presenter->windowNumber()));
    }

    // A missing service is thrown as an exception so that it takes the same clean-up path as a
    // failed start.
    try {
        if (!capture_) {
            throw CaptureError::failed("no capture service");
        }
        capture_->start(source->id, excluded, static_cast<int>(prefs().maxFPS), limit.maxWidth,
                        limit.maxHeight);
    } catch (const std::exception& e) {
        captureStartFailed(*source, e, presenter);
        co_return;
    }

    // With the glasses as the only display the pointer cannot get onto the working screen, so
    // no window is moved there (the panel says why); the fence still tries, and gives up on a
    // server that keeps the pointer off.
    const bool herd = single && steps && !host_.glassesOnlyDesk();
    if (single && steps && !herd) {
        AppLog::write(
            "single-glasses: the glasses are the only display \u2014 the pointer cannot "
            "reach the working screen; windows stay where they are");
        if (const auto bounds = steps->bounds(source->id)) {
            steps->engageFence(*bounds);
        }
    }
    if (herd) {
        if (const auto bounds = steps->bounds(source->id)) {
            steps->engageFence(*bounds);
            steps->setHerdTarget(*bounds, std::set<std::int64_t>(excluded.begin(), excluded.end()));
        }
        // The flag lets herdTrusted(true) run once; later starts only query while the flag stays
        // set, and the sweep runs either way.
        if (!steps->herdTrusted(false) && !herdTrustPromptShown_) {
            herdTrustPromptShown_ = true;
            steps->herdTrusted(true);
        }
        steps->sweep("start");
    }

    // Used only for the log and the format text; an unknown mode shows as a question mark and a
    // dash.
    const auto mode = steps ? steps->currentMode(output->id) : std::nullopt;
    const std::string capSize =
        std::to_string(capture_->captureWidth()) + "×" + std::to_string(capture_->captureHeight());
    AppLog::write("session: " + source->name + " → " + output->name + " · mode=" +
                  (single ? "single-glasses" : "normal") + " · capture " + capSize + " · output " +
                  (mode ? modeDescription(*mode) + " " + modeFormat(*mode) : std::string("?")));
    host_.setCaptureSizeText(QString::fromStdString(capSize + " px"));
    host_.setSessionFormatText(mode ? QString::fromStdString(modeFormat(*mode))
                                    : QString::fromUtf8("–"));
    // reconcileOp tears the session down and starts it again when either display no longer equals
    // the value stored here, so both must be set before the session counts as running.
    runningSource_ = source;
    runningOutput_ = output;
    if (drawable) {
        // Always half the drawable, unlike eyeSize: 3840×1080 gives 1920×1080 per eye, and
        // 1920×1080 gives 960×1080.
        renderer_->setPresentEyeSize({drawable->width / 2, drawable->height});
    }
    if (depthLoop_) {
        depthLoop_->start();
    }
    std::optional<RenderLoop::Target> target;
    if (drawable) {
        target = RenderLoop::Target::window(presenter ? presenter->layer() : nullptr);
    }
    // teardownOp(true) stops what was started above but keeps the intent, the working screen and
    // the output's mode. The error status follows it because that form of teardown sets none.
    if (!startRenderLoop(presenter ? presenter->refreshHz() : 0.0, target)) {
        co_await teardownOp(true);
        setRenderLoopFailed();
        co_return;
    }
    takeActivityAssertion();
    host_.resetFPS();
    host_.setStatus(Status::running());
}

// Holds at most one token. teardownOp ends and clears it, so a start without a teardown in between
// keeps the existing one.
void SessionController::takeActivityAssertion() {
    if (activityToken_ || !services_.activity) {
        return;
    }
    activityToken_ = services_.activity->begin("Realtime 3D SBS conversion");
}

// Returns false only when a new loop refuses to start. A missing renderer, target or factory, or a
// factory that returns nothing, gives true with renderLoop_ empty, so callers must not take true
// as proof of a loop.
bool SessionController::startRenderLoop(double refreshHz,
                                        std::optional<RenderLoop::Target> target) {
    // The old loop is stopped before the new one starts, because both would need the same OpenGL
    // context.
    if (renderLoop_) {
        renderLoop_->stop();
        renderLoop_.reset();
    }
    if (!renderer_ || !target || !services_.makeRenderLoop) {
        return true;
    }
    RenderLoopRequest request;
    request.renderer = renderer_;
    request.target = *target;
    request.refreshHz = refreshHz;
    request.frameRange = frameRangeFor(prefs().maxFPS);
    request.periodMs = periodMsFor(prefs().maxFPS);
    auto loop = services_.makeRenderLoop(request);
    if (!loop) {
        return true;
    }
    // The estimator and convergence values are set before start(), so the loop has them from its
    // first picture.
    if (estimator_) {
        loop->setEstimator(estimator_);
    }
    loop->setAutoConvergence(prefs().autoConvergence);
    loop->setAutoConvValue(autoConvValue_);
    renderLoop_ = std::move(loop);
    if (!renderLoop_->start()) {
        AppLog::write("render: start FAILED: the OpenGL context is held by another thread");
        // Dropping the refused loop keeps later code from treating it as live.
        renderLoop_.reset();
        return false;
    }
    return true;
}

// Logs what the output can show before its mode is changed, counting only modes usable for the
// desktop. When the mode list cannot be read, the line reports 0 usable and none for both best
// modes.
void SessionController::logSessionContext(const DisplayInfo& output, bool single) {
    std::vector<platform::DisplayMode> usable;
    if (host_.displayManager()) {
        if (auto modes = host_.displayManager()->allModes(output.id)) {
            for (const auto& m : *modes) {
                if (m.usableForDesktop) {
                    usable.push_back(m);
                }
            }
        }
    }
    std::vector<platform::DisplayMode> wide;
    std::vector<platform::DisplayMode> narrow;
    // Uses the same limit as modeFormat, so 3840×1080 goes to the wide list and 1920×1080 to the
    // narrow one.
    for (const auto& m : usable) {
        const bool isWide =
            m.pixelHeight >= 1 &&
            static_cast<double>(m.pixelWidth) / static_cast<double>(m.pixelHeight) >= kWideAspect;
        (isWide ? wide : narrow).push_back(m);
    }
    // The widest mode wins and refresh rate breaks a tie: of 3840×1080 at 60 and at 120 Hz the
    // second is chosen. Height is not compared, so modes equal in width and rate keep the first
    // one listed.
    auto best = [](const std::vector<platform::DisplayMode>& list) -> std::string {
        const platform::DisplayMode* b = nullptr;
        for (const auto& m : list) {
            if (!b || m.pixelWidth > b->pixelWidth ||
                (m.pixelWidth == b->pixelWidth && m.refreshHz > b->refreshHz)) {
                b = &m;
            }
        }
        return b ? modeDescription(*b) : "none";
    };
    AppLog::write("modes[" + output.name + "]: " + std::to_string(usable.size()) +
                  " usable · wide=" + std::to_string(wide.size()) + " (best " + best(wide) +
                  ") · best narrow " + best(narrow));
    logSettings(single);
}

// The mode is passed in rather than read from the preferences, since a remote start logs
// single=false whatever the stored setting is. A dash stands for a preset that was never stored.
void SessionController::logSettings(bool single) {
    std::string preset = "-";
    if (auto stored = services_.settings->stringValue("ui.scenePreset")) {
        preset = *stored;
    }
    AppLog::write(
        "settings: preset=" + preset + " depth=" + knobText(prefs().depthStrengthPercent) +
        " fg=" + knobText(prefs().foregroundEmphasis) + " conv=" + knobText(prefs().convergence) +
        " edge=" + knobText(prefs().edgeRefinement) + " flicker=" + knobText(prefs().smoothing) +
        " format=" + std::string(ovistra::rawValue(prefs().sbsFormat)) +
        " ratio=" + std::string(ovistra::rawValue(prefs().outputRatio)) +
        " maxfps=" + std::to_string(prefs().maxFPS) +
        " capres=" + std::string(ovistra::rawValue(prefs().captureResPref)) +
        " depthq=" + std::string(ovistra::rawValue(prefs().depthQuality)) +
        " movie=" + boolText(prefs().movieSync) +
        " blank=" + boolText(prefs().blankSourceDuringConvert) + " single=" + boolText(single));
}

// Undoes what the start had opened by then: the output window, when there is one, and the
// blanking. The remote path passes a null presenter. wantRunning_ is kept, and reconcileOp does
// not skip the error status, so a later reconcile can try again.
void SessionController::captureStartFailed(const DisplayInfo& source, const std::exception& e,
                                           OutputPresenter* presenter) {
    AppLog::write("capture start FAILED on " + source.name + ": " + e.what());
    if (presenter) {
        presenter->close();
    }
    if (blankout_) {
        blankout_->close();
    }
    host_.setStatus(Status::error(
        localized(prefs().language, "Capture failed to start", "เริ่มจับภาพหน้าจอไม่สำเร็จ") +
        QStringLiteral(": ") + QString::fromUtf8(e.what())));
}

}  // namespace ovistra
