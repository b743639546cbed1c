/*
 * Runs a worker thread that keeps asking the estimator to process its newest frame and sleeps when
 * there is nothing new. start() opens a new generation and chains its thread behind the previous
 * one through a future; stop() clears the flag and wakes the sleeper. The threads work on a shared
 * State, not on the DepthLoop itself, so one that outlasts the destructor's bounded join still
 * keeps that State alive.
 */
#include "engine/DepthLoop.h"

#include <future>
#include <mutex>

#include "common/AppLog.h"
#include "engine/DepthEstimator.h"

namespace ovistra {

struct DepthLoop::State {
    State(std::shared_ptr<DepthEstimator> e, std::function<void()> cb, platform::Clock& c)
        : estimator(std::move(e)), onProcessed(std::move(cb)), clock(c) {}

    const std::shared_ptr<DepthEstimator> estimator;
    const std::function<void()> onProcessed;
    platform::Clock& clock;

    mutable std::mutex stateLock;  // guards running, generation, lastThreadDone
    bool running = false;
    std::uint64_t generation = 0;
    std::shared_future<void> lastThreadDone;

    // Both tests are needed: after a stop() and a quick start() the flag is true again, and only
    // the generation (1 held, 2 current) tells the old thread to end.
    bool current(std::uint64_t gen) const {
        std::lock_guard lock(stateLock);
        return running && generation == gen;
    }
};

DepthLoop::DepthLoop(std::shared_ptr<DepthEstimator> estimator, std::function<void()> onProcessed,
                     platform::Clock& clock)
    : estimator_(estimator),
      state_(std::make_shared<State>(std::move(estimator), std::move(onProcessed), clock)) {}

DepthLoop::~DepthLoop() {
    stop();
    joinStopped(kJoinBound);
}

void DepthLoop::start() {
    std::uint64_t gen;
    std::shared_future<void> predecessor;
    auto done = std::make_shared<std::promise<void>>();
    {
        std::lock_guard lock(state_->stateLock);
        if (state_->running) {
            return;
        }
        state_->running = true;
        gen = ++state_->generation;
        // Taken in the same locked section that stores this thread's own future, so each start
        // waits for the one just before it. The first start gets an invalid future, hence the
        // valid() test in the thread.
        predecessor = state_->lastThreadDone;
        state_->lastThreadDone = done->get_future().share();
    }
    reapFinished();
    threads_.emplace_back("vantor.depth", [state = state_, gen, predecessor, done] {
        // The superseded thread finishes its last step before this one takes its first.
        if (predecessor.valid()) {
            predecessor.wait();
        }
        run(state, gen);
        done->set_value();
    });
}

void DepthLoop::stop() {
    {
        std::lock_guard lock(state_->stateLock);
        state_->running = false;
    }
    // The flag is cleared before the wake-up, so the woken thread finds it false at its next
    // check.
    if (state_->estimator) {
        state_->estimator->wake();
    }
}

bool DepthLoop::running() const {
    std::lock_guard lock(state_->stateLock);
    return state_->running;
}

void DepthLoop::run(const std::shared_ptr<State>& state, std::uint64_t gen) {
    DepthEstimator* estimator = state->estimator.get();
    if (!estimator) {
        return;
    }
    while (state->current(gen)) {
        if (estimator->processLatestIfNew()) {
            if (state->onProcessed) {
                state->onProcessed();
            }
            continue;
        }
        const auto now = state->clock.now();
        platform::Clock::duration wait = platform::Clock::duration::zero();
        if (!estimator->tuning().syncEveryFrame) {
            if (const auto last = estimator->lastProcessTime()) {
                wait = std::max(DepthEstimator::kMinSpacing - (now - *last),
                                platform::Clock::duration::zero());
            }
        }
        // With a 32 ms spacing and the last step 10 ms ago this sleeps 22 ms; after 40 ms the rest
        // is clamped to zero and the idle wait applies.
        estimator->waitForWake(now + (wait > platform::Clock::duration::zero() ? wait : kIdleWake));
    }
}

void DepthLoop::reapFinished() {
    std::erase_if(threads_, [](NamedThread& t) {
        if (t.finished()) {
            t.join();
            return true;
        }
        return false;
    });
}

bool DepthLoop::joinStopped(std::chrono::milliseconds bound) {
    if (running()) {
        return false;
    }
    bool all = true;
    for (auto& t : threads_) {
        if (!t.joinFor(bound)) {
            all = false;
            AppLog::write("depth: thread did not end within " + std::to_string(bound.count()) +
                          " ms; detached");
        }
    }
    threads_.clear();
    return all;
}

}  // namespace ovistra
