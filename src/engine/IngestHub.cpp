#include "engine/IngestHub.h"

#include "engine/DepthEstimator.h"

namespace ovistra {

void IngestHub::setRenderer(std::shared_ptr<FrameSink> renderer) {
    std::lock_guard lock(lock_);
    renderer_ = std::move(renderer);
}

void IngestHub::setEstimator(std::shared_ptr<DepthEstimator> estimator) {
    std::lock_guard lock(lock_);
    estimator_ = std::move(estimator);
}

std::shared_ptr<FrameSink> IngestHub::renderer() const {
    std::lock_guard lock(lock_);
    return renderer_;
}

std::shared_ptr<DepthEstimator> IngestHub::estimator() const {
    std::lock_guard lock(lock_);
    return estimator_;
}

void IngestHub::ingest(const PixelBufferRef& frame) {
    std::uint64_t seq;
    std::shared_ptr<FrameSink> renderer;
    std::shared_ptr<DepthEstimator> estimator;
    {
        std::lock_guard lock(lock_);
        seq = ++frameCounter_;
        renderer = renderer_;
        estimator = estimator_;
    }
    // Motion tracking first: the estimator's thumbnail of this frame must be in its ring before
    // the renderer can offer the frame to the depth thread.
    if (estimator) {
        estimator->noteFrame(frame, seq);
    }
    if (renderer) {
        renderer->ingest(frame, seq);
        // The depth thread takes frames from the renderer; woken by noteFrame alone it could look
        // before the renderer had this frame and then sleep until the next frame or its idle wake.
        if (estimator) {
            estimator->wake();
            // After the renderer has it: the picture on its way to the display does not wait
            // for the depth input.
            estimator->prepareAhead(frame, seq);
        }
    }
}

std::uint64_t IngestHub::frameCounter() const {
    std::lock_guard lock(lock_);
    return frameCounter_;
}

}  // namespace ovistra
