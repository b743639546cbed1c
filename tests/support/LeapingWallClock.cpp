/*
 * Puts a clock_gettime in front of the C library's that adds a growing offset to monotonic
 * readings, switched on and off through thread-local values by the object's constructor and
 * destructor.
 */
#include "support/LeapingWallClock.h"

#include <cstdint>

#include <dlfcn.h>
#include <time.h>

namespace {

// Of this thread alone: the other threads of the process (Qt's, the X connection's) keep the
// real clock.
thread_local std::int64_t tLeapNs = 0;
thread_local std::int64_t tAheadNs = 0;

using ClockGettime = int (*)(clockid_t, timespec*);

ClockGettime cLibraryClock() {
    // RTLD_NEXT skips the definition below, which would otherwise call itself without end.
    static const auto clock = reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, "clock_gettime"));
    return clock;
}

}  // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* now) noexcept {
    const int result = cLibraryClock()(clock, now);
    if (result != 0 || clock != CLOCK_MONOTONIC || tLeapNs == 0) {
        return result;
    }
    tAheadNs += tLeapNs;
    constexpr std::int64_t kSecond = 1'000'000'000;
    // Carries whole seconds: 900,000,000 ns read plus 200,000,000 ahead gives one second more and
    // 100,000,000 ns.
    const std::int64_t ns = now->tv_nsec + tAheadNs;
    now->tv_sec += static_cast<time_t>(ns / kSecond);
    now->tv_nsec = static_cast<long>(ns % kSecond);
    return result;
}

namespace ovistra::test {

LeapingWallClock::LeapingWallClock(std::chrono::milliseconds leap) {
    tLeapNs = std::chrono::nanoseconds(leap).count();
}

LeapingWallClock::~LeapingWallClock() {
    tLeapNs = 0;
    // Otherwise the thread's next object would start with this one's lead.
    tAheadNs = 0;
}

}  // namespace ovistra::test
