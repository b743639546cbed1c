/*
 * Compares a frame's thumbnail block by block with the one last chosen for computing, and decides
 * between reusing the newest map and computing another. canReuse() updates the scene-cut state
 * first, on every call, then applies the settle run, the change trigger and the slow refresh in
 * that order.
 */
#include "engine/DepthReuseGate.h"

#include <algorithm>
#include <cstdlib>

namespace ovistra {

DepthReuseGate::BlockDiff DepthReuseGate::compare(const LumaThumbnail& a, const LumaThumbnail& b) {
    BlockDiff out;
    for (int by = 0; by < kLumaH; by += kBlockH) {
        for (int bx = 0; bx < kLumaW; bx += kBlockW) {
            int sum = 0;
            for (int y = by; y < by + kBlockH; ++y) {
                const std::uint8_t* pa = a.data() + y * kLumaW + bx;
                const std::uint8_t* pb = b.data() + y * kLumaW + bx;
                for (int x = 0; x < kBlockW; ++x) {
                    sum += std::abs(int(pa[x]) - int(pb[x]));
                }
            }
            // A block has 48 pixels: a sum of 240 gives 5.0 and counts as changed, while 192 gives
            // exactly 4.0 and does not.
            const double diff = sum / double(kBlockW * kBlockH);
            if (diff > kBlockThreshold) {
                ++out.changed;
            }
            out.largest = std::max(out.largest, diff);
        }
    }
    return out;
}

bool DepthReuseGate::canReuse(const LumaThumbnail* candidate, const Context& ctx) {
    BlockDiff diff;
    if (candidate && hasRef_) {
        diff = compare(*candidate, ref_);
    }

    // A missing candidate or reference leaves the difference at zero and so counts as a quiet
    // frame.
    if (diff.changed >= kCutBlocks) {
        pendingCut_ = quietRun_ >= kCutQuietFrames;
        quietRun_ = 0;
    } else {
        pendingCut_ = false;
        ++quietRun_;
    }

    if (!candidate) {
        hasRef_ = false;
        lastKey_ = ctx.knobs;
        return false;
    }

    const bool reusable = hasRef_ && lastKey_ && *lastKey_ == ctx.knobs && ctx.hasLatest &&
                          !(ctx.knobs.syncEveryFrame && !ctx.hasPure);
    if (reusable) {
        bool compute = false;
        if (settleLeft_ > 0) {
            --settleLeft_;
            compute = true;
        } else if (diff.changed >= kTriggerBlocks) {
            // While the temporal blend still carries the old picture, keep computing a few frames
            // so the map catches up; an unblended map needs fewer.
            const bool blending = ctx.knobs.autoSmoothing || ctx.knobs.newFrameWeight < 0.999f;
            // The triggering frame computes too, so a run makes 11 maps with blending and 4
            // without.
            settleLeft_ = blending ? 10 : 3;
            compute = true;
        } else if (diff.largest > kMinorThreshold &&
                   (!lastInferTime_ || ctx.now - *lastInferTime_ >= kRefreshInterval)) {
            compute = true;
        }
        if (!compute) {
            return true;
        }
    }

    // The reference moves only when a map is to be computed, so slow drift adds up against it
    // instead of vanishing between neighbouring frames.
    ref_ = *candidate;
    hasRef_ = true;
    lastKey_ = ctx.knobs;
    return false;
}

void DepthReuseGate::reset() {
    hasRef_ = false;
    settleLeft_ = 0;
    lastKey_.reset();
    lastInferTime_.reset();
    quietRun_ = 0;
    pendingCut_ = false;
}

}  // namespace ovistra
