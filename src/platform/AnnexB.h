#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ovistra::platform {

// H.264 byte streams in Annex-B form.
namespace annexb {

// The NAL units of a byte stream, without their start codes (3- or 4-byte) and without the zero
// bytes that pad before the next start code. Bytes before the first start code are skipped.
std::vector<std::span<const std::uint8_t>> split(std::span<const std::uint8_t> stream);

// The nal_unit_type of a NAL unit (its first byte's low five bits); 0 for an empty unit.
inline int nalType(std::span<const std::uint8_t> nal) {
    return nal.empty() ? 0 : nal[0] & 0x1F;
}

// Appends 00 00 00 01 and the unit.
void append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> nal);

}  // namespace annexb

}  // namespace ovistra::platform
