#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "platform/Clock.h"

namespace ovistra::fakes {

// A clock that moves only when a test advances it. Timers fire inside advance(), in deadline
// order (ties in creation order), on the test's thread. Dedicated threads that sleep or wait on
// it are released as soon as the virtual time reaches their deadline.
class FakeClock final : public platform::Clock {
public:
    FakeClock();
    ~FakeClock() override;

    time_point now() const override;
    std::unique_ptr<platform::Timer> createTimer() override;
    void sleepUntil(time_point deadline) override;
    bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   time_point deadline, const std::function<bool()>& pred) override;

    // Moves the time forward by `d`, firing every timer that falls due on the way, each at its
    // own deadline (so a repeating 1 s timer fires 5 times in advance(5s)).
    void advance(duration d);
    // Fires what is due now without moving the time.
    void runDue();
    // How many timers are armed.
    int activeTimers() const;
    // How many threads are inside sleepUntil()/waitUntil() now: a test advances the time only
    // once the thread it means to release has computed its deadline.
    int waitingThreads() const;

private:
    struct TimerState;
    class FakeTimer;
    struct Shared;

    std::shared_ptr<Shared> shared_;
};

}  // namespace ovistra::fakes
