/*
 * Turns a raw RandR timing into a DisplayMode. The refresh rate is worked out first, because the
 * mode id packs it with the size and flags. The id takes the unrotated sides, so a mode keeps its
 * id when its CRTC turns.
 */
#include "platform/x11/RandrMode.h"

#include <cmath>
#include <utility>

namespace ovistra::platform::x11 {

double refreshRate(const RandrModeTiming& t) {
    double vTotal = t.vTotal;
    if (t.flags & kRandrDoubleScan) {
        vTotal *= 2;
    }
    // A dot clock of 74250000 with totals 2200 and 1125, interlaced, gives 74250000 / (2200 ×
    // 562.5) = 60 Hz.
    if (t.flags & kRandrInterlace) {
        vTotal /= 2;
    }
    if (t.hTotal == 0 || vTotal <= 0) {
        return 0.0;
    }
    return static_cast<double>(t.dotClock) / (static_cast<double>(t.hTotal) * vTotal);
}

std::int64_t stableModeId(std::uint32_t width, std::uint32_t height, double refreshHz,
                          std::uint32_t flags) {
    // 14 flag bits, 19 bits of centi-hertz (up to 5242 Hz), 15 bits each for the sides (the
    // X protocol's screen limit is 32767).
    constexpr std::uint64_t kFlagBits = 14, kRateBits = 19, kSideBits = 15;
    const auto mask = [](std::uint64_t bits) { return (std::uint64_t{1} << bits) - 1; };
    // Zero stands in for a negative or non-finite rate, whose cast to an unsigned integer would be
    // undefined. 59.94 Hz becomes 5994.
    const double centi =
        std::isfinite(refreshHz) && refreshHz > 0 ? std::round(refreshHz * 100) : 0;
    const auto rate = std::min<std::uint64_t>(static_cast<std::uint64_t>(centi), mask(kRateBits));
    // From the top: width from bit 48, height from bit 33, rate from bit 14, flags from bit 0. Bit
    // 63 stays clear.
    const std::uint64_t packed =
        (std::uint64_t{width} & mask(kSideBits)) << (kFlagBits + kRateBits + kSideBits) |
        (std::uint64_t{height} & mask(kSideBits)) << (kFlagBits + kRateBits) | rate << kFlagBits |
        (std::uint64_t{flags} & mask(kFlagBits));
    return static_cast<std::int64_t>(packed);
}

DisplayMode toDisplayMode(const RandrModeTiming& t, bool preferred, bool rotated) {
    DisplayMode m;
    m.refreshHz = refreshRate(t);
    m.id = stableModeId(t.width, t.height, m.refreshHz, t.flags);
    m.pixelWidth = rotated ? t.height : t.width;
    m.pixelHeight = rotated ? t.width : t.height;
    // X11 draws the desktop in pixels: every mode is 1×.
    m.pointWidth = m.pixelWidth;
    m.pointHeight = m.pixelHeight;
    m.native = preferred;
    m.usableForDesktop = true;
    return m;
}

}  // namespace ovistra::platform::x11
