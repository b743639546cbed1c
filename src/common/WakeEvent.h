#pragma once

#include <condition_variable>
#include <mutex>
#include <utility>

namespace ovistra {

// A wake-up one thread gives and another takes: one given while nobody waits is kept for the
// next wait, and several given before a wait count as one. The waiting goes through the caller's
// wait (a clock's bounded wait), so a fake clock drives it in tests.
class WakeEvent {
public:
    void set() {
        {
            std::lock_guard lock(mutex_);
            pending_ = true;
        }
        cv_.notify_all();
    }

    // Unless a wake-up is pending, calls `wait(cv, lock, ready)`, which returns once `ready()`
    // holds or its own bound passes; then takes the wake-up. True when there was one.
    template <typename Wait>
    bool take(Wait&& wait) {
        std::unique_lock lock(mutex_);
        if (!pending_) {
            std::forward<Wait>(wait)(cv_, lock, [this] { return pending_; });
        }
        return std::exchange(pending_, false);
    }

private:
    std::mutex mutex_;  // guards pending_
    std::condition_variable cv_;
    bool pending_ = false;
};

}  // namespace ovistra
