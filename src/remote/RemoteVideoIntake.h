#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/BgraView.h"
#include "platform/VideoEncoder.h"

namespace ovistra {

// Where a stream's rendered frames enter the host. The thread that has the frame (the render
// thread) hands it to the stream's encoder itself: a hop through the host's thread would cost
// that thread a wake-up per frame for a call that only queues the frame. While the link is still
// sending the previous frame, the new one is dropped instead, so a slow phone makes frames
// skip rather than queue.
//
// The host's thread attaches and detaches the encoder; the host's thread and the encoder's output
// (which sends on the video lane itself) say when the link is busy; any thread may hand over
// frames. Outlives the host that made it: frames handed to a detached intake are
// let go at once.
class RemoteVideoIntake {
public:
    // Host thread. Frames from now on go to `encoder`, numbered from 0; the drop count restarts.
    void attach(platform::VideoEncoder* encoder);
    // Host thread. Once it returns no call into the encoder runs or will start.
    void detach();
    // Host thread, or the encoder's output thread when it leaves part of a frame for the host's
    // thread to send: a send is (or is no longer) in flight on the link.
    void setBusy(bool busy) { busy_.store(busy, std::memory_order_relaxed); }
    // Frames dropped since attach() because the link was busy.
    int dropped() const { return dropped_.load(std::memory_order_relaxed); }

    // Any thread. A frame of another size than the stream's is ignored.
    void frameReady(const platform::BgraView& frame, std::shared_ptr<const void> hold);

private:
    // Guards encoder_ and seq_. Held across VideoEncoder::encode() (which queues the frame and
    // never calls into the intake), so detach() can promise that no call is running.
    std::mutex m_;
    platform::VideoEncoder* encoder_ = nullptr;
    std::uint64_t seq_ = 0;
    std::atomic<bool> busy_{false};
    std::atomic<int> dropped_{0};
};

}  // namespace ovistra
