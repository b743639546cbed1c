/*
 * Chooses a tick rate for a display and paces a render loop with it. waitForTick() sleeps until
 * the due time in next_ and moves that time on by one period. notePresented(), called after the
 * tick's picture is presented, measures the time since that tick and may make the next one due at
 * once. interrupt() is final, since nothing here clears its flag.
 */
#include "platform/FrameClock.h"

#include <cmath>
#include <utility>

namespace ovistra::platform {

double tickRateFor(double refreshHz, const std::optional<FrameRateRange>& range) {
    const double refresh = refreshHz > 0 ? refreshHz : 60.0;
    if (!range) {
        return refresh;
    }
    // Rates reported as 59.94 or 119.88 count as their whole neighbours.
    constexpr double kSlack = 0.5;
    // At 144 Hz with a range of 50 to 60, 72 is too fast and 48 too slow, so the loop ends and the
    // preferred rate is returned.
    for (int n = 1; refresh / n >= range->minimum - kSlack; ++n) {
        if (refresh / n <= range->maximum + kSlack) {
            return refresh / n;
        }
    }
    return range->preferred;
}

TimerFrameClock::TimerFrameClock(Clock& clock, double rateHz)
    : clock_(clock),
      period_(std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(1.0 / (rateHz > 0 ? rateHz : 60.0)))) {}

bool TimerFrameClock::waitForTick() {
    std::unique_lock lock(mutex_);
    if (interrupted_) {
        return false;
    }
    const auto now = clock_.now();
    if (!next_ || std::exchange(vsyncPaced_, false)) {
        next_ = now;  // the first tick, or the swap already waited for this one
    }
    if (clock_.waitUntil(cv_, lock, *next_, [this] { return interrupted_; })) {
        return false;
    }
    const auto ticked = clock_.now();
    lastTick_ = ticked;
    *next_ += period_;
    // With a 16 ms period, a tick due at 100 that wakes at 120 puts the next at 136, not 116.
    if (*next_ <= ticked) {
        next_ = ticked + period_;
    }
    return true;
}

void TimerFrameClock::interrupt() {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
    cv_.notify_all();
}

void TimerFrameClock::notePresented() {
    std::lock_guard lock(mutex_);
    const auto took = clock_.now() - lastTick_;
    vsyncPaced_ =
        std::chrono::duration<double>(took) >= std::chrono::duration<double>(period_) * kVsyncShare;
}

}  // namespace ovistra::platform
