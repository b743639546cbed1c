#pragma once

#include <cstddef>
#include <memory>

#include "platform/WindowBackground.h"

namespace ovistra::platform::x11 {

// How a background picture reaches the server.
struct PictureTransfer {
    // Through a shared-memory segment the connection keeps (grown with the pictures), where
    // the server attaches one: one request whatever the size. Else, or when false, over the
    // socket in PutImage bands.
    bool sharedMemory = true;
    // What one PutImage band carries at most (never more than the server takes in one request).
    // 1 MiB was the steadiest of 64 KiB to 4 MiB and one request in the benchmark: 1.3 ms for
    // the 1x picture, 14-24 ms with another client reading the screen back (256 KiB: 38-46 ms).
    std::size_t bandBytes = 1024 * 1024;
};

// Window backgrounds through one connection of its own (the attribute belongs to the window on
// the server, whoever sets it), kept for every call and made again when it has broken. Each call
// waits for the server's answer, so what the caller asks of the window next on another
// connection comes after. `displayName` picks the X display (null: $DISPLAY); the benchmark tries
// other transfers.
std::unique_ptr<WindowBackground> createX11WindowBackground(const char* displayName = nullptr,
                                                            PictureTransfer transfer = {});

}  // namespace ovistra::platform::x11
