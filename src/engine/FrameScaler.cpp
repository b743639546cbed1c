#include "engine/FrameScaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace ovistra {
namespace {

constexpr std::uint32_t kOpaque = 0xff000000u;

struct Tap {
    int i0;
    int i1;
    std::uint32_t w1;  // weight of i1 in 1/256ths
};

// Per destination column (or row): the two source samples and the weight between them.
std::vector<Tap> taps(int srcSize, int dstSize) {
    std::vector<Tap> out(static_cast<std::size_t>(dstSize));
    const double step = static_cast<double>(srcSize) / dstSize;
    for (int d = 0; d < dstSize; ++d) {
        const double s = std::clamp((d + 0.5) * step - 0.5, 0.0, srcSize - 1.0);
        const int i0 = static_cast<int>(s);
        const int i1 = std::min(i0 + 1, srcSize - 1);
        out[static_cast<std::size_t>(d)] = {i0, i1, static_cast<std::uint32_t>((s - i0) * 256.0)};
    }
    return out;
}

// Blends two BGRA pixels channel by channel, two channels per multiply.
inline std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t w1) {
    const std::uint32_t w0 = 256 - w1;
    const std::uint32_t rb = (((a & 0x00ff00ffu) * w0 + (b & 0x00ff00ffu) * w1) >> 8) & 0x00ff00ffu;
    const std::uint32_t g = (((a & 0x0000ff00u) * w0 + (b & 0x0000ff00u) * w1) >> 8) & 0x0000ff00u;
    return rb | g;
}

}  // namespace

void FrameScaler::copy(const std::uint8_t* src, int srcBytesPerRow, PixelBuffer& dst) {
    for (int y = 0; y < dst.height; ++y) {
        const auto* s = reinterpret_cast<const std::uint32_t*>(src + static_cast<std::size_t>(y) * srcBytesPerRow);
        auto* d = reinterpret_cast<std::uint32_t*>(dst.row(y));
        for (int x = 0; x < dst.width; ++x) {
            d[x] = s[x] | kOpaque;
        }
    }
}

void FrameScaler::scale(const std::uint8_t* src, int srcWidth, int srcHeight, int srcBytesPerRow,
                        PixelBuffer& dst) {
    if (srcWidth == dst.width && srcHeight == dst.height) {
        copy(src, srcBytesPerRow, dst);
        return;
    }
    const std::vector<Tap> xs = taps(srcWidth, dst.width);
    const std::vector<Tap> ys = taps(srcHeight, dst.height);
    for (int y = 0; y < dst.height; ++y) {
        const Tap& ty = ys[static_cast<std::size_t>(y)];
        const auto* r0 = reinterpret_cast<const std::uint32_t*>(src + static_cast<std::size_t>(ty.i0) * srcBytesPerRow);
        const auto* r1 = reinterpret_cast<const std::uint32_t*>(src + static_cast<std::size_t>(ty.i1) * srcBytesPerRow);
        auto* d = reinterpret_cast<std::uint32_t*>(dst.row(y));
        for (int x = 0; x < dst.width; ++x) {
            const Tap& tx = xs[static_cast<std::size_t>(x)];
            const std::uint32_t top = mix(r0[tx.i0], r0[tx.i1], tx.w1);
            const std::uint32_t bottom = mix(r1[tx.i0], r1[tx.i1], tx.w1);
            d[x] = mix(top, bottom, ty.w1) | kOpaque;
        }
    }
}

void FrameScaler::drawCursor(const platform::CaptureCursor& cursor, double scaleX, double scaleY,
                             PixelBuffer& dst) {
    if (cursor.width <= 0 || cursor.height <= 0 ||
        cursor.argb.size() < static_cast<std::size_t>(cursor.width) * cursor.height) {
        return;
    }
    // Nearest sample of the (small) pointer image at the frame's scale.
    const int x0 = static_cast<int>(std::floor(cursor.x * scaleX));
    const int y0 = static_cast<int>(std::floor(cursor.y * scaleY));
    const int w = std::max(1, static_cast<int>(std::lround(cursor.width * scaleX)));
    const int h = std::max(1, static_cast<int>(std::lround(cursor.height * scaleY)));
    for (int cy = std::max(0, -y0); cy < h && y0 + cy < dst.height; ++cy) {
        const int sy = std::min(cursor.height - 1, static_cast<int>(cy / scaleY));
        auto* d = reinterpret_cast<std::uint32_t*>(dst.row(y0 + cy));
        for (int cx = std::max(0, -x0); cx < w && x0 + cx < dst.width; ++cx) {
            const int sx = std::min(cursor.width - 1, static_cast<int>(cx / scaleX));
            const std::uint32_t p = cursor.argb[static_cast<std::size_t>(sy) * cursor.width + sx];
            const std::uint32_t a = p >> 24;
            if (a == 0) {
                continue;
            }
            // Premultiplied "over": dst = src + dst * (1 - a).
            const std::uint32_t back = d[x0 + cx];
            const std::uint32_t inv = 255 - a;
            const std::uint32_t rb = (p & 0x00ff00ffu) + ((((back & 0x00ff00ffu) * inv) >> 8) & 0x00ff00ffu);
            const std::uint32_t g = (p & 0x0000ff00u) + ((((back & 0x0000ff00u) * inv) >> 8) & 0x0000ff00u);
            d[x0 + cx] = (std::min(rb & 0x1ff, 0xffu)) | (std::min(rb & 0x1ff0000u, 0xff0000u)) |
                         (std::min(g, 0xff00u)) | kOpaque;
        }
    }
}

}  // namespace ovistra
