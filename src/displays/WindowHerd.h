#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "common/LogSink.h"
#include "common/SerialQueue.h"
#include "platform/Pointer.h"
#include "platform/WindowSystem.h"

namespace ovistra {

// Moves windows onto the working screen while single-glasses mode runs, where the user can see
// them through the glasses: this application's windows on the main thread, other applications'
// windows on the herd's own thread "vantor.herd". One pass at a time; a pass that comes while
// one runs is dropped.
class WindowHerd {
public:
    // Windows smaller than this are tool tips, badges and the like, not work windows.
    static constexpr std::int64_t kMinWidth = 60;
    static constexpr std::int64_t kMinHeight = 40;
    // Windows this transparent are invisible overlays.
    static constexpr double kMinAlpha = 0.05;
    // A window this close to the working screen counts as on it (shadows, a dragged edge).
    static constexpr std::int64_t kOnTargetGrace = 32;
    // The window list and the per-process windows report the same window up to rounding and
    // frame decorations of a pixel or two.
    static constexpr std::int64_t kMatchTolerance = 2;

    WindowHerd(std::unique_ptr<platform::WindowSystem> windows, platform::OwnWindows& own,
               platform::Pointer& pointer, LogSink log);
    ~WindowHerd();

    // A single-glasses session starts: herd onto `target`, never moving `excluded`. Resets the
    // per-session sets. Does not sweep.
    void setTarget(const platform::DisplayRect& target, std::set<platform::WindowNumber> excluded);
    // Herding off (every teardown).
    void clearTarget();
    std::optional<platform::DisplayRect> target() const;
    // Whether the window system lets this process move other applications' windows.
    bool trusted();

    // One pass; `reason` shows in the log line ("start", "tick").
    void sweep(std::string_view reason);
    // Moves windows that lie inside `area` (a removed working screen) onto `onto`.
    void rescue(const platform::DisplayRect& area, const platform::DisplayRect& onto);
    // Waits until the herd thread has finished what was handed to it (tests, shutdown).
    void waitIdle();

    // The rules, exposed for their tests.
    static bool inside(const platform::DisplayRect& r, const platform::DisplayRect& area,
                       std::int64_t grace);
    // Keeps the window's offset from its screen, then clamps it inside the target.
    static platform::DisplayRect placed(const platform::DisplayRect& window,
                                        const platform::DisplayRect& screen,
                                        const platform::DisplayRect& target);

private:
    struct Candidate {
        platform::WindowNumber number = 0;
        platform::DisplayRect bounds;
    };

    // `from`: only windows whose centre lies there (a rescue); none: every window off target.
    int sweepOwnWindows(const platform::DisplayRect& target,
                        const std::set<platform::WindowNumber>& excluded,
                        const std::optional<platform::DisplayRect>& from);
    int sweepOtherApps(const platform::DisplayRect& target,
                       const std::set<platform::WindowNumber>& excluded,
                       const std::optional<platform::DisplayRect>& from);
    bool move(platform::WindowNumber window, const platform::DisplayRect& bounds,
              const platform::DisplayRect& target);
    bool stillTargeting(const platform::DisplayRect& target, bool rescuing) const;
    static bool centreIn(const platform::DisplayRect& r, const platform::DisplayRect& area);

    std::unique_ptr<platform::WindowSystem> windows_;
    platform::OwnWindows& own_;
    platform::Pointer& pointer_;
    LogSink log_;

    mutable std::mutex lock_;
    // Guarded by lock_.
    std::optional<platform::DisplayRect> target_;
    std::set<platform::WindowNumber> excluded_;
    bool inFlight_ = false;
    bool loggedUntrusted_ = false;
    std::set<platform::WindowNumber> refused_;

    // Last: its thread must stop before the fields above go.
    std::unique_ptr<SerialQueue> queue_;
};

}  // namespace ovistra
