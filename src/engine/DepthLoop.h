#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "common/NamedThread.h"
#include "platform/Clock.h"

namespace ovistra {

class DepthEstimator;

// The depth thread "vantor.depth": keeps the estimator working on the newest frame, at most one
// step per 32 ms outside movie sync, and sleeps on the estimator's wake-up in between (at least
// every 0.25 s). Main thread: start(), stop().
//
// A stopped loop starts again with a new thread. The superseded thread may still be in its last
// step then; each thread carries a generation token checked under the loop's lock before every
// step, and a new thread takes its first step only after its predecessor has ended, so two
// steps of one loop never run side by side.
class DepthLoop {
public:
    // How long the thread sleeps without any frame: it re-checks the newest frame this often.
    static constexpr platform::Clock::duration kIdleWake = std::chrono::milliseconds(250);
    // How long the destructor waits for a thread in its last step before detaching it.
    static constexpr std::chrono::milliseconds kJoinBound{2000};

    // `onProcessed` runs on the depth thread after every processed (or reused) frame.
    DepthLoop(std::shared_ptr<DepthEstimator> estimator, std::function<void()> onProcessed,
              platform::Clock& clock = platform::Clock::system());
    ~DepthLoop();
    DepthLoop(const DepthLoop&) = delete;
    DepthLoop& operator=(const DepthLoop&) = delete;

    void start();
    // Clears the running flag and wakes the thread; it ends after its current step.
    void stop();
    bool running() const;
    const std::shared_ptr<DepthEstimator>& estimator() const { return estimator_; }

    // Waits for every thread of this loop that was told to stop; false when one is still running
    // after `bound` (it is then detached with its own shared state, and logged).
    bool joinStopped(std::chrono::milliseconds bound);

private:
    struct State;
    static void run(const std::shared_ptr<State>& state, std::uint64_t generation);
    void reapFinished();

    std::shared_ptr<DepthEstimator> estimator_;
    std::shared_ptr<State> state_;
    std::vector<NamedThread> threads_;  // main thread only
};

}  // namespace ovistra
