#pragma once

#include <cstdint>

namespace ovistra::platform::x11 {

// Gives an X window a background pixel (0xRRGGBB on the default 24-bit visual): what the server
// fills a newly exposed part of the window with, at once, before its client paints it. Qt
// creates its windows without one, so a window that grows first shows what lay under it.
// `displayName` picks the X display; null means $DISPLAY. False when the server cannot be
// reached.
bool setWindowBackgroundPixel(std::uint64_t window, std::uint32_t rgb,
                              const char* displayName = nullptr);

}  // namespace ovistra::platform::x11
