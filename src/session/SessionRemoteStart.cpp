// The start of a session streamed to the phone and the stream's bit rate. The mode switch and
// the host's reports: AppStateRemoteMode.cpp.

#include <limits>

#include "common/AppLog.h"
#include "common/Localized.h"
#include "displays/DisplayManager.h"
#include "engine/BlankoutWindow.h"
#include "engine/CaptureService.h"
#include "engine/DepthEstimator.h"
#include "engine/DepthLoop.h"
#include "engine/StereoRenderer.h"
#include "session/SessionController.h"
#include "session/SessionHost.h"

namespace ovistra {

namespace {

// Automatic bit rates: enough for sharp desktop text at 1080p, twice that for a 32:9 pair.
constexpr std::int64_t kAutoBitrateNarrow = 20'000'000;
constexpr std::int64_t kAutoBitrateWide = 40'000'000;
// Without a frame-rate cap the stream still needs a nominal rate for the encoder.
constexpr int kUncappedStreamFPS = 60;

}  // namespace

// A stored rate too large to be multiplied out counts as automatic: no control can set it.
std::int64_t SessionController::remoteBitrate(std::int64_t setting, int width) {
    constexpr std::int64_t kMbit = 1'000'000;
    // Zero, negative and oversized settings all fall back to the automatic rate. Testing against
    // max / kMbit before multiplying keeps the product from overflowing; a setting of 25 passes
    // and gives 25,000,000 bits per second.
    if (setting < 1 || setting > std::numeric_limits<std::int64_t>::max() / kMbit) {
        return width < RemoteHost::fullSBSMinWidth ? kAutoBitrateNarrow : kAutoBitrateWide;
    }
    return setting * kMbit;
}

// Each unmet precondition sets its own status and returns, leaving wantRunning_ set so that a
// later reconcileOp can try again. renderer_ is used here without a null test, because
// startPipelineOp has already refused to start without one.
QCoro::Task<> SessionController::startRemotePipelineOp() {
    const auto source = host_.displayForKey(prefs().sourceKey);
    if (!source) {
        host_.setStatus(Status::waitingSource());
        co_return;
    }
    // The size counts only while the phone is connected; in any other phase the start waits for
    // the remote.
    const auto glasses =
        (host_.remote() && host_.remotePhase().kind == RemoteHost::Phase::Kind::connected)
            ? host_.remote()->glassesSize()
            : std::nullopt;
    if (!glasses) {
        host_.setStatus(Status::waitingRemote());
        co_return;
    }
    host_.setStatus(Status::starting());
    // On false renderThreadGone has already set the error status, so nothing more is reported
    // here.
    if (!co_await renderThreadGone()) {
        co_return;
    }
    removeWorkingScreen();
    if (prefs().blankSourceDuringConvert && blankout_) {
        blankout_->show(source->id);
    }
    renderer_->resetForNewSession();
    if (estimator_) {
        estimator_->resetTemporal();
    }
    // Glasses of 3840×1080 give an eye of 1920×1080, which the automatic setting then uses as the
    // capture limit.
    const CaptureLimit limit =
        captureFit(prefs().captureResPref, eyeSize(glasses->width, glasses->height));
    try {
        if (!capture_) {
            throw CaptureError::failed("no capture service");
        }
        // The exclusion list is empty because this path opens no output window.
        capture_->start(source->id, {}, static_cast<int>(prefs().maxFPS), limit.maxWidth,
                        limit.maxHeight);
    } catch (const std::exception& e) {
        captureStartFailed(*source, e, nullptr);
        co_return;
    }
    const bool half = glasses->width < RemoteHost::fullSBSMinWidth;
    const std::string capSize =
        std::to_string(capture_->captureWidth()) + "×" + std::to_string(capture_->captureHeight());
    host_.setCaptureSizeText(QString::fromStdString(capSize + " px"));
    host_.setSessionFormatText(QString::fromLatin1(half ? "Half-SBS" : "Full-SBS"));
    // reconcileOp compares runningSource_ with the current display to decide on a restart. No
    // local output takes part, so a value left by an earlier local session is cleared.
    runningSource_ = source;
    runningOutput_.reset();
    host_.remote()->setInputTarget(source->id);
    // A cap of 0 goes to the capture unchanged, while the encoder is told 60.
    const int fps = prefs().maxFPS == 0 ? kUncappedStreamFPS : static_cast<int>(prefs().maxFPS);
    host_.remote()->beginStreaming(glasses->width, glasses->height, fps,
                                   remoteBitrate(prefs().remoteBitrate, glasses->width));
    AppLog::write("session: " + source->name + " → Remote (" +
                  host_.remote()->connectedDeviceDesc().toStdString() + ") · capture " + capSize +
                  " · target " + std::to_string(glasses->width) + "×" +
                  std::to_string(glasses->height) + " " + (half ? "Half-SBS" : "Full-SBS") + " @ " +
                  std::to_string(fps));
    logSettings(false);
    // Both eyes share the width even in Half-SBS, so 1920×1080 is presented as two pictures of
    // 960×1080.
    renderer_->setPresentEyeSize({glasses->width / 2, glasses->height});
    if (depthLoop_) {
        depthLoop_->start();
    }
    // On failure the teardown ends the stream that was begun above but keeps wantRunning_. It does
    // not touch the status itself, so the error is set explicitly afterwards.
    if (!startRenderLoop(source->refreshHz,
                         RenderLoop::Target::remoteStream(host_.remote()->renderTarget()))) {
        co_await teardownOp(true);
        setRenderLoopFailed();
        co_return;
    }
    takeActivityAssertion();
    host_.resetFPS();
    // startRenderLoop can report success without creating a loop, hence the test.
    if (renderLoop_) {
        renderLoop_->resetStats();
    }
    host_.resetRemoteDiag();
    host_.setStatus(Status::running());
}

}  // namespace ovistra
