/*
 * Passes rendered frames to the attached encoder or lets them go, under one mutex shared with
 * attaching and detaching.
 */
#include "remote/RemoteVideoIntake.h"

namespace ovistra {

void RemoteVideoIntake::attach(platform::VideoEncoder* encoder) {
    std::lock_guard lock(m_);
    encoder_ = encoder;
    seq_ = 0;
    dropped_.store(0, std::memory_order_relaxed);
}

void RemoteVideoIntake::detach() {
    std::lock_guard lock(m_);
    encoder_ = nullptr;
}

void RemoteVideoIntake::frameReady(const platform::BgraView& frame,
                                   std::shared_ptr<const void> hold) {
    std::lock_guard lock(m_);
    if (!encoder_) {
        return;
    }
    const auto& c = encoder_->config();
    if (frame.width != c.width || frame.height != c.height) {
        return;
    }
    // Tested after the size, so a frame of another size never counts as dropped.
    if (busy_.load(std::memory_order_relaxed)) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    encoder_->encode(frame, seq_, std::move(hold));
    // Dropped frames use no number: when the second of three is dropped, the encoder gets 0 and 1.
    ++seq_;
}

}  // namespace ovistra
