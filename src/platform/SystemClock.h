#pragma once

#include "platform/Clock.h"

namespace ovistra::platform {

// The real clock: std::chrono::steady_clock for time, QTimer (precise) for timers, the thread's
// own sleeps and condition waits for dedicated threads.
class SystemClock final : public Clock {
public:
    time_point now() const override;
    std::unique_ptr<Timer> createTimer() override;
    void sleepUntil(time_point deadline) override;
    bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   time_point deadline, const std::function<bool()>& pred) override;
};

}  // namespace ovistra::platform
