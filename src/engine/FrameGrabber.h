#pragma once

#include <memory>
#include <string>

#include "engine/PixelBuffer.h"
#include "platform/ScreenCapture.h"

namespace ovistra {

// Turns grabs of one capture source into pooled frames of a fixed size with the pointer drawn
// in. At the display's own size the window system writes into the frame's memory directly (no
// copy); scaled, the grab lands in the source's own memory and is resampled into the frame.
// Used by one thread at a time (the capture thread).
class FrameGrabber {
public:
    struct Outcome {
        platform::GrabResult::Kind kind = platform::GrabResult::Kind::skipped;
        // Set for a new frame; null with kind `frame` when every buffer was still held
        // downstream and the grab was dropped.
        std::shared_ptr<PixelBuffer> frame;
        std::string error;  // why the source was lost
    };

    // `fullSize`: frames are the display's own size (the grabs need no scaling).
    FrameGrabber(std::unique_ptr<platform::CaptureSource> source, int width, int height,
                 int maxFrames, bool fullSize);
    ~FrameGrabber();

    FrameGrabber(const FrameGrabber&) = delete;
    FrameGrabber& operator=(const FrameGrabber&) = delete;

    Outcome grab();

private:
    std::unique_ptr<platform::CaptureSource> source_;
    std::shared_ptr<PixelBufferPool> pool_;  // allocates from source_: dropped before it
};

}  // namespace ovistra
