// The session controller's construction and wiring, the front door of its operations, and what
// the knobs and the statistics tick ask of the engine objects.

#include "session/SessionController.h"

#include <QMetaObject>
#include <QPointer>
#include <exception>

#include "engine/BlankoutWindow.h"
#include "engine/CaptureService.h"
#include "engine/DepthEstimator.h"
#include "engine/FrameSink.h"
#include "engine/IngestHub.h"
#include "engine/StereoRenderer.h"
#include "session/OutputPresenter.h"
#include "session/SessionHost.h"

namespace ovistra {

// Builds the engine objects, connects them, and turns requests into operations on one serial
// chain. createEngine(), createRenderer() and wireEngine() have to run in that order, because the
// wiring looks only at pointers already set. begin() and stop() change `wantRunning_` at once
// while their work waits its turn on `chain_`, so the intent can run ahead of what the engine is
// doing. An engine pointer may be null, so the knobs and the statistics tick test each one before
// use.
SessionController::SessionController(const AppStateServices& services, SessionHost& host)
    : services_(services), host_(host) {}

// Releases the engine objects and nothing else: no session is stopped here; quitting runs its
// own bounded teardown first.
SessionController::~SessionController() = default;

const PreferenceValues& SessionController::prefs() const {
    return host_.preferences();
}

// Each factory is optional: one left unset leaves its pointer null, and wireEngine() then skips
// that part. An exception thrown here reaches the caller, unlike in createRenderer().
void SessionController::createEngine() {
    if (services_.makeCaptureService) capture_ = services_.makeCaptureService();
    if (services_.makeOutputWindow) outputWindow_ = services_.makeOutputWindow();
    if (services_.makeBlankoutWindow) blankout_ = services_.makeBlankoutWindow();
    if (services_.makeIngestHub) hub_ = services_.makeIngestHub();
}

void SessionController::createRenderer() {
    if (!services_.makeRenderer) {
        return;
    }
    try {
        renderer_ = services_.makeRenderer();
    } catch (const std::exception&) {
        // No GPU: the application runs without conversion; the first model load says so.
        renderer_.reset();
    } catch (...) {
        renderer_.reset();
    }
}

// The capture frame callback holds the hub, never the controller; the stop callback, on the
// capture thread, posts handleStreamStopped().
void SessionController::wireEngine() {
    if (hub_) {
        // With no renderer the hub is handed a null sink. Otherwise `rendererSink_` shares
        // ownership with `renderer_`.
        rendererSink_ = renderer_ ? std::static_pointer_cast<FrameSink>(renderer_) : nullptr;
        hub_->setRenderer(rendererSink_);
    }
    if (capture_) {
        if (hub_) {
            // The copied shared pointer keeps the hub alive for as long as this callback exists.
            capture_->onFrame = [hub = hub_](const PixelBufferRef& frame) { hub->ingest(frame); };
        }
        capture_->onStopped = [self = QPointer<SessionController>(this),
                               target = this](const std::string&) {
            // Queued, so the handler runs from the GUI event loop and not inside the capture's own
            // callback.
            QMetaObject::invokeMethod(
                target,
                [self] {
                    if (self) {
                        self->handleStreamStopped();
                    }
                },
                Qt::QueuedConnection);
        };
    }
}

void SessionController::enqueue(OperationChain::Operation operation) {
    chain_.enqueue(std::move(operation));
}

QCoro::Task<> SessionController::drained() {
    return chain_.drained();
}

void SessionController::begin() {
    wantRunning_ = true;
    host_.pushParams();
    // An active status is left as it is; otherwise "starting" shows at once, even while earlier
    // operations still hold up the start.
    if (!host_.status().isActive()) {
        host_.setStatus(AppStatus::starting());
    }
    enqueue([this] { return startPipelineOp(QStringLiteral("beginConversion()")); });
}

void SessionController::stop() {
    wantRunning_ = false;
    enqueue([this] { return teardownOp(false); });
}

void SessionController::restartIfActive() {
    if (!wantRunning_) {
        return;
    }
    // Teardown and start form one operation, so nothing queued can slip in between. The intent is
    // tested when this is called, not when it runs: a stop() that follows adds its own teardown
    // behind the pair.
    enqueue([this]() -> QCoro::Task<> {
        co_await teardownOp(true);
        co_await startPipelineOp(QStringLiteral("restartIfActive()"));
    });
}

void SessionController::reconcile() {
    if (wantRunning_) {
        enqueue([this] { return reconcileOp(); });
    }
}

void SessionController::suspend(const AppStatus& waiting) {
    // Appended whatever the intent is. `waiting` lives in the lambda and is read after the await,
    // so the chain must keep the operation object until its task ends. Setting the status last
    // lets it replace one set during the teardown.
    enqueue([this, waiting]() -> QCoro::Task<> {
        co_await teardownOp(true);
        host_.setStatus(waiting);
    });
}

void SessionController::loadModel() {
    enqueue([this] { return loadModelOp(); });
}

// The renderer's parameters as one value under its lock, the estimator's tuning as one
// snapshot, the render loop's auto-convergence flag under its lock.
void SessionController::applyParams(const EngineParams& p) {
    if (renderer_) {
        StereoRenderer::Params params;
        params.strength = p.strength;
        params.convergence = p.convergence;
        params.invertDepth = p.invertDepth;
        params.swapEyes = p.swapEyes;
        params.cropStrength = p.cropStrength;
        params.movieSync = p.movieSync;
        params.ratioMode = p.ratioMode;
        renderer_->setParams(params);
    }
    // The estimator appears only once a model is loaded; wireModel() pushes the knobs again so
    // that a new one gets this tuning.
    if (estimator_) {
        DepthTuning tuning;
        tuning.newFrameWeight = p.newFrameWeight;
        tuning.autoSmoothing = p.autoSmoothing;
        tuning.foregroundEmphasis = p.foregroundEmphasis;
        tuning.edgeRefinementIterations = p.edgeRefinementIterations;
        tuning.syncEveryFrame = p.syncEveryFrame;
        estimator_->setTuning(tuning);
    }
    if (renderLoop_) {
        renderLoop_->setAutoConvergence(p.autoConvergence);
    }
}

std::uint64_t SessionController::resetCounters() {
    if (renderLoop_) {
        renderLoop_->resetStats();
    }
    if (renderer_) {
        (void)renderer_->takeCounters();
    }
    // The hub's counter is not reset, so its value serves as the baseline: if 500 is returned here
    // and a later tick reads 560, 60 frames came in between.
    return hub_ ? hub_->frameCounter() : 0;
}

SessionController::Tick SessionController::takeTick() {
    // Taking the counters also clears them, so a second caller would steal counts from the
    // statistics tick. `ingestedTotal` differs: it is a running total.
    const StereoRenderer::Counters counters =
        renderer_ ? renderer_->takeCounters() : StereoRenderer::Counters{};
    const RenderLoop::Stats loop = renderLoop_ ? renderLoop_->takeStats() : RenderLoop::Stats{};
    // Without a render loop the last eased value stays in place.
    if (renderLoop_) {
        autoConvValue_ = renderLoop_->autoConvValue();
    }
    const CaptureService::Tallies tallies =
        capture_ ? capture_->takeTallies() : CaptureService::Tallies{};
    Tick tick;
    tick.counts = {.ingestedTotal = hub_ ? hub_->frameCounter() : 0,
                   .presentTicks = loop.ticks,
                   .tickLate = loop.tickLate,
                   .tickMaxGapMs = loop.tickMaxGapMs,
                   .poolStarved = loop.poolStarved,
                   .idleSkip = counters.idleSkip,
                   .captureComplete = tallies.complete,
                   .captureIdle = tallies.idle,
                   .captureOther = tallies.other};
    tick.fresh = counters.fresh;
    tick.syncExact = counters.syncExact;
    tick.syncFallback = counters.syncFallback;
    tick.captureComplete = tallies.complete;
    tick.captureIdle = tallies.idle;
    return tick;
}

void SessionController::restartAutoConvergence(double value) {
    // Stored here as well as in the loop, so the value holds with no loop running, and the next
    // takeTick() does not bring back the old one.
    autoConvValue_ = value;
    if (renderLoop_) {
        renderLoop_->setAutoConvValue(value);
    }
}

void SessionController::closeBlankout() {
    if (blankout_) {
        blankout_->close();
    }
}

}  // namespace ovistra
