#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ovistra::platform::x11 {

// The identity a display's EDID block carries. Zeros and an empty name when the block is
// missing, short or not an EDID.
struct EdidIdentity {
    // The manufacturer id as its big-endian 16-bit value (three packed letters).
    std::uint32_t vendor = 0;
    std::uint32_t model = 0;
    std::uint32_t serial = 0;
    // The monitor-name descriptor, printable ASCII only, trailing blanks removed.
    std::string name;
};

EdidIdentity parseEdid(std::span<const std::uint8_t> edid);

}  // namespace ovistra::platform::x11
