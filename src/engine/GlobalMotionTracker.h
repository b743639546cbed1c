#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/LumaThumbnail.h"
#include "engine/MotionShift.h"
#include "engine/PixelBuffer.h"

namespace ovistra {

// Measures how far the whole picture moved between two consecutive captured frames (scrolling,
// panning, a moving window) on their luma thumbnails: a coarse block search on every third
// sample, then a fine search on every second sample around the coarse best. Runs on the capture
// queue, one frame at a time; only requestReset() may be called from another thread.
class GlobalMotionTracker {
public:
    static constexpr int kCoarseW = 64;
    static constexpr int kCoarseH = 36;

    // Takes the frame's thumbnail and returns its shift against the previous frame's. A frame
    // whose width or height is not above 1 yields (0, 0) and leaves the thumbnails as they were.
    MotionShift track(const PixelBuffer& frame);

    // The newest frame's thumbnail.
    const LumaThumbnail& current() const { return *cur_; }
    bool hasPrevious() const { return hasPrev_; }

    // The next frame starts a new sequence (yields (0, 0)); safe from any thread.
    void requestReset() { resetRequested_.store(true, std::memory_order_release); }

    // Writes the thumbnail of a BGRA frame (2 × 2 green averages at 192 × 108 sample points).
    static void thumbnail(const PixelBuffer& frame, LumaThumbnail& out);

private:
    MotionShift search();

    std::array<LumaThumbnail, 2> luma_{};
    LumaThumbnail* cur_ = &luma_[0];
    LumaThumbnail* prev_ = &luma_[1];
    std::array<std::uint8_t, kCoarseW * kCoarseH> coarseCur_{};
    std::array<std::uint8_t, kCoarseW * kCoarseH> coarsePrev_{};
    bool hasPrev_ = false;
    std::atomic<bool> resetRequested_{false};
};

}  // namespace ovistra
