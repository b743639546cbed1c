#pragma once

#include <cstdint>

#include "platform/BgraView.h"

namespace ovistra::platform {

// What the window system shows in a part of one of our own windows before (and without) any
// client painting it: a window created by Qt has no background, so a window that grows first
// shows what lay under it. Each call returns once the window system has taken the background,
// so whatever the caller asks of the window next comes after. Main thread only.
class WindowBackground {
public:
    virtual ~WindowBackground() = default;

    // A flat background (0xRRGGBB). False when the window system cannot be reached.
    virtual bool setPixel(std::uint64_t window, std::uint32_t rgb) = 0;
    // A picture as the background (its top-left corner at the window's, opaque BGRA): while the
    // window grows, its new part shows this picture at once, where a pixel would show a flat
    // strip until the client has painted it. The window keeps it until another background is
    // set. False when the window system cannot be reached, the window is gone or it takes no
    // 32-bit pixels.
    virtual bool setPicture(std::uint64_t window, BgraView picture) = 0;
};

}  // namespace ovistra::platform
