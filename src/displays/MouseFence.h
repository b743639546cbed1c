#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "common/LogSink.h"
#include "platform/Clock.h"
#include "platform/DisplayServices.h"
#include "platform/Pointer.h"

namespace ovistra {

// Keeps the pointer on the working screen while single-glasses mode runs: 60 times a second it
// reads the pointer and, only when it has left the rectangle, puts it back on the nearest edge.
// Main thread only.
//
// An X server keeps the pointer on the lit CRTCs: a working screen that no CRTC scans out
// cannot be entered, and a warp into it ends on the nearest CRTC edge. The fence notices when
// a warp does not take, logs it once and lets go, instead of pinning the pointer to that edge
// 60 times a second.
class MouseFence {
public:
    // One check per frame of a 60 Hz desktop: the pointer never shows off the screen for longer
    // than a frame, and a check costs one pointer query.
    static constexpr platform::Clock::duration kInterval =
        std::chrono::duration_cast<platform::Clock::duration>(
            std::chrono::duration<double>(1.0 / 60));

    MouseFence(platform::Pointer& pointer, platform::Clock& clock, LogSink log = {});

    // Keeps the pointer inside `bounds` (desktop coordinates) until disengaged; engaging again
    // replaces the rectangle and keeps one timer.
    void engage(const platform::DisplayRect& bounds);
    void disengage();
    bool engaged() const { return timer_ != nullptr; }

    // One check, as the timer runs it.
    void check();

private:
    bool insideBounds(std::int64_t x, std::int64_t y) const;

    platform::Pointer& pointer_;
    platform::Clock& clock_;
    LogSink log_;
    platform::DisplayRect bounds_;
    std::unique_ptr<platform::Timer> timer_;
};

}  // namespace ovistra
