#include "displays/MouseFence.h"

#include <algorithm>

namespace ovistra {

MouseFence::MouseFence(platform::Pointer& pointer, platform::Clock& clock)
    : pointer_(pointer), clock_(clock) {}

void MouseFence::engage(const platform::DisplayRect& bounds) {
    disengage();
    bounds_ = bounds;
    timer_ = clock_.createTimer();
    timer_->setCallback([this] { check(); });
    timer_->start(kInterval, true);
}

void MouseFence::disengage() {
    if (timer_) {
        timer_->stop();
        timer_.reset();
    }
}

void MouseFence::check() {
    const auto at = pointer_.position();
    if (!at) {
        return;
    }
    // Raise to the minimum first, then lower to the last pixel inside.
    auto clamp = [](std::int64_t v, std::int64_t lo, std::int64_t length) {
        return std::min(std::max(v, lo), lo + length - 1);
    };
    const auto x = clamp(at->first, bounds_.x, bounds_.width);
    const auto y = clamp(at->second, bounds_.y, bounds_.height);
    if (x != at->first || y != at->second) {
        pointer_.warp(x, y);
    }
}

}  // namespace ovistra
