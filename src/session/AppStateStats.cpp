// The one-second statistics tick: the engine's counters become rates in LiveStats and, while a
// session runs, the fps, Remote Screen diagnostics and depth-stage log lines.

#include <QPointer>
#include <algorithm>
#include <chrono>

#include "common/AppLog.h"
#include "engine/DepthEstimator.h"
#include "engine/LiveStats.h"
#include "platform/ProcessStats.h"
#include "session/AppState.h"
#include "session/AppStateServices.h"
#include "session/SessionController.h"
#include "session/SessionDisplaySteps.h"
#include "session/StatsFormulas.h"
#include "session/StatsTicker.h"

namespace ovistra {

std::int64_t AppState::depthFrameCount() const {
    return ticker_->depthFrames();
}

void AppState::startFPSTimer() {
    fpsTimer_ = clock_.createTimer();
    // The callback holds a guarded pointer, so a tick that fires after the AppState is gone does
    // nothing.
    fpsTimer_->setCallback([self = QPointer<AppState>(this)] {
        if (self) {
            self->updateFPS();
        }
    });
    fpsTimer_->start(std::chrono::seconds(1), true);
}

void AppState::updateFPS() {
    const auto now = clock_.now();
    const auto dt = ticker_->due(now);
    // Leaves before takeTick(), so a tick that is not due takes no counts from the session.
    if (!dt) {
        return;
    }

    // Taken even with the monitor off, because the log lines further down use the same counts and
    // rates.
    const SessionController::Tick tick = session_->takeTick();
    const StatsTicker::Rates rates = ticker_->take(now, *dt, tick.counts);
    const auto& estimator = session_->estimator();

    // Read once here; it feeds the idle figure and decides whether anything is logged.
    const bool running = status_.kind() == Status::Kind::running;
    const auto* process = services_->processStats.get();
    if (prefs().monitorEnabled) {
        stats_->setCaptureFPS(rates.capture);
        stats_->setRenderFPS(
            StatsFormulas::renderFPS(rates.present, rates.capture, tick.fresh, rates.dt));
        stats_->setSourceIdle(
            StatsFormulas::sourceIdle(running, tick.captureComplete, tick.captureIdle));
        stats_->setDepthFPS(rates.depth);
        stats_->setMemoryMB(
            StatsFormulas::memoryMB(process ? process->residentBytes() : std::nullopt));
        stats_->setAutoConvergenceNow(session_->autoConvValue());
        stats_->setAutoSmoothingNow(estimator ? estimator->autoSmoothingNow() : 0.0);
    }

    // Phone input and window herding have checks of their own: one cannot raise the other's
    // banner.
    if (remoteScreenMode_) {
        // Without a check the input counts as available. The full answer is kept on every tick,
        // while the trusted flag is set only when it differs.
        const auto support = services_->inputInjectionSupport
                                 ? services_->inputInjectionSupport()
                                 : platform::InputInjectionSupport::available;
        remoteInputSupport_ = support;
        if (const bool t = support == platform::InputInjectionSupport::available;
            t != remoteInputTrusted_) {
            setRemoteInputTrusted(t);
        }
    }
    if (prefs().singleGlassesMode) {
        const bool t = services_->windowHerdTrusted ? services_->windowHerdTrusted() : true;
        if (t != herdTrusted_) {
            setHerdTrusted(t);
        }
        // Windows that opened (or were dragged) elsewhere since the last pass join the user on
        // the working screen, as long as the session shows that screen.
        auto* steps = services_->displaySteps.get();
        const auto& source = session_->runningSource();
        // All must hold before windows are moved: display steps exist, the session is running, and
        // its source is the working screen itself. A session that shows another display leaves the
        // windows where they are.
        if (steps && status_.kind() == Status::Kind::running && source) {
            if (const auto screen = steps->workingScreen(); screen && *screen == source->id) {
                steps->sweep("tick");
            }
        }
    } else if (!herdTrusted_) {
        // Outside single-glasses mode the herd permission does not matter, so an earlier refusal
        // is cleared and its banner goes away.
        setHerdTrusted(true);
    }

    // The live figures and permission flags above are refreshed in every status; the log lines
    // below belong to a running session only.
    if (!running) {
        return;
    }

    if (auto line = ticker_->fpsLine({rates.capture, tick.fresh, rates.present, rates.depth,
                                      prefs().movieSync, tick.syncExact, tick.syncFallback})) {
        AppLog::write(*line);
    }
    if (auto diag = ticker_->remoteDiag(remoteScreenMode_)) {
        // Without a process service these stay unknown, and the line is written all the same.
        diag->swap = process ? process->swapUsage() : std::nullopt;
        diag->pressure = process ? process->memoryPressure() : std::nullopt;
        diag->thermal = process ? process->thermalState() : std::nullopt;
        AppLog::write(StatsFormulas::remoteDiagLine(*diag));
    }
    // Asked before the estimator is checked, so the ticker is consulted on each running tick even
    // when there is no depth estimator.
    const auto stage = ticker_->stageDue();
    if (stage && estimator) {
        const auto infer = estimator->readInferStats();
        // An interval that only reused depth still gets its line: n = 0 with reused = 30 is
        // logged, while 0 and 0 writes nothing.
        if (infer.n > 0 || infer.reused > 0) {
            AppLog::write(StatsFormulas::stageLine(
                {infer.ms, infer.n, infer.reused, infer.cuts, infer.duckMin,
                 StatsFormulas::memoryMB(process ? process->residentBytes() : std::nullopt),
                 stage->idleSkip, stage->ticks}));
        }
    }
}

}  // namespace ovistra
