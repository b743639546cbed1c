// The one-second statistics tick: the engine's counters become rates in LiveStats and, while a
// session runs, the fps, Remote Screen diagnostics and depth-stage log lines.

#include <QPointer>
#include <algorithm>
#include <chrono>

#include "common/AppLog.h"
#include "engine/CaptureService.h"
#include "engine/DepthEstimator.h"
#include "engine/IngestHub.h"
#include "engine/RenderLoop.h"
#include "engine/StereoRenderer.h"
#include "platform/ProcessStats.h"
#include "session/AppState.h"
#include "session/SessionDisplaySteps.h"
#include "session/StatsFormulas.h"

namespace ovistra {

namespace {

// A tick this soon after the previous one (a timer that caught up, or one right after a
// session reset) would divide small counts by a tiny span; it is skipped and its counters are
// left for the next tick.
constexpr double kMinTickSeconds = 0.2;
// An unchanged fps line is written once every this many running ticks.
constexpr std::int64_t kFpsLineEvery = 5;
constexpr std::int64_t kRemoteDiagEvery = 5;
constexpr std::int64_t kStageEvery = 30;

}  // namespace

void AppState::startFPSTimer() {
    trace("startFPSTimer");
    fpsTimer_ = clock_.createTimer();
    fpsTimer_->setCallback([self = QPointer<AppState>(this)] {
        if (self) {
            self->updateFPS();
        }
    });
    fpsTimer_->start(std::chrono::seconds(1), true);
}

void AppState::updateFPS() {
    const auto now = clock_.now();
    const double dt = platform::seconds(now - lastFPSStamp_);
    if (dt <= kMinTickSeconds) {
        return;
    }

    const std::uint64_t total = hub_ ? hub_->frameCounter() : 0;
    const StereoRenderer::Counters counters =
        renderer_ ? renderer_->takeCounters() : StereoRenderer::Counters{};
    const RenderLoop::Stats loop = renderLoop_ ? renderLoop_->takeStats() : RenderLoop::Stats{};

    presentFPS_ = loop.ticks / dt;
    tickLateCount_ += loop.tickLate;
    tickMaxGapMs_ = std::max(tickMaxGapMs_, loop.tickMaxGapMs);
    poolStarvedCount_ += loop.poolStarved;
    idleSkipAccum_ += counters.idleSkip;
    tickAccum_ += loop.ticks;
    if (renderLoop_) {
        autoConvValue_ = renderLoop_->autoConvValue();
    }

    // The counter only rises; a hub that was replaced (or a reset that read a later number)
    // must not turn into an enormous unsigned rate.
    const double capture =
        total >= lastIngestedTotal_ ? static_cast<double>(total - lastIngestedTotal_) / dt : 0.0;
    lastIngestedTotal_ = total;
    const std::int64_t depthFrames = depthFrameCount_;
    depthFrameCount_ = 0;
    lastFPSStamp_ = now;

    const CaptureService::Tallies tallies =
        capture_ ? capture_->takeTallies() : CaptureService::Tallies{};
    sckComplete_ += tallies.complete;
    sckIdle_ += tallies.idle;
    sckOther_ += tallies.other;

    const bool running = status_.kind() == Status::Kind::running;
    const auto* process = services_.processStats.get();
    if (monitorEnabled_) {
        stats_->setCaptureFPS(capture);
        stats_->setRenderFPS(StatsFormulas::renderFPS(presentFPS_, capture, counters.fresh, dt));
        stats_->setSourceIdle(StatsFormulas::sourceIdle(running, tallies.complete, tallies.idle));
        stats_->setDepthFPS(static_cast<double>(depthFrames) / dt);
        stats_->setMemoryMB(
            StatsFormulas::memoryMB(process ? process->residentBytes() : std::nullopt));
        stats_->setAutoConvergenceNow(autoConvValue_);
        stats_->setAutoSmoothingNow(estimator_ ? estimator_->autoSmoothingNow() : 0.0);
    }

    // Phone input and window herding have checks of their own: one cannot raise the other's
    // banner.
    if (remoteScreenMode_) {
        const auto support = services_.inputInjectionSupport
                                 ? services_.inputInjectionSupport()
                                 : platform::InputInjectionSupport::available;
        remoteInputSupport_ = support;
        if (const bool t = support == platform::InputInjectionSupport::available;
            t != remoteInputTrusted_) {
            setRemoteInputTrusted(t);
        }
    }
    if (singleGlassesMode_) {
        const bool t = services_.windowHerdTrusted ? services_.windowHerdTrusted() : true;
        if (t != herdTrusted_) {
            setHerdTrusted(t);
        }
        // Windows that opened (or were dragged) elsewhere since the last pass join the user on
        // the working screen, as long as the session shows that screen.
        auto* steps = services_.displaySteps.get();
        if (steps && status_.kind() == Status::Kind::running && runningSource_) {
            if (const auto screen = steps->workingScreen(); screen && *screen == runningSource_->id) {
                steps->sweep("tick");
            }
        }
    } else if (!herdTrusted_) {
        setHerdTrusted(true);
    }

    if (!running) {
        return;
    }

    const std::string line = StatsFormulas::fpsLine(
        {capture, counters.fresh, presentFPS_, static_cast<double>(depthFrames) / dt, movieSync_,
         counters.syncExact, counters.syncFallback});
    const QString qline = QString::fromStdString(line);
    if (qline == lastFpsLine_ && fpsLineRepeats_ < kFpsLineEvery - 1) {
        ++fpsLineRepeats_;
    } else {
        AppLog::write(line);
        lastFpsLine_ = qline;
        fpsLineRepeats_ = 0;
    }

    if (remoteScreenMode_) {
        if (++remoteDiagTick_ >= kRemoteDiagEvery) {
            remoteDiagTick_ = 0;
            AppLog::write(StatsFormulas::remoteDiagLine(
                {sckComplete_, sckIdle_, sckOther_, tickLateCount_, tickMaxGapMs_,
                 poolStarvedCount_, process ? process->swapUsage() : std::nullopt,
                 process ? process->memoryPressure() : std::nullopt,
                 process ? process->thermalState() : std::nullopt}));
            tickLateCount_ = poolStarvedCount_ = sckComplete_ = sckIdle_ = sckOther_ = 0;
            tickMaxGapMs_ = 0;
        }
    } else {
        remoteDiagTick_ = 0;
        tickLateCount_ = poolStarvedCount_ = sckComplete_ = sckIdle_ = sckOther_ = 0;
        tickMaxGapMs_ = 0;
    }

    if (++stageLogTick_ < kStageEvery) {
        return;
    }
    stageLogTick_ = 0;
    if (estimator_) {
        const auto infer = estimator_->readInferStats();
        if (infer.n > 0 || infer.reused > 0) {
            AppLog::write(StatsFormulas::stageLine(
                {infer.ms, infer.n, infer.reused, infer.cuts, infer.duckMin,
                 StatsFormulas::memoryMB(process ? process->residentBytes() : std::nullopt),
                 idleSkipAccum_, tickAccum_}));
        }
    }
    idleSkipAccum_ = 0;
    tickAccum_ = 0;
}

}  // namespace ovistra
