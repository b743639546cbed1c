#pragma once

#include <cstddef>
#include <memory>

#include "platform/WindowBackground.h"

namespace ovistra::platform::x11 {

// The most a background picture sends in one PutImage (never more than the server takes in one
// request). With BIG-REQUESTS a whole 1580x851 picture went up as one request and took 60-170 ms
// (median 67 ms) on the GUI thread; in bands it takes a few.
inline constexpr std::size_t kBackgroundBandBytes = 256 * 1024;

// Window backgrounds through one connection of its own (the attribute belongs to the window on
// the server, whoever sets it), kept for every call and made again when it has broken. Each call
// waits for the server's answer, so what the caller asks of the window next on another
// connection comes after. `displayName` picks the X display (null: $DISPLAY); `bandBytes` is
// what one PutImage of a picture carries at most (the benchmark tries others).
std::unique_ptr<WindowBackground> createX11WindowBackground(
    const char* displayName = nullptr, std::size_t bandBytes = kBackgroundBandBytes);

}  // namespace ovistra::platform::x11
