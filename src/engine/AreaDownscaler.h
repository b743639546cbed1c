#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "engine/PixelBuffer.h"
#include "platform/DepthModel.h"

namespace ovistra {

// Shrinks a BGRA frame by area averaging: every destination pixel is the mean of the source
// rectangle it covers, partly covered source pixels weighted by their share, so thin text and
// lines do not alias the way point sampling would. The depth path runs it on every computed
// frame (1080p or 2160p down to the model's input), so it is separable, keeps its tables and row
// buffers between calls and works in parallel strips of destination rows. Alpha comes out opaque:
// no model reads it. One thread at a time.
class AreaDownscaler {
public:
    // Not `parallel`: every strip on the calling thread (work off the critical path that should
    // leave the worker threads to what is on it).
    explicit AreaDownscaler(bool parallel = true) : parallel_(parallel) {}

    // Writes `src` shrunk to `dst`'s size into `dst`. A destination larger than the source in
    // either direction is interpolated instead (OpenCV's INTER_AREA). False when `src` is not a
    // well-formed image.
    bool resize(const PixelBuffer& src, PixelBuffer& dst);
    // The picture at width × height, written straight as a model's input: R, G and B planes of
    // floats normalised with `norm`, from the unrounded averages. A frame at least twice the
    // input's size each way is first halved (rounded 2 × 2 means, as a mip level is made) until
    // it is not; the area average is then taken of that smaller picture. False when `src` is not
    // a well-formed image or `planes` holds fewer than 3 × width × height floats.
    bool resizeToPlanes(const PixelBuffer& src, int width, int height,
                        const platform::InputNormalization& norm, std::span<float> planes);

private:
    struct Tap {
        int src;       // source column or row
        float weight;  // its share of the destination pixel, 0 … 1; a pixel's shares add up to 1
    };
    struct Axis {
        int srcSize = 0;
        int dstSize = 0;
        std::vector<int> first;  // taps of destination d: [first[d], first[d + 1])
        std::vector<Tap> taps;
    };
    static void buildAxis(Axis& axis, int srcSize, int dstSize);
    static bool wellFormed(const PixelBuffer& image);
    // Runs `store(y, x, b, g, r)` for every destination pixel of a shrink to width × height,
    // the sums unrounded (0 … 255).
    // Rows of a source image: row r starts at base + (r − firstRow) × stride; width pixels.
    struct Rows {
        const std::uint8_t* base;
        std::size_t stride;
        int firstRow;
        int width;
        const std::uint8_t* row(int r) const {
            return base + static_cast<std::size_t>(r - firstRow) * stride;
        }
    };
    template <typename Store>
    void shrink(const PixelBuffer& src, int width, int height, const Store& store);
    // The same shrink of `src` halved (rounded 2 × 2 means), without the halved picture: each
    // strip halves only the rows its destination rows cover, into its own small buffer, in the
    // same parallel pass.
    template <typename Store>
    void shrinkHalved(const PixelBuffer& src, int width, int height, const Store& store);
    template <typename Store>
    void storeRow(const float* acc, int y, int width, const Store& store) const;
    void sumRows(const Rows& src, int y, float* acc) const;

    bool parallel_;
    PixelBuffer enlarged_;            // resizeToPlanes' picture when it cannot shrink
    std::deque<PixelBuffer> halved_;  // resizeToPlanes' halvings, largest first (stable addresses)

    Axis cols_;
    Axis rows_;
    std::vector<float> acc_;                 // one row of weighted source sums per strip
    std::vector<std::uint32_t> halvedRows_;  // shrinkHalved's rows of the halved picture, per strip
};

}  // namespace ovistra
