#pragma once

#include <array>
#include <cstdint>

namespace ovistra {

// The 192 × 108 green-channel thumbnail every captured frame leaves behind: the motion search
// and the depth thread's reuse test both work on it, never on the full frame.
constexpr int kLumaW = 192;
constexpr int kLumaH = 108;
using LumaThumbnail = std::array<std::uint8_t, kLumaW * kLumaH>;

}  // namespace ovistra
