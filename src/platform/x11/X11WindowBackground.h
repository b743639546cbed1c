#pragma once

#include <cstdint>

#include "platform/BgraView.h"

namespace ovistra::platform::x11 {

// Gives an X window a background pixel (0xRRGGBB on the default 24-bit visual): what the server
// fills a newly exposed part of the window with, at once, before its client paints it. Qt
// creates its windows without one, so a window that grows first shows what lay under it.
// `displayName` picks the X display; null means $DISPLAY. False when the server cannot be
// reached.
bool setWindowBackgroundPixel(std::uint64_t window, std::uint32_t rgb,
                              const char* displayName = nullptr);

// Gives an X window a picture as its background (its top-left corner at the window's, opaque
// BGRA): while the window grows, the server shows this picture in the new part at once, where a
// pixel would show a flat strip until the client has painted it. The window keeps the picture
// until another background is set. False when the server cannot be reached, the window is gone
// or its depth takes no 32-bit pixels.
bool setWindowBackgroundPicture(std::uint64_t window, BgraView picture,
                                const char* displayName = nullptr);

}  // namespace ovistra::platform::x11
