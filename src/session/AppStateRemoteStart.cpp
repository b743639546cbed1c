// Remote Screen glue of the session controller: the start of a session streamed to the phone,
// the phone's link phase and glasses, and the stream's bit rate.

#include "displays/DisplayManager.h"
#include "common/AppLog.h"
#include "engine/BlankoutWindow.h"
#include "engine/CaptureService.h"
#include "engine/DepthEstimator.h"
#include "engine/DepthLoop.h"
#include "common/Localized.h"
#include "engine/StereoRenderer.h"
#include "platform/SettingsStore.h"
#include "session/AppState.h"

namespace ovistra {

namespace {

// Phone glasses narrower than this get Half-SBS: Full-SBS needs a 32:9 panel.
constexpr int kFullSBSMinWidth = 3000;
// Automatic bit rates: enough for sharp desktop text at 1080p, twice that for a 32:9 pair.
constexpr std::int64_t kAutoBitrateNarrow = 20'000'000;
constexpr std::int64_t kAutoBitrateWide = 40'000'000;
// Without a frame-rate cap the stream still needs a nominal rate for the encoder.
constexpr int kUncappedStreamFPS = 60;

}  // namespace

// The Remote Screen switches' observers belong to the Remote Screen glue.
void AppState::setRemoteScreenMode(bool value) {
    assign(remoteScreenMode_, value, &AppState::remoteScreenModeChanged);
}

void AppState::setRemoteInputTrusted(bool value) {
    assign(remoteInputTrusted_, value, &AppState::remoteInputTrustedChanged);
}

std::int64_t AppState::resolvedRemoteBitrate(int width) const {
    if (prefs().remoteBitrate < 1) {
        return width < kFullSBSMinWidth ? kAutoBitrateNarrow : kAutoBitrateWide;
    }
    return prefs().remoteBitrate * 1'000'000;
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
    const bool half = glasses->width < kFullSBSMinWidth;
    const std::string capSize = std::to_string(capture_->captureWidth()) + "×" + std::to_string(capture_->captureHeight());
    setCaptureSizeText(QString::fromStdString(capSize + " px"));
    setSessionFormatText(QString::fromLatin1(half ? "Half-SBS" : "Full-SBS"));
    runningSource_ = source;
    runningOutput_.reset();
    remote_->setInputTarget(source->id);
    const int fps = prefs().maxFPS == 0 ? kUncappedStreamFPS : static_cast<int>(prefs().maxFPS);
    remote_->beginStreaming(glasses->width, glasses->height, fps, resolvedRemoteBitrate(glasses->width));
    AppLog::write("session: " + source->name + " → Remote (" + remote_->connectedDeviceDesc().toStdString() +
                  ") · capture " + capSize + " · target " + std::to_string(glasses->width) + "×" +
                  std::to_string(glasses->height) + " " + (half ? "Half-SBS" : "Full-SBS") + " @ " +
                  std::to_string(fps));
    logSettings(false);
    renderer_->setPresentEyeSize({glasses->width / 2, glasses->height});
    if (depthLoop_) {
        depthLoop_->start();
    }
    if (!startRenderLoop(source->refreshHz, RenderLoop::Target::remoteStream(remote_->renderTarget()))) {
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

void AppState::handleRemotePhase(const RemoteHost::Phase& phase) {
    const bool changed = !(remotePhase_ == phase);
    remotePhase_ = phase;
    if (changed) {
        emit remotePhaseChanged();
    }
    if (!wantRunning_) {
        return;
    }
    using Kind = RemoteHost::Phase::Kind;
    if (phase.kind == Kind::connected) {
        enqueue([this] { return reconcileOp(); });
        return;
    }
    const bool lost = phase.kind == Kind::noGlasses || phase.kind == Kind::off ||
                      phase.kind == Kind::waiting || phase.kind == Kind::dropped;
    const bool live = status_.kind() == Status::Kind::starting || status_.kind() == Status::Kind::running;
    if (lost && live) {
        enqueue([this]() -> QCoro::Task<> {
            co_await teardownOp(true);
            setStatus(Status::waitingRemote());
        });
    }
}

// The picture follows the phone's glasses: a 32:9 pair takes Full-SBS, anything narrower
// Half-SBS. The format the user had is kept until Remote Screen mode ends.
void AppState::handleRemoteGlasses(int width, int height) {
    if (width <= 0 || height <= 0) {
        return;
    }
    const SBSFormat wanted = width < kFullSBSMinWidth ? SBSFormat::half : SBSFormat::full;
    if (!formatBeforeRemote_) {
        formatBeforeRemote_ = prefs().sbsFormat;
        settings_.set("formatBeforeRemote", std::string(ovistra::rawValue(prefs().sbsFormat)));
    }
    if (prefs().sbsFormat != wanted) {
        setSbsFormat(wanted);  // its observer restarts a live session
    }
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
