/*
 * Holds the pointer inside a rectangle by checking its position from a timer and warping it back
 * when it has left. engage stores the bounds and starts the timer, whose callback runs check;
 * check itself calls disengage when a warp does not hold.
 */
#include "displays/MouseFence.h"

#include <algorithm>
#include <string>

namespace ovistra {

MouseFence::MouseFence(platform::Pointer& pointer, platform::Clock& clock, LogSink log)
    : pointer_(pointer), clock_(clock), log_(std::move(log)) {}

void MouseFence::engage(const platform::DisplayRect& bounds) {
    // Drops a running timer first, so engaging again replaces the old fence.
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
    // An unreadable position skips this check only; the fence stays engaged.
    if (!at) {
        return;
    }
    // Raise to the minimum first, then lower to the last pixel inside.
    auto clamp = [](std::int64_t v, std::int64_t lo, std::int64_t length) {
        return std::min(std::max(v, lo), lo + length - 1);
    };
    // With x 1920 and width 1920, a pointer at 4000 goes to 3839 and one at 100 to 1920.
    const auto x = clamp(at->first, bounds_.x, bounds_.width);
    const auto y = clamp(at->second, bounds_.y, bounds_.height);
    if (x == at->first && y == at->second) {
        return;
    }
    pointer_.warp(x, y);
    // Reads the position back, since repeating a warp that does not hold would be futile. An
    // unreadable result does not end the fence.
    const auto landed = pointer_.position();
    if (landed && !insideBounds(landed->first, landed->second)) {
        if (log_) {
            log_("cursor fence: the X server keeps the pointer off the working screen (" +
                 std::to_string(bounds_.width) + "\u00d7" + std::to_string(bounds_.height) +
                 " at " + std::to_string(bounds_.x) + "," + std::to_string(bounds_.y) +
                 ", shown by no CRTC) \u2014 fence off");
        }
        disengage();
    }
}

bool MouseFence::insideBounds(std::int64_t x, std::int64_t y) const {
    // The far edges are excluded, matching the clamp's last pixel.
    return x >= bounds_.x && x < bounds_.x + bounds_.width && y >= bounds_.y &&
           y < bounds_.y + bounds_.height;
}

}  // namespace ovistra
