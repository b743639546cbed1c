#pragma once

#include <coroutine>
#include <memory>

#include "platform/Clock.h"

namespace ovistra::platform {

// `co_await delay(clock, 800ms)` suspends a main-thread coroutine (an operation of the chain)
// for a span of the given clock, so the waits inside operations run in virtual time in tests.
class DelayAwaiter {
public:
    DelayAwaiter(Clock& clock, Clock::duration d) : clock_(clock), delay_(d) {}

    bool await_ready() const noexcept { return delay_ <= Clock::duration::zero(); }
    void await_suspend(std::coroutine_handle<> handle) {
        timer_ = clock_.createTimer();
        // The resumed coroutine destroys this awaiter and its timer; timers allow that from
        // inside their own callback.
        timer_->setCallback([handle] { handle.resume(); });
        timer_->start(delay_, false);
    }
    void await_resume() const noexcept {}

private:
    Clock& clock_;
    Clock::duration delay_;
    std::unique_ptr<Timer> timer_;
};

inline DelayAwaiter delay(Clock& clock, Clock::duration d) {
    return DelayAwaiter(clock, d);
}

}  // namespace ovistra::platform
