#pragma once

#include <cstdint>

namespace ovistra::platform {

// A read-only view of a BGRA image the caller owns for the duration of the call (8 bits a
// channel, rows of `bytesPerRow` bytes, row 0 at the top).
struct BgraView {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
};

}  // namespace ovistra::platform
