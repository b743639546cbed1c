#pragma once

#include <functional>
#include <span>
#include <vector>

#include "engine/MotionShift.h"

namespace ovistra {

// Turns a raw model plane into a flicker-free depth map: normalises it to 0 … 1 with a smoothed
// robust range and blends it with the previous map, moved along with the picture's motion.
// Depth thread only; every plane is allocated at construction.
class DepthSmoother {
public:
    // Returns the temporal weight for (mean depth, motion level): the statistics update.
    using StatsUpdate = std::function<float(float meanDepth, float motion)>;

    DepthSmoother(int width, int height);

    // Processes `plane` (width × height floats) in place. `prevAlignDelta` is the picture's shift
    // since the previous computed map; `sceneCut` drops the range and the previous map first.
    // With `keepPure` the normalised, unblended plane is kept in pure().
    void process(std::span<float> plane, const MotionShift& prevAlignDelta, bool sceneCut,
                 bool keepPure, const StatsUpdate& updateStats);
    // The same, with the normalised, unblended plane written into `pureOut` (width × height
    // floats) when it is not empty, instead of into pure().
    void process(std::span<float> plane, const MotionShift& prevAlignDelta, bool sceneCut,
                 std::span<float> pureOut, const StatsUpdate& updateStats);

    const std::vector<float>& pure() const { return pure_; }
    bool hasPrevious() const { return hasPrev_; }
    float emaMin() const { return emaMin_; }
    float emaMax() const { return emaMax_; }

    void reset();

private:
    int w_;
    int h_;
    float emaMin_ = 0;
    float emaMax_ = 1;
    bool emaInitialized_ = false;
    bool hasPrev_ = false;
    std::vector<float> prev_;
    std::vector<float> base_;  // the motion-aligned previous plane
    std::vector<float> pure_;
};

}  // namespace ovistra
