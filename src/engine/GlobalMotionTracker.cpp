/*
 * Estimates how far the whole picture moved between successive frames by matching small luma
 * thumbnails. Each usable frame is reduced to a thumbnail and compared with the one before it,
 * first over a coarse grid of shifts and then finely around the best coarse one. The result is a
 * fraction of the picture size, and a zero shift also stands for a first frame, an unusable frame
 * or no match.
 */
#include "engine/GlobalMotionTracker.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

namespace ovistra {

namespace {

// Mean absolute difference of `cur`(x, y) against `prev`(x − sx, y − sy) over the overlap,
// sampling every `step`-th row and column; none when the overlap is not larger than the bounds.
template <int W, int H>
bool meanDifference(const std::uint8_t* cur, const std::uint8_t* prev, int sx, int sy, int step,
                    int minCols, int minRows, double& mean) {
    // The overlap in `cur` coordinates: with sx = 3 the columns run from 3 to W − 1 and are
    // compared with columns 0 to W − 4 of `prev`, so neither image is read outside its bounds.
    const int y0 = std::max(sy, 0), y1 = std::min(sy + H, H);
    const int x0 = std::max(sx, 0), x1 = std::min(sx + W, W);
    if (x1 - x0 <= minCols || y1 - y0 <= minRows) {
        return false;
    }
    std::uint64_t sum = 0;
    std::uint64_t count = 0;
    for (int y = y0; y < y1; y += step) {
        const std::uint8_t* c = cur + y * W;
        const std::uint8_t* p = prev + (y - sy) * W - sx;
        for (int x = x0; x < x1; x += step) {
            sum += static_cast<std::uint64_t>(std::abs(int(c[x]) - int(p[x])));
            ++count;
        }
    }
    // A mean rather than a sum, so shifts with a smaller overlap do not win merely by having fewer
    // samples.
    mean = static_cast<double>(sum) / static_cast<double>(count);
    return true;
}

}  // namespace

void GlobalMotionTracker::thumbnail(const PixelBuffer& frame, LumaThumbnail& out) {
    const std::int64_t w = frame.width, h = frame.height;
    std::array<int, kLumaW> xs{};
    for (int c = 0; c < kLumaW; ++c) {
        // Capped at w − 2 because the 2 x 2 average also reads the next column; the rows are
        // capped alike. This needs a frame at least two pixels each way, which track() checks
        // first.
        xs[c] = static_cast<int>(std::min(w * c / kLumaW, w - 2));
    }
    for (int r = 0; r < kLumaH; ++r) {
        const int y = static_cast<int>(std::min(h * r / kLumaH, h - 2));
        const std::uint8_t* row0 = frame.row(y);
        const std::uint8_t* row1 = frame.row(y + 1);
        std::uint8_t* dst = out.data() + r * kLumaW;
        for (int c = 0; c < kLumaW; ++c) {
            const int g = xs[c] * 4 + 1;  // the green byte of a BGRA pixel
            dst[c] = static_cast<std::uint8_t>((row0[g] + row0[g + 4] + row1[g] + row1[g + 4]) / 4);
        }
    }
}

MotionShift GlobalMotionTracker::track(const PixelBuffer& frame) {
    // Reading and clearing the request in one step means one arriving at the same moment is not
    // lost. It takes effect even if this frame is then rejected.
    if (resetRequested_.exchange(false, std::memory_order_acq_rel)) {
        hasPrev_ = false;
    }
    if (frame.width <= 1 || frame.height <= 1 || frame.bytes().empty() ||
        frame.bytes().size() < static_cast<std::size_t>(frame.bytesPerRow) * frame.height ||
        frame.bytesPerRow < frame.width * 4) {
        return {};
    }
    // Swapped only after the checks, so a rejected frame leaves the last good thumbnail as the
    // reference for the next one.
    std::swap(cur_, prev_);
    thumbnail(frame, *cur_);
    if (!hasPrev_) {
        hasPrev_ = true;
        return {};
    }
    return search();
}

MotionShift GlobalMotionTracker::search() {
    const LumaThumbnail& cur = *cur_;
    const LumaThumbnail& prev = *prev_;

    // A still picture (below half a grey level on average) skips both searches.
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < cur.size(); ++i) {
        total += static_cast<std::uint64_t>(std::abs(int(cur[i]) - int(prev[i])));
    }
    if (static_cast<double>(total) / static_cast<double>(cur.size()) < 0.5) {
        return {};
    }

    // Every third pixel in each direction, so one coarse step equals three thumbnail pixels.
    for (int j = 0; j < kCoarseH; ++j) {
        for (int i = 0; i < kCoarseW; ++i) {
            coarseCur_[j * kCoarseW + i] = cur[(3 * j) * kLumaW + 3 * i];
            coarsePrev_[j * kCoarseW + i] = prev[(3 * j) * kLumaW + 3 * i];
        }
    }

    double best = std::numeric_limits<double>::max();
    int bestX = 0, bestY = 0;
    for (int sy = -10; sy <= 10; ++sy) {
        for (int sx = -10; sx <= 10; ++sx) {
            double mean;
            if (meanDifference<kCoarseW, kCoarseH>(coarseCur_.data(), coarsePrev_.data(), sx, sy, 1,
                                                   32, 18, mean) &&
                mean < best) {
                best = mean;
                bestX = sx;
                bestY = sy;
            }
        }
    }

    double fineBest = std::numeric_limits<double>::max();
    int fineX = 0, fineY = 0;
    // A coarse best of 4 is refined over 9 to 15, which covers the gaps to its neighbours; the
    // furthest shift found is 33 thumbnail pixels.
    for (int fy = 3 * bestY - 3; fy <= 3 * bestY + 3; ++fy) {
        for (int fx = 3 * bestX - 3; fx <= 3 * bestX + 3; ++fx) {
            double mean;
            if (meanDifference<kLumaW, kLumaH>(cur.data(), prev.data(), fx, fy, 2, 96, 54, mean) &&
                mean < fineBest) {
                fineBest = mean;
                fineX = fx;
                fineY = fy;
            }
        }
    }
    // A best match still this far off is no match: the picture changed rather than moved.
    if (fineBest < 40.0 && (fineX != 0 || fineY != 0)) {
        // Positive values mean the content moved right or down; dividing by the thumbnail size
        // lets a caller scale the shift to a plane of any resolution.
        return {static_cast<double>(fineX) / kLumaW, static_cast<double>(fineY) / kLumaH};
    }
    return {};
}

}  // namespace ovistra
