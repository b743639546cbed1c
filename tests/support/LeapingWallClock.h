#pragma once

#include <chrono>

namespace ovistra::test {

// Real time that runs on between any two readings of it, as on a machine so loaded that the
// process loses the processor between them: while one exists, every reading of the monotonic
// clock on its thread (QElapsedTimer's, the event loop's) comes `leap` later than the one before.
// Once it is gone the thread reads the real clock again, so a timer set on the thread meanwhile
// waits that much longer. Built into a test executable, whose clock_gettime then stands in for
// the C library's one.
class LeapingWallClock {
public:
    explicit LeapingWallClock(std::chrono::milliseconds leap);
    ~LeapingWallClock();
    LeapingWallClock(const LeapingWallClock&) = delete;
    LeapingWallClock& operator=(const LeapingWallClock&) = delete;
};

}  // namespace ovistra::test
