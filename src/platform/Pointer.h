#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace ovistra::platform {

// The mouse pointer of the desktop, in desktop coordinates. Main thread only.
class Pointer {
public:
    virtual ~Pointer() = default;

    // Where the pointer is now; none when it cannot be read.
    virtual std::optional<std::pair<std::int64_t, std::int64_t>> position() = 0;
    // Moves the pointer there at once.
    virtual void warp(std::int64_t x, std::int64_t y) = 0;
    // Whether any mouse button is held down.
    virtual bool anyButtonPressed() = 0;
};

}  // namespace ovistra::platform
