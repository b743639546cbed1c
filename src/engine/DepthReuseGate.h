#pragma once

#include <optional>
#include <utility>

#include "engine/DepthTuning.h"
#include "engine/LumaThumbnail.h"
#include "platform/Clock.h"

namespace ovistra {

// Decides on the depth thread whether the newest depth map can stand for a new frame (the
// picture has not changed) and keeps the scene-cut bookkeeping. Works on 8 × 6 blocks of the
// luma thumbnails: the frame's against the one whose depth was last computed. Depth thread only.
class DepthReuseGate {
public:
    static constexpr int kBlockW = 8;
    static constexpr int kBlockH = 6;
    static constexpr int kBlocks = (kLumaW / kBlockW) * (kLumaH / kBlockH);  // 432
    // A block whose mean difference lies above this many grey levels has changed.
    static constexpr double kBlockThreshold = 4.0;
    // This many changed blocks start a settle run of fresh maps.
    static constexpr int kTriggerBlocks = 6;
    // No block above this counts as no change at all; between it and the threshold the picture
    // is recomputed only every kRefreshInterval.
    static constexpr double kMinorThreshold = 1.5;
    static constexpr platform::Clock::duration kRefreshInterval = std::chrono::milliseconds(250);
    // More than this share of changed blocks after kCutQuietFrames quiet ones is a scene cut.
    static constexpr double kCutBlockFraction = 0.35;
    static constexpr int kCutQuietFrames = 3;
    static constexpr int kCutBlocks = 152;  // ⌈0.35 × 432⌉
    static_assert(kCutBlocks == static_cast<int>(kCutBlockFraction * kBlocks) + 1);

    struct BlockDiff {
        int changed = 0;
        double largest = 0;
    };
    static BlockDiff compare(const LumaThumbnail& a, const LumaThumbnail& b);

    // What the depth thread knows besides the candidate: the knobs of this step, whether a map
    // is published and, in movie sync, whether a pure map exists.
    struct Context {
        DepthTuning knobs;
        bool hasLatest = false;
        bool hasPure = false;
        platform::Clock::time_point now{};
    };

    // True: reuse the newest map. False: compute (the candidate becomes the reference). A null
    // candidate is a frame that has left the luma ring.
    bool canReuse(const LumaThumbnail* candidate, const Context& ctx);

    // An inference attempt started now (the refresh interval counts from it).
    void noteInference(platform::Clock::time_point now) { lastInferTime_ = now; }
    // The last computation failed: the next frame must compute.
    void invalidate() { hasRef_ = false; }
    // Takes the scene cut the post-processing must apply, if one is pending.
    bool takePendingCut() { return std::exchange(pendingCut_, false); }
    bool pendingCut() const { return pendingCut_; }
    int settleLeft() const { return settleLeft_; }
    int quietRun() const { return quietRun_; }

    void reset();

private:
    LumaThumbnail ref_{};
    bool hasRef_ = false;
    int settleLeft_ = 0;
    std::optional<DepthTuning> lastKey_;
    std::optional<platform::Clock::time_point> lastInferTime_;
    int quietRun_ = 0;
    bool pendingCut_ = false;
};

}  // namespace ovistra
