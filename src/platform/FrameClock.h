#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/Clock.h"

namespace ovistra::platform {

// A preferred frame-rate range (frames a second).
struct FrameRateRange {
    double minimum = 0;
    double maximum = 0;
    double preferred = 0;
    bool operator==(const FrameRateRange&) const = default;
};

// The rate a display refreshing at `refreshHz` is ticked at: its own refresh without a range;
// within a range, the refresh divided by the smallest whole number that brings it to the
// maximum or below (every second refresh of 60 Hz for 24-30), or the preferred rate when no
// divisor lands inside the range. An unknown refresh (0, a monitor without a mode) counts as
// 60 Hz, the rate nearly every panel and every pair of glasses offers.
double tickRateFor(double refreshHz, const std::optional<FrameRateRange>& range);

// Paces the render thread: one tick per frame. The render thread waits in waitForTick();
// interrupt() releases it for good (the loop is stopping).
class FrameClock {
public:
    virtual ~FrameClock() = default;
    // False once interrupted.
    virtual bool waitForTick() = 0;
    virtual void interrupt() = 0;
    // The last tick presented a picture. A swap that waited for the vertical blank returns most
    // of a period after the tick began: the swap then paced this frame and the next tick is due
    // at once. A swap that returned sooner did not wait (a software rasteriser, vsync refused by
    // the driver): the timer goes on pacing.
    virtual void notePresented() = 0;
};

// A monotonic timer at a fixed rate on the injectable clock. A late tick does not cause a
// burst: the next one is a full period after it.
class TimerFrameClock final : public FrameClock {
public:
    TimerFrameClock(Clock& clock, double rateHz);
    bool waitForTick() override;
    void interrupt() override;
    void notePresented() override;
    Clock::duration period() const { return period_; }

    // The share of a period a present must have taken to count as paced by the vertical blank:
    // the tick wakes a little after the blank, so a waiting swap returns a bit under one period
    // after it; a swap that does not wait returns after the drawing alone.
    static constexpr double kVsyncShare = 0.75;

private:
    Clock& clock_;
    Clock::duration period_;
    std::mutex mutex_;  // guards next_, lastTick_, interrupted_, vsyncPaced_
    std::condition_variable cv_;
    std::optional<Clock::time_point> next_;
    Clock::time_point lastTick_{};
    bool interrupted_ = false;
    bool vsyncPaced_ = false;
};

}  // namespace ovistra::platform
