#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/DisplayServices.h"

namespace ovistra::platform::x11 {

// A CRTC that scans out part of the framebuffer.
struct LitCrtc {
    std::uint32_t crtc = 0;
    DisplayRect rect;
};

struct FramebufferSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const FramebufferSize&) const = default;
};

// Where the working screen of single-glasses mode goes, and what must change for it.
struct WorkingScreenPlan {
    DisplayRect screen;
    // The framebuffer the arrangement needs (never smaller than the current one).
    FramebufferSize framebuffer;
    // CRTCs that move right (to a new x) to open a gap for the working screen.
    std::vector<std::pair<std::uint32_t, std::int64_t>> moves;
};

// Xorg keeps the pointer inside the lit CRTCs as long as they touch one another; once they
// fall apart into groups that do not touch, it lets the pointer go anywhere in the framebuffer.
// So with two or more lit CRTCs the working screen goes into a gap opened between them (the CRTCs
// right of the gap move right by its width), where the cursor fence can hold the pointer.
// Otherwise it takes a free part of the framebuffer that no CRTC and no other client screen
// shows, growing the framebuffer (right, then down) up to `maxFramebuffer` when none is free. A
// CRTC that spans the whole framebuffer (Xvfb's only one) is no obstacle: nothing else is
// possible there. None, with the reason in `reason`, when there is no room.
std::optional<WorkingScreenPlan> planWorkingScreen(FramebufferSize framebuffer,
                                                   std::optional<FramebufferSize> maxFramebuffer,
                                                   const std::vector<LitCrtc>& lit,
                                                   const std::vector<DisplayRect>& clientScreens,
                                                   std::int64_t width, std::int64_t height,
                                                   std::string* reason);

// The CRTCs that move back left (to a new x) when the working screen at `screen` goes: those
// right of it when it sat in a gap between lit CRTCs (no lit CRTC shares its columns); none
// otherwise. Works from the arrangement alone, so a launch after a crash closes the gap too.
std::vector<std::pair<std::uint32_t, std::int64_t>> closeWorkingScreenGap(
    const std::vector<LitCrtc>& lit, const DisplayRect& screen);

}  // namespace ovistra::platform::x11
