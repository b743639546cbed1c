#pragma once

#include <cstdint>

namespace ovistra::platform {

// A read-only view of a BGRA image the caller owns for the duration of the call (8 bits a
// channel: B, G, R, A bytes; row 0 is the top row; rows of `bytesPerRow` bytes).
struct BgraView {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
};

}  // namespace ovistra::platform
