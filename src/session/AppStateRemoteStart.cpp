// Remote Screen glue of the session controller: the start of a session streamed to the phone
// and the stream's bit rate. The mode switch and the host's reports: AppStateRemoteMode.cpp.

#include <limits>

#include "common/AppLog.h"
#include "common/Localized.h"
#include "displays/DisplayManager.h"
#include "engine/BlankoutWindow.h"
#include "engine/CaptureService.h"
#include "engine/DepthEstimator.h"
#include "engine/DepthLoop.h"
#include "engine/StereoRenderer.h"
#include "platform/SettingsStore.h"
#include "session/AppState.h"

namespace ovistra {

namespace {

// Automatic bit rates: enough for sharp desktop text at 1080p, twice that for a 32:9 pair.
constexpr std::int64_t kAutoBitrateNarrow = 20'000'000;
constexpr std::int64_t kAutoBitrateWide = 40'000'000;
// Without a frame-rate cap the stream still needs a nominal rate for the encoder.
constexpr int kUncappedStreamFPS = 60;

}  // namespace

// A stored rate too large to be multiplied out counts as automatic: no control can set it.
std::int64_t AppState::resolvedRemoteBitrate(int width) const {
    constexpr std::int64_t kMbit = 1'000'000;
    if (prefs().remoteBitrate < 1 ||
        prefs().remoteBitrate > std::numeric_limits<std::int64_t>::max() / kMbit) {
        return width < RemoteHost::fullSBSMinWidth ? kAutoBitrateNarrow : kAutoBitrateWide;
    }
    return prefs().remoteBitrate * kMbit;
}

QCoro::Task<> AppState::startRemotePipelineOp() {
    const auto source = displayForKey(prefs().sourceKey);
    if (!source) {
        setStatus(Status::waitingSource());
        co_return;
    }
    const auto glasses = (remote_ && remotePhase_.kind == RemoteHost::Phase::Kind::connected)
                             ? remote_->glassesSize()
                             : std::nullopt;
    if (!glasses) {
        setStatus(Status::waitingRemote());
        co_return;
    }
    setStatus(Status::starting());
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
    const CaptureLimit limit = captureFit(eyeSize(glasses->width, glasses->height));
    try {
        if (!capture_) {
            throw CaptureError::failed("no capture service");
        }
        capture_->start(source->id, {}, static_cast<int>(prefs().maxFPS), limit.maxWidth,
                        limit.maxHeight);
    } catch (const std::exception& e) {
        AppLog::write("capture start FAILED on " + source->name + ": " + e.what());
        if (blankout_) {
            blankout_->close();
        }
        setStatus(Status::error(
            localized(prefs().language, "Capture failed to start", "เริ่มจับภาพหน้าจอไม่สำเร็จ") +
            QStringLiteral(": ") + QString::fromUtf8(e.what())));
        co_return;
    }
    const bool half = glasses->width < RemoteHost::fullSBSMinWidth;
    const std::string capSize =
        std::to_string(capture_->captureWidth()) + "×" + std::to_string(capture_->captureHeight());
    setCaptureSizeText(QString::fromStdString(capSize + " px"));
    setSessionFormatText(QString::fromLatin1(half ? "Half-SBS" : "Full-SBS"));
    runningSource_ = source;
    runningOutput_.reset();
    remote_->setInputTarget(source->id);
    const int fps = prefs().maxFPS == 0 ? kUncappedStreamFPS : static_cast<int>(prefs().maxFPS);
    remote_->beginStreaming(glasses->width, glasses->height, fps,
                            resolvedRemoteBitrate(glasses->width));
    AppLog::write("session: " + source->name + " → Remote (" +
                  remote_->connectedDeviceDesc().toStdString() + ") · capture " + capSize +
                  " · target " + std::to_string(glasses->width) + "×" +
                  std::to_string(glasses->height) + " " + (half ? "Half-SBS" : "Full-SBS") + " @ " +
                  std::to_string(fps));
    logSettings(false);
    renderer_->setPresentEyeSize({glasses->width / 2, glasses->height});
    if (depthLoop_) {
        depthLoop_->start();
    }
    if (!startRenderLoop(source->refreshHz,
                         RenderLoop::Target::remoteStream(remote_->renderTarget()))) {
        co_await teardownOp(true);
        setRenderLoopFailed();
        co_return;
    }
    takeActivityAssertion();
    resetFPS();
    if (renderLoop_) {
        renderLoop_->resetStats();
    }
    ticker_.resetRemoteDiag();
    setStatus(Status::running());
}

// A run that ended in Remote Screen mode left the settings from before it; they come back now
// and are written back at once.
void AppState::restoreAfterRemoteScreen() {
    if (auto v = Preferences::storedEnum<SBSFormat>(settings_, "formatBeforeRemote")) {
        setSbsFormat(*v);
        settings_.set("sbsFormat", std::string(ovistra::rawValue(*v)));
        settings_.remove("formatBeforeRemote");
    }
    if (auto v = settings_.intValue("maxFPSBeforeRemote")) {
        setMaxFPS(Preferences::checkedMaxFPS(*v));
        settings_.set("maxFPS", prefs().maxFPS);
        settings_.remove("maxFPSBeforeRemote");
    }
    if (auto v = Preferences::storedEnum<CaptureResPref>(settings_, "captureResBeforeRemote")) {
        setCaptureResPref(*v);
        settings_.set("captureResPref", std::string(ovistra::rawValue(*v)));
        settings_.remove("captureResBeforeRemote");
    }
}

}  // namespace ovistra
