#pragma once

#include <cstdint>
#include <memory>

#include "engine/PixelBuffer.h"

namespace ovistra::test {

// Smooth value noise without any period: a grid of pseudo-random values every `cell` pixels,
// bilinearly interpolated. Evaluated at any integer position, so a test can move the content.
inline std::uint8_t noiseAt(int x, int y, int cell, std::uint32_t seed) {
    const auto lattice = [seed](int i, int j) {
        std::uint32_t h = static_cast<std::uint32_t>(i) * 374761393u +
                          static_cast<std::uint32_t>(j) * 668265263u + seed;
        h = (h ^ (h >> 13)) * 1274126177u;
        return static_cast<double>((h ^ (h >> 16)) & 0xff);
    };
    const auto floorDiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    const int i = floorDiv(x, cell), j = floorDiv(y, cell);
    const double fx = (x - i * cell) / double(cell), fy = (y - j * cell) / double(cell);
    const double top = lattice(i, j) * (1 - fx) + lattice(i + 1, j) * fx;
    const double bottom = lattice(i, j + 1) * (1 - fx) + lattice(i + 1, j + 1) * fx;
    return static_cast<std::uint8_t>(top * (1 - fy) + bottom * fy);
}

// A BGRA frame of noise whose content is moved right by `sx` and down by `sy` pixels.
inline PixelBufferRef noiseFrame(int w, int h, int sx, int sy, int cell = 12,
                                 std::uint32_t seed = 7) {
    auto buffer = std::make_shared<PixelBuffer>(w, h);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = buffer->row(y);
        for (int x = 0; x < w; ++x) {
            const std::uint8_t v = noiseAt(x - sx, y - sy, cell, seed);
            row[x * 4 + 0] = v;
            row[x * 4 + 1] = v;
            row[x * 4 + 2] = v;
            row[x * 4 + 3] = 255;
        }
    }
    return buffer;
}

inline PixelBufferRef solidFrame(int w, int h, std::uint8_t v) {
    auto buffer = std::make_shared<PixelBuffer>(w, h);
    const std::span<std::uint8_t> bytes = buffer->bytes();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = (i % 4 == 3) ? 255 : v;
    }
    return buffer;
}

}  // namespace ovistra::test
