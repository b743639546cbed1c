/*
 * Extracts a display's identity from the raw bytes of its EDID base block. Input that is short or
 * lacks the fixed header gives the default identity, and passing that check is what keeps the
 * later fixed offsets in bounds.
 */
#include "platform/x11/Edid.h"

#include <algorithm>
#include <array>

namespace ovistra::platform::x11 {

namespace {

constexpr std::array<std::uint8_t, 8> kHeader{0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
constexpr std::size_t kBaseBlock = 128;
constexpr std::size_t kFirstDescriptor = 54;
constexpr std::size_t kDescriptorSize = 18;
constexpr std::uint8_t kMonitorNameTag = 0xfc;
constexpr std::size_t kNameBytes = 13;

}  // namespace

EdidIdentity parseEdid(std::span<const std::uint8_t> edid) {
    EdidIdentity id;
    if (edid.size() < kBaseBlock || !std::equal(kHeader.begin(), kHeader.end(), edid.begin())) {
        return id;
    }
    // The vendor is big-endian, the model and serial little-endian: bytes 0x12 0x34 read as 0x1234
    // here but as 0x3412 in the model.
    id.vendor = (std::uint32_t{edid[8]} << 8) | edid[9];
    id.model = std::uint32_t{edid[10]} | (std::uint32_t{edid[11]} << 8);
    id.serial = std::uint32_t{edid[12]} | (std::uint32_t{edid[13]} << 8) |
                (std::uint32_t{edid[14]} << 16) | (std::uint32_t{edid[15]} << 24);
    for (std::size_t i = 0; i < 4; ++i) {
        // The fourth descriptor starts at 54 + 3 * 18 = 108 and ends before 126, inside the block.
        const auto d = edid.subspan(kFirstDescriptor + i * kDescriptorSize, kDescriptorSize);
        // A detailed timing has a non-zero pixel clock in its first two bytes.
        if (d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != kMonitorNameTag) {
            continue;
        }
        std::string name;
        for (std::size_t k = 5; k < 5 + kNameBytes; ++k) {
            const auto c = d[k];
            if (c == 0x0a) {
                break;
            }
            // The name reaches logs and the panel: nothing but printable ASCII gets through.
            if (c >= 0x20 && c < 0x7f) {
                name.push_back(static_cast<char>(c));
            }
        }
        while (!name.empty() && name.back() == ' ') {
            name.pop_back();
        }
        id.name = std::move(name);
        break;
    }
    return id;
}

}  // namespace ovistra::platform::x11
