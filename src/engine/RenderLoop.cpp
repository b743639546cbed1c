/*
 * Runs the thread that paces stereo output. start() launches Core::run() and waits for the
 * renderer to take the GPU; run() then calls tick() on each frame-clock tick until stop() clears
 * running. A tick copies the estimator and convergence settings, gives the renderer the newest
 * depth and has it draw into a window surface or a stream buffer. Settings and statistics pass
 * between threads under lock, while the start and stop handshake uses stateMutex and stateCv. Core
 * is shared with the thread, so it outlives a RenderLoop whose thread has not ended.
 */
#include "engine/RenderLoop.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <utility>

#include "common/AppLog.h"

namespace ovistra {
namespace {

// Automatic convergence follows the scene's mean depth a little in front of it, eased so that
// the screen plane never jumps: 6% of the distance a frame settles in about a second at 60 Hz,
// and changes under 0.003 are not worth a visible drift.
constexpr double kAutoConvOffset = 0.15;
constexpr double kAutoConvEase = 0.06;
constexpr double kAutoConvDeadband = 0.003;
// A tick later than one and a half periods missed its frame.
constexpr double kLateFactor = 1.5;

}  // namespace

struct RenderLoop::Core {
    std::shared_ptr<Renderer> renderer;
    Target target;
    platform::Clock* clock = nullptr;
    double periodMs = 0;
    std::unique_ptr<platform::TimerFrameClock> frameClock;
    std::atomic<bool> running{false};

    mutable std::mutex lock;  // guards the fields below
    std::shared_ptr<Estimator> estimator;
    bool autoConvergence = false;
    double autoConvValue = 0.5;
    Stats stats;
    std::optional<platform::Clock::time_point> lastTickStamp;

    std::mutex stateMutex;  // guards ready, attachFailed and done
    std::condition_variable stateCv;
    bool ready = false;
    bool attachFailed = false;
    bool done = false;

    void run();
    void tick();
    // Setting the flag under stateMutex keeps a waiter from missing it between checking its
    // predicate and going to sleep.
    void signal(bool Core::*flag) {
        std::lock_guard l(stateMutex);
        this->*flag = true;
        stateCv.notify_all();
    }
};

std::optional<platform::FrameRateRange> RenderLoop::frameRangeFor(int maxFPS) {
    if (maxFPS == 0) {
        return std::nullopt;
    }
    if (maxFPS < 60) {
        return platform::FrameRateRange{24, 30, 30};
    }
    return platform::FrameRateRange{48, 60, 60};
}

// A cap of 30 gives 33.3 ms, so tick() counts a gap above 50 ms as late; without a cap the 60 Hz
// period of 16.7 ms puts that limit at 25 ms.
double RenderLoop::periodMsFor(int maxFPS) {
    return maxFPS < 1 ? 16.666666666666668 : 1000.0 / maxFPS;
}

RenderLoop::RenderLoop(std::shared_ptr<Renderer> renderer, Target target, double refreshHz,
                       std::optional<platform::FrameRateRange> frameRange, double periodMs,
                       platform::Clock& clock)
    : core_(std::make_shared<Core>()) {
    core_->renderer = std::move(renderer);
    core_->target = std::move(target);
    core_->clock = &clock;
    core_->periodMs = periodMs;
    core_->frameClock = std::make_unique<platform::TimerFrameClock>(
        clock, platform::tickRateFor(refreshHz, frameRange));
}

RenderLoop::~RenderLoop() {
    stop();
}

double RenderLoop::tickRate() const {
    return 1.0 / platform::seconds(core_->frameClock->period());
}

bool RenderLoop::start() {
    if (thread_.joinable()) {
        return true;
    }
    {
        // Cleared before the thread exists, so flags left by an earlier run cannot satisfy the
        // wait below.
        std::lock_guard l(core_->stateMutex);
        core_->ready = false;
        core_->attachFailed = false;
        core_->done = false;
    }
    core_->running = true;
    // The lambda owns a reference to the core, not to this object, which may be destroyed while
    // the thread still runs.
    auto core = core_;
    thread_ = NamedThread("vantor.render", [core] { core->run(); });
    bool failed;
    {
        std::unique_lock l(core_->stateMutex);
        // A timeout leaves both flags false and still counts as started; only a refused GPU takes
        // the failure path.
        core_->clock->waitUntil(core_->stateCv, l, core_->clock->now() + kStartBound,
                                [this] { return core_->ready || core_->attachFailed; });
        failed = core_->attachFailed;
    }
    if (failed) {
        core_->running = false;
        thread_.join();
        thread_ = NamedThread();
        return false;
    }
    return true;
}

void RenderLoop::stop() {
    if (!thread_.joinable()) {
        return;
    }
    // running goes first, so that a thread woken by the interrupt or leaving a dropped picture
    // finds the loop condition false.
    core_->running = false;
    core_->renderer->abandonFrames();
    core_->frameClock->interrupt();
    bool ended;
    {
        std::unique_lock l(core_->stateMutex);
        ended = core_->clock->waitUntil(core_->stateCv, l, core_->clock->now() + kStopBound,
                                        [this] { return core_->done; });
    }
    if (ended) {
        thread_.join();
    } else {
        // Its body holds the core (renderer, clock state) for as long as it still runs.
        if (!thread_.joinFor(std::chrono::milliseconds(0))) {
            AppLog::write("render: thread vantor.render did not stop within 2.0 s; left running");
        }
    }
    thread_ = NamedThread();
}

void RenderLoop::Core::run() {
    if (!renderer->attachToRenderThread()) {
        signal(&Core::attachFailed);
        // stop() waits for done, so this path signals it too; finishRenderThread() is left out
        // because no GPU was taken.
        signal(&Core::done);
        return;
    }
    signal(&Core::ready);
    while (running.load() && frameClock->waitForTick()) {
        tick();
    }
    renderer->finishRenderThread();
    // Last, so that a stop() that saw done knows the GPU has been handed back.
    signal(&Core::done);
}

void RenderLoop::Core::tick() {
    if (!running.load() || !renderer->hasLatestColor()) {
        return;
    }
    const auto t = clock->now();
    // The copied reference keeps the estimator alive for this tick even if setEstimator() replaces
    // it, and lets its methods run without lock held.
    std::shared_ptr<Estimator> est;
    bool autoOn;
    double v;
    {
        std::lock_guard l(lock);
        if (lastTickStamp) {
            const double gap = platform::seconds(t - *lastTickStamp) * 1000.0;
            if (gap > kLateFactor * periodMs) {
                ++stats.tickLate;
            }
            stats.tickMaxGapMs = std::max(stats.tickMaxGapMs, gap);
        }
        lastTickStamp = t;
        est = estimator;
        autoOn = autoConvergence;
        v = autoConvValue;
    }

    if (autoOn && est) {
        // A mean depth of 0.40 gives a target of 0.55; from 0.50 this tick moves to 0.503. Means
        // above 0.85 are capped at 1.0.
        const double target = std::min(est->meanDepthEMA() + kAutoConvOffset, 1.0);
        if (std::abs(target - v) > kAutoConvDeadband) {
            v += (target - v) * kAutoConvEase;
            std::lock_guard l(lock);
            autoConvValue = v;
        }
        renderer->setConvergenceOverride(static_cast<float>(v));
    } else {
        // Without an override the renderer uses the convergence in its own parameters.
        renderer->setConvergenceOverride(std::nullopt);
    }

    PublishedDepth depth;
    DepthShift shift;
    if (est) {
        renderer->setMotionDepthScale(est->motionDepthScaleNow());
        depth = est->latest();
        shift = est->currentDepthShift();
    } else {
        renderer->setMotionDepthScale(1.0f);
    }

    if (target.kind == Target::Kind::remote) {
        std::shared_ptr<PixelBuffer> buffer =
            target.remote ? target.remote->dequeueRenderTarget() : nullptr;
        if (!buffer) {
            std::lock_guard l(lock);
            // A starved tick counts here only, not in ticks.
            ++stats.poolStarved;
            return;
        }
        // The buffer may be filled after render() has returned, so the callback holds the stream
        // weakly and drops the picture if the stream is gone.
        std::weak_ptr<RemoteTarget> remote = target.remote;
        renderer->render(std::move(depth.plane), depth.generation, shift, std::move(buffer),
                         [remote](std::shared_ptr<PixelBuffer> filled) {
                             if (auto r = remote.lock()) {
                                 r->frameReady(std::move(filled));
                             }
                         });
    } else if (target.layer &&
               renderer->render(std::move(depth.plane), depth.generation, shift, *target.layer)) {
        // Only when a picture went out: render() also returns false for an unchanged one.
        frameClock->notePresented();
    }
    std::lock_guard l(lock);
    ++stats.ticks;
}

void RenderLoop::setEstimator(std::shared_ptr<Estimator> estimator) {
    std::lock_guard l(core_->lock);
    core_->estimator = std::move(estimator);
}

void RenderLoop::setAutoConvergence(bool on) {
    std::lock_guard l(core_->lock);
    core_->autoConvergence = on;
}

void RenderLoop::setAutoConvValue(double value) {
    std::lock_guard l(core_->lock);
    core_->autoConvValue = value;
}

double RenderLoop::autoConvValue() const {
    std::lock_guard l(core_->lock);
    return core_->autoConvValue;
}

RenderLoop::Stats RenderLoop::takeStats() {
    std::lock_guard l(core_->lock);
    return std::exchange(core_->stats, Stats{});
}

void RenderLoop::resetStats() {
    std::lock_guard l(core_->lock);
    core_->stats = Stats{};
    // Otherwise the pause before the reset would count as one long gap at the next tick.
    core_->lastTickStamp.reset();
}

}  // namespace ovistra
