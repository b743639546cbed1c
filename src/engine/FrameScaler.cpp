#include "engine/FrameScaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace ovistra {
namespace {

constexpr std::uint32_t kOpaque = 0xff000000u;

// Frame rows are shared out in this many strips: enough to balance the worker threads of an
// eight-core machine.
constexpr int kStrips = 32;

// One frame row from two screen rows of twice its width: the rounded mean of each 2 x 2 block,
// opaque. Two pixels are read as one 64-bit word and their channels summed in 16-bit lanes
// (four bytes sum to at most 1020), which the vectoriser widens further.
void halveRowKernel(const std::uint8_t* top, const std::uint8_t* bottom,
                    std::uint32_t* __restrict out, int width) {
    constexpr std::uint64_t kEven = 0x00ff00ff00ff00ffull;
#pragma omp simd
    for (int x = 0; x < width; ++x) {
        std::uint64_t a, b;
        std::memcpy(&a, top + static_cast<std::size_t>(x) * 8, 8);
        std::memcpy(&b, bottom + static_cast<std::size_t>(x) * 8, 8);
        const std::uint64_t even = (a & kEven) + (b & kEven);  // B and R of both pixels
        const std::uint64_t odd = ((a >> 8) & kEven) + ((b >> 8) & kEven);  // G and A
        const std::uint32_t br =
            static_cast<std::uint32_t>(even) + static_cast<std::uint32_t>(even >> 32) + 0x00020002u;
        const std::uint32_t g =
            static_cast<std::uint32_t>(odd) + static_cast<std::uint32_t>(odd >> 32) + 0x00000002u;
        out[x] = ((br >> 2) & 0x00ff00ffu) | (((g >> 2) & 0x000000ffu) << 8) | kOpaque;
    }
}

}  // namespace

void FrameScaler::halveRow(const std::uint8_t* top, const std::uint8_t* bottom, std::uint32_t* out,
                           int width) {
    halveRowKernel(top, bottom, out, width);
}

void FrameScaler::copy(const std::uint8_t* src, int srcBytesPerRow, PixelBuffer& dst) {
    for (int y = 0; y < dst.height; ++y) {
        const auto* s = reinterpret_cast<const std::uint32_t*>(src + static_cast<std::size_t>(y) *
                                                                         srcBytesPerRow);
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
    const auto bytesPerRow = static_cast<std::size_t>(dst.bytesPerRow);
    const auto srcStride = static_cast<std::size_t>(srcBytesPerRow);
    if (srcWidth == dst.width * 2 && srcHeight == dst.height * 2) {
        // The common case (a 4K or 1440p screen into a 1080p or 720p eye): each frame pixel is
        // the rounded mean of a 2 x 2 block, made opaque on the way, in parallel strips.
        cv::parallel_for_(cv::Range(0, kStrips), [&](const cv::Range& range) {
            const int y1 = dst.height * range.end / kStrips;
            for (int y = dst.height * range.start / kStrips; y < y1; ++y) {
                halveRowKernel(src + srcStride * 2 * static_cast<std::size_t>(y),
                               src + srcStride * (2 * static_cast<std::size_t>(y) + 1),
                               reinterpret_cast<std::uint32_t*>(dst.row(y)), dst.width);
            }
        });
        return;
    }
    // Area averaging (bilinear when it grows): every frame pixel is the mean of the screen pixels
    // it covers, so text and one-pixel lines shrink without the aliasing of two-tap samples.
    const cv::Mat in(srcHeight, srcWidth, CV_8UC4, const_cast<std::uint8_t*>(src), srcStride);
    cv::Mat out(dst.height, dst.width, CV_8UC4, dst.bytes().data(), bytesPerRow);
    const bool shrinking = dst.width <= srcWidth && dst.height <= srcHeight;
    cv::resize(in, out, out.size(), 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
    cv::parallel_for_(cv::Range(0, kStrips), [&](const cv::Range& range) {
        const int y0 = dst.height * range.start / kStrips, y1 = dst.height * range.end / kStrips;
        for (int y = y0; y < y1; ++y) {
            auto* d = reinterpret_cast<std::uint32_t*>(dst.row(y));
            for (int x = 0; x < dst.width; ++x) {
                d[x] |= kOpaque;
            }
        }
    });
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
            const std::uint32_t rb =
                (p & 0x00ff00ffu) + ((((back & 0x00ff00ffu) * inv) >> 8) & 0x00ff00ffu);
            const std::uint32_t g =
                (p & 0x0000ff00u) + ((((back & 0x0000ff00u) * inv) >> 8) & 0x0000ff00u);
            d[x0 + cx] = (std::min(rb & 0x1ff, 0xffu)) | (std::min(rb & 0x1ff0000u, 0xff0000u)) |
                         (std::min(g, 0xff00u)) | kOpaque;
        }
    }
}

}  // namespace ovistra
