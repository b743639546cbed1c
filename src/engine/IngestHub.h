#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/FrameSink.h"
#include "engine/PixelBuffer.h"

namespace ovistra {

class DepthEstimator;

// Numbers every captured frame (the first is 1; numbers keep rising across sessions) and hands
// it, on the capture queue, first to the depth estimator, then to the renderer.
class IngestHub {
public:
    void setRenderer(std::shared_ptr<FrameSink> renderer);
    void setEstimator(std::shared_ptr<DepthEstimator> estimator);
    std::shared_ptr<FrameSink> renderer() const;
    std::shared_ptr<DepthEstimator> estimator() const;

    void ingest(const PixelBufferRef& frame);

    // The number of the last captured frame, for the statistics (they work with differences).
    std::uint64_t frameCounter() const;

private:
    mutable std::mutex lock_;  // guards renderer_, estimator_, frameCounter_
    std::shared_ptr<FrameSink> renderer_;
    std::shared_ptr<DepthEstimator> estimator_;
    std::uint64_t frameCounter_ = 0;
};

}  // namespace ovistra
