// Taking a session down, keeping a wanted session in step with the displays, and the recovery
// when the capture stream stops by itself.

#include "common/AppLog.h"
#include "displays/DisplayManager.h"
#include "engine/BlankoutWindow.h"
#include "engine/CaptureService.h"
#include "engine/DepthLoop.h"
#include "engine/StereoRenderer.h"
#include "platform/ActivityAssertion.h"
#include "platform/ClockAwait.h"
#include "session/OutputPresenter.h"
#include "session/SessionController.h"
#include "session/SessionDisplaySteps.h"
#include "session/SessionHost.h"

namespace ovistra {

namespace {

using namespace std::chrono_literals;

// The window system takes a removed working screen away asynchronously; the output's mode is
// restored only once the arrangement has settled.
constexpr auto kAfterRemoveSettle = 800ms;
// A stream that died usually means its display is going away; the display list settles before
// the reconcile looks at it.
constexpr auto kAfterStreamStop = 1000ms;

}  // namespace

// Every step runs whether or not a session is live, so a teardown is always safe.
QCoro::Task<> SessionController::teardownOp(bool keepIntent) {
    if (runningSource_ || host_.status().kind() == Status::Kind::running) {
        AppLog::write(std::string("teardown (keepIntent=") + (keepIntent ? "true" : "false") + ")");
    }
    auto* steps = services_.displaySteps.get();
    if (steps) {
        steps->disengageFence();
        steps->clearHerdTarget();
    }
    if (host_.remote()) {
        host_.remote()->endStreaming(
            keepIntent ? std::nullopt : std::optional<QString>(QStringLiteral("stopped")));
    }
    if (renderLoop_) {
        renderLoop_->stop();
        renderLoop_.reset();
    }
    if (activityToken_) {
        if (services_.activity) {
            services_.activity->end(*activityToken_);
        }
        activityToken_.reset();
    }
    if (depthLoop_) {
        depthLoop_->stop();
    }
    // Returns once no frame callback runs any more; a stream thread that does not end within
    // the capture service's own bound is left to finish alone, with a log line.
    if (capture_) {
        capture_->stop();
    }
    if (outputWindow_) {
        outputWindow_->close();
    }
    if (blankout_) {
        blankout_->close();
    }
    // A render thread left running past its stop bound still draws with the session state; the
    // next start resets it once that thread has let go.
    if (renderer_ && !renderer_->renderThreadAttached()) {
        renderer_->resetForNewSession();
    }
    host_.resetFPS();
    host_.setCaptureSizeText(QString::fromUtf8("–"));
    host_.setSessionFormatText(QString::fromUtf8("–"));
    if (keepIntent) {
        co_return;
    }
    const bool hadWorkingScreen = steps && steps->workingScreen().has_value();
    removeWorkingScreen();
    host_.setStatus(Status::idle());
    if (hadWorkingScreen) {
        co_await platform::delay(clock(), kAfterRemoveSettle);
    }
    if (steps) {
        co_await steps->restoreDisplayMode();
    }
}

QCoro::Task<> SessionController::reconcileOp() {
    if (!wantRunning_) {
        co_return;
    }
    using Kind = Status::Kind;
    const Kind kind = host_.status().kind();
    const bool live = kind == Kind::starting || kind == Kind::running;

    if (host_.remoteScreenMode()) {
        const auto source = host_.displayForKey(prefs().sourceKey);
        if (kind == Kind::idle || kind == Kind::needsPermission || kind == Kind::needsGlasses3D) {
            co_return;
        }
        if (live) {
            if (!source) {
                co_await teardownOp(true);
                host_.setStatus(Status::waitingSource());
            } else if (!runningSource_ || !(*source == *runningSource_)) {
                co_await teardownOp(true);
                co_await startPipelineOp(QStringLiteral("reconcileOp()"));
            }
            co_return;
        }
        if (source) {
            co_await startPipelineOp(QStringLiteral("reconcileOp()"));
        }
        co_return;
    }

    const auto output = host_.displayForKey(prefs().outputKey);
    const auto source = sessionSource(prefs().singleGlassesMode);
    if (kind == Kind::idle || kind == Kind::needsPermission || kind == Kind::waitingRemote ||
        kind == Kind::needsGlasses3D) {
        co_return;
    }
    if (live) {
        if (!output) {
            co_await teardownOp(true);
            if (services_.displaySteps) {
                services_.displaySteps->forgetSavedMode();
            }
            removeWorkingScreen();
            host_.setStatus(Status::waitingOutput());
        } else if (!source) {
            co_await teardownOp(true);
            host_.setStatus(Status::waitingSource());
        } else if (!runningSource_ || !(*source == *runningSource_) || !runningOutput_ ||
                   !(*output == *runningOutput_)) {
            co_await teardownOp(true);
            co_await startPipelineOp(QStringLiteral("reconcileOp()"));
        }
        co_return;
    }
    if (output && source) {
        co_await startPipelineOp(QStringLiteral("reconcileOp()"));
    }
}

void SessionController::handleStreamStopped() {
    if (!wantRunning_ || host_.status().kind() != Status::Kind::running) {
        return;
    }
    enqueue([this]() -> QCoro::Task<> {
        co_await teardownOp(true);
        host_.setStatus(Status::waitingSource());
        co_await platform::delay(clock(), kAfterStreamStop);
        co_await reconcileOp();
    });
}

}  // namespace ovistra
