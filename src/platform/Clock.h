#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace ovistra::platform {

class Timer;

// The one source of time. Production uses the monotonic steady clock and Qt timers; tests use
// FakeClock (tests/fakes), which they advance by hand, so debounces, settles, waits and pacing
// are tested in virtual time.
class Clock {
public:
    using duration = std::chrono::steady_clock::duration;
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;

    virtual time_point now() const = 0;

    // A timer that fires on the event loop of the thread that created it (the main thread for
    // everything in AppState). Its callback may destroy the timer.
    virtual std::unique_ptr<Timer> createTimer() = 0;

    // Blocks the calling thread until the clock reaches `deadline`. For dedicated threads only.
    virtual void sleepUntil(time_point deadline) = 0;

    // Waits on `cv` until `pred` holds or the clock reaches `deadline`; true when `pred` holds.
    // `lock` must hold the mutex that guards what `pred` reads. For dedicated threads only.
    virtual bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                           time_point deadline, const std::function<bool()>& pred) = 0;

    void sleepFor(duration d) { sleepUntil(now() + d); }

    // The process-wide real clock.
    static Clock& system();
};

class Timer {
public:
    virtual ~Timer() = default;

    // Replaces the callback; it runs on the creating thread each time the timer fires.
    virtual void setCallback(std::function<void()> callback) = 0;
    // (Re)starts the timer: it fires once after `interval`, or every `interval` when repeating.
    virtual void start(Clock::duration interval, bool repeating) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// Seconds as a floating-point number, for log lines and rates.
inline double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace ovistra::platform
