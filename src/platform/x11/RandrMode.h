#pragma once

#include <cstdint>

#include "platform/DisplayServices.h"

namespace ovistra::platform::x11 {

// The timing fields of a RandR mode that matter here (xcb_randr_mode_info_t without the xcb
// header, so the rules can be tested without a server).
struct RandrModeTiming {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t dotClock = 0;
    std::uint32_t hTotal = 0;
    std::uint32_t vTotal = 0;
    std::uint32_t flags = 0;
};

constexpr std::uint32_t kRandrInterlace = 0x10;
constexpr std::uint32_t kRandrDoubleScan = 0x20;

// Hz from the dot clock: a double-scanned line is sent twice, an interlaced frame is two fields.
// 0 when the totals are unknown (as under Xvfb).
double refreshRate(const RandrModeTiming& t);

// A mode id that survives a server restart (RandR's mode XIDs do not): size, refresh in
// hundredths of a hertz and flags packed into 63 bits, so it is never negative.
std::int64_t stableModeId(std::uint32_t width, std::uint32_t height, double refreshHz,
                          std::uint32_t flags);

// The mode as the rest of the system sees it; `rotated` swaps the sides (a portrait CRTC).
DisplayMode toDisplayMode(const RandrModeTiming& t, bool preferred, bool rotated);

}  // namespace ovistra::platform::x11
