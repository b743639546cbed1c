#pragma once

#include <cstdint>
#include <deque>
#include <utility>

#include "engine/MotionShift.h"

namespace ovistra {

// The accumulated global motion since the session start and its value after each of the last
// 24 noted frames, oldest first. Not locked: its owner guards it (the estimator's ingest lock).
class ShiftHistory {
public:
    static constexpr std::size_t kCapacity = 24;

    void add(std::uint64_t seq, const MotionShift& frameShift);
    void reset();

    const MotionShift& accumulated() const { return accum_; }
    const std::deque<std::pair<std::uint64_t, MotionShift>>& recent() const { return recent_; }

    // The accumulated shift at a frame: the newest entry at or before it; when every entry is
    // newer, the nearest one; with no entries, the running sum.
    MotionShift at(std::uint64_t seq) const;
    // The entry nearest to a frame number, the older of two equally near; none when empty.
    const MotionShift* nearest(std::uint64_t seq) const;

private:
    MotionShift accum_;
    std::deque<std::pair<std::uint64_t, MotionShift>> recent_;
};

}  // namespace ovistra
