#include "engine/FrameGrabber.h"

#include <utility>

#include "engine/FrameScaler.h"

namespace ovistra {

FrameGrabber::FrameGrabber(std::unique_ptr<platform::CaptureSource> source, int width, int height,
                           int maxFrames, bool fullSize)
    : source_(std::move(source)) {
    // Scaled frames are written by the scaler and need no memory the window system can fill.
    PixelBufferPool::Allocator allocate;
    if (fullSize) {
        allocate = [grabber = source_.get()](std::size_t bytes) {
            return grabber->allocateFrameMemory(bytes);
        };
    }
    pool_ = PixelBufferPool::create(width, height, maxFrames, std::move(allocate));
}

FrameGrabber::~FrameGrabber() {
    pool_.reset();
}

FrameGrabber::Outcome FrameGrabber::grab() {
    // The frame is taken before the grab so the grab can land in its memory. A buffer still
    // held downstream (the render ring, the depth step) is never handed out, so a grab never
    // overwrites a frame someone still reads.
    std::shared_ptr<PixelBuffer> buffer = pool_->acquire();
    platform::GrabTarget target;
    if (buffer) {
        target = {buffer->memory(), buffer->width, buffer->height};
    }
    const platform::GrabResult grab = source_->grab(target);
    Outcome out;
    out.kind = grab.kind;
    if (grab.kind == platform::GrabResult::Kind::lost) {
        out.error = grab.error;
    }
    if (grab.kind != platform::GrabResult::Kind::frame || !buffer) {
        return out;
    }
    if (!grab.intoTarget) {
        FrameScaler::scale(grab.data, grab.width, grab.height, grab.bytesPerRow, *buffer);
    }
    if (grab.cursor) {
        FrameScaler::drawCursor(*grab.cursor, static_cast<double>(buffer->width) / grab.width,
                                static_cast<double>(buffer->height) / grab.height, *buffer);
    }
    out.frame = std::move(buffer);
    return out;
}

}  // namespace ovistra
