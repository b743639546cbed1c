#pragma once

#include <cstdint>
#include <string>

namespace ovistra::platform {

// The gamma ramps of a display's scan-out: blackening darkens the physical screen while its
// framebuffer (and so every capture of it) stays as it is.
class DisplayGamma {
public:
    virtual ~DisplayGamma() = default;

    // Maps every level of the display to black, keeping the ramps it had for restore().
    // False with a reason when the window system refuses.
    virtual bool blacken(std::uint32_t displayID, std::string* error) = 0;

    // Puts back what blacken() replaced, on exactly the scan-outs it changed. Nothing to do
    // (never blackened, or already restored) is success.
    virtual bool restore(std::uint32_t displayID, std::string* error) = 0;
};

}  // namespace ovistra::platform
