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

    // One row of an exactly halved image from two source rows of twice its width: the rounded
    // mean of each 2 x 2 block, opaque (the kernel of `scale`'s halving).
    static void halveRow(const std::uint8_t* top, const std::uint8_t* bottom, std::uint32_t* out,
                         int width);

    // Draws the pointer over the frame; `scaleX`/`scaleY` map source pixels to frame pixels.
    static void drawCursor(const platform::CaptureCursor& cursor, double scaleX, double scaleY,
                           PixelBuffer& dst);
};

}  // namespace ovistra
