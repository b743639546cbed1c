#include "engine/AreaDownscaler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace ovistra {

namespace {

// Destination rows are shared out in this many strips: enough for the worker threads of an
// eight-core machine to balance, few enough that each strip's row buffer stays warm in cache.
constexpr int kStrips = 16;
// Below about a quarter of a 720p frame the hand-off to worker threads costs more than the rows.
constexpr long kParallelFromPixels = 230'400;

}  // namespace

void AreaDownscaler::buildAxis(Axis& axis, int srcSize, int dstSize) {
    if (axis.srcSize == srcSize && axis.dstSize == dstSize) {
        return;
    }
    axis.srcSize = srcSize;
    axis.dstSize = dstSize;
    axis.first.assign(static_cast<std::size_t>(dstSize) + 1, 0);
    axis.taps.clear();
    const double scale = static_cast<double>(srcSize) / dstSize;
    for (int d = 0; d < dstSize; ++d) {
        axis.first[static_cast<std::size_t>(d)] = static_cast<int>(axis.taps.size());
        const double from = d * scale;
        const double to = std::min((d + 1) * scale, static_cast<double>(srcSize));
        for (int s = static_cast<int>(std::floor(from)); s < srcSize && s < to; ++s) {
            const double covered = std::min(s + 1.0, to) - std::max(static_cast<double>(s), from);
            // A sliver left by rounding in the scale is not a real share.
            if (covered > 1e-6) {
                axis.taps.push_back({s, static_cast<float>(covered / scale)});
            }
        }
    }
    axis.first[static_cast<std::size_t>(dstSize)] = static_cast<int>(axis.taps.size());
}

void AreaDownscaler::shrinkRow(const PixelBuffer& src, int y, float* __restrict acc,
                               std::uint8_t* out) const {
    const std::size_t n = static_cast<std::size_t>(src.width) * 4;
    // Vertical first: the covered source rows summed with their shares into one float row (a
    // plain loop over contiguous bytes, which the vectoriser handles well) …
    const int r0 = rows_.first[static_cast<std::size_t>(y)],
              r1 = rows_.first[static_cast<std::size_t>(y) + 1];
    {
        const Tap& t = rows_.taps[static_cast<std::size_t>(r0)];
        const std::uint8_t* __restrict s = src.row(t.src);
        const float w = t.weight;
        for (std::size_t i = 0; i < n; ++i) {
            acc[i] = w * static_cast<float>(s[i]);
        }
    }
    for (int r = r0 + 1; r < r1; ++r) {
        const Tap& t = rows_.taps[static_cast<std::size_t>(r)];
        const std::uint8_t* __restrict s = src.row(t.src);
        const float w = t.weight;
        for (std::size_t i = 0; i < n; ++i) {
            acc[i] += w * static_cast<float>(s[i]);
        }
    }
    // … then each destination pixel from the few columns it covers.
    const Tap* taps = cols_.taps.data();
    for (int x = 0; x < cols_.dstSize; ++x) {
        float b = 0, g = 0, r = 0;
        const int c1 = cols_.first[static_cast<std::size_t>(x) + 1];
        for (int c = cols_.first[static_cast<std::size_t>(x)]; c < c1; ++c) {
            const float* p = acc + static_cast<std::size_t>(taps[c].src) * 4;
            b += taps[c].weight * p[0];
            g += taps[c].weight * p[1];
            r += taps[c].weight * p[2];
        }
        // the shares add up to 1, so a sum stays within 0 … 255 but for rounding
        out[x * 4 + 0] = static_cast<std::uint8_t>(std::min(b + 0.5f, 255.0f));
        out[x * 4 + 1] = static_cast<std::uint8_t>(std::min(g + 0.5f, 255.0f));
        out[x * 4 + 2] = static_cast<std::uint8_t>(std::min(r + 0.5f, 255.0f));
        out[x * 4 + 3] = 255;
    }
}

bool AreaDownscaler::resize(const PixelBuffer& src, PixelBuffer& dst) {
    if (src.width < 1 || src.height < 1 || src.bytesPerRow < src.width * 4 ||
        src.bytes.size() < static_cast<std::size_t>(src.bytesPerRow) * src.height ||
        dst.width < 1 || dst.height < 1 || dst.bytesPerRow < dst.width * 4 ||
        dst.bytes.size() < static_cast<std::size_t>(dst.bytesPerRow) * dst.height) {
        return false;
    }
    if (dst.width > src.width || dst.height > src.height) {
        try {
            const cv::Mat in(src.height, src.width, CV_8UC4,
                             const_cast<std::uint8_t*>(src.bytes.data()),
                             static_cast<std::size_t>(src.bytesPerRow));
            cv::Mat out(dst.height, dst.width, CV_8UC4, dst.bytes.data(),
                        static_cast<std::size_t>(dst.bytesPerRow));
            cv::resize(in, out, out.size(), 0, 0, cv::INTER_AREA);
            return out.data == dst.bytes.data();
        } catch (const cv::Exception&) {
            return false;
        }
    }

    buildAxis(cols_, src.width, dst.width);
    buildAxis(rows_, src.height, dst.height);
    const std::size_t rowFloats = static_cast<std::size_t>(src.width) * 4;
    if (acc_.size() != rowFloats * kStrips) {
        acc_.assign(rowFloats * kStrips, 0.0f);
    }
    const int strips = std::min(kStrips, dst.height);
    const auto run = [&](const cv::Range& range) {
        for (int k = range.start; k < range.end; ++k) {
            float* acc = acc_.data() + rowFloats * static_cast<std::size_t>(k);
            const int y0 = dst.height * k / strips, y1 = dst.height * (k + 1) / strips;
            for (int y = y0; y < y1; ++y) {
                shrinkRow(src, y, acc, dst.row(y));
            }
        }
    };
    if (static_cast<long>(src.width) * src.height < kParallelFromPixels) {
        run(cv::Range(0, strips));
    } else {
        cv::parallel_for_(cv::Range(0, strips), run);
    }
    return true;
}

}  // namespace ovistra
