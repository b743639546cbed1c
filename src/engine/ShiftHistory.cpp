/*
 * Keeps a running sum of frame shifts and a short queue of its past values, so that the total
 * motion up to a given frame can be looked up later.
 */
#include "engine/ShiftHistory.h"

namespace ovistra {

namespace {

// Takes the smaller from the larger, since unsigned subtraction would wrap.
std::uint64_t distance(std::uint64_t a, std::uint64_t b) {
    return a > b ? a - b : b - a;
}

}  // namespace

void ShiftHistory::add(std::uint64_t seq, const MotionShift& frameShift) {
    accum_ = accum_ + frameShift;
    recent_.emplace_back(seq, accum_);
    while (recent_.size() > kCapacity) {
        recent_.pop_front();
    }
}

void ShiftHistory::reset() {
    accum_ = {};
    recent_.clear();
}

MotionShift ShiftHistory::at(std::uint64_t seq) const {
    if (recent_.empty()) {
        return accum_;
    }
    const MotionShift* newestAtOrBefore = nullptr;
    std::uint64_t bestSeq = 0;
    for (const auto& [s, shift] : recent_) {
        // With entries 10, 12 and 15, frame 13 gives 12 and frame 9 falls through to nearest(),
        // giving 10; of equal numbers the later entry wins.
        if (s <= seq && (!newestAtOrBefore || s >= bestSeq)) {
            newestAtOrBefore = &shift;
            bestSeq = s;
        }
    }
    return newestAtOrBefore ? *newestAtOrBefore : *nearest(seq);
}

const MotionShift* ShiftHistory::nearest(std::uint64_t seq) const {
    const MotionShift* best = nullptr;
    std::uint64_t bestDistance = 0;
    for (const auto& [s, shift] : recent_) {
        const auto d = distance(s, seq);
        if (!best || d < bestDistance) {
            best = &shift;
            bestDistance = d;
        }
    }
    return best;
}

}  // namespace ovistra
