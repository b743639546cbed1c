#pragma once

#include <cstdint>

#include "engine/PixelBuffer.h"
#include "platform/ScreenCapture.h"

namespace ovistra {

// The CPU steps that turn one grabbed screen image into a captured frame.
struct FrameScaler {
    FrameScaler() = delete;

    // Copies a BGRA image of the destination's size, making every pixel opaque (the window
    // system leaves the fourth byte of a 24-bit screen undefined).
    static void copy(const std::uint8_t* src, int srcBytesPerRow, PixelBuffer& dst);

    // Resamples a BGRA image of any size into the destination: area averaging when it shrinks,
    // bilinear when it grows; opaque result.
    static void scale(const std::uint8_t* src, int srcWidth, int srcHeight, int srcBytesPerRow,
                      PixelBuffer& dst);

    // Draws the pointer over the frame; `scaleX`/`scaleY` map source pixels to frame pixels.
    static void drawCursor(const platform::CaptureCursor& cursor, double scaleX, double scaleY,
                           PixelBuffer& dst);
};

}  // namespace ovistra
