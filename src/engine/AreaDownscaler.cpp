#include "engine/AreaDownscaler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/FrameScaler.h"

namespace ovistra {

namespace {

// Destination rows are shared out in this many strips: enough for the worker threads of an
// eight-core machine to balance, few enough that each strip's row buffer stays warm in cache.
constexpr int kStrips = 16;
// Below about a quarter of a 720p frame the hand-off to worker threads costs more than the rows.
constexpr long kParallelFromPixels = 230'400;

// Strips go to threads only when the frame is large enough to pay for waking them.
template <typename Run>
void runStrips(const PixelBuffer& src, int strips, bool parallel, const Run& run) {
    if (!parallel || static_cast<long>(src.width) * src.height < kParallelFromPixels) {
        run(cv::Range(0, strips));
    } else {
        cv::parallel_for_(cv::Range(0, strips), run);
    }
}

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

bool AreaDownscaler::wellFormed(const PixelBuffer& image) {
    return image.width >= 1 && image.height >= 1 && image.bytesPerRow >= image.width * 4 &&
           image.bytes().size() >= static_cast<std::size_t>(image.bytesPerRow) * image.height;
}

// The one loop that reads every byte of the frame: built for the wider vector units too, picked
// at load time by the processor.
__attribute__((target_clones("avx2", "default"))) void AreaDownscaler::sumRows(
    const Rows& src, int y, float* __restrict acc) const {
    // The covered source rows summed with their shares into one float row: a plain loop over
    // contiguous bytes, which the vectoriser handles well.
    const std::size_t n = static_cast<std::size_t>(src.width) * 4;
    const int r0 = rows_.first[static_cast<std::size_t>(y)];
    const int r1 = rows_.first[static_cast<std::size_t>(y) + 1];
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
}

template <typename Store>
void AreaDownscaler::storeRow(const float* acc, int y, int width, const Store& store) const {
    // Each destination pixel from the few columns it covers, a column's four channels as one
    // vector: the same sums with a third of the multiply-adds. Channel by channel this loop took
    // about a third of the shrink's processor time; as vectors it takes a fifth less.
    using Float4 = float __attribute__((vector_size(16)));
    const Tap* taps = cols_.taps.data();
    const int* first = cols_.first.data();
    for (int x = 0; x < width; ++x) {
        Float4 sum = {0, 0, 0, 0};
        const int c1 = first[x + 1];
        for (int c = first[x]; c < c1; ++c) {
            Float4 p;
            std::memcpy(&p, acc + static_cast<std::size_t>(taps[c].src) * 4, sizeof p);
            sum += taps[c].weight * p;
        }
        store(y, x, sum[0], sum[1], sum[2]);
    }
}

template <typename Store>
void AreaDownscaler::shrink(const PixelBuffer& src, int width, int height, const Store& store) {
    buildAxis(cols_, src.width, width);
    buildAxis(rows_, src.height, height);
    const std::size_t rowFloats = static_cast<std::size_t>(src.width) * 4;
    if (acc_.size() != rowFloats * kStrips) {
        acc_.assign(rowFloats * kStrips, 0.0f);
    }
    const int strips = std::min(kStrips, height);
    const Rows rows{src.bytes().data(), static_cast<std::size_t>(src.bytesPerRow), 0, src.width};
    const auto run = [&](const cv::Range& range) {
        for (int k = range.start; k < range.end; ++k) {
            float* acc = acc_.data() + rowFloats * static_cast<std::size_t>(k);
            for (int y = height * k / strips; y < height * (k + 1) / strips; ++y) {
                sumRows(rows, y, acc);
                storeRow(acc, y, width, store);
            }
        }
    };
    runStrips(src, strips, parallel_, run);
}

template <typename Store>
void AreaDownscaler::shrinkHalved(const PixelBuffer& src, int width, int height,
                                  const Store& store) {
    const int hw = src.width / 2, hh = src.height / 2;
    buildAxis(cols_, hw, width);
    buildAxis(rows_, hh, height);
    const std::size_t rowFloats = static_cast<std::size_t>(hw) * 4;
    if (acc_.size() != rowFloats * kStrips) {
        acc_.assign(rowFloats * kStrips, 0.0f);
    }
    const int strips = std::min(kStrips, height);
    // the halved rows a strip's destination rows cover
    const auto coveredRows = [&](int k) {
        const int y0 = height * k / strips, y1 = height * (k + 1) / strips;
        const int lo =
            rows_.taps[static_cast<std::size_t>(rows_.first[static_cast<std::size_t>(y0)])].src;
        const int hi =
            rows_.taps[static_cast<std::size_t>(rows_.first[static_cast<std::size_t>(y1)] - 1)].src;
        return std::pair{lo, hi};
    };
    int most = 0;
    for (int k = 0; k < strips; ++k) {
        const auto [lo, hi] = coveredRows(k);
        most = std::max(most, hi - lo + 1);
    }
    const std::size_t stripPixels = static_cast<std::size_t>(most) * hw;
    if (halvedRows_.size() < stripPixels * kStrips) {
        halvedRows_.assign(stripPixels * kStrips, 0);
    }
    const std::uint8_t* const from = src.bytes().data();
    const auto stride = static_cast<std::size_t>(src.bytesPerRow);
    const auto run = [&](const cv::Range& range) {
        for (int k = range.start; k < range.end; ++k) {
            const auto [lo, hi] = coveredRows(k);
            std::uint32_t* buffer = halvedRows_.data() + stripPixels * static_cast<std::size_t>(k);
            for (int r = lo; r <= hi; ++r) {
                FrameScaler::halveRow(from + stride * 2 * static_cast<std::size_t>(r),
                                      from + stride * (2 * static_cast<std::size_t>(r) + 1),
                                      buffer + static_cast<std::size_t>(r - lo) * hw, hw);
            }
            const Rows rows{reinterpret_cast<const std::uint8_t*>(buffer),
                            static_cast<std::size_t>(hw) * 4, lo, hw};
            float* acc = acc_.data() + rowFloats * static_cast<std::size_t>(k);
            for (int y = height * k / strips; y < height * (k + 1) / strips; ++y) {
                sumRows(rows, y, acc);
                storeRow(acc, y, width, store);
            }
        }
    };
    runStrips(src, strips, parallel_, run);
}

bool AreaDownscaler::resize(const PixelBuffer& src, PixelBuffer& dst) {
    if (!wellFormed(src) || !wellFormed(dst)) {
        return false;
    }
    if (dst.width > src.width || dst.height > src.height) {
        try {
            const cv::Mat in(src.height, src.width, CV_8UC4,
                             const_cast<std::uint8_t*>(src.bytes().data()),
                             static_cast<std::size_t>(src.bytesPerRow));
            cv::Mat out(dst.height, dst.width, CV_8UC4, dst.bytes().data(),
                        static_cast<std::size_t>(dst.bytesPerRow));
            cv::resize(in, out, out.size(), 0, 0, cv::INTER_AREA);
            return out.data == dst.bytes().data();
        } catch (const cv::Exception&) {
            return false;
        }
    }
    // the shares add up to 1, so a sum stays within 0 … 255 but for rounding
    const auto byte = [](float v) { return static_cast<std::uint8_t>(std::min(v + 0.5f, 255.0f)); };
    shrink(src, dst.width, dst.height, [&](int y, int x, float b, float g, float r) {
        std::uint8_t* px = dst.row(y) + x * 4;
        px[0] = byte(b);
        px[1] = byte(g);
        px[2] = byte(r);
        px[3] = 255;
    });
    return true;
}

bool AreaDownscaler::resizeToPlanes(const PixelBuffer& src, int width, int height,
                                    const platform::InputNormalization& norm,
                                    std::span<float> planes) {
    const std::size_t plane = static_cast<std::size_t>(width) * height;
    if (!wellFormed(src) || width < 1 || height < 1 || planes.size() < plane * 3) {
        return false;
    }
    // (value / 255 − mean) / std folded into one multiply-add per channel
    std::array<float, 3> scale{}, offset{};
    for (int c = 0; c < 3; ++c) {
        scale[c] = 1.0f / (255.0f * norm.std[c]);
        offset[c] = -norm.mean[c] / norm.std[c];
    }
    float* const red = planes.data();
    float* const green = red + plane;
    float* const blue = green + plane;
    const auto store = [&](int y, int x, float b, float g, float r) {
        const std::size_t i = static_cast<std::size_t>(y) * width + x;
        red[i] = r * scale[0] + offset[0];
        green[i] = g * scale[1] + offset[1];
        blue[i] = b * scale[2] + offset[2];
    };
    if (width <= src.width && height <= src.height) {
        // Halved first (2 x 2 means) while the picture is at least twice the input each way: a
        // quarter of the bytes for the area pass, which is then a shrink of less than two.
        const PixelBuffer* from = &src;
        const auto halvable = [&](const PixelBuffer& p) {
            return p.width >= 2 * width && p.height >= 2 * height && p.width % 2 == 0 &&
                   p.height % 2 == 0;
        };
        const auto halvableTwice = [&](const PixelBuffer& p) {
            return p.width >= 4 * width && p.height >= 4 * height && p.width % 4 == 0 &&
                   p.height % 4 == 0;
        };
        // every halving but the last into a picture; the last is made strip by strip inside the
        // area pass
        for (std::size_t level = 0; halvableTwice(*from); ++level) {
            if (halved_.size() <= level) {
                halved_.emplace_back(from->width / 2, from->height / 2);
            } else if (halved_[level].width != from->width / 2 ||
                       halved_[level].height != from->height / 2) {
                halved_[level] = PixelBuffer(from->width / 2, from->height / 2);
            }
            FrameScaler::scale(from->bytes().data(), from->width, from->height, from->bytesPerRow,
                               halved_[level]);
            from = &halved_[level];
        }
        if (halvable(*from)) {
            shrinkHalved(*from, width, height, store);
        } else {
            shrink(*from, width, height, store);
        }
        return true;
    }
    // rare (a capture smaller than the model's input): the interpolated picture, then normalised
    if (enlarged_.width != width || enlarged_.height != height) {
        enlarged_ = PixelBuffer(width, height);
    }
    if (!resize(src, enlarged_)) {
        return false;
    }
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* px = enlarged_.row(y);
        for (int x = 0; x < width; ++x, px += 4) {
            store(y, x, px[0], px[1], px[2]);
        }
    }
    return true;
}

}  // namespace ovistra
